// The Squirrel VM and the binding's side of the scripting system: VM creation
// and shutdown, publication of the classes, environments.
#include "SquirrelScripting/SquirrelScripting.h"

#include "Engine/Core/Assert.h"
#include "Engine/Hashes/CRC32Hash.h"
#include "Engine/Script/ReflectedClass.h"
#include "SquirrelPublish.h"
#include "SquirrelReports.h"
#include "SquirrelScripting/SquirrelScriptEnvironment.h"
#include "SquirrelWatchdog.h"

namespace Lumen3D
{

namespace
{

// Library entries scripts must not reach: files, processes and the environment.
const char* const g_rgpszRemovedGlobals[] = {
    "file", "system", "remove", "rename", "loadfile", "dofile", "writeclosuretofile"};

// The destroy callback given with each class's binding data. It runs when that data is removed
// from the reflected class.
void DestroyClassData(void** ppData)
{
    delete static_cast<tSquirrelStrongReference*>(*ppData);
    *ppData = nullptr;
}

} // namespace

// m_uiVMKey is the key under which this binding's class data is stored on every reflected class.
CSqScripting::CSqScripting(CScripting* pScripting) : m_pScripting(pScripting), m_uiVMKey(HashName(VM_NAME, false))
{
    m_pVM = sq_open(STACK_SIZE);
    // The handle is made even when sq_open fails, so attachments always have a handle to compare
    // against.
    m_pHandle = Strong<CSqVMHandle>::Adopt(new CSqVMHandle(m_pVM));
    if (m_pVM)
    {
        sq_setforeignptr(m_pVM, this);
        // Threads scripts create find the binding here too.
        sq_setsharedforeignptr(m_pVM, this);
        // Debug info supplies the line numbers that the run-time error handler's stack dump
        // prints.
        sq_enabledebuginfo(m_pVM, SQTrue);
        sq_setprintfunc(m_pVM, SquirrelPrint, SquirrelError);
        sq_setcompilererrorhandler(m_pVM, SquirrelCompileError);
        sq_newclosure(m_pVM, SquirrelRuntimeError, 0);
        sq_seterrorhandler(m_pVM);
        InstallWatchdog(m_pVM);

        // The standard libraries register into the root table, which is why the removals below
        // work on the same table.
        sq_pushroottable(m_pVM);
        sqstd_register_bloblib(m_pVM);
        sqstd_register_iolib(m_pVM);
        sqstd_register_mathlib(m_pVM);
        sqstd_register_systemlib(m_pVM);
        sqstd_register_stringlib(m_pVM);
        for (const char* szName : g_rgpszRemovedGlobals)
        {
            // sq_rawdeleteslot pops this key and removes the entry from the root table at -2.
            sq_pushstring(m_pVM, szName, -1);
            sq_rawdeleteslot(m_pVM, -2, SQFalse);
        }
        sq_poptop(m_pVM);
        // The first constant table is kept so PushConstants can clone it for each environment.
        sq_pushconsttable(m_pVM);
        m_BaseConstants.Set(m_pHandle.Get(), m_pVM, -1);
        sq_poptop(m_pVM);
        sq_collectgarbage(m_pVM);
    }
    // The binding registers even when the VM failed to open; DefineClasses and CreateEnvironment
    // then answer failure.
    m_pScripting->RegisterVM(VM_NAME, this);
}

CSqScripting::~CSqScripting()
{
    m_pScripting->UnregisterVM(this);
    // Environments native code still holds (in a function value, say) outlive the binding, cut loose.
    while (CSqScriptEnvironment* pEnvironment = m_pFirstEnvironment)
    {
        // Destroy, unlink, then detach. Each pass takes the list head off, so the loop ends when
        // the list is empty.
        pEnvironment->Destroy();
        UnlinkEnvironment(pEnvironment);
        pEnvironment->Detach();
    }
    m_BaseConstants.Clear();
    if (m_pVM)
    {
        // Release hooks hand back every object scripts still hold while the tree is still there.
        sq_close(m_pVM);
        m_pVM = nullptr;
    }
    // Invalidated only after sq_close, so that attachments of this binding are taken as belonging
    // to a closed VM.
    m_pHandle->Invalidate();
    // Class data holds strong references into the VM, so it is removed only after the close.
    RemoveClassData(m_pScripting->GetRoot());
}

void CSqScripting::PushActivation(SSqActivation& Activation)
{
    Activation.m_pPrevious = m_pActivation;
    m_pActivation = &Activation;
    ++m_iActivationCount;
}

void CSqScripting::PopActivation(SSqActivation& Activation)
{
    // Activations are nested run scopes and must come off in the reverse order they went on.
    LASSERT(m_pActivation == &Activation);
    m_pActivation = Activation.m_pPrevious;
    --m_iActivationCount;
}

void CSqScripting::LinkEnvironment(CSqScriptEnvironment* pEnvironment)
{
    // The list is doubly linked and appended at the tail, so unlinking takes constant time from
    // any position.
    pEnvironment->m_pPrevious = m_pLastEnvironment;
    pEnvironment->m_pNext = nullptr;
    if (m_pLastEnvironment)
        m_pLastEnvironment->m_pNext = pEnvironment;
    else
        m_pFirstEnvironment = pEnvironment;
    m_pLastEnvironment = pEnvironment;
    ++m_iEnvironmentCount;
}

void CSqScripting::UnlinkEnvironment(CSqScriptEnvironment* pEnvironment)
{
    if (pEnvironment->m_pPrevious)
        pEnvironment->m_pPrevious->m_pNext = pEnvironment->m_pNext;
    else
        m_pFirstEnvironment = pEnvironment->m_pNext;
    if (pEnvironment->m_pNext)
        pEnvironment->m_pNext->m_pPrevious = pEnvironment->m_pPrevious;
    else
        m_pLastEnvironment = pEnvironment->m_pPrevious;
    // Both links are cleared, so a second unlink finds no neighbours to rewrite.
    pEnvironment->m_pPrevious = pEnvironment->m_pNext = nullptr;
    --m_iEnvironmentCount;
}

tSquirrelStrongReference* CSqScripting::GetClassData(const ReflectedClass* pClass) const
{
    // A null class, or one not yet published in this VM, gives null.
    return pClass ? static_cast<tSquirrelStrongReference*>(pClass->GetBindingData(m_uiVMKey)) : nullptr;
}

bool CSqScripting::PublishClass(ReflectedClass* pClass)
{
    // Already published answers true. This also stops a base shared by several classes from being
    // published twice.
    if (GetClassData(pClass))
        return true;
    // A base class is published first, wherever in the tree it lives.
    tSquirrelStrongReference* pBase = nullptr;
    if (ReflectedClass* pBaseClass = pClass->GetBaseClass())
    {
        if (!PublishClass(pBaseClass))
            return false;
        pBase = GetClassData(pBaseClass);
    }
    tSquirrelStrongReference* pData = Lumen3D::PublishClass(this, m_pVM, pClass, pBase);
    if (pData == nullptr)
        return false;
    // When the data cannot be stored on the class, this code still owns the reference and deletes
    // it.
    if (!pClass->AddBindingData(m_uiVMKey, DestroyClassData, pData))
    {
        delete pData;
        return false;
    }
    return true;
}

bool CSqScripting::PublishNamespaceClasses(const ReflectedNamespace* pNamespace)
{
    // Depth first through the tree. The first failure stops the walk, and classes already
    // published keep their data.
    for (const auto& pClass : pNamespace->GetClasses())
        if (!PublishClass(pClass.get()))
            return false;
    for (const auto& pChild : pNamespace->GetNamespaces())
        if (!PublishNamespaceClasses(pChild.get()))
            return false;
    return true;
}

bool CSqScripting::DefineClasses()
{
    if (m_pVM == nullptr)
        return false;
    return PublishNamespaceClasses(m_pScripting->GetRoot());
}

void CSqScripting::RemoveClassData(const ReflectedNamespace* pNamespace)
{
    // Removing the data runs DestroyClassData, which deletes each class's strong reference.
    for (const auto& pClass : pNamespace->GetClasses())
        pClass->RemoveBindingData(m_uiVMKey);
    for (const auto& pChild : pNamespace->GetNamespaces())
        RemoveClassData(pChild.get());
}

void CSqScripting::CollectGarbage()
{
    if (m_pVM)
        sq_collectgarbage(m_pVM);
}

// The name is ignored. Each environment gets its own thread, globals and constants from the one
// VM.
CScriptEnvironment* CSqScripting::CreateEnvironment(const char*)
{
    if (m_pVM == nullptr)
        return nullptr;
    auto* pEnvironment = new CSqScriptEnvironment(this);
    if (!pEnvironment->Create())
    {
        // The environment is reference-counted, so a failed one is released rather than deleted;
        // its destructor then unlinks it.
        pEnvironment->Release();
        return nullptr;
    }
    return pEnvironment;
}

} // namespace Lumen3D
