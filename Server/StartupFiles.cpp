// Start-up files: the mounts of the virtual file system and the command file.
#include "Server/StartupFiles.h"

#include "Engine/Core/Context.h"
#include "Engine/Files/DataArchive.h"
#include "Engine/Files/FileSystem.h"
#include "Engine/Files/MountedPath.h"
#include "Engine/Files/TARArchive.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/TextReader.h"
#include "Server/BaseServer.h"

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Lumen3D
{

namespace
{
// Lines of the command file longer than this are cut; console commands are far shorter.
constexpr size_t MAX_COMMAND_FILE_LINE = 4096;

std::string ReadLink(const char* szPath)
{
    std::string strTarget(64, '\0');
    for (;;)
    {
        ssize_t iLength = readlink(szPath, strTarget.data(), strTarget.size());
        if (iLength < 0)
            return {};
        // A target that fills the buffer exactly may have been cut: try again with more room.
        if (static_cast<size_t>(iLength) < strTarget.size())
        {
            strTarget.resize(iLength);
            return strTarget;
        }
        strTarget.resize(strTarget.size() * 2);
    }
}
} // namespace

std::string GetExecutableDirectory()
{
    struct stat info;
    if (stat("/proc", &info) != 0)
        return {};
    std::string strPath = ReadLink("/proc/self/exe");
    if (strPath.empty())
    {
        char szLink[64];
        snprintf(szLink, sizeof(szLink), "/proc/%llu/exe", static_cast<unsigned long long>(getpid()));
        strPath = ReadLink(szLink);
    }
    size_t uiSlash = strPath.rfind('/');
    if (uiSlash == std::string::npos)
        return {};
    return strPath.substr(0, uiSlash + 1);
}

void MountStartupFileSystem(Context& context, const std::string& strExecutableDirectory)
{
    auto pFileSystem = std::make_unique<CFileSystem>();
    if (!strExecutableDirectory.empty())
        pFileSystem->Mount(std::make_unique<CMountedPath>(strExecutableDirectory));

    // Mounted after the executable's folder, so a file placed there overrides the built-in copy.
    Strong<Stream> pArchiveStream = Strong<Stream>::Adopt(new CMemoryStream(GetDataArchive(), GetDataArchiveSize()));
    auto pArchive = std::make_unique<CTARArchive>();
    if (pArchive->Read(pArchiveStream.Get()))
        pFileSystem->Mount(std::move(pArchive));
    context.SetFileSystem(std::move(pFileSystem));
}

void RunStartupCommands(Context& context, CBaseServer& server)
{
    CFileSystem* pFileSystem = context.GetFileSystem();
    if (!pFileSystem)
        return;
    Strong<Stream> pStream = pFileSystem->Open("/commandline.txt", false);
    if (!pStream)
        return;
    CTextReader reader(pStream.Get());
    std::string strLine;
    uint32_t uiCharacter;
    while (reader.ReadCharacter(uiCharacter) && uiCharacter != 0)
    {
        if (uiCharacter == '\r')
            continue;
        if (uiCharacter == '\n')
        {
            server.GetCommandHandlers().ConsoleCommand(strLine.c_str(), nullptr, true);
            strLine.clear();
            continue;
        }
        if (strLine.size() < MAX_COMMAND_FILE_LINE)
            strLine += uiCharacter > 255 ? '?' : static_cast<char>(uiCharacter);
    }
}

} // namespace Lumen3D
