// CScriptCommandHandler: a command a script added. Anyone may run it (it is not
// restricted); it calls the script function with the command name, the parameters
// and, when the dispatcher passes callers, the client that issued it.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentObject.h"
#include "Scripting/CommandHandler.h"

namespace Lumen3D
{

class CScriptCommandHandler final : public CCommandHandler
{
public:
    explicit CScriptCommandHandler(CFunction* pFunction) : m_pFunction(pFunction) { m_bRestricted = false; }

    void Execute(const char* szName, const char* szParameters, CNetMachine* pCaller) override;

    Strong<CFunction> m_pFunction;
};

} // namespace Lumen3D
