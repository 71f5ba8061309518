// The reflection tree: namespaces, classes and their lookups, type strings,
// binding slots, the VM registry, construction, object-to-value conversion,
// the generic clone/move/tostring functions and the documentation walk.
#include "ArgumentTestUtil.h"
#include "Engine/Objects/ObjectValue.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/Reflection.h"
#include "Engine/Script/ReflectionDocumentation.h"
#include "Engine/Script/ScriptLibrary.h"
#include "Engine/Script/Scripting.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

// A bare CBaseObject; the test or a constructor callback sets its reflected class.
struct CThing : CBaseObject
{
};

// A native that succeeds without returning anything. It stands in wherever a callback is needed
// but its output is not, and also trips the "didn't return anything" checks.
bool ReturnNothing(CNativeState*, int, void*)
{
    return true;
}

// Returns the integer 7. It is used where an object or a string is expected, to reach the
// type-mismatch messages.
bool ReturnInteger(CNativeState* pState, int, void*)
{
    pState->m_RVal.AddNumber(7);
    return true;
}

// Returns an object value that holds no object. Construct reports that as a null result.
bool ReturnEmptyObject(CNativeState* pState, int, void*)
{
    pState->m_RVal.Append(new CArgumentObject());
    return true;
}

// Fails through Error, which returns false. Its text is the expected message for both a failing
// constructor and a failing move.
bool Fail(CNativeState* pState, int, void*)
{
    return pState->Error("constructor said no");
}

// Makes a CThing of the class passed as user data.
bool MakeThing(CNativeState* pState, int, void* pUserData)
{
    // The Strong handle drops its reference when the function ends, so the returned value must
    // hold its own. Construct's test expects a count of exactly one afterwards.
    auto pThing = Strong<CThing>::Adopt(new CThing());
    pThing->SetReflectedClass(static_cast<ReflectedClass*>(pUserData));
    pState->m_RVal.AddObject(pThing.Get());
    return true;
}

// A VM stub that defines nothing, creates no environments and counts its CollectGarbage calls.
// Tests use the count to tell which registered VMs a collection reached.
struct CCountingVM : CScriptingVM
{
    bool DefineClasses() override { return true; }
    void CollectGarbage() override { ++m_iCollections; }
    CScriptEnvironment* CreateEnvironment(const char*) override { return nullptr; }
    int m_iCollections = 0;
};

} // namespace

TEST(Reflection, ScriptingSystemStartsWithItsNamespacesAndFunctionClass)
{
    CScripting Scripting;
    ReflectedNamespace* pRoot = Scripting.GetRoot();
    // The root namespace is named "global". "reflection" and "module" are its children, and the
    // Function class lives in "reflection".
    EXPECT_EQ(pRoot->GetName(), "global");
    EXPECT_EQ(pRoot->FindNamespace("reflection"), Scripting.GetReflectionNamespace());
    EXPECT_EQ(pRoot->FindNamespace("module"), Scripting.GetModuleNamespace());
    ASSERT_NE(Scripting.GetFunctionClass(), nullptr);
    EXPECT_EQ(Scripting.GetReflectionNamespace()->FindClass("Function"), Scripting.GetFunctionClass());
}

TEST(Reflection, NamespacesAreFoundByNameAndClassesAddedAgain)
{
    ReflectedNamespace Root("global");
    ReflectedNamespace* pGta = Root.AddNamespace("gta");
    pGta->SetAlias("game");
    // Adding an existing name returns the same namespace instead of a second child, so the root
    // still has one.
    EXPECT_EQ(Root.AddNamespace("gta"), pGta);
    EXPECT_EQ(Root.GetNamespaces().size(), 1u);
    // Names compare byte-wise, so "GTA" is a new namespace, distinct from "gta".
    EXPECT_EQ(Root.AddNamespace("GTA") == pGta, false); // byte-wise
    EXPECT_EQ(pGta->GetAlias(), "game");

    // NewClass does not merge duplicates: two classes named "Thing" exist, and FindClass returns
    // the first one registered.
    ReflectedClass* pFirst = Root.NewClass("Thing", nullptr);
    ReflectedClass* pSecond = Root.NewClass("Thing", nullptr);
    EXPECT_NE(pFirst, pSecond);
    EXPECT_EQ(Root.GetClasses().size(), 2u);
    EXPECT_EQ(Root.FindClass("Thing"), pFirst);
}

TEST(Reflection, WellKnownClassSlotsBelongToTheirNamespace)
{
    CScripting Scripting;
    RegisterLibraryClasses(&Scripting);
    ReflectedNamespace* pChild = Scripting.GetRoot()->AddNamespace("child");
    // Making a class named Vec2 fills that namespace's Vec2 slot only. The root keeps its own Vec2
    // class.
    ReflectedClass* pChildVec2 = pChild->NewClass("Vec2", nullptr);
    EXPECT_EQ(pChild->GetWellKnownClass(WELLKNOWN_VEC2), pChildVec2);
    EXPECT_NE(Scripting.GetRoot()->GetWellKnownClass(WELLKNOWN_VEC2), pChildVec2);
    // A namespace's slots are its own. The child has no Stream class and does not fall back to the
    // root's.
    EXPECT_EQ(pChild->GetWellKnownClass(WELLKNOWN_STREAM), nullptr);

    // Only the root's classes box vectors.
    auto pBoxed = Strong<CObjectValue<CVector2D>>::Adopt(new CObjectValue<CVector2D>({1, 2}));
    pBoxed->SetReflectedClass(pChildVec2);
    // Adopt takes over the reference ToArgument hands back, so the value is released with pValue.
    // The object form shows the child's Vec2 class is not treated as a vector.
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(Reflection::ToArgument(pBoxed.Get(), &Scripting));
    EXPECT_EQ(pValue->GetType(), ARGUMENT_OBJECT);
}

TEST(Reflection, PropertiesAndMethodsAreFoundUpTheBaseChain)
{
    ReflectedNamespace Root("global");
    ReflectedClass* pBase = Root.NewClass("Base", nullptr);
    ReflectedClass* pDerived = Root.NewClass("Derived", pBase);
    // The setter is null, so the property is read-only. On a class the getter's type string
    // becomes "t"; on a namespace, below, it stays empty.
    ReflectedProperty* pName = pBase->AddProperty(nullptr, "name", ARGUMENT_STRING, ReturnNothing, nullptr);
    ReflectedFunction* pMethod = pBase->RegisterFunction("method", "t", ReturnNothing, nullptr);
    EXPECT_EQ(pDerived->GetProperty("name"), pName);
    EXPECT_EQ(pDerived->GetFunction("method"), pMethod);
    EXPECT_TRUE(pName->IsReadOnly());
    EXPECT_EQ(pName->m_Getter.m_strTypeString, "t");
    EXPECT_TRUE(pDerived->IsA(pBase));
    EXPECT_FALSE(pBase->IsA(pDerived));

    // The error is cleared first so the text checked afterwards comes from the failed lookup. A
    // missing property both returns null and sets an error.
    ClearError();
    EXPECT_EQ(pDerived->GetProperty("nope"), nullptr);
    EXPECT_STREQ(GetLastErrorText(), "Property nope not found.");

    // Getter and setter are both given, so this namespace property is writable.
    ReflectedProperty* pGlobal = Root.AddProperty(nullptr, "ticks", ARGUMENT_INTEGER, ReturnNothing, ReturnNothing);
    EXPECT_FALSE(pGlobal->IsReadOnly());
    EXPECT_EQ(pGlobal->m_Getter.m_strTypeString, "");
    EXPECT_EQ(Root.FindProperty("ticks"), pGlobal);
}

TEST(Reflection, TypeStringsCountTheirRequiredArguments)
{
    // A leading "t" adds nothing: "t" counts 0 and "tii|b" counts 2. Everything after "|" is
    // optional, so "iii|i" counts 3 and "|i" counts 0. A type followed by "*" counts once: "ci*"
    // is 2 and "z*" is 1.
    const std::pair<const char*, int> Cases[] = {
        {"tii|b", 2}, {"sx|i", 2}, {"ci*", 2},   {"z*", 1},    {"", 0},   {"tx|b", 1},
        {"t", 0},     {"txx*", 2}, {"iii|i", 3}, {"ts.|b", 2}, {"|i", 0},
    };
    for (const auto& [szTypes, iRequired] : Cases)
    {
        EXPECT_EQ(CountRequiredArguments(szTypes), iRequired) << szTypes;
    }
}

TEST(Reflection, TypeStringsReadAsParameterListsInTheReference)
{
    // Each optional parameter opens a bracket, and all brackets close at the end, as in "(object[,
    // boolean[, string]])". A trailing "*" becomes ", ...". A leading "t" does not appear.
    const std::pair<const char*, const char*> Cases[] = {
        {"", "()"},
        {"t", "()"},
        {"iii|i", "(integer, integer, integer[, integer])"},
        {"tx|bs", "(object[, boolean[, string]])"},
        {"|i", "([integer])"},
        {"z*", "(Vector2D, ...)"},
        {"s|.*", "(string[, any, ...])"},
        {"fcvq", "(float, function, Vector3D, value)"},
    };
    for (const auto& [szTypes, szText] : Cases)
        EXPECT_EQ(DescribeParameters(szTypes), szText) << szTypes;
}

TEST(Reflection, ScriptFunctionWithoutEntryCannotBeCalled)
{
    Args None;
    // The static_cast picks the native-entry constructor for the null pointer. A function with no
    // entry fails with "Cannot call" followed by its name.
    SCallResult Result = CallNative(ScriptFunction("orphan", "", static_cast<tNativeFunction>(nullptr)), nullptr, None);
    EXPECT_FALSE(Result.m_bOk);
    EXPECT_EQ(Result.m_strError, "Cannot call orphan");

    // A plug-in entry runs only through the adaptor the plug-in layer installs.
    auto PluginEntry = [](Interfaces::INativeState*, int, void*) { return true; };
    // Built from a plug-in entry, a different function type. Without an adaptor it fails like a
    // function with no entry.
    ScriptFunction Plugin("plugged", "", +PluginEntry);
    EXPECT_EQ(CallNative(Plugin, nullptr, None).m_strError, "Cannot call plugged");
    // The adaptor is global. While it is set, plug-in entries run through it; this one ignores the
    // entry and returns true.
    g_pfnPluginCallAdaptor = [](tPluginNativeFunction, CNativeState* pState, int, void*)
    {
        pState->m_RVal.AddBoolean(true);
        return true;
    };
    EXPECT_TRUE(CallNative(Plugin, nullptr, None).m_bOk);
    // Reset so that later tests again see no adaptor installed.
    g_pfnPluginCallAdaptor = nullptr;
}

TEST(Reflection, BindingSlotsAreKeyedByVMAndDestroyedOnClear)
{
    // A static, so the captureless Destroy lambda can record into it. It is cleared first because
    // it lives beyond one run of the test.
    static std::vector<void*> s_Destroyed;
    s_Destroyed.clear();
    // Records the slot's data pointer and nulls it, as a destroy callback for binding data.
    auto Destroy = [](void** ppData)
    {
        s_Destroyed.push_back(*ppData);
        *ppData = nullptr;
    };
    // Only the addresses serve as slot data; the ints are never read.
    int rgiData[ReflectedClass::MAX_BINDING_SLOTS];
    {
        // The inner scope makes Root's destructor run before the final count, so its clean-up can
        // be observed.
        ReflectedNamespace Root("global");
        ReflectedClass* pClass = Root.NewClass("Thing", nullptr);
        // Keys 100 through 100 + MAX_BINDING_SLOTS - 1 fill every slot.
        for (int i = 0; i < ReflectedClass::MAX_BINDING_SLOTS; ++i)
            ASSERT_TRUE(pClass->AddBindingData(100 + i, Destroy, &rgiData[i]));
        EXPECT_FALSE(pClass->AddBindingData(999, Destroy, nullptr)); // all slots taken
        EXPECT_EQ(pClass->GetBindingData(103), &rgiData[3]);
        EXPECT_EQ(pClass->GetBindingData(999), nullptr);

        pClass->RegisterConstructor("t", ReturnNothing, nullptr);
        pClass->RegisterToString(ReturnNothing, nullptr);
        pClass->RegisterFunction("m", "t", ReturnNothing, nullptr);
        // Clear runs every slot's destroy callback. It also drops the constructor, the tostring
        // and the functions.
        pClass->Clear();
        EXPECT_EQ(pClass->GetBindingSlotCount(), 0);
        EXPECT_FALSE(pClass->m_Constructor.IsSet());
        EXPECT_FALSE(pClass->m_ToString.IsSet());
        EXPECT_TRUE(pClass->GetFunctions().empty());
        ASSERT_EQ(s_Destroyed.size(), static_cast<size_t>(ReflectedClass::MAX_BINDING_SLOTS));
        // The first slot destroyed is the first one added.
        EXPECT_EQ(s_Destroyed[0], &rgiData[0]);

        // After Clear, slots can be added again, but a second add under the same key is refused.
        EXPECT_TRUE(pClass->AddBindingData(1, Destroy, &rgiData[0]));
        EXPECT_FALSE(pClass->AddBindingData(1, Destroy, &rgiData[1])); // one slot per VM
    }
    EXPECT_EQ(s_Destroyed.size(), static_cast<size_t>(ReflectedClass::MAX_BINDING_SLOTS) + 1); // cleared with the tree
}

TEST(Reflection, ABindingThatGoesAwayTakesItsSlotsAndItsRegistrationWithIt)
{
    static std::vector<void*> s_Destroyed;
    s_Destroyed.clear();
    auto Destroy = [](void** ppData)
    {
        s_Destroyed.push_back(*ppData);
        *ppData = nullptr;
    };
    int rgiData[3];
    ReflectedNamespace Root("global");
    ReflectedClass* pClass = Root.NewClass("Thing", nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pClass->AddBindingData(i + 1, Destroy, &rgiData[i]));
    // Removing key 2 destroys only its data. A second removal finds nothing and returns false.
    EXPECT_TRUE(pClass->RemoveBindingData(2));
    EXPECT_FALSE(pClass->RemoveBindingData(2));
    ASSERT_EQ(s_Destroyed.size(), 1u);
    EXPECT_EQ(s_Destroyed[0], &rgiData[1]);
    // The other keys keep their data, and the freed key can be added again.
    EXPECT_EQ(pClass->GetBindingSlotCount(), 2);
    EXPECT_EQ(pClass->GetBindingData(1), &rgiData[0]);
    EXPECT_EQ(pClass->GetBindingData(3), &rgiData[2]);
    EXPECT_TRUE(pClass->AddBindingData(2, Destroy, &rgiData[1]));

    CScripting Scripting;
    CCountingVM Lua, Squirrel;
    ASSERT_TRUE(Scripting.RegisterVM("Lua", &Lua));
    ASSERT_TRUE(Scripting.RegisterVM("Squirrel", &Squirrel));
    // Unregistering removes the VM from lookup by name. A second unregister returns false.
    EXPECT_TRUE(Scripting.UnregisterVM(&Lua));
    EXPECT_FALSE(Scripting.UnregisterVM(&Lua));
    EXPECT_EQ(Scripting.GetVM("Lua"), nullptr);
    EXPECT_EQ(Scripting.GetVM("Squirrel"), &Squirrel);
    // Collection reaches only the VMs still registered: Squirrel counts 1 and the removed Lua 0.
    Scripting.CollectGarbage();
    EXPECT_EQ(Lua.m_iCollections, 0);
    EXPECT_EQ(Squirrel.m_iCollections, 1);
}

TEST(Reflection, VMsAreFoundByTheirCaseSensitiveName)
{
    CScripting Scripting;
    CCountingVM Lua, Squirrel;
    ASSERT_TRUE(Scripting.RegisterVM("Lua", &Lua));
    ASSERT_TRUE(Scripting.RegisterVM("Squirrel", &Squirrel));
    EXPECT_EQ(Scripting.GetVM("Lua"), &Lua);
    EXPECT_EQ(Scripting.GetVM("Squirrel"), &Squirrel);
    // Lookup is case sensitive, so "lua" finds nothing.
    EXPECT_EQ(Scripting.GetVM("lua"), nullptr);
    EXPECT_EQ(Scripting.GetVM("SpiderMonkey"), nullptr);
    // Two VMs are already in place. The loop fills the remaining slots up to MAX_VMS by
    // registering the same Lua object as "extra", and the next register fails.
    for (int i = 2; i < CScripting::MAX_VMS; ++i)
        EXPECT_TRUE(Scripting.RegisterVM("extra", &Lua));
    EXPECT_FALSE(Scripting.RegisterVM("one too many", &Lua));

    RegisterLibraryFunctions(&Scripting);
    Args None;
    // collectAllGarbage calls CollectGarbage once per registration. Lua, registered once by name
    // plus MAX_VMS - 2 times as "extra", counts MAX_VMS - 1; Squirrel counts 1.
    EXPECT_TRUE(CallNative(Scripting.GetRoot()->FindFunction("collectAllGarbage"), None).m_bOk);
    EXPECT_EQ(Squirrel.m_iCollections, 1);
    EXPECT_EQ(Lua.m_iCollections, CScripting::MAX_VMS - 1);
}

TEST(Reflection, ConstructChecksWhatTheConstructorAnswers)
{
    ReflectedNamespace Root("global");
    ReflectedClass* pClass = Root.NewClass("Thing", nullptr);
    // Each row is one way construction can fail: no constructor, a false return, no return value,
    // a value that is not an object, and an object value with no object.
    struct SCase
    {
        tNativeFunction m_pfnConstructor;
        const char* m_szError;
    } Cases[] = {
        {nullptr, "Class is not constructable"},
        {Fail, "constructor said no"},
        {ReturnNothing, "Constructor didn't return anything"},
        {ReturnInteger, "Constructor didn't return object"},
        {ReturnEmptyObject, "Constructor returned null"},
    };
    for (const SCase& Case : Cases)
    {
        SCOPED_TRACE(Case.m_szError);
        // Reset clears the previous row's constructor so rows don't leak into each other. The
        // first row needs none at all.
        pClass->m_Constructor.Reset();
        if (Case.m_pfnConstructor)
            pClass->RegisterConstructor("t", Case.m_pfnConstructor, nullptr);
        // Construct returns null and leaves its reason in the last-error text.
        EXPECT_EQ(Reflection::Construct(nullptr, pClass), nullptr);
        EXPECT_STREQ(GetLastErrorText(), Case.m_szError);
    }

    // MakeThing receives pClass as user data and tags the new object with it.
    pClass->RegisterConstructor("t", MakeThing, pClass);
    // The constructor is named after its class.
    EXPECT_EQ(pClass->m_Constructor.m_strName, "Thing");
    Strong<CBaseObject> pObject = Strong<CBaseObject>::Adopt(Reflection::Construct(nullptr, pClass));
    ASSERT_TRUE(pObject);
    // Construct hands back one reference, which Adopt takes over; MakeThing's own handle has
    // already let go.
    EXPECT_EQ(pObject->GetRefCount(), 1); // the caller's reference only
    EXPECT_EQ(pObject->GetReflectedClass(), pClass);
}

TEST(Reflection, BoxedVectorsAndMatricesBecomePlainValues)
{
    CScripting Scripting;
    RegisterLibraryClasses(&Scripting);
    ReflectedNamespace* pRoot = Scripting.GetRoot();
    // Position derives from the root's Vec3 class, so a boxed vector of that class converts like a
    // plain Vec3.
    ReflectedClass* pDerivedVec3 = pRoot->NewClass("Position", pRoot->GetWellKnownClass(WELLKNOWN_VEC3));

    auto Convert = [&](CBaseObject* pObject)
    { return Strong<CArgument>::Adopt(Reflection::ToArgument(pObject, &Scripting)); };
    // Constructing the well-known Vec2 and Matrix4x4 classes gives boxed values. The matrix starts
    // as identity, as checked below.
    Strong<CBaseObject> pVec2 =
        Strong<CBaseObject>::Adopt(Reflection::Construct(&Scripting, pRoot->GetWellKnownClass(WELLKNOWN_VEC2)));
    Strong<CBaseObject> pMatrix =
        Strong<CBaseObject>::Adopt(Reflection::Construct(&Scripting, pRoot->GetWellKnownClass(WELLKNOWN_MATRIX4X4)));
    auto pPosition = Strong<CObjectValue<CVector3D>>::Adopt(new CObjectValue<CVector3D>({1, 2, 3}));
    pPosition->SetReflectedClass(pDerivedVec3);
    auto pImpostor = Strong<CThing>::Adopt(new CThing()); // carries the class but not the payload
    pImpostor->SetReflectedClass(pRoot->GetWellKnownClass(WELLKNOWN_VEC3));

    EXPECT_EQ(Convert(pVec2.Get())->GetType(), ARGUMENT_VECTOR2D);
    Strong<CArgument> pMatrixValue = Convert(pMatrix.Get());
    ASSERT_EQ(pMatrixValue->GetType(), ARGUMENT_MATRIX4X4);
    EXPECT_EQ(static_cast<CArgumentMatrix4x4*>(pMatrixValue.Get())->m_Value, CMatrix4x4::Identity());
    Strong<CArgument> pPositionValue = Convert(pPosition.Get());
    ASSERT_EQ(pPositionValue->GetType(), ARGUMENT_VECTOR3D);
    EXPECT_EQ(static_cast<CArgumentVector3D*>(pPositionValue.Get())->m_Value, (CVector3D{1, 2, 3}));
    // An object of a vector class without the boxed payload stays an object value. Conversion
    // needs both the class and the payload type.
    EXPECT_EQ(Convert(pImpostor.Get())->GetType(), ARGUMENT_OBJECT);
    // Null converts to a nil value, not to an object.
    EXPECT_EQ(Convert(nullptr)->GetType(), ARGUMENT_NIL);
}

TEST(Reflection, GenericCloneMoveAndToStringReportEveryRefusal)
{
    CScripting Scripting;
    // Puts clone, move and tostring into the reflection namespace, where the lookups below find
    // them.
    RegisterReflectionFunctions(&Scripting);
    RegisterLibraryClasses(&Scripting);
    ReflectedNamespace* pReflection = Scripting.GetReflectionNamespace();
    const ReflectedFunction* pClone = pReflection->FindFunction("clone");
    const ReflectedFunction* pMove = pReflection->FindFunction("move");
    const ReflectedFunction* pToString = pReflection->FindFunction("tostring");

    // Bare has no specials. Odd's clone and tostring answer with an integer, and its move fails.
    // Silent's tostring answers nothing.
    ReflectedClass* pBare = Scripting.GetRoot()->NewClass("Bare", nullptr);
    ReflectedClass* pOdd = Scripting.GetRoot()->NewClass("Odd", nullptr);
    pOdd->RegisterClone(ReturnInteger, nullptr);
    pOdd->RegisterToString(ReturnInteger, nullptr);
    pOdd->RegisterMove(Fail, nullptr);
    ReflectedClass* pSilent = Scripting.GetRoot()->NewClass("Silent", nullptr);
    pSilent->RegisterToString(ReturnNothing, nullptr);

    auto Make = [](ReflectedClass* pClass)
    {
        auto p = Strong<CThing>::Adopt(new CThing());
        p->SetReflectedClass(pClass);
        return p;
    };
    // The classless thing has no reflected class, which each generic function refuses with "Class
    // not part of reflection".
    auto pClassless = Make(nullptr), pBareThing = Make(pBare), pOddThing = Make(pOdd), pSilentThing = Make(pSilent);

    // Each row reaches one refusal. The source's class decides whether a move can happen: a Bare
    // source is not movable, while an Odd source moved onto Bare reaches Odd's failing move.
    struct SCase
    {
        const char* m_szName;
        const ReflectedFunction* m_pFunction;
        std::function<void(Args&)> m_Build;
        const char* m_szError;
    } Cases[] = {
        {"clone of a number", pClone, [](Args& a) { a.Int(1); }, "Expected Object for argument 1"},
        {"clone without class", pClone, [&](Args& a) { a.Object(pClassless.Get()); }, "Class not part of reflection"},
        {"clone without clone function", pClone, [&](Args& a) { a.Object(pBareThing.Get()); },
         "Class is not cloneable"},
        {"clone answering no object", pClone, [&](Args& a) { a.Object(pOddThing.Get()); },
         "Clone didn't return anything"},
        {"move without destination", pMove, [&](Args& a) { a.Object(pOddThing.Get()); },
         "Expected Object for argument 2"},
        {"move onto itself", pMove, [&](Args& a) { a.Object(pOddThing.Get()).Object(pOddThing.Get()); },
         "Cannot move to same place"},
        {"move without class", pMove, [&](Args& a) { a.Object(pClassless.Get()).Object(pOddThing.Get()); },
         "Class not part of reflection"},
        {"move without move function", pMove, [&](Args& a) { a.Object(pBareThing.Get()).Object(pOddThing.Get()); },
         "Class is not movable"},
        {"move function failing", pMove, [&](Args& a) { a.Object(pOddThing.Get()).Object(pBareThing.Get()); },
         "constructor said no"},
        {"tostring of nothing", pToString, [](Args&) {}, "Expected Object for argument 1"},
        {"tostring without class", pToString, [&](Args& a) { a.Object(pClassless.Get()); },
         "Class not part of reflection"},
        {"tostring without conversion", pToString, [&](Args& a) { a.Object(pBareThing.Get()); },
         "Class doesn't implement ToString"},
        {"tostring answering a number", pToString, [&](Args& a) { a.Object(pOddThing.Get()); },
         "ToString didn't return a string"},
        {"tostring answering nothing", pToString, [&](Args& a) { a.Object(pSilentThing.Get()); },
         "ToString didn't return anything"},
    };
    for (const SCase& Case : Cases)
    {
        SCOPED_TRACE(Case.m_szName);
        Args Arguments;
        Case.m_Build(Arguments);
        SCallResult Result = CallNative(Case.m_pFunction, Arguments, &Scripting);
        // Every row must fail, with exactly the message given.
        EXPECT_FALSE(Result.m_bOk);
        EXPECT_EQ(Result.m_strError, Case.m_szError);
    }
}

TEST(Reflection, GenericFunctionsCallTheClassSpecials)
{
    CScripting Scripting;
    RegisterReflectionFunctions(&Scripting);
    RegisterLibraryClasses(&Scripting);
    ReflectedNamespace* pReflection = Scripting.GetReflectionNamespace();
    ReflectedNamespace* pRoot = Scripting.GetRoot();

    Strong<CBaseObject> pVec =
        Strong<CBaseObject>::Adopt(Reflection::Construct(&Scripting, pRoot->GetWellKnownClass(WELLKNOWN_VEC3)));
    // The constructed Vec3 is a CObjectValue<CVector3D>, so its value can be set directly.
    static_cast<CObjectValue<CVector3D>*>(pVec.Get())->m_Value = {1, 2, 3};

    SCallResult Clone = CallNative(pReflection->FindFunction("clone"), Args().Object(pVec.Get()), &Scripting);
    ASSERT_TRUE(Clone.m_bOk);
    // Clone returns a new object that holds the same vector.
    CBaseObject* pCopy = static_cast<CArgumentObject*>(Clone.m_pResult.Get())->GetObject();
    ASSERT_NE(pCopy, pVec.Get());
    EXPECT_EQ(static_cast<CObjectValue<CVector3D>*>(pCopy)->m_Value, (CVector3D{1, 2, 3}));

    SCallResult Text = CallNative(pReflection->FindFunction("tostring"), Args().Object(pVec.Get()), &Scripting);
    ASSERT_TRUE(Text.m_bOk);
    // The Vec3 text prints each component with three decimals.
    EXPECT_STREQ(static_cast<CArgumentString*>(Text.m_pResult.Get())->GetString(), "X: 1.000 Y: 2.000 Z: 3.000");

    // Move runs with `this` = source and the destination as its one argument; the text is cut at a zero byte.
    static CBaseObject* s_pMovedThis;
    // Statics, because the captureless lambdas must convert to plain function pointers and so
    // cannot capture locals.
    static CBaseObject* s_pMovedTo;
    ReflectedClass* pMovable = pRoot->NewClass("Movable", nullptr);
    pMovable->RegisterMove(
        [](CNativeState* pState, int iCount, void*)
        {
            // The move sees exactly one argument, the destination; any other count records null.
            s_pMovedTo = iCount == 1 ? pState->CheckReferenceable(0) : nullptr;
            // GetThis with a null class only checks that `this` exists. Its result becomes the
            // move's success.
            return pState->GetThis(nullptr, &s_pMovedThis);
        },
        nullptr);
    pMovable->RegisterToString(
        [](CNativeState* pState, int, void*)
        {
            // Five bytes with a zero at index 2. The generic tostring keeps only "ab", as the
            // length of 2 below shows.
            pState->m_RVal.AddString("ab\0cd", 5);
            return true;
        },
        nullptr);
    auto pSource = Strong<CThing>::Adopt(new CThing());
    auto pTarget = Strong<CThing>::Adopt(new CThing());
    pSource->SetReflectedClass(pMovable);
    SCallResult Move =
        CallNative(pReflection->FindFunction("move"), Args().Object(pSource.Get()).Object(pTarget.Get()), &Scripting);
    ASSERT_TRUE(Move.m_bOk);
    // A successful move answers the boolean true.
    EXPECT_TRUE(static_cast<CArgumentBoolean*>(Move.m_pResult.Get())->m_bValue);
    EXPECT_EQ(s_pMovedThis, pSource.Get());
    EXPECT_EQ(s_pMovedTo, pTarget.Get());

    SCallResult Cut = CallNative(pReflection->FindFunction("tostring"), Args().Object(pSource.Get()), &Scripting);
    ASSERT_TRUE(Cut.m_bOk);
    EXPECT_EQ(static_cast<CArgumentString*>(Cut.m_pResult.Get())->GetLength(), 2u);
}

namespace
{
// Records the walk as nested text: N(name ...) C(name ...) p:name f:name.
struct CRecorder : IReflectionVisitor
{
    void BeginNamespace(const ReflectedNamespace& n) override { m_strText += "N(" + n.GetName() + " "; }
    void EndNamespace(const ReflectedNamespace&) override { m_strText += ") "; }
    void BeginClass(const ReflectedClass& c) override { m_strText += "C(" + c.GetName() + " "; }
    void EndClass(const ReflectedClass&) override { m_strText += ") "; }
    void VisitProperty(const ReflectedProperty& p) override { m_strText += "p:" + p.GetName() + " "; }
    void VisitFunction(const ReflectedFunction& f) override { m_strText += "f:" + f.GetName() + " "; }
    // Gathers the whole walk; each Begin adds an opening token and each End a closing ")".
    std::string m_strText;
};
} // namespace

TEST(Reflection, DocumentationWalkNestsDerivedClassesInTheirBase)
{
    ReflectedNamespace Root("global");
    Root.RegisterFunction("top", "", ReturnNothing, nullptr);
    Root.AddProperty(nullptr, "prop", ARGUMENT_INTEGER, ReturnNothing, nullptr);
    ReflectedClass* pElement = Root.NewClass("Element", nullptr);
    pElement->RegisterFunction("isType", "ti", ReturnNothing, nullptr);
    ReflectedNamespace* pGame = Root.AddNamespace("gta");
    ReflectedClass* pPed = pGame->NewClass("Ped", pElement);
    pPed->AddProperty(nullptr, "health", ARGUMENT_FLOAT, ReturnNothing, ReturnNothing);
    Root.NewClass("Vehicle", pElement);
    ReflectedNamespace Outside("outside");
    ReflectedClass* pForeign = Outside.NewClass("Foreign", nullptr);
    pGame->NewClass("Adopted", pForeign); // its base is not part of the walked tree

    CRecorder Recorder;
    // Within a namespace the walk gives properties, then functions, then classes, then child
    // namespaces. A derived class appears inside its base even from another namespace, so Ped from
    // gta shows under Element, after Vehicle. Adopted's base lies outside the walked tree, so
    // Adopted stays under gta.
    WalkReflection(Root, Recorder);
    EXPECT_EQ(Recorder.m_strText, "N(global p:prop f:top C(Element f:isType C(Vehicle ) C(Ped p:health ) ) "
                                  "N(gta C(Adopted ) ) ) ");

    // Documentation names: nil is "void", double is "number", long integer is "int64". A map has
    // no name and yields null.
    EXPECT_STREQ(GetDocumentationTypeName(ARGUMENT_NIL), "void");
    EXPECT_STREQ(GetDocumentationTypeName(ARGUMENT_DOUBLE), "number");
    EXPECT_STREQ(GetDocumentationTypeName(ARGUMENT_LONGINTEGER), "int64");
    EXPECT_STREQ(GetDocumentationTypeName(ARGUMENT_NETOBJECT), "NetObject");
    EXPECT_EQ(GetDocumentationTypeName(ARGUMENT_MAP), nullptr);
}

TEST(Reflection, ClearingTheTreeReleasesDerivedBindingDataBeforeItsBase)
{
    static std::vector<std::string> s_Order;
    s_Order.clear();
    // Records the class name stored as slot data, so the order of destruction can be compared.
    auto Destroy = [](void** ppData) { s_Order.push_back(static_cast<const char*>(*ppData)); };
    ReflectedNamespace Root("global");
    ReflectedNamespace* pChild = Root.AddNamespace("child");
    ReflectedClass* pElement = pChild->NewClass("Element", nullptr);
    ReflectedClass* pPed = Root.NewClass("Ped", pElement);
    // The chain crosses namespaces: Element and Player are in child, Ped is in the root.
    ReflectedClass* pPlayer = pChild->NewClass("Player", pPed);
    pElement->AddBindingData(1, Destroy, const_cast<char*>("Element"));
    pPed->AddBindingData(1, Destroy, const_cast<char*>("Ped"));
    pPlayer->AddBindingData(1, Destroy, const_cast<char*>("Player"));
    // Clear releases Player, then Ped, then Element, derived before base regardless of namespace.
    // It also empties the namespaces and classes.
    Root.Clear();
    EXPECT_EQ(s_Order, (std::vector<std::string>{"Player", "Ped", "Element"}));
    EXPECT_TRUE(Root.GetNamespaces().empty());
    EXPECT_TRUE(Root.GetClasses().empty());
}
