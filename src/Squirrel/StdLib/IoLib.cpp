/*
 * The io library: the script `file` class over C stdio, the predefined
 * stdout/stdin/stderr objects, and loading, running and saving script files
 * (source in UTF-8, with or without byte-order mark, UTF-16, or serialized
 * bytecode).
 */
#include "LibUtil.h"
#include "Stream.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace sqstd
{

namespace
{

// Stream over a C FILE*. owns_ decides whether close() and the destructor call fclose, so wrapped
// process streams such as stdout stay open when their script object goes away.
class File final : public Stream
{
public:
    File(FILE* handle, bool owns) : handle_(handle), owns_(owns) {}
    ~File() override { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Only an owned handle is closed and then nulled, which makes isValid false. Calling close on
    // a non-owned file leaves it usable, and a second close does nothing.
    void close()
    {
        if (handle_ && owns_)
        {
            std::fclose(handle_);
            handle_ = nullptr;
            owns_ = false;
        }
    }

    size_t read(void* buffer, size_t size) override { return std::fread(buffer, 1, size, handle_); }
    size_t write(const void* buffer, size_t size) override { return std::fwrite(buffer, 1, size, handle_); }
    bool flush() override { return std::fflush(handle_) == 0; }
    int64_t tell() override { return std::ftell(handle_); }
    // Finds the size by seeking to the end and then back to the saved position. Any ftell or seek
    // failure yields 0.
    int64_t len() override
    {
        long here = std::ftell(handle_);
        if (here < 0 || std::fseek(handle_, 0, SEEK_END) != 0)
            return 0;
        long size = std::ftell(handle_);
        std::fseek(handle_, here, SEEK_SET);
        return size < 0 ? 0 : size;
    }
    bool seek(int64_t offset, SeekOrigin origin) override
    {
        // Maps SeekOrigin to stdio's whence; the offset is narrowed to long because that is what
        // fseek takes.
        int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
        return std::fseek(handle_, static_cast<long>(offset), whence) == 0;
    }
    bool isValid() override { return handle_ != nullptr; }
    // True at or past the end, so an empty file is at its end straight away. Each call costs two
    // seeks through len().
    bool eos() override { return tell() >= len(); }

private:
    FILE* handle_;
    bool owns_;
};

SQInteger fileConstructor(HSQUIRRELVM v)
{
    // Refuses an instance that already holds a file, so calling the constructor again cannot
    // replace one.
    if (!claimInstance(v, typeTag(kFileTypeTag)))
        return SQ_ERROR;
    File* file = nullptr;
    // There are two forms. (path, mode) opens a new handle and owns it. (userpointer, marker)
    // wraps an existing FILE* and owns it only when the marker is not null, which is how pushFile
    // passes it.
    if (sq_gettype(v, 2) == OT_STRING && sq_gettype(v, 3) == OT_STRING)
    {
        const SQChar *path = nullptr, *mode = nullptr;
        sq_getstring(v, 2, &path);
        sq_getstring(v, 3, &mode);
        FILE* handle = std::fopen(path, mode);
        if (!handle)
            return sq_throwerror(v, "cannot open file");
        file = new (std::nothrow) File(handle, true);
        // Allocation failed after a successful open, so the handle is closed here and the shared
        // check below reports the error.
        if (!file)
            std::fclose(handle);
    }
    else if (sq_gettype(v, 2) == OT_USERPOINTER)
    {
        SQUserPointer handle = nullptr;
        sq_getuserpointer(v, 2, &handle);
        if (!handle)
            return sq_throwerror(v, "wrong parameter");
        file = new (std::nothrow) File(static_cast<FILE*>(handle), sq_gettype(v, 3) != OT_NULL);
    }
    else
        return sq_throwerror(v, "wrong parameter");
    if (!file)
        return sq_throwerror(v, "cannot open file");
    if (SQ_FAILED(attachStream(v, 1, file)))
        return sq_throwerror(v, "cannot create file");
    return 0;
}

SQInteger fileClose(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    // A null pointer means the instance was never constructed, and closing it then does nothing.
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, typeTag(kFileTypeTag), SQFalse)))
        return sq_throwerror(v, "invalid type tag");
    if (p)
        static_cast<File*>(static_cast<Stream*>(p))->close();
    return 0;
}

SQInteger fileTypeof(HSQUIRRELVM v)
{
    sq_pushstring(v, "file", -1);
    return 1;
}

// The constructor takes exactly this plus two arguments with no typemask, because its two forms
// are told apart by hand. _typeof makes typeof report "file".
const SQRegFunction kFileMethods[] = {
    {"constructor", fileConstructor, 3, nullptr},
    {"close", fileClose, 1, "x"},
    {"_typeof", fileTypeof, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

// Pushes a file object over `handle`, closed by the object only when `owns`.
SQRESULT pushFile(HSQUIRRELVM v, FILE* handle, bool owns)
{
    // Calls the registered class with the root table as this, the handle and an ownership marker.
    // The class and the new instance are then on the stack, and removing the class leaves only the
    // instance. On failure the stack is put back to its height on entry.
    const SQInteger top = sq_gettop(v);
    if (SQ_FAILED(pushRegisteredClass(v, "std_file")))
        return SQ_ERROR;
    sq_pushroottable(v);
    sq_pushuserpointer(v, handle);
    if (owns)
        sq_pushinteger(v, 1);
    else
        sq_pushnull(v);
    if (SQ_FAILED(sq_call(v, 3, SQTrue, SQFalse)))
    {
        sq_settop(v, top);
        return SQ_ERROR;
    }
    sq_remove(v, -2);
    return SQ_OK;
}

// ---- script files --------------------------------------------------------

bool readWholeFile(const char* path, std::string* out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    char buffer[4096];
    size_t n;
    // Appends 4096-byte chunks until fread returns 0. A read error then looks like end of file,
    // and true is returned whenever the file opened.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out->append(buffer, n);
    std::fclose(f);
    return true;
}

// Encodes one code point in 1 to 4 bytes: 0xE9 gives 0xC3 0xA9, and 0x20AC gives 0xE2 0x82 0xAC.
// An unpaired surrogate is encoded like any other value below 0x10000.
void appendUtf8(std::string* out, uint32_t cp)
{
    if (cp < 0x80)
        out->push_back(static_cast<char>(cp));
    else if (cp < 0x800)
    {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else
    {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// UTF-16 text after its byte-order mark, re-encoded as the UTF-8 bytes the compiler reads.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    std::string out;
    // Reads the 16-bit unit at byte i in the requested byte order.
    auto unit = [&](size_t i) -> uint32_t
    {
        auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    // Steps two bytes at a time, so a trailing odd byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    {
        uint32_t cp = unit(i);
        // A high surrogate joined with a following low one forms one code point: D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600, and i skips the low unit. Without a valid low unit,
        // the high one is emitted alone.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size())
        {
            uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000)
            {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(&out, cp);
    }
    return out;
}

// Cursor over an in-memory buffer for sq_readclosure; the viewed bytes must outlive the read.
struct MemoryReader
{
    std::string_view data;
    size_t pos = 0;
};

SQInteger readMemory(SQUserPointer up, SQUserPointer buffer, SQInteger size)
{
    auto* r = static_cast<MemoryReader*>(up);
    if (size <= 0)
        return 0;
    // Copies at most the bytes that are left. pos never passes the end, and 0 is returned once it
    // reaches it.
    size_t n = r->data.size() - r->pos;
    if (static_cast<size_t>(size) < n)
        n = static_cast<size_t>(size);
    if (n)
        std::memcpy(buffer, r->data.data() + r->pos, n);
    r->pos += n;
    return static_cast<SQInteger>(n);
}

SQInteger writeFile(SQUserPointer up, SQUserPointer buffer, SQInteger size)
{
    if (size <= 0)
        return 0;
    return static_cast<SQInteger>(std::fwrite(buffer, 1, static_cast<size_t>(size), static_cast<FILE*>(up)));
}

SQInteger ioLoadfile(HSQUIRRELVM v)
{
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    SQBool printerror = SQFalse;
    // The printerror flag is optional; the typemask guarantees a string path at index 2.
    if (sq_gettop(v) >= 3)
        sq_getbool(v, 3, &printerror);
    // On success the compiled closure is at the top and is returned without being called.
    return SQ_SUCCEEDED(sqstd_loadfile(v, path, printerror)) ? 1 : SQ_ERROR;
}

SQInteger ioDofile(HSQUIRRELVM v)
{
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    SQBool printerror = SQFalse;
    if (sq_gettop(v) >= 3)
        sq_getbool(v, 3, &printerror);
    sq_push(v, 1); // the chunk runs with our `this`
    return SQ_SUCCEEDED(sqstd_dofile(v, path, SQTrue, printerror)) ? 1 : SQ_ERROR;
}

SQInteger ioWriteclosuretofile(HSQUIRRELVM v)
{
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    // The closure argument is copied to the top, where sqstd_writeclosuretofile serializes from.
    sq_push(v, 3);
    return SQ_SUCCEEDED(sqstd_writeclosuretofile(v, path)) ? 0 : SQ_ERROR;
}

// -2 requires at least this and a path, which leaves printerror optional. writeclosuretofile takes
// exactly a string and a closure.
const SQRegFunction kIoFunctions[] = {
    {"loadfile", ioLoadfile, -2, ".sb"},
    {"dofile", ioDofile, -2, ".sb"},
    {"writeclosuretofile", ioWriteclosuretofile, 3, ".sc"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

} // namespace sqstd

using namespace sqstd;

extern "C"
{

    SQRESULT sqstd_register_iolib(HSQUIRRELVM v)
    {
        if (SQ_FAILED(declareStreamClass(v, "file", typeTag(kFileTypeTag), kFileMethods)))
            return SQ_ERROR;
        const SQInteger table = sq_gettop(v);
        const struct
        {
            const char* name;
            FILE* handle;
        } standard[] = {{"stdout", stdout}, {"stdin", stdin}, {"stderr", stderr}};
        for (const auto& s : standard)
        {
            // The standard streams are wrapped without ownership, so closing or collecting their
            // script objects never fcloses the process streams.
            if (SQ_FAILED(pushFile(v, s.handle, false)))
                return SQ_ERROR;
            setSlot(v, table, s.name);
        }
        return registerFunctions(v, table, kIoFunctions) ? SQ_OK : SQ_ERROR;
    }

    SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror)
    {
        std::string bytes;
        if (!filename || !readWholeFile(filename, &bytes))
            return sq_throwerror(v, "cannot open the file");
        auto byteAt = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
        // A file that opens with the bytes 0xFA 0xFA is read as serialized bytecode from the start
        // of the buffer, those two bytes included.
        if (bytes.size() >= 2 && byteAt(0) == 0xFA && byteAt(1) == 0xFA)
        {
            MemoryReader reader{bytes, 0};
            return sq_readclosure(v, readMemory, &reader);
        }
        std::string source;
        std::string_view text = bytes;
        // A UTF-8 byte-order mark is stripped. A file that starts 0xEF 0xBB without 0xBF fails,
        // and for a two-byte file byteAt gives 0 past the end, so it fails too.
        if (bytes.size() >= 2 && byteAt(0) == 0xEF && byteAt(1) == 0xBB)
        {
            if (byteAt(2) != 0xBF)
                return sq_throwerror(v, "Unrecognized encoding");
            text.remove_prefix(3);
        }
        else if (bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE)
        {
            // UTF-16 little-endian, re-encoded. source owns the converted bytes, and text then
            // views them.
            source = utf16ToUtf8(text.substr(2), false);
            text = source;
        }
        else if (bytes.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF)
        {
            // Same as above for UTF-16 big-endian.
            source = utf16ToUtf8(text.substr(2), true);
            text = source;
        }
        // Any other file is compiled as it is, with the filename as the source name.
        return sq_compilebuffer(v, text.data(), static_cast<SQInteger>(text.size()), filename, printerror);
    }

    SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval, SQBool printerror)
    {
        if (SQ_FAILED(sqstd_loadfile(v, filename, printerror)))
            return SQ_ERROR;
        // Copies the value just below the freshly loaded closure, the caller's this, as the call's
        // only argument.
        sq_push(v, -2); // `this`: the value that was at the top
        if (SQ_FAILED(sq_call(v, 1, retval, SQTrue)))
        {
            // A failed call pushed no result, so popping one removes the closure and leaves the
            // caller's stack as it was.
            sq_pop(v, 1);
            return SQ_ERROR;
        }
        // With a result, the stack holds the closure and then the result; removing the closure
        // leaves the result in its place.
        if (retval)
            sq_remove(v, -2); // keep the result, drop the chunk
        else
            sq_pop(v, 1);
        return SQ_OK;
    }

    SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename)
    {
        FILE* f = filename ? std::fopen(filename, "wb") : nullptr;
        if (!f)
            return sq_throwerror(v, "cannot open the file");
        SQRESULT r = sq_writeclosure(v, writeFile, f);
        // The file is closed whether or not the write succeeded, and sq_writeclosure's result is
        // passed on.
        std::fclose(f);
        return r;
    }

} // extern "C"
