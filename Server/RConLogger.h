// CRConLogger: the command output of one remote-console connection. While a
// remote command runs it is the command system's logger, so what the command
// writes goes back to the operator who sent it, and to no one else.
#pragma once

#include "Engine/Core/Logger.h"

#include <cstdint>

namespace Lumen3D
{

class CRConServer;

class CRConLogger : public Logger
{
public:
    CRConLogger(CRConServer* pServer, uint64_t uiConnection) : m_pServer(pServer), m_uiConnection(uiConnection) {}

    void Log(eLogType eType, const char* szText) override;

private:
    CRConServer* m_pServer;
    uint64_t m_uiConnection;
};

} // namespace Lumen3D
