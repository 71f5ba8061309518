/*
 * The host side of the standard library: registration into any table, the
 * blob helpers the server uses to pass byte buffers, loading/saving script
 * files (encodings and bytecode), sqstd_format and the ready-made error
 * handlers. Script-visible behaviour is covered by the conformance corpus.
 */
#include "SqTestUtil.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

using sqtest::lastError;
using sqtest::VmTest;

// Exercises the standard library's host-side API against real VMs. Most tests use the VmTest
// fixture's VM, whose root table already holds every library; two open a bare VM so they control
// exactly what gets registered. TempFile gives each file-based test a path in the system temp
// directory and removes the file when it goes out of scope, so the loading, bytecode and stream
// tests work on real files. Values pass between C++ and script through root-table slots such as
// path and data, set with run and read back with eval. Tests reset the stack with sq_settop
// between phases because later calls address values by negative index.
class TempFile
{
public:
    // Only the path is built here; no file exists until write is called.
    explicit TempFile(const char* name)
        // the process id keeps concurrent test runs on one machine apart
        : path_(
              (std::filesystem::temp_directory_path() / ("sqstd_" + std::to_string(getpid()) + "_" + std::string(name)))
                  .string())
    {
    }
    // The result of std::remove is ignored, so a file that was never written, or is already gone,
    // causes no error.
    ~TempFile() { std::remove(path_.c_str()); }
    // Copying is deleted because two copies would each remove the same file when destroyed.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    // Binary mode keeps embedded NUL bytes and line endings unchanged. The temporary stream
    // flushes and closes at the end of this statement, before any script opens the file.
    void write(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }

private:
    std::string path_;
};

TEST(SquirrelStdLib, RegistersIntoTheTableAtTheTop)
{
    // A bare VM with nothing registered, so only the new table, at index 1, can receive the
    // library functions.
    HSQUIRRELVM v = sq_open(1024);
    sq_newtable(v);
    EXPECT_TRUE(SQ_SUCCEEDED(sqstd_register_mathlib(v)));
    EXPECT_TRUE(SQ_SUCCEEDED(sqstd_register_stringlib(v)));
    EXPECT_TRUE(SQ_SUCCEEDED(sqstd_register_bloblib(v)));
    EXPECT_EQ(sq_gettop(v), 1) << "the table stays";
    // One name from each of the three libraries. Each is looked up raw in the table at index 1,
    // then the stack is cut back to just that table.
    for (const char* name : {"sqrt", "PI", "format", "regexp", "blob", "swap4"})
    {
        sq_pushstring(v, name, -1);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_rawget(v, -2))) << name;
        sq_settop(v, 1);
    }
    sq_pushroottable(v);
    sq_pushstring(v, "sqrt", -1);
    EXPECT_TRUE(SQ_FAILED(sq_rawget(v, -2))) << "nothing leaked into the root table";
    sq_settop(v, 0);

    // With an integer instead of a table on top, registration fails and leaves its message as the
    // last error.
    sq_pushinteger(v, 1);
    EXPECT_TRUE(SQ_FAILED(sqstd_register_bloblib(v)));
    EXPECT_EQ(sqtest::lastError(v), "table expected");
    sq_close(v);
}

TEST_F(VmTest, BlobHelpers)
{
    const SQInteger top = sq_gettop(v);
    // sqstd_createblob pushes the new blob and returns its buffer, so the stack grows by one and
    // the blob sits at -1 for the calls below.
    auto* bytes = static_cast<unsigned char*>(sqstd_createblob(v, 4));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(sq_gettop(v), top + 1);
    std::memcpy(bytes, "\x01\x02\x03\xff", 4);
    EXPECT_EQ(sqstd_getblobsize(v, -1), 4);
    SQUserPointer p = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_getblob(v, -1, &p)));
    EXPECT_EQ(p, bytes);

    // the script sees the bytes, and what it appends is seen back
    sq_pushroottable(v);
    sq_pushstring(v, "data", -1);
    // Stack is blob, root, key; index -3 is the blob. Pushing a second reference lets newslot
    // consume the copy, so once the root table is popped the blob is back at -1.
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    EXPECT_EQ(eval("return data[3] + \" \" + typeof data + \" \" + (data instanceof blob)"), "255 blob true");
    // Seeking to the end and writing a two-byte 'w' value appends: the size goes from 4 to 6, and
    // the expected 6 at index 5 shows the 0x06 byte lands second.
    ASSERT_TRUE(run("data.seek(0, 'e'); data.writen(0x0605, 'w')"));
    EXPECT_EQ(sqstd_getblobsize(v, -1), 6);
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_getblob(v, -1, &p)));
    EXPECT_EQ(static_cast<unsigned char*>(p)[5], 6);

    // A table is not a blob, so getblob fails and getblobsize reports -1 instead of a size.
    sq_newtable(v);
    EXPECT_TRUE(SQ_FAILED(sqstd_getblob(v, -1, &p)));
    EXPECT_EQ(sqstd_getblobsize(v, -1), -1);
    // A regexp is an instance of another class, so the type-tag check rejects it with the message
    // checked below.
    ASSERT_TRUE(run("notBlob <- regexp(\"a\")"));
    sq_pushroottable(v);
    sq_pushstring(v, "notBlob", -1);
    sq_get(v, -2);
    EXPECT_TRUE(SQ_FAILED(sqstd_getblob(v, -1, &p)));
    EXPECT_EQ(lastError(v), "invalid type tag");
    sq_settop(v, top);

    // an empty blob still gives a usable pointer
    EXPECT_NE(sqstd_createblob(v, 0), nullptr);
    EXPECT_EQ(sqstd_getblobsize(v, -1), 0);
    // A negative size makes createblob return null.
    EXPECT_EQ(sqstd_createblob(v, -1), nullptr);
    sq_settop(v, top);
}

TEST(SquirrelStdLib, CreateBlobNeedsTheBlobLibrary)
{
    HSQUIRRELVM v = sq_open(1024);
    // In a VM where the blob library was never registered, createblob returns null and leaves the
    // stack empty.
    EXPECT_EQ(sqstd_createblob(v, 4), nullptr);
    EXPECT_EQ(sq_gettop(v), 0);
    sq_close(v);
}

TEST_F(VmTest, LoadAndRunScriptFiles)
{
    TempFile plain("plain.nut");
    // The script reads this.start, so it yields 42 only if dofile runs it with the pushed root
    // table, which holds start = 41, as this.
    plain.write("return this.start + 1");
    ASSERT_TRUE(run("start <- 41"));
    sq_pushroottable(v);
    // The first SQTrue asks dofile to leave the return value on the stack, where it is read at -1.
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_dofile(v, plain.path().c_str(), SQTrue, SQFalse)));
    SQInteger r = 0;
    sq_getinteger(v, -1, &r);
    EXPECT_EQ(r, 42);
    sq_settop(v, 0);

    // bytes is a std::string so the UTF-16 cases can carry NUL bytes. Those cases are built with
    // an explicit length of 18 (two leading bytes plus eight characters of two bytes each), since
    // the pointer-only constructor would stop at the first NUL.
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"bom.nut", "\xEF\xBB\xBFreturn \"bom\"", "bom"},
        {"bad_bom.nut", "\xEF\xBBreturn 1", "error: Unrecognized encoding"},
        {"utf16le.nut", std::string("\xFF\xFEr\0e\0t\0u\0r\0n\0 \0\x35\0", 18), "5"},
        {"utf16be.nut", std::string("\xFE\xFF\0r\0e\0t\0u\0r\0n\0 \0\x36", 18), "6"},
        {"broken.nut", "return (", "error: expression expected"},
    };
    for (const auto& c : cases)
    {
        TempFile file(c.name);
        file.write(c.bytes);
        ASSERT_TRUE(run("path <- \"" + file.path() + "\""));
        // The catch rethrows, so eval reports a load or compile failure as "error: " followed by
        // the message.
        EXPECT_EQ(eval("try { return loadfile(path)() } catch (e) { throw e }"), c.expected) << c.name;
    }
    EXPECT_EQ(eval("return loadfile(\"/nonexistent/x.nut\")"), "error: cannot open the file");
}

// A global because the compile handler is a captureless lambda converted to a function pointer,
// which cannot reach test state. It is reset at the start of the test because it outlives each
// test.
int g_compileHandlerCalls;

TEST_F(VmTest, LoadfileReportsToTheCompileHandlerOnRequest)
{
    g_compileHandlerCalls = 0;
    sq_setcompilererrorhandler(v, [](HSQUIRRELVM, const SQChar*, const SQChar*, SQInteger, SQInteger)
                               { ++g_compileHandlerCalls; });
    TempFile broken("broken_report.nut");
    broken.write("local = 1");
    ASSERT_TRUE(run("path <- \"" + broken.path() + "\""));
    // loadfile without a second argument compiles without calling the compile handler, so the
    // count stays 0. dofile(path, true) passes true, and the handler fires once.
    EXPECT_EQ(eval("try { loadfile(path) } catch (e) { return e }"), "expected 'IDENTIFIER'");
    EXPECT_EQ(g_compileHandlerCalls, 0);
    EXPECT_EQ(eval("try { dofile(path, true) } catch (e) { return e }"), "expected 'IDENTIFIER'");
    EXPECT_EQ(g_compileHandlerCalls, 1);
}

TEST_F(VmTest, BytecodeRoundTrip)
{
    TempFile code("code.cnut");
    ASSERT_TRUE(run("path <- \"" + code.path() + "\""));
    ASSERT_TRUE(run("writeclosuretofile(path, function(a, b) { local s = \"\"; for (local i = 0; i < a; i++) "
                    "s += i * b; return s })"));
    std::ifstream in(code.path(), std::ios::binary);
    char head[2] = {};
    in.read(head, 2);
    // Only the first two bytes of the written file are checked, against the expected header.
    EXPECT_EQ(static_cast<unsigned char>(head[0]), 0xFA);
    EXPECT_EQ(static_cast<unsigned char>(head[1]), 0xFA);
    // For a = 4 and b = 2, the loop appends 0, 2, 4 and 6 to an empty string, giving "0246".
    EXPECT_EQ(eval("return loadfile(path)(4, 2)"), "0246");
    // x is a local of the eval chunk captured by the inner function, so serialization is refused.
    EXPECT_EQ(eval("local x = 1; try { writeclosuretofile(path, function() { return x }) } catch (e) { return e }"),
              "a closure with free variables bound cannot be serialized");
    EXPECT_EQ(eval("try { writeclosuretofile(\"/nonexistent/dir/f\", function() {}) } catch (e) { return e }"),
              "cannot open the file");
}

TEST_F(VmTest, FormatFromC)
{
    // The format string sits at index 1 and its arguments follow it. sqstd_format is given that
    // index and consumes the following values in order.
    sq_pushstring(v, "%s=%04d", -1);
    sq_pushstring(v, "n", -1);
    sq_pushinteger(v, 42);
    SQInteger len = 0;
    SQChar* out = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_format(v, 1, &len, &out)));
    EXPECT_EQ(std::string(out, static_cast<size_t>(len)), "n=0042");
    // With only the format string left, %s has nothing to consume, so formatting fails.
    sq_settop(v, 1);
    EXPECT_TRUE(SQ_FAILED(sqstd_format(v, 1, &len, &out)));
    EXPECT_EQ(lastError(v), "not enough parameters for the given format string");
    sq_settop(v, 0);

    sqstd_pushstringf(v, "%d-%s", 7, "x");
    const SQChar* s = nullptr;
    sq_getstring(v, -1, &s);
    EXPECT_STREQ(s, "7-x");
    sq_pop(v, 1);
}

TEST_F(VmTest, StandardErrorHandlersPrintThroughTheErrorFunction)
{
    // The installed handlers print compile and runtime errors through the VM's error function,
    // which the fixture captures into output.err.
    sqstd_seterrorhandlers(v);
    const char* bad = "local x = \n}";
    EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(v, bad, static_cast<SQInteger>(std::strlen(bad)), "bad.nut", SQTrue)));
    EXPECT_NE(output.err.find("bad.nut line = (2) column = ("), std::string::npos) << output.err;
    EXPECT_NE(output.err.find(") : error "), std::string::npos) << output.err;

    output.err.clear();
    const char* src = "function inner(a) { local b = a * 2; throw \"kaput\" }\ninner(21)";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, static_cast<SQInteger>(std::strlen(src)), "run.nut", SQTrue)));
    sq_pushroottable(v);
    // The final SQTrue makes sq_call raise the error handler, which prints the message, the call
    // stack and the locals; b = 21 * 2 appears as [b] 42.
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_pop(v, 1);
    EXPECT_NE(output.err.find("\nAN ERROR HAS OCCURRED [kaput]\n"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("inner"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("[b] 42"), std::string::npos) << output.err;
}

TEST_F(VmTest, StreamObjectsFromScripts)
{
    TempFile file("stream.bin");
    ASSERT_TRUE(run("path <- \"" + file.path() + "\""));
    // After close the file object still exists but its stream is invalid, so tell throws.
    EXPECT_EQ(eval(R"(
        local f = file(path, "wb")
        f.writen(0x01020304, 'i'); f.writen(2.5, 'f')
        local b = blob(); b.writen('x', 'c'); f.writeblob(b)
        f.close()
        try { f.tell() } catch (e) { return e }
    )"),
              "the stream is invalid");
    // Nine bytes: 4 for the 'i' integer, 4 for the 'f' float and 1 for the 'c' byte. 0x01020304
    // reads back as 16909060, readblob(10) returns only the 1 byte left, and eos is then 1.
    EXPECT_EQ(eval(R"(
        local f = file(path, "rb")
        local s = f.len() + ":" + f.readn('i') + ":" + f.readn('f') + ":" + f.readblob(10).len() + ":" + f.eos()
        return s
    )"),
              "9:16909060:2.5:1:1");
    EXPECT_EQ(eval("try { file(\"/nonexistent/dir/f\", \"r\") } catch (e) { return e }"), "cannot open file");
    // stream.tell called with a regexp as this fails the type-tag check.
    EXPECT_EQ(eval("try { return stream.tell.call(regexp(\"a\")) } catch (e) { return e }"), "invalid type tag");
    EXPECT_EQ(eval("try { return (clone regexp(\"a\")).match(\"a\") } catch (e) { return e }"),
              "this object cannot be cloned");
    // a blob written into itself while it grows
    EXPECT_EQ(eval("local b = blob(4); foreach (i, v in b) b[i] = i + 1; b.seek(2); b.writeblob(b); "
                   "local s = \"\"; foreach (v in b) s += v; return s + \" \" + b.tell()"),
              "121234 6");
    // Clone copies the bytes rather than sharing them: c still holds 9 after b[1] becomes 1, and
    // the clone's position starts at 0.
    EXPECT_EQ(eval("local b = blob(2); b[1] = 9; local c = clone b; b[1] = 1; return c[1] + \" \" + c.tell()"), "9 0");
}

} // namespace

namespace
{

using sqtest::VmTest;

// Scripts can call a library constructor on any object; it must never attach a second
// host object, or one of another class, to an existing instance.
TEST_F(VmTest, LibraryConstructorsRefuseForeignAndConstructedObjects)
{
    struct Case
    {
        const char* call;
        const char* expected;
    } cases[] = {
        {"regexp.constructor.call(b, \"a\")", "invalid type tag"},
        {"stdout.getclass().constructor.call(b, \"/dev/null\", \"r\")", "invalid type tag"},
        {"blob.constructor.call(regexp(\"x\"), 3)", "invalid type tag"},
        {"b.constructor(9)", "the object is already constructed"},
        {"stdout.constructor(\"/dev/null\", \"r\")", "the object is already constructed"},
    };
    // Each call runs against a fresh 4-byte blob b. The expected text ends in " 4" to show that
    // the refused constructor left b's length untouched.
    for (const auto& c : cases)
    {
        EXPECT_EQ(
            eval(std::string("local b = blob(4); try { ") + c.call + " } catch (e) { return e + \" \" + b.len() }"),
            std::string(c.expected) + " 4")
            << c.call;
    }
    // subclasses still construct through their base
    EXPECT_EQ(eval("class B2 extends blob { constructor() { base.constructor(2) } } return B2().len()"), "2");
}

} // namespace
