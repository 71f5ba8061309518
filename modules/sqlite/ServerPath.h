// Database paths: a script names a database file relative to the server's
// folder (the folder of the server program), and the file must stay inside
// it after "..", "." and symbolic links are resolved.
#pragma once

#include <string>
#include <string_view>

namespace SQLiteModule
{

/// The server's folder, resolved; empty when it cannot be found.
std::string GetServerFolder();

/// The full path of a database file named relative to the folder; false with the reason when it leaves the folder.
bool ResolveDatabasePath(const std::string& strFolder, std::string_view Name, std::string& strPath,
                         std::string& strReason);

} // namespace SQLiteModule
