// Resources: meta.xml, file access inside the resource, start, stop and restart.
#include "Scripting/Resource.h"

#include "Engine/Core/Context.h"
#include "Engine/Data/ElementChunk.h"
#include "Engine/Files/FileSystem.h"
#include "Engine/Files/TARArchive.h"
#include "Engine/Hashes/CRC32Hash.h"
#include "Engine/Hashes/SHA256.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/Scripting.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/MemoryStream.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/TimerHandlers.h"

#include <cstring>
#include <strings.h>

namespace Lumen3D
{

namespace
{
// Scripts and client files are read whole; nothing a resource ships should come near this.
constexpr uint64_t MAX_RESOURCE_FILE_SIZE = 256ull * 1024 * 1024;
// Buffer size used both to checksum a client file and to copy it into the HTTP folder.
constexpr size_t COPY_BLOCK_SIZE = 1024 * 1024;
// The names the language bindings register their VMs under, by language.
const char* const g_aszVMNames[SCRIPT_LANGUAGE_COUNT] = {nullptr, "Lua", "Squirrel", "SpiderMonkey"};

// Logs go to the current context, or to a static empty context when there is none, so callers
// never test for null. The file system is also taken from here.
Context* Log()
{
    static Context s_Fallback("");
    Context* pContext = GetContext();
    return pContext ? pContext : &s_Fallback;
}

// Fails for files above MAX_RESOURCE_FILE_SIZE and on short reads. A zero-length file succeeds
// with an empty buffer and no read call.
bool ReadWhole(Stream* pStream, std::vector<uint8_t>& Data)
{
    const uint64_t uiLength = pStream->GetLength();
    if (uiLength > MAX_RESOURCE_FILE_SIZE)
        return false;
    Data.resize(static_cast<size_t>(uiLength));
    return uiLength == 0 || pStream->Read(Data.data(), Data.size()) == Data.size();
}

// The path is lowercased before hashing and the hex digest is uppercased. Because of this,
// "Img/A.png" and "img/a.png" map to the same published name.
std::string HashFileName(const std::string& strPath)
{
    std::string strLower = strPath;
    for (char& c : strLower)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    CSHA256 Hash;
    Hash.Add(strLower.data(), strLower.size());
    std::string strHex = Hash.FinishHex();
    for (char& c : strHex)
    {
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return strHex;
}
} // namespace

// A null name becomes an empty string. The resource gets its script class only when a manager is
// present.
CResource::CResource(CResourceMgr* pManager, const char* szName)
    : m_pManager(pManager), m_strName(szName ? szName : ""), m_pExports(Strong<CArgumentMap>::Adopt(new CArgumentMap()))
{
    if (m_pManager)
        SetReflectedClass(m_pManager->m_pResourceClass);
}

// Event handlers whose source is this resource are removed first. RemoveEverything then drops the
// resource's other registrations, its environments and the archive.
CResource::~CResource()
{
    ClearScripts();
    if (m_pManager && m_pManager->m_bDying)
        Log()->LogCritical("Resource %s deleted while scripting is dying!", m_strName.c_str());
    if (m_pManager)
        m_pManager->GetEventHandlers()->RemoveHandlersWithSource(this, nullptr);
    RemoveEverything();
}

// Rejects empty paths, a leading slash or backslash and any colon, then walks each component split
// on either separator. Example: "maps/../x" stops at the component ".." and fails, while
// "maps/..x" has a three-character component and passes.
bool CResource::IsSafeRelativePath(const char* szPath)
{
    if (!szPath || !*szPath || szPath[0] == '/' || szPath[0] == '\\' || std::strchr(szPath, ':'))
        return false;
    // No component may climb out ("..", also with backslashes, which some archives carry).
    const char* p = szPath;
    while (*p)
    {
        const char* pEnd = p;
        while (*pEnd && *pEnd != '/' && *pEnd != '\\')
            ++pEnd;
        if (pEnd - p == 2 && p[0] == '.' && p[1] == '.')
            return false;
        // Steps past the separator, or stays on the terminator so the loop ends.
        p = *pEnd ? pEnd + 1 : pEnd;
    }
    return true;
}

// An archive-only resource opens its TAR once and keeps both the archive and its stream. A
// resource with a directory needs nothing opened. Returns false when neither path is set or the
// archive cannot be read.
bool CResource::LoadFileSystem()
{
    if (!m_strArchivePath.empty() && m_strDirectoryPath.empty())
    {
        if (m_pArchive)
            return true;
        CFileSystem* pFiles = Log()->GetFileSystem();
        Strong<Stream> pStream = pFiles ? pFiles->Open(m_strArchivePath.c_str(), false) : Strong<Stream>();
        if (!pStream)
            return false;
        auto pArchive = std::make_unique<CTARArchive>();
        if (!pArchive->Read(pStream.Get()))
            return false;
        m_pArchive = std::move(pArchive);
        m_pArchiveStream = pStream;
        return true;
    }
    return !m_strDirectoryPath.empty();
}

// Any ".." substring is refused outright. A path starting with '/' goes to the global file system,
// read-only. Otherwise reads try the archive first and then the resource directory, which is the
// only place writes go.
Strong<Stream> CResource::OpenFile(const char* szPath, bool bWrite)
{
    if (!szPath || !LoadFileSystem() || std::strstr(szPath, ".."))
        return nullptr;
    CFileSystem* pFiles = Log()->GetFileSystem();
    if (szPath[0] == '/')
        return bWrite || !pFiles ? nullptr : pFiles->Open(szPath, false);
    if (m_pArchive && !bWrite)
    {
        if (Strong<Stream> pStream = m_pArchive->Open(szPath, false))
            return pStream;
    }
    if (m_strDirectoryPath.empty() || !pFiles)
        return nullptr;
    return pFiles->Open((m_strDirectoryPath + "/" + szPath).c_str(), bWrite);
}

// Files can only be created in a directory-backed resource, never inside an archive.
Strong<Stream> CResource::CreateFile(const char* szPath)
{
    if (!szPath || m_strDirectoryPath.empty() || !IsSafeRelativePath(szPath))
        return nullptr;
    CFileSystem* pFiles = Log()->GetFileSystem();
    return pFiles ? pFiles->Create((m_strDirectoryPath + "/" + szPath).c_str()) : nullptr;
}

// Uses the same lookup order as OpenFile: absolute paths in the global file system, then the
// archive, then the directory.
bool CResource::FileExists(const char* szPath, bool bFiles, bool bDirectories)
{
    if (!szPath || !LoadFileSystem() || std::strstr(szPath, ".."))
        return false;
    CFileSystem* pFiles = Log()->GetFileSystem();
    if (szPath[0] == '/')
        return pFiles && pFiles->Exists(szPath, bFiles, bDirectories);
    if (m_pArchive && m_pArchive->Exists(szPath, bFiles, bDirectories))
        return true;
    return !m_strDirectoryPath.empty() && pFiles &&
           pFiles->Exists((m_strDirectoryPath + "/" + szPath).c_str(), bFiles, bDirectories);
}

// For maps the language attribute is not read, so the missing-language check below only ever fires
// for scripts.
bool CResource::LoadScriptElement(const CElementChunk& Element, bool bMap)
{
    const char* szKind = bMap ? "map" : "script";
    const char* szSource = Element.Attribute("src");
    const char* szType = Element.Attribute("type");
    const char* szLanguage = bMap ? "" : Element.Attribute("language");
    if (!szSource)
        return Log()->LogError("src attribute missing on %s element in resource %s!", szKind, m_strName.c_str()), false;
    if (!szType)
        return Log()->LogError("type attribute missing on %s element in resource %s!", szKind, m_strName.c_str()),
               false;
    if (!szLanguage)
        return Log()->LogError("language attribute missing on script element in resource %s!", m_strName.c_str()),
               false;
    // The type is matched without case. Anything other than server or client fails the whole load.
    const bool bServer = strcasecmp(szType, "server") == 0;
    if (!bServer && strcasecmp(szType, "client") != 0)
        return Log()->LogError("invalid type in resource %s!", m_strName.c_str()), false;

    SResourceScript Script;
    // An unrecognised language is not an error here. It leaves m_iLanguage as constructed, and
    // RunServerScripts refuses values outside the known range.
    if (bMap)
        Script.m_iLanguage = SCRIPT_LANGUAGE_MAP;
    else if (strcasecmp(szLanguage, "lua") == 0)
        Script.m_iLanguage = SCRIPT_LANGUAGE_LUA;
    else if (strcasecmp(szLanguage, "squirrel") == 0)
        Script.m_iLanguage = SCRIPT_LANGUAGE_SQUIRREL;
    else if (strcasecmp(szLanguage, "javascript") == 0)
        Script.m_iLanguage = SCRIPT_LANGUAGE_JAVASCRIPT;

    // The path is checked before opening, so a source naming an absolute path or a parent folder
    // is reported as unable to load.
    Strong<Stream> pFile = IsSafeRelativePath(szSource) ? OpenFile(szSource, false) : Strong<Stream>();
    if (!pFile)
        return Log()->LogError("unable to load %s %s in resource %s!", szKind, szSource, m_strName.c_str()), false;
    if (!ReadWhole(pFile.Get(), Script.m_Data))
        return Log()->LogError("unable to read script %s in resource %s!", szSource, m_strName.c_str()), false;
    // Becomes the chunk name when the script runs: the path under the resource directory, or the
    // bare source for an archive.
    Script.m_strPath = m_strDirectoryPath.empty() ? std::string(szSource) : m_strDirectoryPath + "/" + szSource;
    (bServer ? m_ServerScripts : m_ClientScripts).push_back(std::move(Script));
    return true;
}

bool CResource::LoadFileElement(const CElementChunk& Element, bool bServer)
{
    const char* szSource = Element.Attribute("src");
    const char* szType = Element.Attribute("type");
    if (!szSource || !szType)
        return Log()->LogError("src or type attribute missing on file element in resource %s!", m_strName.c_str()),
               false;
    Strong<Stream> pFile = IsSafeRelativePath(szSource) ? OpenFile(szSource, false) : Strong<Stream>();
    if (!pFile)
        return Log()->LogError("unable to load file %s in resource %s!", szSource, m_strName.c_str()), false;
    if (strcasecmp(szType, "client") != 0)
        return Log()->LogError("invalid type in resource %s!", m_strName.c_str()), false;

    SResourceFile File;
    // Stored paths are cut to 255 characters, and the hash name is taken from the cut path.
    File.m_strPath.assign(szSource, std::min<size_t>(std::strlen(szSource), 255));
    File.m_strHashName = HashFileName(File.m_strPath);
    const char* szDownload = Element.Attribute("download");
    // Download defaults to true. Only the exact strings "false" and "0" turn it off, so "FALSE"
    // still downloads.
    File.m_bDownload = !szDownload || !(std::strcmp(szDownload, "false") == 0 || std::strcmp(szDownload, "0") == 0);
    if (bServer)
    {
        // Only the server measures the file. It reads pFile to the end for CRC32 and size, which
        // is why the copy below opens the source again.
        std::vector<uint8_t> Block(COPY_BLOCK_SIZE);
        CRC32Hash Checksum;
        size_t uiRead;
        while ((uiRead = pFile->Read(Block.data(), Block.size())) != 0)
        {
            Checksum.AddData(Block.data(), uiRead);
            File.m_uiSize += uiRead;
        }
        File.m_uiChecksum = Checksum.GetKey();

        // Published for the HTTP server under the hash name; one that cannot be written is left out.
        // It is written under a hidden name (which the HTTP server never serves) and renamed
        // when complete, so a client downloading meanwhile gets the old copy or the new one,
        // never half of one.
        CFileSystem* pFiles = Log()->GetFileSystem();
        const std::string strFolder = "/htdocs/resources/" + m_strName + "/";
        const std::string strTarget = strFolder + File.m_strHashName;
        const std::string strPartial = strFolder + "." + File.m_strHashName + ".part";
        Strong<Stream> pSource = OpenFile(szSource, false);
        Strong<Stream> pTarget = pFiles && pSource ? pFiles->Create(strPartial.c_str()) : Strong<Stream>();
        if (pTarget)
        {
            bool bWritten = true;
            while (bWritten && (uiRead = pSource->Read(Block.data(), Block.size())) != 0)
                bWritten = pTarget->Write(Block.data(), uiRead) == uiRead;
            // Dropping the last reference closes the part file before the rename.
            pTarget = Strong<Stream>(); // closed before it takes its name
            // A failed publish is only logged; the file is still listed for clients.
            if (!bWritten || !pFiles->Rename(strPartial.c_str(), strTarget.c_str()))
                Log()->LogError("unable to publish file %s of resource %s!", szSource, m_strName.c_str());
        }
    }
    m_ClientFiles.push_back(std::move(File));
    return true;
}

// bServer decides whether file elements are measured and published. A missing dependency fails
// before the script and file lists are touched. A later failure leaves them partly rebuilt.
bool CResource::LoadMeta(bool bServer)
{
    Strong<Stream> pMeta = OpenFile("meta.xml", false);
    if (!pMeta)
        return Log()->LogError("unable to load meta.xml in resource %s!", m_strName.c_str()), false;
    std::unique_ptr<CElementChunk> pRoot = CElementChunk::Load(pMeta.Get());
    if (!pRoot)
        return false;

    m_Dependencies.clear();
    m_iDownloadPriorityGroup = 0;
    // The group number is parsed from the element text with strtol, so non-numeric text yields 0.
    if (const CElementChunk* pGroup = pRoot->FindElement("download_priority_group"))
        m_iDownloadPriorityGroup =
            static_cast<int32_t>(std::strtol(std::string(pGroup->GetText()).c_str(), nullptr, 10));
    const char* szValue;
    m_strVersion = (szValue = pRoot->Attribute("version")) ? szValue : "";
    m_strAuthor = (szValue = pRoot->Attribute("author")) ? szValue : "";
    m_strDescription = (szValue = pRoot->Attribute("description")) ? szValue : "";

    // Calling FindElement with the index after the last match walks every element of that name in
    // order.
    for (const CElementChunk* p = pRoot->FindElement("dependency"); p;
         p = pRoot->FindElement("dependency", p->GetIndex() + 1))
    {
        const char* szDependency = p->Attribute("src");
        CResource* pDependency = szDependency && m_pManager ? m_pManager->FindResourceByName(szDependency) : nullptr;
        if (!pDependency)
        {
            Log()->LogWarn("Unable to find dependency %s for resource %s!", szDependency ? szDependency : "",
                           m_strName.c_str());
            return false;
        }
        m_Dependencies.push_back(pDependency);
    }

    // Maps are loaded before scripts, so within each script list the map entries come first and
    // run first.
    ClearScripts();
    m_ClientFiles.clear();
    for (const CElementChunk* p = pRoot->FindElement("map"); p; p = pRoot->FindElement("map", p->GetIndex() + 1))
    {
        if (!LoadScriptElement(*p, true))
            return false;
    }
    for (const CElementChunk* p = pRoot->FindElement("script"); p; p = pRoot->FindElement("script", p->GetIndex() + 1))
    {
        if (!LoadScriptElement(*p, false))
            return false;
    }
    for (const CElementChunk* p = pRoot->FindElement("file"); p; p = pRoot->FindElement("file", p->GetIndex() + 1))
    {
        if (!LoadFileElement(*p, bServer))
            return false;
    }
    return true;
}

void CResource::ClearScripts()
{
    m_ServerScripts.clear();
    m_ClientScripts.clear();
    m_pExports->Clear();
}

// Server scripts run in list order. One environment per language is created on first need and
// reused by later scripts of that language. Any failure returns false at once and leaves the
// remaining scripts unrun.
bool CResource::RunServerScripts()
{
    CScripting* pScripting = m_pManager ? m_pManager->GetScripting() : nullptr;
    if (!pScripting)
        return false;
    for (const SResourceScript& Script : m_ServerScripts)
    {
        // Start sets m_bRunning before calling here, so a false value means an earlier script
        // stopped the resource.
        if (!m_bRunning)
            return false; // a script stopped its own resource
        const char* szChunk = Script.m_strPath.c_str();
        CMemoryStream Source(Script.m_Data.data(), Script.m_Data.size());
        if (Script.m_iLanguage == SCRIPT_LANGUAGE_MAP)
        {
            std::unique_ptr<CElementChunk> pMap = CElementChunk::Load(&Source);
            if (!pMap || !m_pManager->LoadMap(pMap.get(), this))
                return false;
            continue;
        }
        if (Script.m_iLanguage <= SCRIPT_LANGUAGE_UNKNOWN || Script.m_iLanguage >= SCRIPT_LANGUAGE_COUNT)
            return Log()->LogError("%s: unknown script language in resource %s", szChunk, m_strName.c_str()), false;
        // A reference into the array, so an environment created below stays stored on the
        // resource.
        Strong<CScriptEnvironment>& pEnvironment = m_pEnvironments[Script.m_iLanguage];
        if (!pEnvironment)
        {
            CScriptingVM* pVM = pScripting->GetVM(g_aszVMNames[Script.m_iLanguage]);
            if (!pVM)
                return Log()->LogError("%s: no %s scripting in this server (resource %s)", szChunk,
                                       g_aszVMNames[Script.m_iLanguage], m_strName.c_str()),
                       false;
            pEnvironment = Strong<CScriptEnvironment>::Adopt(pVM->CreateEnvironment(m_strName.c_str()));
            if (!pEnvironment)
                return false;
            pEnvironment->m_pResource = this;
        }
        // Scripts of a starting resource are guarded too: a top-level endless loop is stopped.
        if (!pEnvironment->DoFile(&Source, szChunk))
            return false;
    }
    return true;
}

// Order of steps: reload meta.xml when asked, start dependencies that are not yet up, mark the
// resource running, open its files and run server scripts, then fire the start event, which a
// handler may prevent.
bool CResource::Start()
{
    Context* pLog = Log();
    pLog->Log("START: Starting resource %s...", m_strName.c_str());
    if (m_bStarting)
        return pLog->LogWarn("START: Resource %s already starting!", m_strName.c_str()), false;
    if (m_bRunning)
        return pLog->LogWarn("START: Resource %s already running!", m_strName.c_str()), false;
    if (m_bReloadMeta && !LoadMeta(m_pManager ? m_pManager->m_bServer : true))
        return pLog->LogWarn("START: Failed to load resource %s!", m_strName.c_str()), false;

    // Keeps the resource alive while its own scripts and event handlers run, even if they drop
    // every other reference.
    Strong<CResource> pHold(this);
    // m_bStarting lets a dependency cycle end, because a dependency that is already starting is
    // skipped rather than started again.
    m_bStarting = true;
    // Copied: starting a dependency may reload nothing here, but stays safe if it ever does.
    const std::vector<CResource*> Dependencies = m_Dependencies;
    for (CResource* pDependency : Dependencies)
    {
        if (pDependency->m_bStarting || pDependency->m_bRunning)
            continue;
        if (!pDependency->Start())
        {
            pLog->LogError("START: Failed to start dependant resources for %s!", m_strName.c_str());
            m_bStarting = false;
            return false;
        }
    }

    // Set before the scripts run so they see the resource as running and may stop it.
    m_bRunning = true;
    m_Timings.Reset();
    bool bLoaded = LoadFileSystem() && RunServerScripts();

    bool bPrevented = false;
    if (bLoaded && m_pManager && m_pManager->m_pResourceStartEvent)
    {
        CArgumentArray Arguments(1);
        Arguments.AddObject(this);
        m_pManager->m_pResourceStartEvent->Trigger(Arguments, bPrevented);
    }
    // Example: a handler that prevents the start leaves bPrevented true, so the resource is
    // stopped again and Start returns false.
    if (!bLoaded || bPrevented || !m_bRunning)
    {
        pLog->LogError("START: Resource %s failed to load!", m_strName.c_str());
        // An ordinary stop is tried first, and the stop event may refuse it. The forced stop that
        // follows ignores that refusal.
        if (m_bRunning)
            Stop(false, false);
        // A refused stop still must not leave a failed start half running.
        if (m_bRunning)
            Stop(false, true);
        m_bStarting = false;
        return false;
    }
    pLog->Log("START: Resource %s started.", m_strName.c_str());
    m_bStarting = false;
    return true;
}

// The stop event receives the resource and bRestarting. If the event is prevented, the stop fails
// unless bForced is set; with bForced the resource is torn down anyway.
bool CResource::Stop(bool bRestarting, bool bForced)
{
    Context* pLog = Log();
    pLog->Log("STOP: Stopping resource %s...", m_strName.c_str());
    if (!m_bRunning)
        return pLog->LogWarn("STOP: Resource %s already stopped!", m_strName.c_str()), false;

    Strong<CResource> pHold(this);
    bool bPrevented = false;
    if (m_pManager && m_pManager->m_pResourceStopEvent)
    {
        CArgumentArray Arguments(2);
        Arguments.AddObject(this);
        Arguments.AddBoolean(bRestarting);
        m_pManager->m_pResourceStopEvent->Trigger(Arguments, bPrevented);
    }
    if (bPrevented && !bForced)
        return pLog->LogError("STOP: Resource %s failed to stop!", m_strName.c_str()), false;
    if (!m_bRunning)
        return true; // a handler of the stop event stopped it already
    RemoveEverything();
    pLog->Log("STOP: Resource %s stopped.", m_strName.c_str());
    return true;
}

// Start runs only after a successful stop. A resource that is not running is not started by this
// call, which returns false.
bool CResource::Restart()
{
    Log()->Log("RESTART: Restarting resource %s...", m_strName.c_str());
    if (m_bRunning && Stop(true, false))
        return Start();
    return false;
}

// Clears what the manager holds for the resource, then its exports and environments. Finally it
// marks the resource stopped and closes the archive, so the next LoadFileSystem opens it again.
void CResource::RemoveEverything()
{
    if (m_pManager)
    {
        m_pManager->RemoveThingsAssociatedWithResource(this);
        m_pManager->GetEventHandlers()->RemoveHandlers(this);
        if (CCommandHandlers* pCommands = m_pManager->GetCommandHandlers())
            pCommands->RemoveHandlers(this);
        m_pManager->GetTimers()->RemoveTimers(this);
        m_pManager->GetKeyBinds()->RemoveBinds(this);
    }
    m_pExports->Clear();
    for (Strong<CScriptEnvironment>& pEnvironment : m_pEnvironments)
    {
        if (pEnvironment)
        {
            // The slot is emptied and the back pointer cleared before Destroy. During teardown the
            // resource no longer holds the environment, and the environment no longer points back
            // at the resource.
            Strong<CScriptEnvironment> pGone = std::move(pEnvironment);
            pGone->m_pResource = nullptr;
            pGone->Destroy();
        }
    }
    m_bRunning = false;
    CloseArchive();
}

void CResource::CloseArchive()
{
    m_pArchive.reset();
    m_pArchiveStream = nullptr;
}

// Layout: the name, then a count and, for each client script, a language byte, the path, a 32-bit
// length and the bytes. Then a count and, for each client file, the path, hash name, 32-bit size
// and CRC32. Server scripts are not written.
void CResource::WriteClientInfo(Stream* pStream) const
{
    CBinaryWriter Writer(pStream);
    Writer.WriteString(m_strName);
    Writer.WriteUInt32(static_cast<uint32_t>(m_ClientScripts.size()));
    for (const SResourceScript& Script : m_ClientScripts)
    {
        Writer.WriteUInt8(static_cast<uint8_t>(Script.m_iLanguage));
        Writer.WriteString(Script.m_strPath);
        Writer.WriteUInt32(static_cast<uint32_t>(Script.m_Data.size()));
        Writer.WriteBytes(Script.m_Data.data(), Script.m_Data.size());
    }
    Writer.WriteUInt32(static_cast<uint32_t>(m_ClientFiles.size()));
    for (const SResourceFile& File : m_ClientFiles)
    {
        Writer.WriteString(File.m_strPath);
        Writer.WriteString(File.m_strHashName);
        Writer.WriteUInt32(static_cast<uint32_t>(File.m_uiSize));
        Writer.WriteUInt32(File.m_uiChecksum);
    }
}

} // namespace Lumen3D
