/*
 * CMasterlistAnnouncer: keeps the server on the public server listing. A small
 * state machine, stepped once per frame, opens a websocket to the listing,
 * sends the server's description once the handshake is done and small updates
 * afterwards (players joining and leaving, a new name or game mode), prints the
 * log lines the listing sends back, and retries forever after failures: 5 s
 * after a lost or failed connection, 30 s after an attempt that could not begin.
 */
#pragma once

#include "Network/WebConnection.h"

#include <cstdint>
#include <string_view>

namespace Lumen3D
{

class CBaseServer;
class CNetMachine;
class CUnlimitedStream;

enum eListingState : int32_t
{
    LISTING_STATE_IDLE = 0,
    LISTING_STATE_CONNECTING = 1,
    LISTING_STATE_CONNECTED = 2,
    LISTING_STATE_DISCONNECTED = 3,
};

class CMasterlistAnnouncer : public WebConnection
{
public:
    /// The websocket subprotocol of the listing.
    static constexpr const char* SUBPROTOCOL = "ws_serverlisting3";
    static constexpr float RETRY_SECONDS = 5.0f;
    static constexpr float FAILED_START_RETRY_SECONDS = 30.0f;

    explicit CMasterlistAnnouncer(CBaseServer* pServer);
    ~CMasterlistAnnouncer() override;

    /// Opens the connection to the listing; false (after logging) when the attempt cannot begin.
    bool StartMasterlist();
    /// One step of the state machine with the frame's delta in seconds.
    void Process(float fDelta);
    eListingState GetState() const { return m_eState; }

    /// Update 4: the server's name changed.
    void SetName(std::string_view Name);
    /// Update 3: the game mode changed.
    void SetGameMode(std::string_view Mode);
    /// Update 1: a client was admitted.
    void OnClientJoined(const CNetMachine* pClient);
    /// Update 2: a client left.
    void OnClientLeft(const CNetMachine* pClient);

protected:
    /// Listing messages carry no packet header: they are read here rather than by the base.
    void EventHandler(uint64_t uiConnection, eWebEvent eEvent, const uint8_t* pData, size_t uiLength) override;
    void ProcessPacket(uint64_t uiConnection, uint32_t uiPacketId, Stream* pStream) override;
    void OnPlayerConnect(uint64_t uiConnection) override;
    void OnPlayerDisconnect(uint64_t uiConnection) override;

private:
    void SetState(eListingState eState);
    void SendDescription();
    /// Sends while a connection exists; updates are never queued for later.
    void SendMessage(const CUnlimitedStream& Message);

    CBaseServer* m_pServer;
    float m_fRetryTimer = 0.0f;
    eListingState m_ePreviousState = LISTING_STATE_IDLE;
    eListingState m_eState = LISTING_STATE_IDLE;
};

} // namespace Lumen3D
