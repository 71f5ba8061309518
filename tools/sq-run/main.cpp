/*
 * sq-run FILE [ARGS...]: runs one Squirrel script. It creates a VM,
 * registers the blob, io, system, math and string libraries in the root
 * table, compiles FILE under the name given on the command line and calls
 * it with the root table as `this` and ARGS as extra arguments. `print`
 * writes to standard output, errors go to standard error, and the exit
 * status is non-zero when compiling or running fails.
 */
#include "Squirrel/squirrel.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void PrintFunc(HSQUIRRELVM, const SQChar *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vfprintf(stdout, fmt, args);
    va_end(args);
}

void ErrorFunc(HSQUIRRELVM, const SQChar *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
}

bool ReadFile(const char *path, std::string &out)
{
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

struct ByteReader {
    const std::string *data;
    size_t pos;
};

SQInteger ReadBytes(SQUserPointer up, SQUserPointer dest, SQInteger size)
{
    ByteReader *r = static_cast<ByteReader *>(up);
    size_t avail = r->data->size() - r->pos;
    size_t n = (size_t)size < avail ? (size_t)size : avail;
    r->data->copy(static_cast<char *>(dest), n, r->pos);
    r->pos += n;
    return (SQInteger)n;
}

// Pushes the compiled chunk of `path`: bytecode, or source (a UTF-8 byte
// order mark is skipped).
bool LoadChunk(HSQUIRRELVM v, const char *path)
{
    std::string src;
    if (!ReadFile(path, src)) {
        fprintf(stderr, "sq-run: cannot open '%s'\n", path);
        return false;
    }
    if (src.size() >= 2 && (unsigned char)src[0] == 0xFA && (unsigned char)src[1] == 0xFA) {
        ByteReader r{&src, 0};
        if (SQ_FAILED(sq_readclosure(v, ReadBytes, &r))) {
            fprintf(stderr, "sq-run: invalid bytecode in '%s'\n", path);
            return false;
        }
        return true;
    }
    size_t start = 0;
    if (src.size() >= 3 && (unsigned char)src[0] == 0xEF && (unsigned char)src[1] == 0xBB &&
        (unsigned char)src[2] == 0xBF)
        start = 3;
    return SQ_SUCCEEDED(
        sq_compilebuffer(v, src.data() + start, (SQInteger)(src.size() - start), path, SQTrue));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: sq-run FILE [ARGS...]\n");
        return 2;
    }
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, PrintFunc, ErrorFunc);
    sq_pushroottable(v);
    sqstd_register_bloblib(v);
    sqstd_register_iolib(v);
    sqstd_register_systemlib(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sq_pop(v, 1);
    sqstd_seterrorhandlers(v);

    int status = 1;
    if (LoadChunk(v, argv[1])) {
        sq_pushroottable(v);
        for (int i = 2; i < argc; i++) sq_pushstring(v, argv[i], -1);
        if (SQ_SUCCEEDED(sq_call(v, argc - 1, SQFalse, SQTrue))) status = 0;
        sq_pop(v, 1);
    }
    fflush(stdout);
    sq_close(v);
    return status;
}
