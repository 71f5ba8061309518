// A network event handler's call: the source first when its table asks for it,
// then the values in the order they came.
#include "Multiplayer/ScriptNetworkHandler.h"

#include "Engine/Script/ArgumentArray.h"
#include "Multiplayer/NetworkHandlers.h"

namespace Lumen3D
{

void CScriptNetworkHandler::Execute(CBaseObject* pSource, const CArgumentArray& Arguments)
{
    auto pCall = Strong<CArgumentArray>::Adopt(new CArgumentArray(Arguments.GetCount() + 1));
    if (m_pHandlers && m_pHandlers->m_bPassSource)
        pCall->AddObject(pSource);
    for (const CArgument* pValue : Arguments)
        pCall->Add(pValue);
    // Errors inside the script are reported by its binding.
    m_pFunction->Call(*pCall, nullptr);
}

} // namespace Lumen3D
