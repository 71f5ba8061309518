// Building an environment's global object and running text in it.
#include "JSScriptEnvironment.h"

#include "Engine/Core/Context.h"
#include "Engine/Data/DefineHandlers.h"
#include "Engine/Streams/TextReader.h"
#include "JSCallScope.h"
#include "JSErrors.h"
#include "JSGlobalFunctions.h"
#include "JSNamespace.h"
#include "JSScripting/JSScripting.h"

#include <cstring>

namespace Lumen3D
{

namespace
{

// The global uses the engine's default global class operations.
const JSClass g_GlobalClass = {"Global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

} // namespace

CJSScriptEnvironment::CJSScriptEnvironment(CJSScripting* pBinding, const char* szName)
    : m_pBinding(pBinding), m_Global(pBinding), m_strName(szName ? szName : "")
{
}

bool CJSScriptEnvironment::Create()
{
    JSContext* cx = m_pBinding->GetContext();
    JS::RootedObject BindingGlobal(cx, m_pBinding->GetBindingGlobal());
    JS::RealmOptions Options;
    // The new realm joins the binding global's compartment, so objects cross between environments
    // without cross-compartment wrappers.
    Options.creationOptions().setExistingCompartment(BindingGlobal);
    // The new-global hook is not fired here. It is fired further down, once the globals are
    // defined, so observers see a complete global.
    JS::RootedObject Global(cx, JS_NewGlobalObject(cx, &g_GlobalClass, nullptr, JS::DontFireOnNewGlobalHook, Options));
    if (!Global)
        return ReportPendingException(cx), false;
    m_Global.Set(Global);
    // The realm holds a reference until the engine destroys it.
    JS::SetRealmPrivate(JS::GetObjectRealmOrNull(Global), this);
    // This reference is given back through the binding's destroy-realm callback, which queues its
    // release.
    AddRef();
    {
        JSAutoRealm Realm(cx, Global);
        if (!DefineGlobals(cx))
        {
            ReportPendingException(cx);
            // Clearing the root makes IsAlive false, so DoText refuses this environment
            // afterwards.
            m_Global.Reset();
            return false;
        }
        JS_FireOnNewGlobalObject(cx, Global);
    }
    // The thread helpers run after the realm is left; their result does not affect Create's return
    // value.
    DoText(g_szThreadScript, strlen(g_szThreadScript), g_szThreadScriptName);
    return true;
}

bool CJSScriptEnvironment::DefineGlobals(JSContext* cx)
{
    JS::RootedObject Global(cx, m_Global.Get());
    // The `global` property points the global at itself.
    if (!JS_DefineProperty(cx, Global, "global", Global, 0) || !JS::InitRealmStandardClasses(cx) ||
        !JS_InitReflectParse(cx, Global) || !DefineGlobalFunctions(cx, Global))
        return false;
    CScripting* pScripting = m_pBinding->GetScripting();
    if (const CDefineHandlers* pDefines = pScripting->m_pDefineHandlers)
    {
        for (const CDefineHandlers::Definition& Definition : pDefines->GetDefinitions())
        {
            JS::RootedValue Value(cx);
            // Unsigned constants are stored as numbers because they may exceed the int32 range;
            // signed ones are stored as int32.
            if (Definition.m_eKind == CDefineHandlers::DEFINITION_UNSIGNED)
                Value.setNumber(Definition.m_uiValue);
            else
                Value.setInt32(Definition.GetSigned());
            // The constants are read-only and enumerable.
            if (!JS_DefineProperty(cx, Global, Definition.m_strName.c_str(), Value, JSPROP_READONLY | JSPROP_ENUMERATE))
                return false;
        }
    }
    // The published reflection tree goes on last, with its classes taken from the prototypes in
    // the binding's global.
    return DefineNamespace(m_pBinding, cx, pScripting->GetRoot(), Global);
}

void CJSScriptEnvironment::Destroy()
{
    m_Global.Reset();
}

bool CJSScriptEnvironment::DoFile(Stream* pStream, const char* szChunkName)
{
    // A null stream fails without logging.
    if (pStream == nullptr)
        return false;
    CTextReader Reader(pStream);
    Reader.DetermineEncoding();
    const std::string strText = Reader.ReadAll();
    // A missing chunk name becomes "?".
    return DoText(strText.data(), strText.size(), szChunkName ? szChunkName : "?");
}

bool CJSScriptEnvironment::DoText(const char* pText, size_t uiLength, const char* szChunkName)
{
    // This refuses to run after Destroy, once the binding is closing, or when called from a thread
    // other than the engine's.
    if (!IsAlive() || !m_pBinding->IsUsable())
        return false;
    JSContext* cx = m_pBinding->GetContext();
    CJSCallScope Scope(m_pBinding, this);
    JS::CompileOptions Options(cx);
    Options.setFileAndLine(szChunkName, 1).setForceStrictMode();
    JS::SourceText<mozilla::Utf8Unit> Source;
    JS::RootedValue Result(cx);
    // The text is borrowed, not copied, so it only has to stay valid until Evaluate returns;
    // DoFile's string lives that long.
    if (!Source.init(cx, pText, uiLength, JS::SourceOwnership::Borrowed) || !JS::Evaluate(cx, Options, Source, &Result))
    {
        ReportPendingException(cx);
        return false;
    }
    return true;
}

} // namespace Lumen3D
