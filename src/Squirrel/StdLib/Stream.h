/*
 * The byte-stream abstraction shared by blobs and files, and the script base
 * class `stream` whose methods (readn, writen, seek, ...) work on any of them.
 *
 * A stream instance's user pointer is always a `Stream *`, whatever the
 * concrete class, so the shared methods can find it through the base type tag.
 */
#pragma once

#include <Squirrel/squirrel.h>
#include <cstddef>
#include <cstdint>

namespace sqstd
{

enum class SeekOrigin
{
    Begin,
    Current,
    End,
};

class Stream
{
public:
    virtual ~Stream() = default;
    virtual size_t read(void* buffer, size_t size) = 0;
    virtual size_t write(const void* buffer, size_t size) = 0;
    virtual bool flush() = 0;
    virtual int64_t tell() = 0;
    virtual int64_t len() = 0;
    /// False (position unchanged) when the target lies outside the stream or the seek failed.
    virtual bool seek(int64_t offset, SeekOrigin origin) = 0;
    virtual bool isValid() = 0;
    virtual bool eos() = 0;
};

/// Type tags: the base class and the two concrete stream classes.
// (Mutable so the compiler can never fold them into one address.)
extern int kStreamTypeTag;
extern int kBlobTypeTag;
extern int kFileTypeTag;

inline SQUserPointer typeTag(int& tag)
{
    return &tag;
}

/// Release hook of every stream instance: deletes the Stream behind the user pointer.
SQInteger releaseStream(SQUserPointer p, SQInteger size);

/// Pushes the `stream` class, creating it (and publishing it in the root table and the
/// registry) on first use.
SQRESULT pushStreamClass(HSQUIRRELVM v);

/// Creates a class `name` extending `stream` with `typetag` and `methods`, stores it in the
/// table at the top of the stack and in the registry (for pushRegisteredClass).
SQRESULT declareStreamClass(HSQUIRRELVM v, const char* name, SQUserPointer typetag, const SQRegFunction* methods);

/// Pushes a class previously declared with declareStreamClass.
SQRESULT pushRegisteredClass(HSQUIRRELVM v, const char* name);

/// Attaches `stream` (taking ownership) to the instance at `idx`.
SQRESULT attachStream(HSQUIRRELVM v, SQInteger idx, Stream* stream);

} // namespace sqstd
