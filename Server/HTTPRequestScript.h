// CHTTPRequestScript: a script's HTTP request. The body's pieces go to one
// script function and the end of the transfer to another, both called as the
// resource's own handlers are (under the runaway-script guard). The request is
// owned by its resource: stopping the resource cancels it before its script
// environment goes, so neither function is ever called into a dead script.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentObject.h"
#include "Multiplayer/HTTPRequest.h"

namespace Lumen3D
{

class CResource;

class CHTTPRequestScript final : public CHTTPRequest
{
public:
    CHTTPRequestScript(CFunction* pWrite, CFunction* pCompleted, CResource* pResource);

    size_t Write(const void* pData, size_t uiSize) override;
    void OnCompleted(int iResult, long lResponseCode) override;

private:
    Strong<CFunction> m_pWrite;
    Strong<CFunction> m_pCompleted;
};

} // namespace Lumen3D
