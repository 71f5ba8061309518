// The world's frame step and the packets that keep the clients' clock, weather,
// timer and bridge in step with it.
#include "Server/World.h"

#include "Engine/Core/Assert.h"
#include "Engine/Core/OS.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/NetGamesList.h"
#include "Network/Packet.h"
#include "Server/GTAServer.h"

namespace Lumen3D
{

CWorld::CWorld(ROZOVizova* pServer)
    : m_pServer(pServer), m_uiLastTimerSample(static_cast<uint32_t>(OS::GetMilliseconds()))
{
    // The configured minute duration (the game's own by default) comes with the configuration.
}

bool CWorld::ConfigureMinuteDuration(double dSeconds)
{
    if (!CGameClock::IsValidMinuteDuration(dSeconds))
        return false;
    m_Clock.m_dMinuteDuration = dSeconds;
    return true;
}

bool CWorld::SetMinuteDuration(double dSeconds)
{
    if (!ConfigureMinuteDuration(dSeconds))
        return false;
    ForEachGameClient([this](CNetMachine* pClient) { SendMinuteDuration(pClient); });
    return true;
}

void CWorld::SetHour(int64_t iHour)
{
    m_Clock.SetHour(iHour);
    m_bClockDirty = true;
}

void CWorld::SetMinute(int64_t iMinute)
{
    m_Clock.SetMinute(iMinute);
    m_bClockDirty = true;
}

bool CWorld::SetSecond(double dSecond)
{
    if (!m_Clock.SetSecond(dSecond))
        return false;
    m_bClockDirty = true;
    return true;
}

void CWorld::SetWeather(uint8_t ucWeather, bool bForced)
{
    m_ucWeather = ucWeather;
    m_bWeatherForced = bForced;
    m_bWeatherDirty = true;
}

void CWorld::SetBridgeEnabled(bool bEnabled)
{
    // The value doubles as the time it was enabled, so 0 cannot stand for a timer of 0.
    m_iBridgeValue = bEnabled ? (m_iTimer != 0 ? m_iTimer : 1) : 0;
    m_pServer->GetMachines().ForEach(
        [this](CNetMachine* pClient)
        {
            if (pClient->m_iGame == GAME_GTA_III)
                SendBridge(pClient);
        });
}

void CWorld::Process(double dDeltaSeconds)
{
    m_dResyncAccumulator += dDeltaSeconds;
    // Differences of 32-bit stamps stay right across the wrap of the millisecond count.
    const uint32_t uiNow = static_cast<uint32_t>(OS::GetMilliseconds());
    m_iTimer += static_cast<uint32_t>(uiNow - m_uiLastTimerSample);
    m_uiLastTimerSample = uiNow;
    m_Clock.Process(dDeltaSeconds);

    if (m_dResyncAccumulator > RESYNC_INTERVAL)
    {
        m_dResyncAccumulator = 0.0;
        m_bWeatherDirty = true;
        m_bClockDirty = m_pServer->GetPlayerCount() > 0;
        if (m_bClockDirty)
            ForEachGameClient([this](CNetMachine* pClient) { SendTimer(pClient); });
    }
    // The marks clear whether or not sync is on, so switching it on later sends nothing stale.
    if (m_bClockDirty)
    {
        ForEachGameClient([this](CNetMachine* pClient) { SendClock(pClient); });
        m_bClockDirty = false;
    }
    if (m_bWeatherDirty)
    {
        ForEachGameClient([this](CNetMachine* pClient) { SendWeather(pClient, m_bWeatherForced); });
        m_bWeatherDirty = false;
    }
}

void CWorld::SendJoinState(CNetMachine* pClient)
{
    SendMinuteDuration(pClient);
    SendClock(pClient);
    // A newcomer has no weather of ours to blend from.
    SendWeather(pClient, true);
    SendTimer(pClient);
    SendBridge(pClient);
}

bool CWorld::IsGameClient(const CNetMachine* pClient) const
{
    return pClient->m_iGame == m_pServer->GetSettings().m_iGameId;
}

template <typename F> void CWorld::ForEachGameClient(F Fn)
{
    m_pServer->GetMachines().ForEach(
        [&](CNetMachine* pClient)
        {
            if (IsGameClient(pClient))
                Fn(pClient);
        });
}

void CWorld::CheckGame(const CNetMachine* pClient) const
{
    // Admission lets only clients of the server's game in, so this names a fault of ours.
    if (!IsGameClient(pClient) && g_bAsserts)
        _LShowAssert("pClient->m_GameId == m_pManager->m_pServer->m_GameId", __FILE__, __PRETTY_FUNCTION__, __LINE__);
}

void CWorld::Send(CNetMachine* pClient, const Packet& Out)
{
    pClient->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
}

void CWorld::SendMinuteDuration(CNetMachine* pClient)
{
    CheckGame(pClient);
    Packet Out(PACKET_MINUTE_DURATION);
    CBinaryWriter(&Out).WriteInt32(m_Clock.GetMinuteMilliseconds());
    Send(pClient, Out);
}

void CWorld::SendClock(CNetMachine* pClient)
{
    if (!m_pServer->GetGameSettings().m_bTimeSync)
        return;
    CheckGame(pClient);
    Packet Out(PACKET_GAME_CLOCK);
    CBinaryWriter Writer(&Out);
    Writer.WriteUInt8(m_Clock.m_ucHour);
    Writer.WriteUInt8(m_Clock.m_ucMinute);
    Writer.WriteUInt16(static_cast<uint16_t>(m_Clock.m_dMinuteFraction));
    Send(pClient, Out);
}

void CWorld::SendWeather(CNetMachine* pClient, bool bForced)
{
    if (!m_pServer->GetGameSettings().m_bWeatherSync)
        return;
    CheckGame(pClient);
    Packet Out(PACKET_WEATHER);
    CBinaryWriter Writer(&Out);
    Writer.WriteUInt8(bForced ? 1 : 0);
    Writer.WriteUInt8(m_ucWeather);
    Send(pClient, Out);
}

void CWorld::SendTimer(CNetMachine* pClient)
{
    CheckGame(pClient);
    Packet Out(PACKET_GAME_TIMER);
    CBinaryWriter(&Out).WriteInt64(m_iTimer);
    Send(pClient, Out);
}

void CWorld::SendBridge(CNetMachine* pClient)
{
    // Only GTA III has the bridge; other clients would misread the packet.
    if (pClient->m_iGame != GAME_GTA_III)
        return;
    Packet Out(PACKET_BRIDGE_STATE);
    CBinaryWriter(&Out).WriteInt64(m_iBridgeValue);
    Send(pClient, Out);
}

} // namespace Lumen3D
