/*
 * CWorld: the state of the game world that every client of the server shares:
 * the game clock, the weather, a millisecond timer and the SSV bridge, a
 * scripted world feature only GTA III clients (game code 1) know. Scripts change
 * it through the namespace "gta"; the server advances it every frame and tells
 * the clients of its game when they join, when a script changes it and every
 * ten seconds, so that clients that drift or missed a change come back in step.
 */
#pragma once

#include "Engine/Objects/BaseObject.h"
#include "Server/GameClock.h"

#include <cstdint>

namespace Lumen3D
{

class CNetMachine;
class CScripting;
class Packet;
class ROZOVizova;

/// Packet ids of the world state (server to client).
enum eWorldPacketId : uint32_t
{
    PACKET_GAME_CLOCK = 103,
    PACKET_WEATHER = 104,
    PACKET_GAME_TIMER = 109,
    PACKET_BRIDGE_STATE = 110,
    PACKET_MINUTE_DURATION = 130,
};

class CWorld : public CBaseObject
{
public:
    /// Real seconds between two resends of the clock, weather and timer to every client.
    static constexpr double RESYNC_INTERVAL = 10.0;

    /// A world at midnight of day 0 with weather 0, its timer at 0 and the bridge enabled.
    explicit CWorld(ROZOVizova* pServer);

    /// One frame: the timer and the clock advance, and what changed (or is due again) goes to the clients.
    void Process(double dDeltaSeconds);
    /// Tells a client that has just joined the whole state: minute duration, clock, weather (forced), timer, bridge.
    void SendJoinState(CNetMachine* pClient);

    const CGameClock& GetClock() const { return m_Clock; }
    /// Takes the configured minute duration before any client is there; false (nothing changes) when out of range.
    bool ConfigureMinuteDuration(double dSeconds);
    /// Changes the minute duration and tells every client of the game; false (nothing changes) when out of range.
    bool SetMinuteDuration(double dSeconds);
    void SetHour(int64_t iHour);
    void SetMinute(int64_t iMinute);
    /// False (nothing changes) for a value too large to count.
    bool SetSecond(double dSecond);
    /// The day count changes quietly: clients show no day.
    void SetDay(int32_t iDay) { m_Clock.m_iDay = iDay; }

    uint8_t GetWeather() const { return m_ucWeather; }
    bool IsWeatherForced() const { return m_bWeatherForced; }
    /// Changes the weather, sent at the next frame; forced weather is set at once rather than blended into.
    void SetWeather(uint8_t ucWeather, bool bForced);

    /// Milliseconds the world has run, shared with the clients.
    int64_t GetTimer() const { return m_iTimer; }

    bool IsBridgeEnabled() const { return m_iBridgeValue != 0; }
    int64_t GetBridgeValue() const { return m_iBridgeValue; }
    /// Enables (stamped with the timer) or disables the bridge and tells the GTA III clients.
    void SetBridgeEnabled(bool bEnabled);

    /// The class "World" and the namespace "gta" (alias "game") with its sub-namespace "time": the
    /// clock, weather and bridge properties and "forceWeather", every native taking the world as user data.
    static void RegisterFunctions(CScripting* pScripting, CWorld* pWorld);

private:
    bool IsGameClient(const CNetMachine* pClient) const;
    /// Sends to every client in a slot whose game is the server's.
    template <typename F> void ForEachGameClient(F Fn);
    /// Reports a packet meant for the server's game being built for a client of another; it goes anyway.
    void CheckGame(const CNetMachine* pClient) const;
    void Send(CNetMachine* pClient, const Packet& Out);

    void SendMinuteDuration(CNetMachine* pClient);
    void SendClock(CNetMachine* pClient);
    void SendWeather(CNetMachine* pClient, bool bForced);
    void SendTimer(CNetMachine* pClient);
    void SendBridge(CNetMachine* pClient);

    ROZOVizova* m_pServer;
    uint8_t m_ucWeather = 0;
    bool m_bWeatherForced = false;
    bool m_bWeatherDirty = false;
    CGameClock m_Clock;
    bool m_bClockDirty = false;
    uint32_t m_uiLastTimerSample;
    int64_t m_iTimer = 0;
    /// 0 while disabled; otherwise the timer when it was enabled (1 for a timer of 0).
    int64_t m_iBridgeValue = 1;
    /// Real seconds since the last resend to every client.
    double m_dResyncAccumulator = 0.0;
};

} // namespace Lumen3D
