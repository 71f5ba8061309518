// The files of start-up: the virtual file system with the executable's folder
// and the built-in data archive, and the command file "/commandline.txt".
#pragma once

#include <string>

namespace Lumen3D
{

class Context;
class CBaseServer;

/// The folder of the running executable (with a trailing '/'), or empty when unknown.
std::string GetExecutableDirectory();
/// Creates the file system: the executable's folder (when known) first, then the built-in data archive.
void MountStartupFileSystem(Context& context, const std::string& strExecutableDirectory);
/// Runs the lines of "/commandline.txt" as console commands; a last line without a line feed is not run.
void RunStartupCommands(Context& context, CBaseServer& server);

} // namespace Lumen3D
