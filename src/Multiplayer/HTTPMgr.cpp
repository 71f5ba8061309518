// Scripts' HTTP requests on libcurl's multi interface, driven once per frame.
#include "Multiplayer/HTTPMgr.h"

#include "Engine/Core/Assert.h"
#include "Engine/Core/Context.h"

#include <curl/curl.h>

namespace Lumen3D
{

namespace
{
// Caps the redirect chain that CURLOPT_FOLLOWLOCATION follows. The connect timeout below is the
// most the connect phase may take before the overall timeout is applied.
constexpr long MAX_REDIRECTS = 10;
constexpr long CONNECT_TIMEOUT_MS = 10000;

CURLM* Multi(void* pMulti)
{
    return static_cast<CURLM*>(pMulti);
}
} // namespace

CHTTPMgr::CHTTPMgr(Context* pContext) : m_pContext(pContext) {}

// Clear() runs first, so it cancels and releases every slot. Their easy handles leave the multi
// handle before the multi handle itself is cleaned up.
CHTTPMgr::~CHTTPMgr()
{
    Clear();
    if (m_pMulti)
        curl_multi_cleanup(Multi(m_pMulti));
}

// The request claims the first free slot. The multi handle is created only when needed, and
// Process() drops it again once nothing is in flight. On any false return the request is destroyed
// with the unique_ptr and no slot is used.
bool CHTTPMgr::Start(std::unique_ptr<CHTTPRequest> pRequest, const tHTTPRequestOptions& Options)
{
    if (!pRequest || m_uiInFlight >= CAPACITY)
        return false;
    size_t uiSlot = 0;
    while (uiSlot < CAPACITY && m_Slots[uiSlot])
        ++uiSlot;
    if (uiSlot == CAPACITY)
        return false;
    if (!m_pMulti && (m_pMulti = curl_multi_init()) == nullptr)
        return false;
    CURL* pCurl = curl_easy_init();
    if (!pCurl)
        return false;

    // A zero in the options selects the default, so callers can leave a limit unset.
    const uint64_t uiMaxBytes = Options.m_uiMaxBytes ? Options.m_uiMaxBytes : DEFAULT_MAX_BYTES;
    const uint32_t uiTimeoutMs = Options.m_uiTimeoutMs ? Options.m_uiTimeoutMs : DEFAULT_TIMEOUT_MS;
    curl_easy_setopt(pCurl, CURLOPT_URL, Options.m_strURL.c_str());
    if (!Options.m_strPostBody.empty())
    {
        // The size is set before COPYPOSTFIELDS, so a body with zero bytes inside is sent whole.
        // The copy lets Options go away as soon as Start returns.
        curl_easy_setopt(pCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Options.m_strPostBody.size()));
        curl_easy_setopt(pCurl, CURLOPT_COPYPOSTFIELDS, Options.m_strPostBody.c_str());
    }
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, WriteCallback);
    // The request object keeps its address after the unique_ptr moves into its slot, so this
    // pointer stays valid for the callbacks.
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, pRequest.get());
    if (m_pContext)
        curl_easy_setopt(pCurl, CURLOPT_USERAGENT, m_pContext->GetUserAgent().c_str());
    curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYPEER, Options.m_bVerifyPeer ? 1L : 0L);
    curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYHOST, Options.m_bVerifyPeer ? 2L : 0L);
    curl_easy_setopt(pCurl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(pCurl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // A script's URL (or a server's redirect) must not read local files or speak other protocols.
    curl_easy_setopt(pCurl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(pCurl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT_MS, static_cast<long>(uiTimeoutMs));
    // For example, a 3000 ms request gets a 3000 ms connect timeout, while a 60000 ms request is
    // held to 10000 ms.
    curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(CONNECT_TIMEOUT_MS, uiTimeoutMs));
    curl_easy_setopt(pCurl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(uiMaxBytes));
    // Keeps libcurl from using signals for its timeouts, which matters because transfers run on
    // the engine's own thread.
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    // Process() reads this pointer back to find the request when libcurl reports a finished
    // handle.
    curl_easy_setopt(pCurl, CURLOPT_PRIVATE, pRequest.get());

    pRequest->m_pCurl = pCurl;
    pRequest->m_uiSlot = uiSlot;
    // WriteCallback counts this budget down, so the cap also holds for bodies whose length is
    // never announced.
    pRequest->m_uiRemaining = uiMaxBytes;
    m_Slots[uiSlot] = std::move(pRequest);
    ++m_uiInFlight;
    // While curl_multi_perform is running, the handle is only queued. Process() adds it once
    // libcurl returns.
    if (m_bInCurl)
        m_PendingAdds.push_back(uiSlot);
    else if (curl_multi_add_handle(Multi(m_pMulti), pCurl) != CURLM_OK)
    {
        // Release() empties the slot, drops the in-flight count and cleans up the easy handle.
        Release(uiSlot);
        return false;
    }
    return true;
}

// If fewer bytes are returned than were offered, libcurl aborts the transfer. For example, with
// 100 bytes remaining and a 150-byte chunk, 0 comes back and the transfer ends.
size_t CHTTPMgr::WriteCallback(char* pData, size_t uiSize, size_t uiCount, void* pUser)
{
    auto* pRequest = static_cast<CHTTPRequest*>(pUser);
    const size_t uiBytes = uiSize * uiCount;
    // A cancelled transfer hears nothing more; one past its size limit is aborted here
    // even when the server never announced its length.
    if (pRequest->m_bCancelled || uiBytes > pRequest->m_uiRemaining)
        return 0;
    pRequest->m_uiRemaining -= uiBytes;
    return pRequest->Write(pData, uiBytes);
}

// Call order matters here. First libcurl runs, then queued adds go in, then cancelled requests are
// released, and only then are finished transfers reported.
void CHTTPMgr::Process()
{
    if (!m_pMulti)
        return;
    // When idle, the multi handle is freed, and the next Start() makes a new one.
    if (m_uiInFlight == 0)
    {
        curl_multi_cleanup(Multi(m_pMulti));
        m_pMulti = nullptr;
        return;
    }
    int iRunning = 0;
    // The flag tells Start(), Cancel() and Clear() that they are being called from inside a
    // libcurl callback, so they defer their handle changes.
    m_bInCurl = true;
    curl_multi_perform(Multi(m_pMulti), &iRunning);
    m_bInCurl = false;
    for (size_t uiSlot : m_PendingAdds)
    {
        if (m_Slots[uiSlot] && curl_multi_add_handle(Multi(m_pMulti), m_Slots[uiSlot]->m_pCurl) != CURLM_OK)
            Release(uiSlot);
    }
    m_PendingAdds.clear();
    // This releases requests that were cancelled during the perform, before their completions
    // could be read.
    ReleaseCancelled();

    int iQueued = 0;
    while (CURLMsg* pMessage = curl_multi_info_read(Multi(m_pMulti), &iQueued))
    {
        // Only finished transfers are handled; any other message kind is skipped.
        if (pMessage->msg != CURLMSG_DONE)
            continue;
        CURL* pCurl = pMessage->easy_handle;
        char* pPrivate = nullptr;
        curl_easy_getinfo(pCurl, CURLINFO_PRIVATE, &pPrivate);
        auto* pHttpRequest = reinterpret_cast<CHTTPRequest*>(pPrivate);
        LASSERT(pHttpRequest);
        if (!pHttpRequest)
            continue;
        const CURLcode eResult = pMessage->data.result;
        long lResponseCode = 0;
        curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &lResponseCode);
        LASSERT(pHttpRequest->m_pCurl == pCurl);
        // Out of its slot before the completion runs: the completion may start new
        // transfers or stop the resource that owns this one.
        std::unique_ptr<CHTTPRequest> pRequest = std::move(m_Slots[pHttpRequest->m_uiSlot]);
        --m_uiInFlight;
        curl_multi_remove_handle(Multi(m_pMulti), pCurl);
        curl_easy_cleanup(pCurl);
        pRequest->m_pCurl = nullptr;
        // A cancelled request ends silently. It is destroyed when pRequest goes out of scope at
        // the end of the iteration.
        if (!pRequest->m_bCancelled)
            pRequest->OnCompleted(static_cast<int>(eResult), lResponseCode);
    }
}

// Returns how many requests this call newly marked. Requests already cancelled are neither counted
// nor marked again, so a repeated call for the same owner returns 0.
size_t CHTTPMgr::Cancel(const void* pOwner)
{
    size_t uiCount = 0;
    for (size_t uiSlot = 0; uiSlot < CAPACITY; ++uiSlot)
    {
        if (!m_Slots[uiSlot] || m_Slots[uiSlot]->m_pOwner != pOwner || m_Slots[uiSlot]->m_bCancelled)
            continue;
        ++uiCount;
        m_Slots[uiSlot]->m_bCancelled = true;
    }
    // Inside libcurl (a write function stopping its own resource) the handles cannot be
    // removed yet: they go as soon as libcurl returns.
    if (!m_bInCurl)
        ReleaseCancelled();
    return uiCount;
}

// Cancels every request whatever its owner, with the same deferral as Cancel() while inside
// libcurl.
void CHTTPMgr::Clear()
{
    for (size_t uiSlot = 0; uiSlot < CAPACITY; ++uiSlot)
    {
        if (m_Slots[uiSlot])
            m_Slots[uiSlot]->m_bCancelled = true;
    }
    if (!m_bInCurl)
        ReleaseCancelled();
}

void CHTTPMgr::ReleaseCancelled()
{
    for (size_t uiSlot = 0; uiSlot < CAPACITY; ++uiSlot)
    {
        if (m_Slots[uiSlot] && m_Slots[uiSlot]->m_bCancelled)
            Release(uiSlot);
    }
}

// An empty slot is left as it is. A handle is taken out of the multi handle before
// curl_easy_cleanup, as libcurl requires.
void CHTTPMgr::Release(size_t uiSlot)
{
    std::unique_ptr<CHTTPRequest> pRequest = std::move(m_Slots[uiSlot]);
    if (!pRequest)
        return;
    --m_uiInFlight;
    if (pRequest->m_pCurl)
    {
        if (m_pMulti)
            curl_multi_remove_handle(Multi(m_pMulti), pRequest->m_pCurl);
        curl_easy_cleanup(pRequest->m_pCurl);
    }
}

} // namespace Lumen3D
