/*
 * Objects through the embedding API: native classes with type tags and
 * instance user pointers, release hooks firing exactly when the last
 * reference goes, host references (sq_addref/sq_release), weak references,
 * the cycle collector, and table/array access from C.
 */
#include "SqTestUtil.h"

#include <cstring>
#include <string>

namespace
{

using sqtest::lastError;
using sqtest::VmTest;

// Only the addresses of these two ints are used, as two distinct type tags; their values never
// matter.
int g_tagA, g_tagB;

struct Counter
{
    // Counts release hook calls, so a test can tell exactly when an instance died.
    int released = 0;
};

// Used as a release hook for instances. A null user pointer is skipped, so instances without a
// Counter do not crash it.
SQInteger releaseCounter(SQUserPointer p, SQInteger)
{
    if (p)
        ++static_cast<Counter*>(p)->released;
    return 1;
}

// Pushes a new class with the given tag, stored in the root table as `name`; leaves it on the stack.
void defineClass(HSQUIRRELVM v, const char* name, SQUserPointer tag, bool withBase)
{
    // with a base: the base class must be at the top
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newclass(v, withBase ? SQTrue : SQFalse)));
    // The tag goes on the new class, which is at the top.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_settypetag(v, -1, tag)));
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    // A copy of the class is stored, so the original stays on the stack after `sq_newslot`
    // consumes the key and the copy.
    sq_push(v, -3);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    sq_pop(v, 1);
}

TEST_F(VmTest, TypeTagsAndInstanceUserPointers)
{
    defineClass(v, "Base", &g_tagA, false);
    defineClass(v, "Derived", &g_tagB, true); // pops Base
    SQUserPointer tag = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_gettypetag(v, -1, &tag)));
    EXPECT_EQ(tag, &g_tagB);
    // The base is pushed above Derived, so -1 now names Base until the pop below.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getbase(v, -1)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_gettypetag(v, -1, &tag)));
    EXPECT_EQ(tag, &g_tagA);
    sq_pop(v, 1);

    int payload = 0;
    // Only the class at -1 is used to create the instance, which is pushed above it.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setinstanceup(v, -1, &payload)));
    SQUserPointer up = nullptr;
    // A null tag skips the type check, so any instance yields its pointer.
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &up, nullptr, SQFalse)));
    EXPECT_EQ(up, &payload);
    up = nullptr;
    // The tag check also matches the tags of base classes: Derived's instance passes with Base's
    // tag.
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &up, &g_tagA, SQTrue))) << "a base class tag matches";
    EXPECT_EQ(up, &payload);
    int otherTag = 0;
    // The error is cleared so the silent failure below can be shown to leave no text behind.
    sq_reseterror(v);
    EXPECT_TRUE(SQ_FAILED(sq_getinstanceup(v, -1, &up, &otherTag, SQFalse)));
    EXPECT_EQ(lastError(v), "<null>") << "no error text without throwerror";
    // The last argument decides whether a tag mismatch also sets the error text.
    EXPECT_TRUE(SQ_FAILED(sq_getinstanceup(v, -1, &up, &otherTag, SQTrue)));
    EXPECT_EQ(lastError(v), "invalid type tag");
    ASSERT_TRUE(SQ_SUCCEEDED(sq_gettypetag(v, -1, &tag))) << "an instance reports its class tag";
    EXPECT_EQ(tag, &g_tagB);
    HSQOBJECT handle;
    sq_getstackobj(v, -1, &handle);
    tag = nullptr;
    // The tag can also be read from a handle, without the VM.
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getobjtypetag(&handle, &tag)));
    EXPECT_EQ(tag, &g_tagB);

    // sq_instanceof: class at -2, instance at -1
    sq_pushroottable(v);
    sq_pushstring(v, "Base", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    // Removing the root table leaves Derived, instance, Base; pushing -2 then copies the instance
    // to the top.
    sq_remove(v, -2);
    sq_push(v, -2);
    EXPECT_EQ(sq_instanceof(v), SQTrue);
    sq_pop(v, 2);

    sq_pushinteger(v, 1);
    EXPECT_TRUE(SQ_FAILED(sq_setinstanceup(v, -1, &payload)));
    EXPECT_EQ(lastError(v), "the object is not a class instance");
    // Clears the class and instance as well as the integer.
    sq_settop(v, 0);
}

TEST_F(VmTest, ReleaseHooksFireWhenTheLastReferenceGoes)
{
    Counter counter;
    defineClass(v, "Thing", &g_tagA, false);
    // from C: the hook fires as the stack slot is popped
    ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
    sq_setinstanceup(v, -1, &counter);
    sq_setreleasehook(v, -1, releaseCounter);
    // The extra stack copy is pushed and popped while the instance is still referenced, so the
    // hook must not fire yet.
    sq_push(v, -1);
    sq_pop(v, 1);
    EXPECT_EQ(counter.released, 0);
    sq_pop(v, 1);
    EXPECT_EQ(counter.released, 1);

    // an instance wrapped for a script and dropped by it
    sq_pushroottable(v);
    sq_pushstring(v, "wrapped", -1);
    // The class is at -3 under the root table and the key.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -3)));
    sq_setinstanceup(v, -1, &counter);
    sq_setreleasehook(v, -1, releaseCounter);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    // The slot store consumes the key and instance; the pop removes the root table and the class.
    sq_pop(v, 2);
    // After the root slot is deleted, the local array holds the last reference, and that goes when
    // the chunk returns.
    ASSERT_TRUE(run("local keep = [wrapped]; delete getroottable().wrapped"));
    EXPECT_EQ(counter.released, 2) << "the local array died with the chunk";

    // userdata: hook(memory, size)
    static SQUserPointer seenMemory;
    // Static storage lets the capture-free lambda, which converts to a plain hook pointer, record
    // what it was given.
    static SQInteger seenSize;
    SQUserPointer mem = sq_newuserdata(v, 40);
    sq_setreleasehook(v, -1,
                      [](SQUserPointer p, SQInteger size) -> SQInteger
                      {
                          seenMemory = p;
                          seenSize = size;
                          return 1;
                      });
    // Popping the only reference frees the userdata, so the hook has run by the next line and saw
    // the block's address and its 40-byte size.
    sq_pop(v, 1);
    EXPECT_EQ(seenMemory, mem);
    EXPECT_EQ(seenSize, 40);
}

TEST_F(VmTest, ClassUserDataSize)
{
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newclass(v, SQFalse)));
    // Every instance then carries 64 bytes of its own memory, which becomes its user pointer.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setclassudsize(v, -1, 64)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
    SQUserPointer up = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &up, nullptr, SQFalse)));
    ASSERT_NE(up, nullptr);
    std::memset(up, 0xAB, 64); // the memory is usable (ASan checks the bounds)
    EXPECT_EQ(sq_getsize(v, -1), 64);
    sq_pop(v, 1);
    // After an instance exists the class is locked, so its data size can no longer change.
    EXPECT_TRUE(SQ_FAILED(sq_setclassudsize(v, -1, 8)));
    EXPECT_EQ(lastError(v), "the class is locked");
    sq_pop(v, 1);
}

TEST_F(VmTest, CreateInstanceSkipsTheConstructor)
{
    // `built` counts constructor runs, so a value of 0 later proves `sq_createinstance` never
    // called it.
    ASSERT_TRUE(run("built <- 0; class K { f = 1; constructor() { ::built++ } }"));
    sq_pushroottable(v);
    sq_pushstring(v, "K", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
    sq_pushstring(v, "f", -1);
    // The member default f = 1 is still set even though no constructor ran.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    SQInteger f = 0;
    sq_getinteger(v, -1, &f);
    EXPECT_EQ(f, 1);
    // Pops the value, the instance, K and the root table.
    sq_pop(v, 4);
    EXPECT_EQ(eval("return built"), "0");
}

TEST_F(VmTest, HostReferences)
{
    Counter counter;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newclass(v, SQFalse)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
    sq_setinstanceup(v, -1, &counter);
    sq_setreleasehook(v, -1, releaseCounter);
    HSQOBJECT ref;
    sq_resetobject(&ref);
    EXPECT_TRUE(sq_isnull(ref));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstackobj(v, -1, &ref)));
    EXPECT_TRUE(sq_isinstance(ref));
    sq_addref(v, &ref);
    sq_addref(v, &ref);
    // The count covers only host references, here the two `sq_addref` calls.
    EXPECT_EQ(sq_getrefcount(v, &ref), 2u);
    // Both stack slots go, so only the two host references keep the instance alive.
    sq_pop(v, 2);
    sq_collectgarbage(v);
    EXPECT_EQ(counter.released, 0) << "host references protect from the collector too";

    sq_pushobject(v, ref);
    // The weak reference is pushed above the strong copy, and that copy is then removed so it
    // cannot keep the instance alive.
    sq_weakref(v, -1);
    EXPECT_EQ(sq_gettype(v, -1), OT_WEAKREF);
    sq_remove(v, -2);
    // The first release leaves one reference and returns false; the second drops the last one,
    // returns true and fires the hook.
    EXPECT_FALSE(sq_release(v, &ref));
    EXPECT_TRUE(sq_release(v, &ref));
    EXPECT_EQ(counter.released, 1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getweakrefval(v, -1)));
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL) << "the weak reference saw it die";
    sq_pop(v, 2);

    // values that are not reference counted are unaffected
    HSQOBJECT number;
    sq_pushinteger(v, 5);
    sq_getstackobj(v, -1, &number);
    sq_addref(v, &number);
    EXPECT_EQ(sq_objtointeger(&number), 5);
    sq_pop(v, 1);
    sq_release(v, &number);
}

TEST_F(VmTest, CyclesNeedTheCollector)
{
    Counter counter;
    defineClass(v, "Node", &g_tagA, false);
    sq_pop(v, 1);
    sq_pushroottable(v);
    sq_pushstring(v, "wrap", -1);
    sq_newclosure(
        v,
        [](HSQUIRRELVM vm) -> SQInteger
        {
            SQUserPointer p = nullptr;
            // The script passes the user pointer as the first argument after `this`.
            sq_getuserpointer(vm, 2, &p);
            sq_pushroottable(vm);
            sq_pushstring(vm, "Node", -1);
            sq_get(vm, -2);
            sq_createinstance(vm, -1);
            sq_setinstanceup(vm, -1, p);
            sq_setreleasehook(vm, -1, releaseCounter);
            // The new instance is on top, so it is what `wrap` returns.
            return 1;
        },
        0);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "counter", -1);
    sq_pushuserpointer(v, &counter);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);

    // a and b point at each other, so their counts never reach zero when the locals go, and the
    // node inside b lives until the collector finds the cycle.
    ASSERT_TRUE(run("local a = {}, b = { other = a, node = wrap(counter) }; a.other <- b"));
    EXPECT_EQ(counter.released, 0);
    sq_collectgarbage(v);
    EXPECT_EQ(counter.released, 1);
}

TEST_F(VmTest, TablesAndArraysFromC)
{
    sq_newtable(v);
    for (int i = 0; i < 3; ++i)
    {
        std::string key = "k" + std::to_string(i);
        sq_pushstring(v, key.c_str(), -1);
        sq_pushinteger(v, i * 10);
        // The table ends up with k0 = 0, k1 = 10 and k2 = 20.
        ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    }
    EXPECT_EQ(sq_getsize(v, -1), 3);
    sq_pushnull(v);
    sq_pushinteger(v, 1);
    EXPECT_TRUE(SQ_FAILED(sq_newslot(v, -3, SQFalse)));
    EXPECT_EQ(lastError(v), "null is not a valid key");
    // The failed insert leaves the table, the null key and the value on the stack, so
    // `sq_settop(v, 1)` tidies up.
    EXPECT_EQ(sq_gettop(v), 3) << "nothing popped";
    sq_settop(v, 1);

    // iterate with sq_next
    SQInteger sum = 0, count = 0;
    sq_pushnull(v);
    // Each step pushes a key and a value above the iterator, which is why each turn pops 2. Once
    // done, only the iterator remains, and that goes by the pop after the loop.
    while (SQ_SUCCEEDED(sq_next(v, -2)))
    {
        SQInteger value = 0;
        sq_getinteger(v, -1, &value);
        sum += value;
        ++count;
        sq_pop(v, 2);
    }
    sq_pop(v, 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(sum, 30);

    sq_pushstring(v, "k1", -1);
    // With the last argument true, the removed value 10 is pushed in place of the key.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_deleteslot(v, -2, SQTrue)));
    SQInteger old = 0;
    sq_getinteger(v, -1, &old);
    EXPECT_EQ(old, 10);
    sq_pop(v, 1);
    sq_pushstring(v, "k1", -1);
    // k1 is already gone, so the non-raw delete fails with the usual "does not exist" text.
    EXPECT_TRUE(SQ_FAILED(sq_deleteslot(v, -2, SQFalse)));
    EXPECT_EQ(lastError(v), "the index 'k1' does not exist");
    sq_pushstring(v, "k1", -1);
    // The raw delete is given -2 as the table, which shows the failed delete also used up its key.
    EXPECT_TRUE(SQ_SUCCEEDED(sq_rawdeleteslot(v, -2, SQFalse))) << "a missing key is fine raw";
    sq_pushstring(v, "nope", -1);
    EXPECT_TRUE(SQ_FAILED(sq_rawget(v, -2)));
    sq_pop(v, 1);

    // The array holds 0, 1, 2, 3, and the pop below pushes the removed 3.
    sq_newarray(v, 0);
    for (int i = 0; i < 4; ++i)
    {
        sq_pushinteger(v, i);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_arrayappend(v, -2)));
    }
    EXPECT_EQ(sq_getsize(v, -1), 4);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_arraypop(v, -1, SQTrue)));
    SQInteger last = 0;
    sq_getinteger(v, -1, &last);
    EXPECT_EQ(last, 3);
    sq_pop(v, 1);
    sq_pushinteger(v, 1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(v, -2)));
    SQInteger one = 0;
    sq_getinteger(v, -1, &one);
    EXPECT_EQ(one, 1);
    sq_pop(v, 1);
    // After the pop, only indices 0 to 2 exist.
    EXPECT_TRUE(SQ_FAILED(sq_arrayremove(v, -1, 9)));
    EXPECT_EQ(lastError(v), "index out of range");
    sq_settop(v, 0);
}

TEST_F(VmTest, ReadingValuesBack)
{
    // The explicit length keeps the embedded zero byte, so both the length and the size are 3.
    sq_pushstring(v, "a\0b", 3);
    const SQChar* s = nullptr;
    SQInteger len = 0;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstringandsize(v, -1, &s, &len)));
    EXPECT_EQ(len, 3);
    EXPECT_EQ(std::string(s, 3), std::string("a\0b", 3));
    EXPECT_EQ(sq_getsize(v, -1), 3);
    sq_pushinteger(v, 7);
    EXPECT_TRUE(SQ_FAILED(sq_getstring(v, -1, &s)));
    // The text names the value that was found, here 7, not only its type.
    EXPECT_EQ(lastError(v), "wrong argument type, expected 'string' got '7'");
    SQFloat f = 0;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getfloat(v, -1, &f)));
    EXPECT_EQ(f, 7.0f);
    sq_pushfloat(v, 2.75f);
    SQInteger i = 0;
    // 2.75 becomes 2: the fraction is cut off.
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -1, &i)));
    EXPECT_EQ(i, 2);
    sq_pushbool(v, SQTrue);
    SQBool b = SQFalse;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getbool(v, -1, &b)));
    EXPECT_EQ(b, SQTrue);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -1, &i)));
    EXPECT_EQ(i, 1);
    sq_pushnull(v);
    sq_tobool(v, -1, &b);
    EXPECT_EQ(b, SQFalse);
    EXPECT_TRUE(SQ_FAILED(sq_getsize(v, -1)));
    // The stack holds the string, 7, 2.75, true and null.
    EXPECT_EQ(sq_gettop(v), 5);
    sq_remove(v, 1);
    EXPECT_EQ(sq_gettype(v, 1), OT_INTEGER);
    // Growing the stack from 4 to 7 fills the new slots with null.
    sq_settop(v, 7);
    EXPECT_EQ(sq_gettype(v, 7), OT_NULL);
    // comparison: top against the one below
    sq_settop(v, 0);
    sq_pushinteger(v, 1);
    sq_pushinteger(v, 2);
    // The top value 2 compared with the 1 below it gives a positive result.
    EXPECT_GT(sq_cmp(v), 0);
    sq_settop(v, 0);
}

} // namespace
