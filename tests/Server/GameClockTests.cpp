// The game clock's arithmetic: how real seconds become game minutes, hours and
// days at different minute durations, how the setters carry and borrow, and
// which minute durations can be kept and told to clients.
#include "Server/GameClock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace Lumen3D;

namespace
{

// A clock reading in the units the clock stores, with the fraction in thousandths of a minute, so
// 500 is half a minute whatever the minute duration.
struct tTime
{
    int32_t m_iDay;
    int m_iHour;
    int m_iMinute;
    double m_dFraction;
};

// Writes the fields directly rather than through the setters, so a case starts exactly at the
// reading it names; hour and minute are narrowed to bytes as the clock stores them.
CGameClock ClockAt(const tTime& Time, double dMinuteDuration = 1.0)
{
    CGameClock Clock;
    Clock.m_dMinuteDuration = dMinuteDuration;
    Clock.m_iDay = Time.m_iDay;
    Clock.m_ucHour = static_cast<uint8_t>(Time.m_iHour);
    Clock.m_ucMinute = static_cast<uint8_t>(Time.m_iMinute);
    Clock.m_dMinuteFraction = Time.m_dFraction;
    return Clock;
}

// Besides each field, checks that the fraction stays in [0, 1000), the range every carry and
// borrow must restore.
void ExpectTime(const CGameClock& Clock, const tTime& Expected, const std::string& strCase)
{
    EXPECT_EQ(Clock.m_iDay, Expected.m_iDay) << strCase;
    EXPECT_EQ(Clock.m_ucHour, Expected.m_iHour) << strCase;
    EXPECT_EQ(Clock.m_ucMinute, Expected.m_iMinute) << strCase;
    EXPECT_NEAR(Clock.m_dMinuteFraction, Expected.m_dFraction, 1e-6) << strCase;
    EXPECT_GE(Clock.m_dMinuteFraction, 0.0) << strCase;
    EXPECT_LT(Clock.m_dMinuteFraction, 1000.0) << strCase;
}

} // namespace

TEST(GameClock, AdvancesByRealSecondsOverTheMinuteDuration)
{
    struct tCase
    {
        const char* m_szName;
        double m_dMinuteDuration;
        tTime m_Start;
        double m_dDelta;
        int m_iFrames;
        tTime m_Expected;
    };
    // Game minutes are real seconds over the minute duration. For example, 90 s at 2 s a minute is
    // 45 minutes, and 0.0625 s times 1440 frames is 90 s again. From 23:00 on day 0, 3 × 1440 + 60
    // s is 4380 minutes, which is 73 hours, so the clock reaches day 4 at 00:00. A step of 0.002 s
    // adds 2 thousandths to 999; the carry runs through the minute, the hour and the day.
    const tCase Cases[] = {
        {"90 s at 1 s a minute", 1.0, {0, 0, 0, 0}, 90.0, 1, {0, 1, 30, 0}},
        {"90 s of the longest frames", 1.0, {0, 0, 0, 0}, 0.0625, 1440, {0, 1, 30, 0}},
        {"90 s at 2 s a minute", 2.0, {0, 0, 0, 0}, 90.0, 1, {0, 0, 45, 0}},
        {"a quarter second at half a second a minute", 0.5, {0, 0, 0, 0}, 0.25, 1, {0, 0, 0, 500}},
        {"half a minute in real time", 60.0, {0, 12, 0, 0}, 30.0, 1, {0, 12, 0, 500}},
        {"the fraction carries into the minute", 1.0, {0, 5, 10, 750}, 0.5, 1, {0, 5, 11, 250}},
        {"the last thousandth of a day rolls over", 1.0, {6, 23, 59, 999}, 0.002, 1, {7, 0, 0, 1}},
        {"several days in one step", 1.0, {0, 23, 0, 0}, 3 * 1440.0 + 60.0, 1, {4, 0, 0, 0}},
        {"a step of nothing", 1.0, {2, 3, 4, 5}, 0.0, 1, {2, 3, 4, 5}},
        // The frame clock never steps back; if it did the clock goes back with it, still in range.
        {"a step back borrows", 1.0, {0, 0, 0, 0}, -60.0, 1, {-1, 23, 0, 0}},
    };
    for (const tCase& Case : Cases)
    {
        CGameClock Clock = ClockAt(Case.m_Start, Case.m_dMinuteDuration);
        // Many small steps must land where one large step does, so the fraction's carry cannot
        // lose time between frames.
        for (int i = 0; i < Case.m_iFrames; ++i)
            Clock.Process(Case.m_dDelta);
        ExpectTime(Clock, Case.m_Expected, Case.m_szName);
    }
}

TEST(GameClock, SettersCarryIntoAndBorrowFromTheLargerUnits)
{
    enum eField
    {
        HOUR,
        MINUTE,
        SECOND,
    };
    struct tCase
    {
        const char* m_szName;
        tTime m_Start;
        eField m_eField;
        double m_dValue;
        tTime m_Expected;
    };
    // Each setter keeps the units below it and normalises the units above. Minute 130 at 23:00 is
    // 25:10, which is day 1 at 01:10. Second -15 is a quarter minute back from midnight, which is
    // day -1 at 23:59 with a fraction of 750.
    const tCase Cases[] = {
        {"hour 25", {0, 0, 0, 0}, HOUR, 25, {1, 1, 0, 0}},
        {"hour -1", {0, 5, 0, 0}, HOUR, -1, {-1, 23, 0, 0}},
        {"hour 48 keeps the minute", {3, 5, 17, 250}, HOUR, 48, {5, 0, 17, 250}},
        {"minute 130 at 23:00", {0, 23, 0, 0}, MINUTE, 130, {1, 1, 10, 0}},
        {"minute -1 at midnight", {0, 0, 30, 0}, MINUTE, -1, {-1, 23, 59, 0}},
        {"second 30", {0, 0, 0, 0}, SECOND, 30, {0, 0, 0, 500}},
        {"second 90", {0, 0, 5, 0}, SECOND, 90, {0, 0, 6, 500}},
        {"second -15 at midnight", {0, 0, 0, 0}, SECOND, -15, {-1, 23, 59, 750}},
        {"second 59.9999 stays in its minute", {0, 0, 0, 0}, SECOND, 59.9999, {0, 0, 0, 999}},
    };
    for (const tCase& Case : Cases)
    {
        CGameClock Clock = ClockAt(Case.m_Start);
        // The hour and minute setters take whole counts and report nothing; only the second setter
        // can refuse a value.
        if (Case.m_eField == HOUR)
            Clock.SetHour(static_cast<int64_t>(Case.m_dValue));
        else if (Case.m_eField == MINUTE)
            Clock.SetMinute(static_cast<int64_t>(Case.m_dValue));
        else
            EXPECT_TRUE(Clock.SetSecond(Case.m_dValue)) << Case.m_szName;
        ExpectTime(Clock, Case.m_Expected, Case.m_szName);
    }

    // A second is read back from the fraction: 30 s is 500 thousandths, and 500 thousandths is
    // 30.0 s again.
    CGameClock Clock;
    ASSERT_TRUE(Clock.SetSecond(30));
    EXPECT_DOUBLE_EQ(Clock.GetSecond(), 30.0);

    // Values no count can hold leave the clock as it was.
    for (double dSecond :
         {1e300, -1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    {
        // A fresh clock at a known reading for each refused value, so that a partial write would
        // show.
        CGameClock Unchanged = ClockAt({4, 5, 6, 7});
        EXPECT_FALSE(Unchanged.SetSecond(dSecond)) << dSecond;
        ExpectTime(Unchanged, {4, 5, 6, 7}, "refused second");
    }

    // The largest hours a script can give still land within the day.
    CGameClock Far;
    // Only the hour and minute ranges are checked here; the day that such extremes produce is not.
    Far.SetHour(std::numeric_limits<int64_t>::min());
    EXPECT_LT(Far.m_ucHour, 24);
    Far.SetMinute(std::numeric_limits<int64_t>::max());
    EXPECT_LT(Far.m_ucMinute, 60);
    EXPECT_LT(Far.m_ucHour, 24);
}

TEST(GameClock, MinuteDurationsMustFitWhatClientsAreTold)
{
    struct tCase
    {
        double m_dSeconds;
        bool m_bValid;
        int32_t m_iMilliseconds;
    };
    // Clients are told milliseconds as a signed 32-bit count. A duration of 0.0009 s rounds below
    // 1 ms, and 2147484 s is 2147484000 ms, which is past 2147483647.
    const tCase Cases[] = {
        {0.5, true, 500},
        {1.0, true, 1000},
        {2.0, true, 2000},
        {0.001, true, 1},
        {CGameClock::MAX_MINUTE_DURATION, true, 2147483647},
        {0.0, false, 0},
        {0.0009, false, 0},
        {-1.0, false, 0},
        {2147484.0, false, 0},
        {std::numeric_limits<double>::infinity(), false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const tCase& Case : Cases)
    {
        // Refused durations are never stored, so their millisecond value is not asked for.
        EXPECT_EQ(CGameClock::IsValidMinuteDuration(Case.m_dSeconds), Case.m_bValid) << Case.m_dSeconds;
        if (!Case.m_bValid)
            continue;
        CGameClock Clock;
        Clock.m_dMinuteDuration = Case.m_dSeconds;
        EXPECT_EQ(Clock.GetMinuteMilliseconds(), Case.m_iMilliseconds) << Case.m_dSeconds;
    }
}
