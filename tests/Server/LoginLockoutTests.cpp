// The per-address limit on password guesses: the lock after the fifth wrong one,
// its end, checks still running counted against the address, and success
// clearing the count.
#include "Server/LoginLockout.h"

#include <gtest/gtest.h>

using namespace Lumen3D;

TEST(LoginLockout, FiveWrongPasswordsLockTheAddressForAMinute)
{
    CLoginLockout Lockout;
    const std::string strAddress = "192.0.2.7";
    for (uint32_t i = 0; i < CLoginLockout::MAX_FAILURES; ++i)
    {
        ASSERT_TRUE(Lockout.Begin(strAddress, 1000));
        EXPECT_EQ(Lockout.End(strAddress, false, 1000), i + 1 == CLoginLockout::MAX_FAILURES) << i;
    }
    EXPECT_TRUE(Lockout.IsLocked(strAddress, 1000));
    EXPECT_FALSE(Lockout.Begin(strAddress, 1000 + CLoginLockout::LOCK_MILLISECONDS - 1));
    // Other addresses are not affected, and the lock ends on time with a fresh count.
    EXPECT_TRUE(Lockout.Begin("192.0.2.8", 1000));
    EXPECT_TRUE(Lockout.Begin(strAddress, 1000 + CLoginLockout::LOCK_MILLISECONDS));
    EXPECT_FALSE(Lockout.IsLocked(strAddress, 1000 + CLoginLockout::LOCK_MILLISECONDS));
}

TEST(LoginLockout, ChecksStillRunningCountAndSuccessClearsTheCount)
{
    CLoginLockout Lockout;
    const std::string strAddress = "198.51.100.1";
    // A burst cannot start more checks than the failures it has left.
    for (uint32_t i = 0; i < CLoginLockout::MAX_FAILURES; ++i)
        ASSERT_TRUE(Lockout.Begin(strAddress, 0));
    EXPECT_FALSE(Lockout.Begin(strAddress, 0));
    Lockout.Cancel(strAddress);
    EXPECT_TRUE(Lockout.Begin(strAddress, 0));

    // Four wrong, one right: the count starts again.
    for (uint32_t i = 0; i + 1 < CLoginLockout::MAX_FAILURES; ++i)
        EXPECT_FALSE(Lockout.End(strAddress, false, 0));
    EXPECT_FALSE(Lockout.End(strAddress, true, 0));
    for (uint32_t i = 0; i + 1 < CLoginLockout::MAX_FAILURES; ++i)
    {
        ASSERT_TRUE(Lockout.Begin(strAddress, 0));
        EXPECT_FALSE(Lockout.End(strAddress, false, 0));
    }
    EXPECT_FALSE(Lockout.IsLocked(strAddress, 0));
}

TEST(LoginLockout, TheTableStaysBounded)
{
    CLoginLockout Lockout;
    for (size_t i = 0; i < CLoginLockout::MAX_ADDRESSES; ++i)
        ASSERT_TRUE(Lockout.Begin("a" + std::to_string(i), 0));
    // Every address is busy guessing: a newcomer is refused rather than the table growing.
    EXPECT_FALSE(Lockout.Begin("newcomer", 0));
    Lockout.End("a0", false, 0);
    EXPECT_TRUE(Lockout.Begin("newcomer", 0));
}
