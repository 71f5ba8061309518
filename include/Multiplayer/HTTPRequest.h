/*
 * CHTTPRequest: one transfer of the HTTP request manager. A subclass receives
 * the body in pieces (Write) and the end of the transfer (OnCompleted), both on
 * the main thread while the manager processes a frame.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

class CHTTPMgr;

class CHTTPRequest
{
public:
    CHTTPRequest() = default;
    virtual ~CHTTPRequest() = default;
    CHTTPRequest(const CHTTPRequest&) = delete;
    CHTTPRequest& operator=(const CHTTPRequest&) = delete;

    /// A piece of the body; the answer is how many bytes were consumed (anything else aborts).
    virtual size_t Write(const void* pData, size_t uiSize) = 0;
    /// The transfer ended: libcurl's result code (0 for success) and the HTTP status (0 when none came).
    virtual void OnCompleted(int iResult, long lResponseCode) = 0;

    /// Who started the transfer; CHTTPMgr::Cancel ends every transfer of one owner.
    const void* m_pOwner = nullptr;

private:
    friend class CHTTPMgr;
    void* m_pCurl = nullptr;
    size_t m_uiSlot = 0;
    uint64_t m_uiRemaining = 0;
    bool m_bCancelled = false;
};

} // namespace Lumen3D
