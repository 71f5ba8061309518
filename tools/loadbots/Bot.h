/*
 * CBot: one load bot, a game client that joins as a game client does, waits
 * for the server to spawn its player (or, without spawning, makes up its own
 * element id), walks its path sending the player sync at a fixed interval, and
 * counts what the server sends it: creates, deletes and relayed sync records,
 * with the latency of each relayed record the bots stamped.
 */
#pragma once

#include "Client/NetClient.h"
#include "Engine/Core/DurationHistogram.h"

#include <cstdint>
#include <string>

namespace Lumen3D
{

constexpr uint32_t LATENCY_BUCKET_US = 100;
constexpr uint32_t LATENCY_BUCKETS = 20000;

/// Where a bot walks: a circle, or the four corners of a square, around its centre.
struct tBotPath
{
    bool m_bSquare = false;
    float m_afCentre[2] = {};
    float m_fRadius = 20.0f;
    float m_fSpeed = 5.0f; // metres per second along the path
    float m_fPhase = 0.0f; // radians (circle) or metres (square) from the start
};

/// Position and heading along a path after a number of seconds.
void PathPosition(const tBotPath& Path, double dSeconds, float afPosition[3], float& fHeading);

class CBot
{
public:
    enum eState
    {
        STATE_CONNECTING,
        STATE_ADMITTING, // connect request sent
        STATE_READYING,  // file check answered, ready sent
        STATE_JOINED,
        STATE_SYNCING, // has an element to sync: its player, or one of its own
        STATE_FAILED,
    };

    CBot(uint32_t uiNumber, std::string strName, uint8_t ucGame, const tBotPath& Path);

    bool StartConnect(const char* szHost, uint16_t usPort);
    /// The clock all bots stamp and measure with, in microseconds.
    static uint64_t Now();

    /// Services the connection and handles everything received.
    void Service();
    /// Without a server that spawns players: syncs an element id of its own choosing from now on.
    void AssumeElement(int32_t iElementId);
    /// Sends one player sync for where the path puts it at that time.
    void SendSync(uint64_t uiNowUs, double dRunSeconds);

    eState GetState() const { return m_eState; }
    int GetSocket() const { return m_Net.GetSocket(); }

    const uint32_t m_uiNumber;
    const std::string m_strName;
    int32_t m_iIndex = -1;
    int32_t m_iElementId = -1;
    /// The server told the bot its player (rather than the bot making up an element of its own).
    bool m_bSpawnedByServer = false;
    uint64_t m_uiCreates = 0;
    uint64_t m_uiDeletes = 0;
    uint64_t m_uiRelayed = 0;
    uint64_t m_uiSent = 0;
    /// Relayed-sync latency in tenths of a millisecond up to two seconds.
    CDurationHistogram m_Latency{LATENCY_BUCKET_US, LATENCY_BUCKETS};

private:
    void Handle(const tReceivedPacket& Received, uint64_t uiNowUs);
    void CountRelayed(const tReceivedPacket& Received, uint64_t uiNowUs);

    CNetClient m_Net;
    eState m_eState = STATE_CONNECTING;
    uint8_t m_ucGame;
    tBotPath m_Path;
};

} // namespace Lumen3D
