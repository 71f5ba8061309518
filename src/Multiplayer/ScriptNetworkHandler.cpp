// A network event handler's call: guarded like every call into a script, since
// a client's packet must not be able to start a loop that freezes the frame.
#include "Multiplayer/ScriptNetworkHandler.h"

#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ScriptWatchdog.h"

namespace Lumen3D
{

void CScriptNetworkHandler::Execute(const CArgumentArray& CallArguments)
{
    CScriptWatchdog::CScope Guard;
    // Errors inside the script are reported by its binding.
    m_pFunction->Call(CallArguments, nullptr);
}

} // namespace Lumen3D
