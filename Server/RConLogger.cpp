// Command output to one remote-console connection.
#include "Server/RConLogger.h"

#include "Server/RConServer.h"

namespace Lumen3D
{

void CRConLogger::Log(eLogType eType, const char* szText)
{
    m_pServer->Log(m_uiConnection, eType, szText);
}

} // namespace Lumen3D
