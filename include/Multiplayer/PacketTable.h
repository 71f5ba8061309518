/*
 * CPacketTable: which packet a client may send at which stage of its visit, and
 * the handler that reads it. There is one table per stage, a fixed array indexed
 * by packet id, so a dispatch is one look-up and never allocates:
 *
 *   connected   a peer without a client record: only the connect request
 *   admitted    in a slot, but not through the game file check: only the check
 *   verified    in a slot and through every check: everything else
 *
 * Each subsystem registers its own handlers (the admission the connect request,
 * the game server the file check, the client session its packets; element sync,
 * network events and key binds theirs once they exist), each under a name that
 * the bad-packet report uses. An id without a handler at the sender's stage is
 * dropped silently; a handler whose body does not read is reported, once, here.
 */
#pragma once

#include "Network/NetServerEvents.h"

#include <cstdint>

namespace Lumen3D
{

class CBinaryReader;
class CNetMachine;
class Stream;

/// How far a peer has come; which packets it may send depends on nothing else.
enum eClientStage : uint8_t
{
    /// Connected, but without a client record yet.
    CLIENT_STAGE_CONNECTED,
    /// Has a client record, but has not passed the game file check yet.
    CLIENT_STAGE_ADMITTED,
    /// Has a client record and passed every check (a server without a file check puts records here at once).
    CLIENT_STAGE_VERIFIED,
    CLIENT_STAGE_COUNT,
};

class CPacketTable
{
public:
    /// Ids from 0 up to this one (exclusive) can have handlers; higher ones are always dropped.
    static constexpr uint32_t MAX_PACKET_ID = 256;

    /// Reads the body and acts on it. The client is null at the connected stage. False means
    /// the body could not be read and nothing was done; the table reports that, not the handler.
    using tHandlerFn = bool (*)(void* pUser, tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);

    struct tHandler
    {
        /// What the bad-packet report calls the packet ("chat", "connect request", ...).
        const char* m_szName = nullptr;
        tHandlerFn m_pfnHandle = nullptr;
        void* m_pUser = nullptr;
    };

    /// Registers a handler; false when the id is out of range, the stage invalid or already handled there.
    bool Register(eClientStage eStage, uint32_t uiId, const char* szName, tHandlerFn pfnHandle, void* pUser);

    /// Registers a member function bool T::Method(tPeerHandle, CNetMachine*, CBinaryReader&) of an object.
    template <auto pMethod, typename T>
    bool Register(eClientStage eStage, uint32_t uiId, const char* szName, T* pObject)
    {
        return Register(
            eStage, uiId, szName,
            [](void* pUser, tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader) -> bool
            { return (static_cast<T*>(pUser)->*pMethod)(pPeer, pClient, Reader); },
            pObject);
    }

    /// The handler of an id at a stage, or null when the id is dropped there.
    const tHandler* Find(eClientStage eStage, uint32_t uiId) const;

    /// Hands the body to the stage's handler of the id, reporting a body that does not read;
    /// false when the stage has no handler for the id (the packet is dropped silently).
    bool Dispatch(eClientStage eStage, uint32_t uiId, tPeerHandle pPeer, CNetMachine* pClient, Stream* pBody) const;

private:
    tHandler m_aHandlers[CLIENT_STAGE_COUNT][MAX_PACKET_ID] = {};
};

} // namespace Lumen3D
