/*
 * The patterns our server's script binding builds on, exercised end to end on
 * a miniature binding: a published native class (uninheritable, uncloneable,
 * properties through _get/_set, one script identity per host object tracked
 * with an uncounted handle and a release hook), and a global table whose
 * delegate exposes host properties and reports unknown names as missing.
 */
#include "SqTestUtil.h"

#include <iterator>
#include <map>
#include <string>

namespace
{

using sqtest::VmTest;

// A host object that a script instance may wrap.
struct HostObject
{
    float x = 0;
    int refs = 0; // references held by script instances
    bool hasInstance = false;
    HSQOBJECT instance{}; // not counted: the instance's release hook clears it
};

// SetUp adds a reference to this handle so the class outlives the stack slot it was made in, and
// TearDown releases it. Any instance whose class carries this tag passes the check in self().
HSQOBJECT g_vecClass; // strong reference; its address is the class type tag
SQUserPointer vecTag()
{
    return &g_vecClass;
}

// Release hook run when a bound instance is freed. It clears the recorded handle so the next
// pushObject builds a fresh instance, and it undoes the count that attach added, so each attach is
// matched by exactly one finalise.
SQInteger finalise(SQUserPointer p, SQInteger)
{
    auto* obj = static_cast<HostObject*>(p);
    obj->hasInstance = false;
    sq_resetobject(&obj->instance);
    --obj->refs;
    return 1;
}

// Stores the host pointer as the instance's user pointer and installs the release hook. It records
// the instance with sq_getstackobj but no sq_addref, so the handle never keeps the instance alive
// and the hook is what tells the host it is gone.
void attach(HSQUIRRELVM v, SQInteger idx, HostObject* obj)
{
    sq_setinstanceup(v, idx, obj);
    sq_setreleasehook(v, idx, finalise);
    sq_getstackobj(v, idx, &obj->instance);
    obj->hasInstance = true;
    ++obj->refs;
}

// Pushes the one instance of `obj`, making it when there is none.
void pushObject(HSQUIRRELVM v, HostObject* obj)
{
    // Reusing the recorded handle gives one script identity per host object, so two pushes compare
    // equal and refs stays at 1.
    if (obj->hasInstance)
    {
        sq_pushobject(v, obj->instance);
        return;
    }
    sq_pushobject(v, g_vecClass);
    // sq_createinstance builds the instance without running the constructor, so no second
    // HostObject is allocated. Removing the class at -2 leaves only the instance on top, which
    // attach addresses by its absolute index.
    sq_createinstance(v, -1);
    sq_remove(v, -2);
    attach(v, sq_gettop(v), obj);
}

HostObject* self(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    // With the type tag and the throw flag, a receiver that is not a Vec3 instance fails with
    // "invalid type tag" already set, and callers just return SQ_ERROR to propagate it.
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, vecTag(), SQTrue)))
        return nullptr;
    return static_cast<HostObject*>(p);
}

std::map<HostObject*, bool> g_constructed;

// The host object is allocated here and remembered in g_constructed, because only TearDown deletes
// these objects.
SQInteger vecConstructor(HSQUIRRELVM v)
{
    auto* obj = new HostObject();
    SQFloat x = 0;
    sq_getfloat(v, 2, &x);
    obj->x = x;
    g_constructed[obj] = true;
    attach(v, 1, obj);
    return 0;
}

SQInteger vecGet(HSQUIRRELVM v)
{
    const SQChar* key = nullptr;
    HostObject* obj = self(v);
    if (obj && SQ_SUCCEEDED(sq_getstring(v, 2, &key)) && std::string(key) == "x")
    {
        sq_pushfloat(v, obj->x);
        return 1;
    }
    // Clearing the error before returning SQ_ERROR makes the VM report the key as missing ("the
    // index 'y' does not exist"), not a failure from self() or sq_getstring.
    sq_reseterror(v);
    return SQ_ERROR;
}

SQInteger vecSet(HSQUIRRELVM v)
{
    const SQChar* key = nullptr;
    HostObject* obj = self(v);
    if (obj && SQ_SUCCEEDED(sq_getstring(v, 2, &key)) && std::string(key) == "x")
    {
        sq_getfloat(v, 3, &obj->x);
        return 0;
    }
    sq_reseterror(v);
    return SQ_ERROR;
}

SQInteger vecDouble(HSQUIRRELVM v)
{
    HostObject* obj = self(v);
    if (!obj)
        return SQ_ERROR;
    sq_pushfloat(v, obj->x * 2);
    return 1;
}

// The free variable is pushed after the parameters, so it sits at the stack top, and its text
// becomes the thrown error.
SQInteger refuse(HSQUIRRELVM v)
{
    const SQChar* message = nullptr;
    sq_getstring(v, sq_gettop(v), &message); // the free variable
    return sq_throwerror(v, message);
}

// Served as _typeof, so typeof on an instance yields "Vec3" where the default would be "instance".
SQInteger typeName(HSQUIRRELVM v)
{
    sq_pushstring(v, "Vec3", -1);
    return 1;
}

// Builds a closure with an optional one-string free variable and an optional type mask, for
// example "x." for an instance receiver plus any key. It then adds the closure to the class, which
// sits at -3 under the name and the closure. ASSERT_TRUE here only returns from this helper.
void addMember(HSQUIRRELVM v, const char* name, SQFUNCTION f, const char* mask, const char* freeText = nullptr)
{
    sq_pushstring(v, name, -1);
    if (freeText)
        sq_pushstring(v, freeText, -1);
    sq_newclosure(v, f, freeText ? 1 : 0);
    if (mask)
        sq_setparamscheck(v, SQ_MATCHTYPEMASKSTRING, mask);
    sq_setnativeclosurename(v, -1, name);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
}

class BindingTest : public VmTest
{
protected:
    void SetUp() override
    {
        VmTest::SetUp();
        g_constructed.clear();
        ASSERT_TRUE(SQ_SUCCEEDED(sq_newclass(v, SQFalse)));
        sq_getstackobj(v, -1, &g_vecClass);
        sq_addref(v, &g_vecClass);
        // Tagging the class lets self() reject instances of other script classes.
        sq_settypetag(v, -1, vecTag());
        addMember(v, "_inherited", refuse, nullptr, "this class cannot be inherited");
        addMember(v, "_cloned", refuse, nullptr, "instances of this class cannot be cloned");
        addMember(v, "constructor", vecConstructor, nullptr);
        addMember(v, "_typeof", typeName, "x");
        addMember(v, "_get", vecGet, "x.");
        addMember(v, "_set", vecSet, "x..");
        addMember(v, "double", vecDouble, "x");
        sq_pushroottable(v);
        sq_pushstring(v, "Vec3", -1);
        // Copies the class above root table and name so newslot can bind it into the root at -3.
        // The pop of 2 then drops the root and the original class and leaves the stack as it was.
        sq_push(v, -3);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
        sq_pop(v, 2);
    }

    void TearDown() override
    {
        // The class is released before the base teardown and the host objects are deleted only
        // after it, so a release hook running during that teardown still finds a live object.
        sq_release(v, &g_vecClass);
        VmTest::TearDown();
        for (auto& entry : g_constructed)
            delete entry.first;
    }
};

TEST_F(BindingTest, PublishedClassRules)
{
    // p.x goes through _get, and double() gives 1.5 * 2 = 3.
    EXPECT_EQ(eval("local p = Vec3(1.5); return typeof p + \" \" + p.x + \" \" + p.double()"), "Vec3 1.5 3");
    EXPECT_EQ(eval("local p = Vec3(1); p.x = 4; return p.x"), "4");
    EXPECT_EQ(eval("local p = Vec3(1); return p.y"), "error: the index 'y' does not exist");
    EXPECT_EQ(eval("local p = Vec3(1); p.y = 2"), "error: the index 'y' does not exist");
    EXPECT_EQ(eval("class Mine extends Vec3 {}"), "error: this class cannot be inherited");
    EXPECT_EQ(eval("return clone Vec3(1)"), "error: instances of this class cannot be cloned");
    EXPECT_EQ(eval("return Vec3.double.call({})"),
              "error: parameter 0 has an invalid type 'table' ; expected: 'instance'");
    EXPECT_EQ(eval("class Other {}; return Vec3.double.call(Other())"), "error: invalid type tag");

    // every constructed object lost its instance again when the scripts dropped them
    ASSERT_FALSE(g_constructed.empty());
    // refs back at 0 on each object means finalise ran once for every attach after the scripts
    // dropped the instances.
    for (auto& entry : g_constructed)
    {
        EXPECT_EQ(entry.first->refs, 0);
        EXPECT_FALSE(entry.first->hasInstance);
    }
}

TEST_F(BindingTest, OneInstancePerHostObject)
{
    // A stack object, not in g_constructed, so TearDown does not delete it.
    HostObject obj;
    obj.x = 7;
    pushObject(v, &obj);
    sq_pushroottable(v);
    sq_pushstring(v, "first", -1);
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 2);
    pushObject(v, &obj);
    sq_pushroottable(v);
    sq_pushstring(v, "second", -1);
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 2);
    // Two pushes but one instance, so attach ran only once.
    EXPECT_EQ(obj.refs, 1);
    EXPECT_EQ(eval("return (first == second) + \" \" + second.x"), "true 7");

    // Deleting both slots drops the last reference, and the release hook runs at once.
    ASSERT_TRUE(run("delete getroottable().first; delete getroottable().second"));
    EXPECT_FALSE(obj.hasInstance) << "the instance died with its last reference";
    EXPECT_EQ(obj.refs, 0);

    // a later push makes a new instance
    pushObject(v, &obj);
    EXPECT_TRUE(obj.hasInstance);
    EXPECT_EQ(obj.refs, 1);
    // The temporary instance has no other reference, so popping it frees it immediately.
    sq_pop(v, 1);
    EXPECT_EQ(obj.refs, 0);
}

struct Namespace
{
    std::string serverName = "lumen";
};

// Stack is the table, the key, then the free user pointer. Any key other than serverName resets
// the error and fails, which reports it as a missing index.
SQInteger namespaceGet(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    sq_getuserpointer(v, 3, &p); // free variable after (table, key)
    const SQChar* key = nullptr;
    if (SQ_SUCCEEDED(sq_getstring(v, 2, &key)) && std::string(key) == "serverName")
    {
        sq_pushstring(v, static_cast<Namespace*>(p)->serverName.c_str(), -1);
        return 1;
    }
    sq_reseterror(v);
    return SQ_ERROR;
}

// Reached only for names the table does not hold, so plain assignment to a delegate-served name
// fails as missing. Creating a slot with <- does not pass through here.
SQInteger namespaceSet(HSQUIRRELVM v)
{
    sq_reseterror(v); // all properties are read-only
    return SQ_ERROR;
}

TEST_F(BindingTest, GlobalTableDelegateExposesHostProperties)
{
    Namespace ns;
    HSQUIRRELVM t = sq_newthread(v, 1024);
    HSQOBJECT threadRef;
    // The thread is referenced before it is popped from v, so it stays alive while only t is used.
    sq_getstackobj(v, -1, &threadRef);
    sq_addref(v, &threadRef);
    sq_pop(v, 1);

    sq_newtable(t); // the environment's global table
    // Per name, the stack is global, name, root, name. rawget swaps the last name for its value,
    // the root is removed, and newslot stores the value into the global table at -3.
    for (const char* name : {"print", "Vec3"})
    {
        sq_pushstring(t, name, -1);
        sq_pushroottable(t);
        sq_pushstring(t, name, -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(t, -2)));
        sq_remove(t, -2);
        sq_newslot(t, -3, SQFalse);
    }
    sq_newtable(t); // its delegate
    sq_pushstring(t, "_get", -1);
    sq_pushuserpointer(t, &ns);
    sq_newclosure(t, namespaceGet, 1);
    // The count of 2 covers the table and the key. The free variable is not counted.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setparamscheck(t, 2, "..")));
    sq_newslot(t, -3, SQFalse);
    sq_pushstring(t, "_set", -1);
    sq_newclosure(t, namespaceSet, 0);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setparamscheck(t, 3, "...")));
    sq_newslot(t, -3, SQFalse);
    // The delegate is popped and attached to the global table below it, which setroottable then
    // pops and installs as t's root.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setdelegate(t, -2)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setroottable(t)));

    EXPECT_EQ(eval("return serverName", t), "lumen");
    EXPECT_EQ(eval("function f() { return ::serverName + \"!\" } return f()", t), "lumen!");
    EXPECT_EQ(eval("return nothingHere", t), "error: the index 'nothingHere' does not exist");
    EXPECT_EQ(eval("serverName = \"x\"", t), "error: the index 'serverName' does not exist");
    EXPECT_EQ(eval("mine <- 1; return mine + typeof Vec3(1)", t), "1Vec3");
    // Globals created through t landed in its own table, not in v's root.
    EXPECT_EQ(eval("return \"mine\" in getroottable()"), "false") << "the VM's root table is untouched";

    // The thread is released before collecting, so it and its tables can be reclaimed.
    sq_release(v, &threadRef);
    sq_collectgarbage(v);
}

} // namespace

namespace
{

// The server copies these names from the root table into every environment's global
// table and removes the file-system and shell functions from the root table.
TEST_F(VmTest, RootTableHoldsWhatTheServerCopiesAndRemoves)
{
    const char* const copied[] = {
        "seterrorhandler", "setdebughook", "enabledebuginfo", "getstackinfos", "getroottable", "setroottable",
        "getconsttable", "setconsttable", "assert", "print", "error", "compilestring", "newthread", "suspend",
        "array", "type", "callee", "dummy", "collectgarbage", "resurrectunreachable", "_versionnumber_",
        "_version_", "_charsize_", "_intsize_", "_floatsize_", "blob", "casti2f", "castf2i", "swap2", "swap4",
        "swapfloat", "sqrt", "sin", "cos", "asin", "acos", "log", "log10", "tan", "atan", "atan2", "pow", "floor",
        "ceil", "exp", "srand", "rand", "fabs", "abs", "RAND_MAX", "PI", "clock", "time", "date", "regexp",
        "format", "strip", "lstrip", "rstrip", "split", "escape", "startswith", "endswith", "stdout", "stdin",
        "stderr"};
    // Guards the list length, so adding or dropping a name without updating this count fails the
    // test.
    EXPECT_EQ(std::size(copied), 66u);
    sq_pushroottable(v);
    for (const char* name : copied)
    {
        sq_pushstring(v, name, -1);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_rawget(v, -2))) << name;
        // Resets to the root table alone, whether rawget left a value or failed.
        sq_settop(v, 1);
    }
    for (const char* name : {"file", "system", "remove", "rename", "loadfile", "dofile", "writeclosuretofile"})
    {
        sq_pushstring(v, name, -1);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_deleteslot(v, -2, SQFalse))) << name;
        // Each delete pops the key and leaves only the root table.
        EXPECT_EQ(sq_gettop(v), 1);
    }
    sq_pop(v, 1);
    EXPECT_EQ(eval("return typeof getroottable().rawget(\"system\")"), "error: the index doesn't exist");
    // what stays keeps working without the removed names
    EXPECT_EQ(eval("return stderr.flush() + format(\"%d\", 2)"), "12");
}

} // namespace
