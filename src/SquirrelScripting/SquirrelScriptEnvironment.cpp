// Building an environment's thread, global and constant tables, and running
// scripts in it.
#include "SquirrelScripting/SquirrelScriptEnvironment.h"

#include "Engine/Data/DefineHandlers.h"
#include "Engine/Streams/Stream.h"
#include "SquirrelPublish.h"
#include "SquirrelRunScope.h"
#include "SquirrelScripting/SquirrelScripting.h"

#include <cstring>

namespace Lumen3D
{

namespace
{

// The size of each read from the stream while compiling.
constexpr size_t READ_CHUNK_SIZE = 512;

// The entries of the root VM's global table every environment's global table refers to.
const char* const g_rgpszSharedGlobals[] = {
    "seterrorhandler",
    "setdebughook",
    "enabledebuginfo",
    "getstackinfos",
    "getroottable",
    "setroottable",
    "getconsttable",
    "setconsttable",
    "assert",
    "print",
    "error",
    "compilestring",
    "newthread",
    "suspend",
    "array",
    "type",
    "callee",
    "dummy",
    "collectgarbage",
    "resurrectunreachable",
    "_versionnumber_",
    "_version_",
    "_charsize_",
    "_intsize_",
    "_floatsize_",
    "blob",
    "casti2f",
    "castf2i",
    "swap2",
    "swap4",
    "swapfloat",
    "sqrt",
    "sin",
    "cos",
    "asin",
    "acos",
    "log",
    "log10",
    "tan",
    "atan",
    "atan2",
    "pow",
    "floor",
    "ceil",
    "exp",
    "srand",
    "rand",
    "fabs",
    "abs",
    "RAND_MAX",
    "PI",
    "clock",
    "time",
    "date",
    "regexp",
    "format",
    "strip",
    "lstrip",
    "rstrip",
    "split",
    "escape",
    "startswith",
    "endswith",
    "stdout",
    "stdin",
    "stderr",
};

// The source name under which the thread library's errors and stack dumps appear.
const char g_szThreadLibraryName[] = "builtin";

// A thread that suspends with a number is woken that many milliseconds later through setTimeout.
// An error inside it ends it: the call that ran it answers the error value instead of raising it.
const char g_szThreadLibrary[] = R"nut(
thread <- {
    create = function(f) {
        local t = ::newthread(f);
        local step = null;
        step = function(bFirst) {
            local delay = null;
            try {
                delay = bFirst ? t.call() : t.wakeup();
            } catch (e) {
                return e;
            }
            if (t.getstatus() == "suspended")
                ::setTimeout(function() { return step(false); }, delay);
            return null;
        };
        return step(true);
    },
    wait = ::suspend,
};
)nut";

// Hands the compiler the stream's bytes one at a time; the end of the text (or a zero byte) ends the source.
struct SStreamReader
{
    Stream* m_pStream;
    size_t m_uiPosition;
    size_t m_uiLength;
    char m_Buffer[READ_CHUNK_SIZE];
};

SQInteger ReadStream(SQUserPointer pData)
{
    auto* pReader = static_cast<SStreamReader*>(pData);
    if (pReader->m_uiPosition >= pReader->m_uiLength)
    {
        // Refills only when the buffer is used up. A read of zero bytes reports end of source.
        pReader->m_uiLength = pReader->m_pStream->Read(pReader->m_Buffer, sizeof(pReader->m_Buffer));
        pReader->m_uiPosition = 0;
        if (pReader->m_uiLength == 0)
            return 0;
    }
    // The unsigned cast keeps bytes above 127 positive, so none of them can be mistaken for the 0
    // that ends the source.
    return static_cast<unsigned char>(pReader->m_Buffer[pReader->m_uiPosition++]);
}

// Pushes a copy of the VM's first constant table with the script constants added.
void PushConstants(CSqScripting* pBinding, HSQUIRRELVM v)
{
    pBinding->PushBaseConstants(v);
    // The clone is what gets changed; the shared base table underneath stays untouched for later
    // environments.
    sq_clone(v, -1);
    sq_remove(v, -2);
    const CDefineHandlers* pDefines = pBinding->GetScripting()->m_pDefineHandlers;
    if (pDefines == nullptr)
        return;
    for (const CDefineHandlers::Definition& Definition : pDefines->GetDefinitions())
    {
        sq_pushstring(v, Definition.m_strName.c_str(), static_cast<SQInteger>(Definition.m_strName.size()));
        if (Definition.m_eKind == CDefineHandlers::DEFINITION_UNSIGNED)
            sq_pushinteger(v, static_cast<SQInteger>(static_cast<uint32_t>(Definition.m_uiValue)));
        else
            sq_pushinteger(v, static_cast<SQInteger>(Definition.GetSigned()));
        // Index -3 is the cloned table under the name and value; sq_newslot pops both.
        sq_newslot(v, -3, SQFalse);
    }
}

} // namespace

CSqScriptEnvironment::CSqScriptEnvironment(CSqScripting* pBinding) : m_pBinding(pBinding)
{
    // Joining the binding's list lets the binding's destructor find and cut loose every
    // environment still alive.
    m_pBinding->LinkEnvironment(this);
}

CSqScriptEnvironment::~CSqScriptEnvironment()
{
    if (m_pBinding)
        m_pBinding->UnlinkEnvironment(this);
    // Clearing the flag first means no deferred Destroy can still be waiting on an object that is
    // going away.
    m_bDestroyPending = false;
    m_Thread.Clear();
    m_Constants.Clear();
}

bool CSqScriptEnvironment::Create()
{
    HSQUIRRELVM v = m_pBinding->GetVM();
    if (v == nullptr)
        return false;
    SQInteger iTop = sq_gettop(v);
    // The thread object is pushed onto v. m_Thread then keeps it alive after the stack is reset.
    m_pThread = sq_newthread(v, CSqScripting::STACK_SIZE);
    if (m_pThread == nullptr)
        return false;
    m_Thread.Set(m_pBinding->GetHandle(), v, -1);
    // Native closures running on this thread find the binding through its foreign pointer.
    sq_setforeignptr(m_pThread, m_pBinding);

    // The global table: the shared entries, then the published root namespace.
    sq_pushroottable(v);
    sq_newtable(v);
    for (const char* szName : g_rgpszSharedGlobals)
    {
        sq_pushstring(v, szName, -1);
        sq_pushstring(v, szName, -1);
        // The stack holds the root, the new table, the name and the name again, so -4 is the root.
        // On success the found value replaces the key and is slotted into the table at -3. A name
        // the root lacks is skipped, and its leftover name is popped.
        if (SQ_SUCCEEDED(sq_rawget(v, -4)))
            sq_newslot(v, -3, SQFalse);
        else
            sq_poptop(v);
    }
    // The root namespace's functions, classes, child tables and its _get/_set delegate go into the
    // same global table. Shared names come first, so a function or class of the root namespace
    // with the same name replaces them.
    PublishNamespace(m_pBinding, v, m_pBinding->GetScripting()->GetRoot(), sq_gettop(v));
    sq_move(m_pThread, v, -1);
    // sq_move copies the table onto the thread, and sq_setroottable pops that copy. The original
    // on v goes with the settop below.
    sq_setroottable(m_pThread);

    PushConstants(m_pBinding, v);
    m_Constants.Set(m_pBinding->GetHandle(), v, -1);
    // Drops the thread, the root, the global table and the constant table from v.
    sq_settop(v, iTop);

    // The scope installs the new constant table and this environment as the active one while the
    // thread library runs.
    CSqRunScope Scope(m_pBinding, this);
    SQInteger iThreadTop = sq_gettop(m_pThread);
    if (SQ_SUCCEEDED(sq_compilebuffer(m_pThread, g_szThreadLibrary, static_cast<SQInteger>(strlen(g_szThreadLibrary)),
                                      g_szThreadLibraryName, SQTrue)))
    {
        sq_pushroottable(m_pThread);
        // The library's chunk runs with the global table as `this`. A failure is only reported by
        // the handlers, and Create still succeeds.
        RunClosure(m_pThread, 1);
    }
    sq_settop(m_pThread, iThreadTop);
    return true;
}

void CSqScriptEnvironment::Destroy()
{
    // While any run of this environment is on the stack, its thread and constants must stay. The
    // destruction is left for LeaveRun.
    if (m_iRunCount > 0)
    {
        m_bDestroyPending = true;
        return;
    }
    m_Thread.Clear();
    m_Constants.Clear();
}

void CSqScriptEnvironment::LeaveRun()
{
    // Each run scope ends here. The last one to leave carries out a Destroy that was requested
    // during the runs.
    if (--m_iRunCount == 0 && m_bDestroyPending)
    {
        m_bDestroyPending = false;
        Destroy();
    }
}

bool CSqScriptEnvironment::DoFile(Stream* pStream, const char* szChunkName)
{
    // IsAlive fails once Destroy has cleared the thread. m_pBinding is checked because a binding
    // that has closed leaves the environment without one.
    if (pStream == nullptr || !IsAlive() || m_pBinding == nullptr || m_pBinding->GetVM() == nullptr)
        return false;
    CSqRunScope Scope(m_pBinding, this);
    HSQUIRRELVM v = Scope.GetThread();
    SQInteger iTop = sq_gettop(v);
    // Position and length both start at zero, so the first call to ReadStream reads a chunk.
    SStreamReader Reader{pStream, 0, 0, {}};
    // A compile failure has already been logged through the compile-error handler.
    if (SQ_FAILED(sq_compile(v, ReadStream, &Reader, szChunkName ? szChunkName : "?", SQTrue)))
    {
        sq_settop(v, iTop);
        return false;
    }
    sq_pushroottable(v);
    // The compiled chunk runs with the environment's global table as `this`, so its top-level
    // slots become that environment's globals.
    bool bResult = RunClosure(v, 1);
    sq_settop(v, iTop);
    return bResult;
}

} // namespace Lumen3D
