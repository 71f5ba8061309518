/*
 * CHTTPMgr: HTTP requests made by scripts, through libcurl's multi interface.
 * Transfers are started at once and driven without waiting once per frame on
 * the main thread, so a slow server never holds the frame; pieces of the body
 * and the end of each transfer reach their request from Process. Every
 * transfer verifies TLS certificates and host names unless its starter turned
 * that off for it alone, carries a time limit and a size limit, speaks only
 * HTTP and HTTPS (redirects included), and can be cancelled by its owner
 * without any further call reaching it.
 */
#pragma once

#include "Multiplayer/HTTPRequest.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Lumen3D
{

class Context;

struct tHTTPRequestOptions
{
    std::string m_strURL;
    /// Not empty: the request is a POST of these bytes.
    std::string m_strPostBody;
    bool m_bVerifyPeer = true;
    /// 0: the manager's default.
    uint64_t m_uiMaxBytes = 0;
    uint32_t m_uiTimeoutMs = 0;
};

class CHTTPMgr
{
public:
    static constexpr size_t CAPACITY = 1024;
    static constexpr uint64_t DEFAULT_MAX_BYTES = 16 * 1024 * 1024;
    static constexpr uint32_t DEFAULT_TIMEOUT_MS = 30000;

    explicit CHTTPMgr(Context* pContext);
    /// Ends every transfer still running without calling its request.
    ~CHTTPMgr();
    CHTTPMgr(const CHTTPMgr&) = delete;
    CHTTPMgr& operator=(const CHTTPMgr&) = delete;

    /// Starts a transfer for the request (taken over); false when every slot is busy or libcurl refused it.
    bool Start(std::unique_ptr<CHTTPRequest> pRequest, const tHTTPRequestOptions& Options);
    /// Drives the transfers without waiting and finishes the ended ones (main thread, once per frame).
    void Process();
    /// Ends every transfer of an owner without calling its request again; how many there were.
    size_t Cancel(const void* pOwner);
    /// Ends every transfer without calling the requests.
    void Clear();
    size_t GetInFlight() const { return m_uiInFlight; }

private:
    static size_t WriteCallback(char* pData, size_t uiSize, size_t uiCount, void* pUser);
    /// Removes and deletes a request's transfer (never while libcurl runs).
    void Release(size_t uiSlot);
    void ReleaseCancelled();

    Context* m_pContext;
    void* m_pMulti = nullptr;
    size_t m_uiInFlight = 0;
    std::array<std::unique_ptr<CHTTPRequest>, CAPACITY> m_Slots;
    /// Transfers started from a callback wait here until libcurl has returned.
    std::vector<size_t> m_PendingAdds;
    bool m_bInCurl = false;
};

} // namespace Lumen3D
