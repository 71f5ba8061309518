/*
 * Native functions through the embedding API: free variables, parameter
 * checks and their exact error texts, the return convention, errors raised
 * from C (including the "clean failure" metamethods rely on), names and
 * introspection.
 */
#include "SqTestUtil.h"

#include <string>

namespace
{

using sqtest::lastError;
using sqtest::VmTest;

// Returns "<arg count>:<free0>:<free1>" where the free variables are read at n + 1 + i.
SQInteger describeFreeVars(HSQUIRRELVM v)
{
    // With the two free variables removed, n counts `this` plus the script arguments. For `fv()`
    // the top is 3, so n is 1; for `fv(1, 2, 3)` the top is 6, so n is 4.
    SQInteger n = sq_gettop(v) - 2; // this, the arguments, then two free variables
    const SQChar* first = nullptr;
    SQInteger second = 0;
    // Free variable 0 sits just above the arguments at n + 1 and free variable 1 at n + 2. If
    // either has the wrong type, the call raises an error instead of building the text.
    if (SQ_FAILED(sq_getstring(v, n + 1, &first)) || SQ_FAILED(sq_getinteger(v, n + 2, &second)))
        return sq_throwerror(v, "free variables not where expected");
    std::string text = std::to_string(n) + ":" + first + ":" + std::to_string(second);
    sq_pushstring(v, text.c_str(), -1);
    return 1;
}

TEST_F(VmTest, NativeClosureFreeVariables)
{
    sq_pushroottable(v);
    sq_pushstring(v, "fv", -1);
    sq_pushinteger(v, 10);         // becomes free variable 1
    sq_pushstring(v, "first", -1); // top: becomes free variable 0
    // Both pushed values are consumed as free variables, so the stack becomes root table, "fv",
    // closure.
    sq_newclosure(v, describeFreeVars, 2);
    SQInteger nparams = -1, nfree = -1;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getclosureinfo(v, -1, &nparams, &nfree)));
    EXPECT_EQ(nfree, 2);
    // For a native closure the free variable's name is reported as "@NATIVE", and its value is
    // pushed, which is why the string read and `sq_pop` follow.
    EXPECT_STREQ(sq_getfreevariable(v, -1, 0), "@NATIVE");
    const SQChar* s = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &s)));
    EXPECT_STREQ(s, "first");
    sq_pop(v, 1);
    // Index 2 is past the two free variables, so it yields null and pushes nothing; the closure
    // therefore stays at -1 for the next steps.
    EXPECT_EQ(sq_getfreevariable(v, -1, 2), nullptr);
    // replace free variable 1
    sq_pushinteger(v, 42);
    // The closure sits at -2 under the new value. The value is consumed, which leaves root, "fv",
    // closure for `sq_newslot` at -3.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setfreevariable(v, -2, 1)));
    // The slot is stored in the root table, which consumes the key and the closure; the pop then
    // removes the root table.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    sq_pop(v, 1);

    // Both calls show the replaced value 42 in free variable 1, while n follows the number of
    // arguments as traced in `describeFreeVars`.
    EXPECT_EQ(eval("return fv()"), "1:first:42");
    EXPECT_EQ(eval("return fv(1, 2, 3)"), "4:first:42");
}

// A return count of 0 makes the call yield null no matter what the native left on its stack.
SQInteger returnsNothing(HSQUIRRELVM v)
{
    sq_pushinteger(v, 99); // pushed but not returned: the result is null
    return 0;
}

// Returning 1 hands back only the top value, so the script sees 2, not 1.
SQInteger returnsTop(HSQUIRRELVM v)
{
    sq_pushinteger(v, 1);
    sq_pushinteger(v, 2);
    return 1;
}

SQInteger throwsTable(HSQUIRRELVM v)
{
    sq_newtable(v);
    sq_pushstring(v, "code", -1);
    sq_pushinteger(v, 7);
    // The table is at -3 below the key and value, and it stays on top after the slot is added,
    // ready to be thrown.
    sq_newslot(v, -3, SQFalse);
    // The table itself becomes the exception object, so the script's `catch` gets a table whose
    // `code` is 7.
    return sq_throwobject(v);
}

SQInteger throwsText(HSQUIRRELVM v)
{
    // The printf-style text is the error message both when a script catches it and when it escapes
    // `run`.
    return sqstd_throwerrorf(v, "failed with %d", 3);
}

TEST_F(VmTest, NativeReturnConvention)
{
    defineNative("nothing", returnsNothing);
    defineNative("top", returnsTop);
    defineNative("throwsTable", throwsTable);
    defineNative("throwsText", throwsText);
    EXPECT_EQ(eval("return nothing()"), "null");
    EXPECT_EQ(eval("return top()"), "2");
    EXPECT_EQ(eval("try { throwsTable() } catch (e) { return typeof e + e.code }"), "table7");
    EXPECT_EQ(eval("try { throwsText() } catch (e) { return e }"), "failed with 3");
    std::string error;
    EXPECT_FALSE(run("throwsText()", &error));
    EXPECT_EQ(error, "failed with 3");
}

// Pushes the argument count without `this`: `f(1)` has a top of 2 and returns 1.
SQInteger acceptAnything(HSQUIRRELVM v)
{
    sq_pushinteger(v, sq_gettop(v) - 1);
    return 1;
}

TEST_F(VmTest, ParameterChecksAndTheirMessages)
{
    struct Case
    {
        // In these cases a positive nparams is an exact count that includes `this`, a negative one
        // is a minimum, 0 skips the count check, and `SQ_MATCHTYPEMASKSTRING` takes the count from
        // the mask.
        SQInteger nparams;
        // Each mask position checks one parameter, starting with `this`, and '.' accepts any type.
        // The error texts show which types each letter lets through; for example, "n" allows
        // integer or float.
        const char* mask;
        const char* call;
        const char* expected;
    } cases[] = {
        {2, ".n", "f(1)", "1"},
        {2, ".n", "f(1.5)", "1"},
        {2, ".n", "f(\"x\")", "error: parameter 1 has an invalid type 'string' ; expected: 'integer|float'"},
        {2, ".n", "f()", "error: wrong number of parameters"},
        {2, ".n", "f(1, 2)", "error: wrong number of parameters"},
        {-2, ".s", "f(\"a\", 2, [])", "3"}, // arguments beyond the mask are not checked
        {-3, ".s", "f(\"a\")", "error: wrong number of parameters"},
        {0, ".i", "f()", "0"},
        {0, ".i", "f(1.5)", "error: parameter 1 has an invalid type 'float' ; expected: 'integer'"},
        {SQ_MATCHTYPEMASKSTRING, ".ss", "f(\"a\", \"b\")", "2"},
        {SQ_MATCHTYPEMASKSTRING, ".ss", "f(\"a\")", "error: wrong number of parameters"},
        {2, ".c", "f(1)", "error: parameter 1 has an invalid type 'integer' ; expected: 'function|function'"},
        {2, ".x|y", "f(null)", "error: parameter 1 has an invalid type 'null' ; expected: 'class|instance'"},
        {2, ".t|a", "f(1)", "error: parameter 1 has an invalid type 'integer' ; expected: 'table|array'"},
        {2, ".b|o", "f(\"x\")", "error: parameter 1 has an invalid type 'string' ; expected: 'null|bool'"},
        {2, ". n", "f(2)", "1"}, // spaces are ignored
        {2, "t.", "f.call(5, 1)", "error: parameter 0 has an invalid type 'integer' ; expected: 'table'"},
        {2, "t.", "f.call({}, 1)", "1"},
        {2, ".g|v", "f([])", "error: parameter 1 has an invalid type 'array' ; expected: 'generator|thread'"},
        {2, ".u|p", "f(1)", "error: parameter 1 has an invalid type 'integer' ; expected: 'userdata|userdata'"},
    };
    // Every case rebinds root.f to a fresh closure, so a check from an earlier case never carries
    // over.
    for (const auto& c : cases)
    {
        sq_pushroottable(v);
        sq_pushstring(v, "f", -1);
        sq_newclosure(v, acceptAnything, 0);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_setparamscheck(v, c.nparams, c.mask))) << c.mask;
        ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
        sq_pop(v, 1);
        // `f.call(x, ...)` passes x as `this`, which is how the "t." cases reach parameter 0.
        EXPECT_EQ(eval(std::string("return ") + c.call), c.expected) << c.mask << " " << c.call;
    }
}

TEST_F(VmTest, InvalidTypemasksAreRefused)
{
    // The list covers an unknown letter, a trailing '|', a letter the mask does not accept, and a
    // lone '|'.
    for (const char* mask : {"z", ".n|", ".q", "|"})
    {
        sq_newclosure(v, acceptAnything, 0);
        EXPECT_TRUE(SQ_FAILED(sq_setparamscheck(v, 2, mask))) << mask;
        EXPECT_EQ(lastError(v), "invalid typemask") << mask;
        sq_pop(v, 1);
    }
    sq_pushinteger(v, 1);
    // The value at the top is an integer, so the call is refused before any mask could be read.
    EXPECT_TRUE(SQ_FAILED(sq_setparamscheck(v, 1, nullptr)));
    EXPECT_EQ(lastError(v), "native closure expected");
    sq_pop(v, 1);
}

TEST_F(VmTest, NativeNamesAndInfos)
{
    // The closure is registered as "named" with a minimum of two parameters, `this` and one more,
    // and the mask ".n|s".
    defineNative("named", acceptAnything, -2, ".n|s");
    EXPECT_EQ(eval("local i = named.getinfos(); return i.native + \" \" + i.name + \" \" + i.paramscheck"),
              "true named -2");
    // `typecheck` has one entry per mask position: -1 for '.', and for "n|s" the type bits of
    // integer, float and string combined.
    EXPECT_EQ(eval("local t = named.getinfos().typecheck; return t.len() + \" \" + t[0] + \" \" + t[1]"),
              "2 -1 " + std::to_string(0x2 | 0x4 | 0x10));
    sq_pushinteger(v, 5);
    EXPECT_TRUE(SQ_FAILED(sq_setnativeclosurename(v, -1, "x")));
    EXPECT_EQ(lastError(v), "the object is not a nativeclosure");
    sq_pop(v, 1);
    sq_newclosure(v, acceptAnything, 0);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getclosurename(v, -1)));
    // A closure created without a name reports null as its name, which leaves the closure and that
    // null to pop.
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
    sq_pop(v, 2);
}

// A delegate `_get` answering only "known"; everything else is a clean failure.
SQInteger delegateGet(HSQUIRRELVM v)
{
    const SQChar* key = nullptr;
    // Index 1 is `this`; the key is at index 2.
    if (SQ_SUCCEEDED(sq_getstring(v, 2, &key)) && std::string(key) == "known")
    {
        sq_pushinteger(v, 1);
        return 1;
    }
    // Returning `SQ_ERROR` with the error text cleared counts as "not found". Lookup then goes on
    // to the default methods and finally to the ordinary "does not exist" error.
    sq_reseterror(v);
    return SQ_ERROR;
}

SQInteger delegateGetThrows(HSQUIRRELVM v)
{
    // Because this error carries a text, it is passed on unchanged instead of being treated as
    // "not found".
    return sq_throwerror(v, "Property missing not found.");
}

TEST_F(VmTest, CleanFailureInGetMeansNotFound)
{
    sq_pushroottable(v);
    sq_pushstring(v, "obj", -1);
    sq_newtable(v);
    // The first table becomes obj and the second becomes its delegate.
    sq_newtable(v);
    sq_pushstring(v, "_get", -1);
    sq_newclosure(v, delegateGet, 0);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setparamscheck(v, 2, "..")));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    // The delegate is taken from the top and set on the table at -2, which leaves root, "obj", obj
    // for the slot store.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setdelegate(v, -2)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    sq_pop(v, 1);

    EXPECT_EQ(eval("return obj.known"), "1");
    EXPECT_EQ(eval("return obj.missing"), "error: the index 'missing' does not exist");
    // default methods are still found after the clean failure
    EXPECT_EQ(eval("return obj.len()"), "0");
    // through the API as well
    sq_pushroottable(v);
    sq_pushstring(v, "obj", -1);
    // The key is replaced by obj, so the stack holds the root table and obj.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushstring(v, "missing", -1);
    EXPECT_TRUE(SQ_FAILED(sq_get(v, -2)));
    EXPECT_EQ(lastError(v), "the index 'missing' does not exist");
    sq_pop(v, 2);

    // a real error from _get propagates as is
    ASSERT_TRUE(run("obj.setdelegate({})"));
    sq_pushroottable(v);
    sq_pushstring(v, "obj", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_newtable(v);
    sq_pushstring(v, "_get", -1);
    sq_newclosure(v, delegateGetThrows, 0);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    // The new delegate goes onto obj; the pop then clears obj and the root table.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setdelegate(v, -2)));
    sq_pop(v, 2);
    EXPECT_EQ(eval("return obj.other"), "error: Property missing not found.");
}

SQInteger stackInfoOfCaller(HSQUIRRELVM v)
{
    SQStackInfos self, caller;
    // Level 0 is this native itself and level 1 is the function that called it.
    if (SQ_FAILED(sq_stackinfos(v, 0, &self)) || SQ_FAILED(sq_stackinfos(v, 1, &caller)))
        return sq_throwerror(v, "no stack infos");
    // `funcname` can be null, which is why "<anon>" stands in when it is.
    std::string text = std::string(self.source) + ":" + std::to_string(self.line) + " " +
                       (caller.funcname ? caller.funcname : "<anon>") + "@" + caller.source + ":" +
                       std::to_string(caller.line);
    sq_pushstring(v, text.c_str(), -1);
    return 1;
}

TEST_F(VmTest, StackInfosFromANative)
{
    defineNative("where", stackInfoOfCaller);
    EXPECT_EQ(eval("function outer() {\n  return where()\n}\nreturn outer()"), "NATIVE:-1 outer@test:2");
    SQStackInfos si;
    // With no call running, level 0 does not exist, so the query fails.
    EXPECT_TRUE(SQ_FAILED(sq_stackinfos(v, 0, &si))) << "nothing runs at the outermost level";
}

} // namespace
