// The game clock's arithmetic: the per-frame advance and the setters, all of
// which leave every field within its range.
#include "Server/GameClock.h"

#include "Engine/Core/Assert.h"

#include <algorithm>
#include <cmath>

namespace Lumen3D
{

namespace
{

int64_t FloorDiv(int64_t iValue, int64_t iDivisor)
{
    int64_t iQuotient = iValue / iDivisor;
    if (iValue % iDivisor != 0 && (iValue < 0) != (iDivisor < 0))
        --iQuotient;
    return iQuotient;
}

int64_t FloorMod(int64_t iValue, int64_t iDivisor)
{
    int64_t iRemainder = iValue % iDivisor;
    if (iRemainder != 0 && (iRemainder < 0) != (iDivisor < 0))
        iRemainder += iDivisor;
    return iRemainder;
}

/// Beyond this many thousandths of a minute the whole minutes no longer count exactly in a double.
constexpr double MAX_COUNTED_THOUSANDTHS = 9.0e15;

} // namespace

bool CGameClock::IsValidMinuteDuration(double dSeconds)
{
    return dSeconds >= MIN_MINUTE_DURATION && dSeconds <= MAX_MINUTE_DURATION;
}

void CGameClock::Process(double fDeltaTime)
{
    // The frame clock is monotonic; should a negative step ever come, the clock goes back
    // by it (borrowing like the setters) rather than leaving a negative fraction.
    LASSERT(fDeltaTime >= 0.0);
    const double x = fDeltaTime / m_dMinuteDuration * 1000.0 + m_dMinuteFraction;
    const bool bCountable = std::fabs(x) < MAX_COUNTED_THOUSANDTHS;
    LASSERT(bCountable);
    if (!bCountable)
        return;

    double dFraction = std::fmod(x, 1000.0);
    if (dFraction < 0.0)
        dFraction += 1000.0;
    if (dFraction >= 1000.0)
        dFraction = 0.0;
    // x less its fraction is a whole number of thousands, exact in a double below the limit above.
    const int64_t iMinutes = static_cast<int64_t>(std::floor((x - dFraction) / 1000.0 + 0.5));
    m_dMinuteFraction = dFraction;
    AddMinutes(iMinutes);
}

void CGameClock::AddHours(int64_t iHours)
{
    const int64_t iTotal = static_cast<int64_t>(m_ucHour) + iHours;
    // The day count wraps rather than overflowing; a script can set any day it likes.
    m_iDay = static_cast<int32_t>(static_cast<uint32_t>(m_iDay) + static_cast<uint64_t>(FloorDiv(iTotal, 24)));
    m_ucHour = static_cast<uint8_t>(FloorMod(iTotal, 24));
}

void CGameClock::AddMinutes(int64_t iMinutes)
{
    const int64_t iTotal = static_cast<int64_t>(m_ucMinute) + iMinutes;
    m_ucMinute = static_cast<uint8_t>(FloorMod(iTotal, 60));
    AddHours(FloorDiv(iTotal, 60));
}

void CGameClock::SetHour(int64_t iHour)
{
    m_ucHour = 0;
    AddHours(iHour);
}

void CGameClock::SetMinute(int64_t iMinute)
{
    m_ucMinute = 0;
    AddMinutes(iMinute);
}

bool CGameClock::SetSecond(double dSecond)
{
    const double dThousandths = std::trunc(dSecond / 60.0 * 1000.0);
    if (!(std::fabs(dThousandths) < MAX_COUNTED_THOUSANDTHS))
        return false;
    const int64_t iThousandths = static_cast<int64_t>(dThousandths);
    m_dMinuteFraction = static_cast<double>(FloorMod(iThousandths, 1000));
    AddMinutes(FloorDiv(iThousandths, 1000));
    return true;
}

double CGameClock::GetSecond() const
{
    return std::trunc(m_dMinuteFraction) / 1000.0 * 60.0;
}

int32_t CGameClock::GetMinuteMilliseconds() const
{
    return static_cast<int32_t>(std::clamp(m_dMinuteDuration * 1000.0, 0.0, 2147483647.0));
}

} // namespace Lumen3D
