// Keeping database files inside the server's folder. The name is joined to the
// folder and resolved as far as it exists (symbolic links included), and the
// result must still lie below the folder. The file is then opened without
// following a final symbolic link, so a link made after the check cannot lead
// outside either.
#include "ServerPath.h"

#include <filesystem>
#include <system_error>

namespace SQLiteModule
{

std::string GetServerFolder()
{
    std::error_code Error;
    std::filesystem::path Program = std::filesystem::read_symlink("/proc/self/exe", Error);
    if (Error)
        return {};
    std::filesystem::path Folder = std::filesystem::canonical(Program.parent_path(), Error);
    return Error ? std::string() : Folder.string();
}

bool ResolveDatabasePath(const std::string& strFolder, std::string_view Name, std::string& strPath,
                         std::string& strReason)
{
    if (strFolder.empty())
    {
        strReason = "The server's folder is unknown";
        return false;
    }
    if (Name.empty() || Name.find('\0') != std::string_view::npos)
    {
        strReason = "Invalid database path";
        return false;
    }
    const std::filesystem::path Relative(Name);
    if (Relative.is_absolute())
    {
        strReason = "Database paths are relative to the server's folder";
        return false;
    }
    std::error_code Error;
    const std::filesystem::path Folder(strFolder);
    const std::filesystem::path Resolved = std::filesystem::weakly_canonical(Folder / Relative, Error);
    if (Error)
    {
        strReason = "Cannot resolve the database path";
        return false;
    }
    // Below the folder: the folder's components are a proper prefix of the result's.
    auto itFolder = Folder.begin();
    auto itResolved = Resolved.begin();
    for (; itFolder != Folder.end(); ++itFolder, ++itResolved)
    {
        if (itResolved == Resolved.end() || *itFolder != *itResolved)
            break;
    }
    if (itFolder != Folder.end() || itResolved == Resolved.end())
    {
        strReason = "Database path leaves the server's folder";
        return false;
    }
    strPath = Resolved.string();
    return true;
}

} // namespace SQLiteModule
