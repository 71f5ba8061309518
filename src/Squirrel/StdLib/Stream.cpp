/*
 * The script `stream` class: the methods every blob and file shares, and the
 * plumbing that derives the concrete stream classes from it.
 */
#include "Stream.h"

#include "LibUtil.h"

#include <cstring>
#include <string>
#include <vector>

namespace sqstd
{

// Type tags for the stream classes, passed through typeTag when classes are tagged and checked.
int kStreamTypeTag = 1;
int kBlobTypeTag = 2;
int kFileTypeTag = 3;

namespace
{

// Registry slot caching the base stream class; derived classes use "std_" plus their name.
const char* const kStreamRegistryKey = "std_stream";

// Fetches the native Stream behind 'this' (stack slot 1), checked against the base stream tag so
// blob and file instances derived from it pass; a missing or invalid stream raises a script error.
SQRESULT getStream(HSQUIRRELVM v, Stream** out)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, typeTag(kStreamTypeTag), SQFalse)))
        return sq_throwerror(v, "invalid type tag");
    Stream* s = static_cast<Stream*>(p);
    if (!s || !s->isValid())
        return sq_throwerror(v, "the stream is invalid");
    *out = s;
    return SQ_OK;
}

// Raw bytes in native byte order; success only if the full size was transferred.
template <typename T> bool readValue(Stream* s, T* value)
{
    return s->read(value, sizeof(T)) == sizeof(T);
}
template <typename T> bool writeValue(Stream* s, T value)
{
    return s->write(&value, sizeof(T)) == sizeof(T);
}

// Reads up to the requested size, clamped to what remains; with len 10 and tell 8 a request for 5
// reads 2; nothing left, or a size of 0 or less, raises an error.
SQInteger streamReadblob(HSQUIRRELVM v)
{
    Stream* self = nullptr;
    if (SQ_FAILED(getStream(v, &self)))
        return SQ_ERROR;
    SQInteger size = 0;
    sq_getinteger(v, 2, &size);
    const int64_t remaining = self->len() - self->tell();
    if (size > remaining)
        size = remaining;
    if (size <= 0)
        return sq_throwerror(v, "no data left to read");
    std::vector<unsigned char> buffer(static_cast<size_t>(size));
    size_t got = self->read(buffer.data(), buffer.size());
    if (got == 0)
        return sq_throwerror(v, "no data left to read");
    SQUserPointer data = sqstd_createblob(v, static_cast<SQInteger>(got));
    if (!data)
        return sq_throwerror(v, "cannot create blob");
    // The new blob is sized to the bytes actually read, which may be fewer than requested.
    std::memcpy(data, buffer.data(), got);
    return 1;
}

// The format is a character code passed as an integer; 'l', 'i', 's' and 'c' read signed 8, 4, 2
// and 1 byte values, 'w' and 'b' unsigned 2 and 1 byte values, 'f' and 'd' floats.
SQInteger streamReadn(HSQUIRRELVM v)
{
    Stream* self = nullptr;
    if (SQ_FAILED(getStream(v, &self)))
        return SQ_ERROR;
    SQInteger format = 0;
    sq_getinteger(v, 2, &format);
    bool ok = false;
    switch (format)
    {
    case 'l':
    {
        int64_t x;
        if ((ok = readValue(self, &x)))
            sq_pushinteger(v, x);
        break;
    }
    case 'i':
    {
        int32_t x;
        if ((ok = readValue(self, &x)))
            sq_pushinteger(v, x);
        break;
    }
    case 's':
    {
        int16_t x;
        if ((ok = readValue(self, &x)))
            sq_pushinteger(v, x);
        break;
    }
    case 'w':
    {
        uint16_t x;
        if ((ok = readValue(self, &x)))
            sq_pushinteger(v, x);
        break;
    }
    case 'c':
    {
        int8_t x;
        if ((ok = readValue(self, &x)))
            sq_pushinteger(v, x);
        break;
    }
    case 'b':
    {
        uint8_t x;
        if ((ok = readValue(self, &x)))
            sq_pushinteger(v, x);
        break;
    }
    case 'f':
    {
        float x;
        if ((ok = readValue(self, &x)))
            sq_pushfloat(v, x);
        break;
    }
    case 'd':
    {
        double x;
        if ((ok = readValue(self, &x)))
            sq_pushfloat(v, static_cast<SQFloat>(x));
        break;
    }
    default:
        return sq_throwerror(v, "invalid format");
    }
    return ok ? 1 : sq_throwerror(v, "io error");
}

// Argument 2 is read as both integer and float so the format can pick either; narrowing casts keep
// only the low bits, so writen(300, 'b') stores 44.
SQInteger streamWriten(HSQUIRRELVM v)
{
    Stream* self = nullptr;
    if (SQ_FAILED(getStream(v, &self)))
        return SQ_ERROR;
    SQInteger format = 0, i = 0;
    SQFloat f = 0;
    sq_getinteger(v, 3, &format);
    sq_getinteger(v, 2, &i);
    sq_getfloat(v, 2, &f);
    bool ok = false;
    switch (format)
    {
    case 'l':
        ok = writeValue<int64_t>(self, i);
        break;
    case 'i':
        ok = writeValue<int32_t>(self, static_cast<int32_t>(i));
        break;
    case 's':
        ok = writeValue<int16_t>(self, static_cast<int16_t>(i));
        break;
    case 'w':
        ok = writeValue<uint16_t>(self, static_cast<uint16_t>(i));
        break;
    case 'c':
        ok = writeValue<int8_t>(self, static_cast<int8_t>(i));
        break;
    case 'b':
        ok = writeValue<uint8_t>(self, static_cast<uint8_t>(i));
        break;
    case 'f':
        ok = writeValue<float>(self, f);
        break;
    case 'd':
        ok = writeValue<double>(self, static_cast<double>(f));
        break;
    default:
        return sq_throwerror(v, "invalid format");
    }
    // Returns no value on success.
    return ok ? 0 : sq_throwerror(v, "io error");
}

// Writes the whole blob and returns its size; an empty blob writes nothing and returns 0.
SQInteger streamWriteblob(HSQUIRRELVM v)
{
    Stream* self = nullptr;
    if (SQ_FAILED(getStream(v, &self)))
        return SQ_ERROR;
    SQUserPointer data = nullptr;
    if (SQ_FAILED(sqstd_getblob(v, 2, &data)))
        return sq_throwerror(v, "invalid parameter");
    SQInteger size = sqstd_getblobsize(v, 2);
    if (size < 0)
        return sq_throwerror(v, "invalid parameter");
    if (size > 0 && self->write(data, static_cast<size_t>(size)) != static_cast<size_t>(size))
        return sq_throwerror(v, "io error");
    sq_pushinteger(v, size);
    return 1;
}

// Origin codes are 'b', 'c' and 'e', defaulting to the beginning; pushes 0 on success and -1 when
// the seek fails.
SQInteger streamSeek(HSQUIRRELVM v)
{
    Stream* self = nullptr;
    if (SQ_FAILED(getStream(v, &self)))
        return SQ_ERROR;
    SQInteger offset = 0;
    sq_getinteger(v, 2, &offset);
    SeekOrigin origin = SeekOrigin::Begin;
    if (sq_gettop(v) > 2)
    {
        SQInteger code = 0;
        sq_getinteger(v, 3, &code);
        switch (code)
        {
        case 'b':
            origin = SeekOrigin::Begin;
            break;
        case 'c':
            origin = SeekOrigin::Current;
            break;
        case 'e':
            origin = SeekOrigin::End;
            break;
        default:
            return sq_throwerror(v, "invalid origin");
        }
    }
    sq_pushinteger(v, self->seek(offset, origin) ? 0 : -1);
    return 1;
}

SQInteger streamTell(HSQUIRRELVM v)
{
    Stream* self = nullptr;
    if (SQ_FAILED(getStream(v, &self)))
        return SQ_ERROR;
    sq_pushinteger(v, self->tell());
    return 1;
}

SQInteger streamLen(HSQUIRRELVM v)
{
    Stream* self = nullptr;
    if (SQ_FAILED(getStream(v, &self)))
        return SQ_ERROR;
    sq_pushinteger(v, self->len());
    return 1;
}

// Returns no value (null) when not at the end and 1 at the end; flush follows the same convention.
SQInteger streamEos(HSQUIRRELVM v)
{
    Stream* self = nullptr;
    if (SQ_FAILED(getStream(v, &self)))
        return SQ_ERROR;
    if (!self->eos())
        return 0;
    sq_pushinteger(v, 1);
    return 1;
}

SQInteger streamFlush(HSQUIRRELVM v)
{
    Stream* self = nullptr;
    if (SQ_FAILED(getStream(v, &self)))
        return SQ_ERROR;
    if (!self->flush())
        return 0;
    sq_pushinteger(v, 1);
    return 1;
}

// Makes any attempt to clone a stream instance fail with an error.
SQInteger streamCloned(HSQUIRRELVM v)
{
    return sq_throwerror(v, "this object cannot be cloned");
}

// Type masks: 'x' is an instance and 'n' a number; -2 for seek means at least two arguments.
const SQRegFunction kStreamMethods[] = {
    {"readblob", streamReadblob, 2, "xn"},
    {"readn", streamReadn, 2, "xn"},
    {"writen", streamWriten, 3, "xnn"},
    {"writeblob", streamWriteblob, 2, "xx"},
    {"seek", streamSeek, -2, "xnn"},
    {"tell", streamTell, 1, "x"},
    {"len", streamLen, 1, "x"},
    {"eos", streamEos, 1, "x"},
    {"flush", streamFlush, 1, "x"},
    {"_cloned", streamCloned, 0, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Stores the value at the top under `key` in the registry; pops it.
void registryStore(HSQUIRRELVM v, const char* key)
{
    // Stack: registry, key, then a copy of the value taken from -3; rawset stores it, and the
    // final pop removes the registry and the original value.
    sq_pushregistrytable(v);
    sq_pushstring(v, key, -1);
    sq_push(v, -3);
    sq_rawset(v, -3);
    sq_pop(v, 2);
}

} // namespace

// Release hook set by attachStream: deletes the native stream when its instance is collected.
SQInteger releaseStream(SQUserPointer p, SQInteger)
{
    delete static_cast<Stream*>(p);
    return 1;
}

// On success leaves the cached class on top; on any failure the stack is left as it was.
SQRESULT pushRegisteredClass(HSQUIRRELVM v, const char* name)
{
    sq_pushregistrytable(v);
    sq_pushstring(v, name, -1);
    if (SQ_FAILED(sq_rawget(v, -2)))
    {
        sq_pop(v, 1);
        return SQ_ERROR;
    }
    sq_remove(v, -2);
    if (sq_gettype(v, -1) != OT_CLASS)
    {
        sq_pop(v, 1);
        return SQ_ERROR;
    }
    return SQ_OK;
}

SQRESULT pushStreamClass(HSQUIRRELVM v)
{
    // The base class is created once and cached in the registry; later calls reuse it.
    if (SQ_FAILED(pushRegisteredClass(v, kStreamRegistryKey)))
    {
        if (SQ_FAILED(sq_newclass(v, SQFalse)))
            return SQ_ERROR;
        sq_settypetag(v, -1, typeTag(kStreamTypeTag));
        registerFunctions(v, sq_gettop(v), kStreamMethods);
        // A copy goes to the registry so the class itself stays on the stack.
        sq_push(v, -1);
        registryStore(v, kStreamRegistryKey);
    }
    // Scripts name the base class as a global, whichever table the libraries went to.
    sq_pushroottable(v);
    sq_pushstring(v, "stream", -1);
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    return SQ_OK;
}

// Expects the target table on top; the base class is pushed and sq_newclass with SQTrue takes it
// as parent, the new class is cached under "std_" plus name and stored into the table through
// setSlot, and the stack is reset to the table.
SQRESULT declareStreamClass(HSQUIRRELVM v, const char* name, SQUserPointer typetag, const SQRegFunction* methods)
{
    if (sq_gettype(v, -1) != OT_TABLE)
        return sq_throwerror(v, "table expected");
    const SQInteger table = sq_gettop(v);
    if (SQ_FAILED(pushStreamClass(v)))
        return SQ_ERROR;
    if (SQ_FAILED(sq_newclass(v, SQTrue)))
    {
        sq_settop(v, table);
        return SQ_ERROR;
    }
    sq_settypetag(v, -1, typetag);
    registerFunctions(v, sq_gettop(v), methods);
    sq_push(v, -1);
    std::string key = std::string("std_") + name;
    registryStore(v, key.c_str());
    setSlot(v, table, name);
    sq_settop(v, table);
    return SQ_OK;
}

// Takes ownership of stream: it is deleted here if attaching fails, otherwise by releaseStream
// when the instance is collected.
SQRESULT attachStream(HSQUIRRELVM v, SQInteger idx, Stream* stream)
{
    if (SQ_FAILED(sq_setinstanceup(v, idx, stream)))
    {
        delete stream;
        return SQ_ERROR;
    }
    sq_setreleasehook(v, idx, releaseStream);
    return SQ_OK;
}

} // namespace sqstd
