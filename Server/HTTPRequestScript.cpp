// Scripts' HTTP requests: the write and completion functions.
#include "Server/HTTPRequestScript.h"

#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ScriptWatchdog.h"
#include "Scripting/Resource.h"

namespace Lumen3D
{

CHTTPRequestScript::CHTTPRequestScript(CFunction* pWrite, CFunction* pCompleted, CResource* pResource)
    : m_pWrite(pWrite), m_pCompleted(pCompleted)
{
    m_pOwner = pResource;
}

size_t CHTTPRequestScript::Write(const void* pData, size_t uiSize)
{
    CArgumentArray Arguments;
    Arguments.AddBytes(pData, uiSize);
    CReturnValue Results;
    bool bCalled;
    {
        // The guard covers only the script call; reading the result afterwards runs outside it.
        CScriptWatchdog::CScope Guard;
        bCalled = m_pWrite->Call(Arguments, &Results);
    }
    const CArgument* pResult = Results.Get(0);
    // A failed call, or one with no return value, accepts the whole piece by returning uiSize.
    if (!bCalled || !pResult)
        return uiSize;
    switch (pResult->GetType())
    {
    case ARGUMENT_INTEGER:
    case ARGUMENT_FLOAT:
    case ARGUMENT_LONGINTEGER:
    case ARGUMENT_DOUBLE:
    {
        uint64_t uiAnswer;
        // A numeric result is returned as the byte count instead. If onData returns 0 for a
        // 512-byte piece, 0 is reported. A number that fails to convert also gives 0.
        return pResult->ToNumber(uiAnswer) ? static_cast<size_t>(uiAnswer) : 0;
    }
    default:
        // Any other result type counts as taking all the bytes.
        return uiSize;
    }
}

void CHTTPRequestScript::OnCompleted(int iResult, long lResponseCode)
{
    CArgumentArray Arguments;
    // The result and status are narrowed to 32-bit numbers, and nothing is asked back from the
    // completion function.
    Arguments.AddNumber(static_cast<int32_t>(iResult));
    Arguments.AddNumber(static_cast<int32_t>(lResponseCode));
    CScriptWatchdog::CScope Guard;
    m_pCompleted->Call(Arguments, nullptr);
}

} // namespace Lumen3D
