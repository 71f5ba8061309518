/*
 * CGameClock: the time of day every client of the server shows. A game minute
 * lasts a configurable number of real seconds; the part of the current minute
 * that has passed is kept in thousandths. The fields always stay normalised:
 * the setters carry into the larger units with floor division, so a negative
 * value borrows from them instead of leaving an hour of -1.
 */
#pragma once

#include <cstdint>

namespace Lumen3D
{

class CGameClock
{
public:
    /// The shortest game minute: one millisecond, the unit clients are told it in.
    static constexpr double MIN_MINUTE_DURATION = 0.001;
    /// The longest game minute whose milliseconds still fit the signed 32 bits clients are told it in.
    static constexpr double MAX_MINUTE_DURATION = 2147483.647;

    /// Whether a number of real seconds per game minute can be kept and told to clients.
    static bool IsValidMinuteDuration(double dSeconds);

    /// Advances the clock by real seconds.
    void Process(double fDeltaTime);

    /// Sets the hour; whole days beyond it go to the day count.
    void SetHour(int64_t iHour);
    /// Sets the minute; whole hours beyond it go to the hour (and on to the day).
    void SetMinute(int64_t iMinute);
    /// Sets the seconds into the current minute (thousandths of a minute are kept); false for a
    /// value too large to count (or not a number), which leaves the clock as it was.
    bool SetSecond(double dSecond);
    /// The seconds into the current minute, to the thousandth of a minute.
    double GetSecond() const;
    /// Milliseconds per game minute, as clients are told it.
    int32_t GetMinuteMilliseconds() const;

    int32_t m_iDay = 0;
    uint8_t m_ucHour = 0;   // 0..23
    uint8_t m_ucMinute = 0; // 0..59
    /// Thousandths of the current game minute that have passed, 0 <= value < 1000.
    double m_dMinuteFraction = 0.0;
    /// Real seconds per game minute; kept within MIN_MINUTE_DURATION..MAX_MINUTE_DURATION.
    double m_dMinuteDuration = 1.0;

private:
    /// Adds whole minutes to the current minute, carrying into hours and days.
    void AddMinutes(int64_t iMinutes);
    /// Adds whole hours to the current hour, carrying into days.
    void AddHours(int64_t iHours);
};

} // namespace Lumen3D
