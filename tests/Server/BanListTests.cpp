// The address ban list: permanent and timed bans, exact keys.
#include "Server/BanList.h"
#include "Support/ClockShift.h"

#include <gtest/gtest.h>

using namespace Lumen3D;

TEST(BanList, TimedBanEndsAtItsExpiryAndTheEntryGoes)
{
    CBanList Bans;
    Bans.Ban("10.0.0.1", 60000, 1000);
    EXPECT_TRUE(Bans.IsBanned("10.0.0.1", 1000));
    EXPECT_TRUE(Bans.IsBanned("10.0.0.1", 60999));
    EXPECT_FALSE(Bans.IsBanned("10.0.0.1", 61000));
    EXPECT_EQ(Bans.GetCount(), 0u) << "the expired entry is removed by the query";
}

TEST(BanList, PermanentBansAndReplacement)
{
    CBanList Bans;
    Bans.Ban("10.0.0.2", 0, 5);
    EXPECT_TRUE(Bans.IsBanned("10.0.0.2", UINT64_MAX));
    Bans.Ban("10.0.0.2", 10, 5);
    EXPECT_FALSE(Bans.IsBanned("10.0.0.2", 15)) << "a new ban replaces the old one";
    Bans.Ban("10.0.0.3", 10, 5);
    Bans.Ban("10.0.0.3", 0, 6);
    EXPECT_TRUE(Bans.IsBanned("10.0.0.3", 1000000));
    EXPECT_EQ(Bans.GetCount(), 1u);
}

TEST(BanList, TimedBansSurviveTheThirtyTwoBitClockWrap)
{
    // After 49.7 days of uptime a 32-bit millisecond stamp wraps; a ban made
    // just before must still last its full minute, and must not become permanent.
    CBanList Bans;
    const uint64_t uiBeforeWrap = 0xFFFFFFFFull - 10;
    Bans.Ban("10.0.0.4", 60000, uiBeforeWrap);
    EXPECT_TRUE(Bans.IsBanned("10.0.0.4", uiBeforeWrap + 30000));
    EXPECT_FALSE(Bans.IsBanned("10.0.0.4", uiBeforeWrap + 60000));
    Bans.Ban("10.0.0.5", 11, uiBeforeWrap); // would land exactly on 2^32, i.e. 0 in 32 bits
    EXPECT_FALSE(Bans.IsBanned("10.0.0.5", uiBeforeWrap + 11));
    Bans.Ban("10.0.0.6", UINT64_MAX, 100);
    EXPECT_TRUE(Bans.IsBanned("10.0.0.6", UINT64_MAX - 1)) << "a huge duration saturates instead of wrapping";
}

TEST(BanList, KeysAreComparedByteForByte)
{
    CBanList Bans;
    Bans.Ban("10.0.0.7", 0, 0);
    EXPECT_FALSE(Bans.IsBanned("10.0.0.7 ", 0));
    EXPECT_FALSE(Bans.IsBanned("10.0.0.70", 0));
    EXPECT_TRUE(Bans.IsBanned("10.0.0.7", 0));
    EXPECT_FALSE(Bans.Unban("10.0.0.8"));
    EXPECT_TRUE(Bans.Unban("10.0.0.7"));
    EXPECT_FALSE(Bans.IsBanned("10.0.0.7", 0));
    Bans.Ban("a", 0, 0);
    Bans.Ban("b", 5, 0);
    Bans.UnbanAll();
    EXPECT_EQ(Bans.GetCount(), 0u);
}

// The engine clock fell back to zero after about 213 days of uptime, so a ban made just
// before then lasted up to 213 days longer than asked.
TEST(BanList, ATimedBanMadeJustBeforeDay213EndsOnTime)
{
    LumenTest::CClockShift Clock;
    Clock.SetUptime(LumenTest::OLD_CLOCK_OVERFLOW_MS - 60000);
    CBanList Bans;
    Bans.Ban("10.0.0.9", 3600000); // an hour, from the engine clock
    EXPECT_TRUE(Bans.IsBanned("10.0.0.9"));
    Clock.Advance(3600000 - 60000);
    EXPECT_TRUE(Bans.IsBanned("10.0.0.9"));
    Clock.Advance(120000);
    EXPECT_FALSE(Bans.IsBanned("10.0.0.9"));
}
