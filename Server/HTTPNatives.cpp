// The script function httpGet: HTTP requests that never block the frame.
#include "Engine/Script/NativeState.h"
#include "Engine/Script/Scripting.h"
#include "Multiplayer/HTTPMgr.h"
#include "Server/BaseServer.h"
#include "Server/HTTPRequestScript.h"
#include "Server/ServerNatives.h"

#include <memory>

namespace Lumen3D
{

namespace
{
// httpGet (url, postBody, onData(bytes), onComplete(result, status), verifyCertificate = true):
// true when the transfer started, false when every slot is busy.
bool FunctionHttpGet(CNativeState* pState, int, void* pUserData)
{
    const char* szURL;
    const char* szBody;
    size_t uiURLLength, uiBodyLength;
    if (!pState->CheckString(0, szURL, &uiURLLength) || !pState->CheckString(1, szBody, &uiBodyLength))
        return false;
    CFunction* pWrite = pState->CheckFunction(2);
    if (!pWrite)
        return false;
    CFunction* pCompleted = pState->CheckFunction(3);
    if (!pCompleted)
        return false;
    tHTTPRequestOptions Options;
    // Only an explicit false turns certificate checks off, and only for this request.
    if (pState->GetArgumentCount() > 4 && !pState->CheckBoolean(4, Options.m_bVerifyPeer))
        return false;
    Options.m_strURL.assign(szURL, uiURLLength);
    Options.m_strPostBody.assign(szBody, uiBodyLength);
    auto pRequest = std::make_unique<CHTTPRequestScript>(pWrite, pCompleted, pState->m_pResource);
    const bool bStarted = static_cast<CBaseServer*>(pUserData)->GetHTTPMgr().Start(std::move(pRequest), Options);
    pState->m_RVal.AddBoolean(bStarted);
    return true;
}
} // namespace

void RegisterHTTPFunctions(CScripting* pScripting, CBaseServer* pServer)
{
    pScripting->GetRoot()->RegisterFunction("httpGet", "sscc|b", FunctionHttpGet, pServer);
}

} // namespace Lumen3D
