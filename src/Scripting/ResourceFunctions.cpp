// The script functions that reach resources and their files, and the class "Resource".
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Streams/TextReader.h"
#include "Engine/Streams/TextWriter.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/ScriptFunctions.h"

namespace Lumen3D
{

namespace
{
// Turns the user data back into the manager; RegisterResourceFunctions registers every function
// here with pManager as that pointer.
CResourceMgr* Manager(void* pUserData)
{
    return static_cast<CResourceMgr*>(pUserData);
}

/// The calling resource; null after reporting that the call needs one.
CResource* Caller(CNativeState* pState)
{
    // Reports the script error but still returns null, so each caller must check the result and
    // return false itself.
    if (!pState->m_pResource)
        pState->Error("This function needs a calling resource");
    return pState->m_pResource;
}

// The "platform" property always answers the fixed string "Linux".
bool FunctionGetPlatform(CNativeState* pState, int, void*)
{
    pState->m_RVal.AddString("Linux");
    return true;
}

// Reads m_pResource directly instead of going through Caller, so reading "thisResource" raises no
// error when no resource is calling.
bool FunctionGetThisResource(CNativeState* pState, int, void*)
{
    pState->m_RVal.AddObject(pState->m_pResource);
    return true;
}

bool FunctionFindResourceByName(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    if (!pState->CheckString(0, szName))
        return false;
    // A name with no matching resource gives a null pointer, which is passed to AddObject as is.
    pState->m_RVal.AddObject(Manager(pUserData)->FindResourceByName(szName));
    return true;
}

bool FunctionGetResources(CNativeState* pState, int, void* pUserData)
{
    // The array is sized from the table's count, then gets one object per resource in the table's
    // own iteration order.
    CArgumentArray* pArray = new CArgumentArray(Manager(pUserData)->GetResources().size());
    for (const auto& [uiKey, pResource] : Manager(pUserData)->GetResources())
        pArray->AddObject(pResource.Get());
    pState->m_RVal.Append(pArray);
    return true;
}

bool FunctionExportFunction(CNativeState* pState, int, void*)
{
    const char* szName;
    if (!pState->CheckString(0, szName))
        return false;
    CFunction* pFunction = pState->CheckFunction(1);
    if (!pFunction)
        return false;
    // The argument checks come before the caller check, so a bad name or function is reported
    // first.
    CResource* pResource = Caller(pState);
    if (!pResource)
        return false;
    // The function goes into the calling resource's export table under the given name, where
    // Resource.getExport and Resource.exports can read it.
    pResource->m_pExports->Set(szName, new CArgumentFunction(pFunction));
    return true;
}

bool FunctionOpenFile(CNativeState* pState, int, void*)
{
    const char* szPath;
    if (!pState->CheckString(0, szPath))
        return false;
    bool bWrite = false;
    // The write flag is optional and defaults to false, so openFile("a.txt") behaves like
    // openFile("a.txt", false).
    if (pState->GetArgumentCount() > 1 && !pState->CheckBoolean(1, bWrite))
        return false;
    CResource* pResource = Caller(pState);
    if (!pResource)
        return false;
    Strong<Stream> pStream = pResource->OpenFile(szPath, bWrite);
    // A file that cannot be opened answers null rather than failing the call, so scripts test the
    // result.
    if (pStream)
        pState->ReturnStream(pStream.Get());
    else
        pState->m_RVal.AddNull();
    return true;
}

bool FunctionCreateFile(CNativeState* pState, int, void*)
{
    const char* szPath;
    if (!pState->CheckString(0, szPath))
        return false;
    CResource* pResource = Caller(pState);
    if (!pResource)
        return false;
    Strong<Stream> pStream = pResource->CreateFile(szPath);
    if (pStream)
        pState->ReturnStream(pStream.Get());
    else
        pState->m_RVal.AddNull();
    return true;
}

bool FunctionFileExists(CNativeState* pState, int, void*)
{
    const char* szPath;
    if (!pState->CheckString(0, szPath))
        return false;
    // Both flags default to true and are read only when given. For example, fileExists("x", false)
    // passes bFiles false and bDirectories true.
    bool bFiles = true, bDirectories = true;
    if (pState->GetArgumentCount() > 1 && !pState->CheckBoolean(1, bFiles))
        return false;
    if (pState->GetArgumentCount() > 2 && !pState->CheckBoolean(2, bDirectories))
        return false;
    CResource* pResource = Caller(pState);
    if (!pResource)
        return false;
    pState->m_RVal.AddBoolean(pResource->FileExists(szPath, bFiles, bDirectories));
    return true;
}

bool FunctionLoadTextFile(CNativeState* pState, int, void*)
{
    const char* szPath;
    if (!pState->CheckString(0, szPath))
        return false;
    CResource* pResource = Caller(pState);
    if (!pResource)
        return false;
    Strong<Stream> pStream = pResource->OpenFile(szPath, false);
    CTextReader Reader(pStream.Get());
    // A missing file, an encoding that cannot be determined and a failed load all answer null
    // instead of raising a script error.
    if (!pStream || !Reader.DetermineEncoding() || !Reader.Load())
    {
        pState->m_RVal.AddNull();
        return true;
    }
    std::string strText = Reader.ReadAll();
    // The length is passed explicitly, so the whole text is returned, not only the part up to a
    // first zero byte.
    pState->m_RVal.AddString(strText.data(), strText.size());
    return true;
}

bool FunctionSaveTextFile(CNativeState* pState, int, void*)
{
    const char* szPath;
    const char* szText;
    size_t uiLength;
    // The text's length comes back from CheckString and is what gets written.
    if (!pState->CheckString(0, szPath) || !pState->CheckString(1, szText, &uiLength))
        return false;
    CResource* pResource = Caller(pState);
    if (!pResource)
        return false;
    Strong<Stream> pStream = pResource->CreateFile(szPath);
    if (!pStream)
    {
        // A file that cannot be created answers null, which keeps it apart from a false answer
        // after a failed write.
        pState->m_RVal.AddNull();
        return true;
    }
    CTextWriter Writer(pStream.Get());
    // Empty text counts as success even when Write reports false for zero bytes.
    pState->m_RVal.AddBoolean(Writer.Write(szText, uiLength) || uiLength == 0);
    return true;
}

CResource* ThisResource(CNativeState* pState, void* pUserData)
{
    // Checks that `this` is an object of the class stored in m_pResourceClass, and answers null
    // otherwise; RegisterResourceFunctions stores that class before any member is registered.
    return pState->GetThisAs<CResource>(Manager(pUserData)->m_pResourceClass, "Resource");
}

// Shared body of the Resource members: it fails the call when `this` is not a Resource, and
// otherwise lets Read write the answer.
template <typename F> bool ResourceValue(CNativeState* pState, void* pUserData, F Read)
{
    CResource* pResource = ThisResource(pState, pUserData);
    if (!pResource)
        return false;
    Read(*pResource, pState->m_RVal);
    return true;
}

bool FunctionResourceGetName(CNativeState* pState, int, void* pUserData)
{
    return ResourceValue(pState, pUserData, [](CResource& R, CReturnValue& V) { V.AddString(R.m_strName.c_str()); });
}

bool FunctionResourceGetVersion(CNativeState* pState, int, void* pUserData)
{
    return ResourceValue(pState, pUserData, [](CResource& R, CReturnValue& V) { V.AddString(R.m_strVersion.c_str()); });
}

bool FunctionResourceGetAuthor(CNativeState* pState, int, void* pUserData)
{
    return ResourceValue(pState, pUserData, [](CResource& R, CReturnValue& V) { V.AddString(R.m_strAuthor.c_str()); });
}

bool FunctionResourceGetDescription(CNativeState* pState, int, void* pUserData)
{
    return ResourceValue(pState, pUserData,
                         [](CResource& R, CReturnValue& V) { V.AddString(R.m_strDescription.c_str()); });
}

bool FunctionResourceIsStarted(CNativeState* pState, int, void* pUserData)
{
    return ResourceValue(pState, pUserData, [](CResource& R, CReturnValue& V) { V.AddBoolean(R.m_bRunning); });
}

bool FunctionResourceIsStarting(CNativeState* pState, int, void* pUserData)
{
    return ResourceValue(pState, pUserData, [](CResource& R, CReturnValue& V) { V.AddBoolean(R.m_bStarting); });
}

bool FunctionResourceGetExports(CNativeState* pState, int, void* pUserData)
{
    // Scripts get a clone of the export map, not the map itself.
    return ResourceValue(pState, pUserData, [](CResource& R, CReturnValue& V) { V.Append(R.m_pExports->Clone()); });
}

bool FunctionResourceStart(CNativeState* pState, int, void* pUserData)
{
    return ResourceValue(pState, pUserData, [](CResource& R, CReturnValue& V) { V.AddBoolean(R.Start()); });
}

bool FunctionResourceStop(CNativeState* pState, int, void* pUserData)
{
    // Unlike the manager's own stops, which pass (false, true), this passes false for both flags.
    return ResourceValue(pState, pUserData, [](CResource& R, CReturnValue& V) { V.AddBoolean(R.Stop(false, false)); });
}

bool FunctionResourceRestart(CNativeState* pState, int, void* pUserData)
{
    return ResourceValue(pState, pUserData, [](CResource& R, CReturnValue& V) { V.AddBoolean(R.Restart()); });
}

bool FunctionResourceGetExport(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    // The name is checked before `this`, so a missing name is reported even on a non-Resource
    // object.
    if (!pState->CheckString(0, szName))
        return false;
    return ResourceValue(pState, pUserData,
                         [szName](CResource& R, CReturnValue& V)
                         {
                             const CArgument* pExport = R.m_pExports->Get(szName);
                             // An unknown export name answers null.
                             if (pExport)
                                 V.Add(pExport);
                             else
                                 V.AddNull();
                         });
}
} // namespace

void RegisterResourceFunctions(CResourceMgr* pManager)
{
    // Everything is registered on the scripting root. Properties pass nullptr as their last
    // argument, while functions pass pManager, which Manager() casts back.
    ReflectedNamespace* pRoot = pManager->GetScripting()->GetRoot();
    pRoot->AddProperty(pManager, "platform", ARGUMENT_STRING, FunctionGetPlatform, nullptr);
    pRoot->AddProperty(pManager, "thisResource", ARGUMENT_OBJECT, FunctionGetThisResource, nullptr);
    pRoot->RegisterFunction("findResourceByName", "s", FunctionFindResourceByName, pManager);
    pRoot->RegisterFunction("getResources", "", FunctionGetResources, pManager);
    pRoot->RegisterFunction("exportFunction", "sc", FunctionExportFunction, pManager);

    ReflectedClass* pClass = pRoot->NewClass("Resource", nullptr);
    // Kept on the manager so ThisResource can check that `this` is a Resource.
    pManager->m_pResourceClass = pClass;
    pClass->AddProperty(pManager, "name", ARGUMENT_STRING, FunctionResourceGetName, nullptr);
    pClass->AddProperty(pManager, "version", ARGUMENT_STRING, FunctionResourceGetVersion, nullptr);
    pClass->AddProperty(pManager, "author", ARGUMENT_STRING, FunctionResourceGetAuthor, nullptr);
    pClass->AddProperty(pManager, "description", ARGUMENT_STRING, FunctionResourceGetDescription, nullptr);
    pClass->AddProperty(pManager, "isStarted", ARGUMENT_BOOLEAN, FunctionResourceIsStarted, nullptr);
    pClass->AddProperty(pManager, "isStarting", ARGUMENT_BOOLEAN, FunctionResourceIsStarting, nullptr);
    pClass->AddProperty(pManager, "exports", ARGUMENT_MAP, FunctionResourceGetExports, nullptr);
    pClass->RegisterFunction("start", "t", FunctionResourceStart, pManager);
    pClass->RegisterFunction("stop", "t", FunctionResourceStop, pManager);
    pClass->RegisterFunction("restart", "t", FunctionResourceRestart, pManager);
    pClass->RegisterFunction("getExport", "ts", FunctionResourceGetExport, pManager);

    // Each file function below works on the calling resource through Caller and fails when there
    // is none.
    pRoot->RegisterFunction("openFile", "s|b", FunctionOpenFile, pManager);
    pRoot->RegisterFunction("createFile", "s", FunctionCreateFile, pManager);
    pRoot->RegisterFunction("fileExists", "s|bb", FunctionFileExists, pManager);
    pRoot->RegisterFunction("loadTextFile", "s", FunctionLoadTextFile, pManager);
    pRoot->RegisterFunction("saveTextFile", "ss", FunctionSaveTextFile, pManager);
}

} // namespace Lumen3D
