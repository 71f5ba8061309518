// CResource: one game mode or library, a folder or TAR archive below "/resources" with
// a meta.xml that lists its server and client scripts, maps, client files and the
// resources it needs. It reads its files (never outside itself), runs its server
// scripts in one environment per language while it runs, and when it stops takes
// away everything it made: event handlers, commands, timers, key binds, exports,
// script environments and (through the manager) its elements.
#pragma once

#include "Engine/Objects/BaseObject.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentMap.h"
#include "Scripting/ScriptTimings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Lumen3D
{

class CElementChunk;
class CResourceMgr;
class CScriptEnvironment;
class CTARArchive;
class Stream;

/// The languages of script entries; maps are entries of their own kind.
enum eScriptLanguage : int32_t
{
    SCRIPT_LANGUAGE_UNKNOWN = 0,
    SCRIPT_LANGUAGE_LUA = 1,
    SCRIPT_LANGUAGE_SQUIRREL = 2,
    SCRIPT_LANGUAGE_JAVASCRIPT = 3,
    SCRIPT_LANGUAGE_MAP = 4,
    SCRIPT_LANGUAGE_COUNT = 4,
};

/// One script or map of a resource, read whole when meta.xml is loaded.
struct SResourceScript
{
    int32_t m_iLanguage = SCRIPT_LANGUAGE_UNKNOWN;
    std::string m_strPath;
    std::vector<uint8_t> m_Data;
};

/// One file clients download.
struct SResourceFile
{
    std::string m_strPath;
    /// Upper-case hex SHA-256 of the lower-cased path: the name clients fetch it under.
    std::string m_strHashName;
    uint64_t m_uiSize = 0;
    uint32_t m_uiChecksum = 0;
    bool m_bDownload = true;
};

class CResource : public CBaseObject
{
public:
    CResource(CResourceMgr* pManager, const char* szName);
    ~CResource() override;

    /// Reads meta.xml: scripts, maps, files, dependencies; false (with the reason logged) when it is not usable.
    bool LoadMeta(bool bServer);
    /// Makes the files readable (opens the archive once); false when there is nothing to read from.
    bool LoadFileSystem();
    /// A file of the resource (or an absolute path, read only); null for paths leaving the resource.
    Strong<Stream> OpenFile(const char* szPath, bool bWrite);
    /// A new file in a folder resource; null for archives and paths leaving the resource.
    Strong<Stream> CreateFile(const char* szPath);
    /// Whether a file or folder of the resource exists.
    bool FileExists(const char* szPath, bool bFiles, bool bDirectories);

    /// Starts dependencies, runs the server scripts, raises OnResourceStart; false leaves it stopped.
    virtual bool Start();
    /// Raises OnResourceStop and removes everything the resource made; a handler may refuse unless forced.
    bool Stop(bool bRestarting, bool bForced);
    /// Stops and starts again; false when it was not running or either step failed.
    bool Restart();
    /// Frees both script lists and the exports.
    void ClearScripts();
    /// The description clients receive in the resource list packet.
    void WriteClientInfo(Stream* pStream) const;
    /// Whether clients have anything to receive from it.
    bool HasClientContent() const { return !m_ClientScripts.empty() || !m_ClientFiles.empty(); }

    /// True for names that are a single path component without ".." (resource names, meta.xml paths).
    static bool IsSafeRelativePath(const char* szPath);

    CResourceMgr* m_pManager;
    std::string m_strName;
    std::string m_strAuthor;
    std::string m_strVersion;
    std::string m_strDescription;
    Strong<CScriptEnvironment> m_pEnvironments[SCRIPT_LANGUAGE_COUNT];
    std::vector<CResource*> m_Dependencies;
    std::vector<SResourceScript> m_ServerScripts;
    std::vector<SResourceScript> m_ClientScripts;
    std::vector<SResourceFile> m_ClientFiles;
    bool m_bPrivileged = false;
    bool m_bStarting = false;
    bool m_bRunning = false;
    bool m_bReloadMeta = false;
    std::string m_strDirectoryPath;
    std::string m_strArchivePath;
    std::unique_ptr<CTARArchive> m_pArchive;
    /// Keeps the archive's source open while the archive reads from it.
    Strong<Stream> m_pArchiveStream;
    Strong<CArgumentMap> m_pExports;
    int32_t m_iDownloadPriorityGroup = 0;
    CScriptTimings m_Timings;

private:
    bool LoadScriptElement(const CElementChunk& Element, bool bMap);
    bool LoadFileElement(const CElementChunk& Element, bool bServer);
    bool RunServerScripts();
    void CloseArchive();
    void RemoveEverything();
};

} // namespace Lumen3D
