// The script API as one browsable page: every namespace, class, function,
// property, event, constant and console command, with the parameter lists
// written out in words. "dumpdoc" writes it beside the XML files.
#pragma once

#include <string>

namespace Lumen3D
{

class CCommandHandlers;
class CDefineHandlers;
class CEventHandlers;
class ReflectedNamespace;

/// The page (a complete HTML document) for a script API.
std::string BuildHtmlReference(const ReflectedNamespace& Root, const CEventHandlers& Events,
                               const CDefineHandlers& Defines, const CCommandHandlers& Commands);

} // namespace Lumen3D
