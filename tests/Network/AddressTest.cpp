/*
 * Peer addresses and their text form, the per-address answer limit, and the
 * bad-packet report that must not let one source flood the log.
 */
#include "Network/AddressRateLimiter.h"
#include "Network/BadPacketReport.h"
#include "Network/IPAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace Lumen3D;

namespace
{

// Returns the address in network byte order, as inet_pton stores it.
uint32_t IPv4(const char* szText)
{
    in_addr Address;
    inet_pton(AF_INET, szText, &Address);
    return Address.s_addr;
}

TEST(IPAddress, LayoutAndText)
{
    CIPAddress Address;
    Address.SetIPv4(IPv4("192.168.10.200"), 22000);
    const uint8_t* pBytes = Address.GetBytes();
    // The family and port are read low byte first; the four address bytes follow from offset 4 in
    // their written order, and the rest up to SIZE is zero.
    EXPECT_EQ(pBytes[0] | (pBytes[1] << 8), 2);
    EXPECT_EQ(pBytes[2] | (pBytes[3] << 8), 22000);
    EXPECT_EQ(pBytes[4], 192);
    EXPECT_EQ(pBytes[7], 200);
    for (size_t i = 8; i < CIPAddress::SIZE; ++i)
        ASSERT_EQ(pBytes[i], 0) << i;

    struct tCase
    {
        size_t m_uiBufferSize;
        const char* m_szExpected;
    };
    // The string is truncated to fit the buffer and still succeeds. Size 15 holds all 14
    // characters plus the terminator, size 6 holds "192.1", and size 1 holds only the terminator.
    for (const tCase& Case :
         {tCase{128, "192.168.10.200"}, tCase{15, "192.168.10.200"}, tCase{6, "192.1"}, tCase{1, ""}})
    {
        char szBuffer[128];
        memset(szBuffer, 'x', sizeof(szBuffer));
        ASSERT_TRUE(Address.ToString(szBuffer, Case.m_uiBufferSize)) << Case.m_uiBufferSize;
        EXPECT_STREQ(szBuffer, Case.m_szExpected);
    }
}

TEST(IPAddress, OtherFamiliesAndFailures)
{
    CIPAddress Address;
    uint8_t* pBytes = Address.GetBytes();
    uint16_t usFamily = AF_INET6;
    memcpy(pBytes, &usFamily, sizeof(usFamily));
    // An IPv6 address starts at offset 8, so setting its last byte to 1 gives "::1".
    pBytes[8 + 15] = 1;
    char szBuffer[64] = "untouched";
    ASSERT_TRUE(Address.ToString(szBuffer, sizeof(szBuffer)));
    EXPECT_STREQ(szBuffer, "::1");

    usFamily = 0x7777;
    memcpy(pBytes, &usFamily, sizeof(usFamily));
    strcpy(szBuffer, "untouched");
    // An unknown family fails and leaves the buffer untouched; a zero-size buffer also fails.
    EXPECT_FALSE(Address.ToString(szBuffer, sizeof(szBuffer)));
    EXPECT_STREQ(szBuffer, "untouched");
    EXPECT_FALSE(Address.ToString(szBuffer, 0));
}

TEST(AddressRateLimiter, BurstThenSustainedRatePerAddress)
{
    // Four may pass at once, then one more every 1000 / 4 = 250 ms, so 249 ms is refused and 250
    // ms allows exactly one.
    CAddressRateLimiter Limiter(4, 4);
    const uint32_t uiA = IPv4("10.0.0.1");
    const uint32_t uiB = IPv4("10.0.0.2");
    uint64_t uiNow = 1000;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Limiter.Allow(uiA, uiNow)) << i;
    EXPECT_FALSE(Limiter.Allow(uiA, uiNow));
    // Another address has a bucket of its own.
    EXPECT_TRUE(Limiter.Allow(uiB, uiNow));

    // Four per second: one token every 250 ms.
    EXPECT_FALSE(Limiter.Allow(uiA, uiNow + 249));
    EXPECT_TRUE(Limiter.Allow(uiA, uiNow + 250));
    EXPECT_FALSE(Limiter.Allow(uiA, uiNow + 250));

    // A long idle refills to the burst, no further.
    uiNow += 3600 * 1000;
    int iAllowed = 0;
    while (Limiter.Allow(uiA, uiNow))
        ++iAllowed;
    EXPECT_EQ(iAllowed, 4);
}

TEST(AddressRateLimiter, TableIsBoundedAndIdleEntriesMakeRoom)
{
    // The third argument caps the table at three addresses, so a fourth is refused while the three
    // are active.
    CAddressRateLimiter Limiter(4, 4, 3);
    const uint64_t uiNow = 5000;
    for (uint32_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(Limiter.Allow(i, uiNow));
    EXPECT_FALSE(Limiter.Allow(99, uiNow)) << "a full table of active sources refuses newcomers";
    EXPECT_EQ(Limiter.GetTrackedCount(), 3u);
    // One token spent refills in 250 ms; a purge may run once the interval allows.
    EXPECT_TRUE(Limiter.Allow(99, uiNow + CAddressRateLimiter::PURGE_INTERVAL_MS));
    EXPECT_LE(Limiter.GetTrackedCount(), 3u);
}

TEST(AddressRateLimiter, RateZeroTurnsTheLimitOff)
{
    CAddressRateLimiter Limiter;
    // A rate of zero lets everything through and tracks no address.
    Limiter.SetRate(0, 0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(Limiter.Allow(1, 0));
    EXPECT_EQ(Limiter.GetTrackedCount(), 0u);
}

TEST(BadPacketReport, OneLinePerIntervalPerSource)
{
    CBadPacketReport Report;
    Report.SetInterval(1000);
    uint64_t uiTotal = Report.GetTotal();
    // Report returns whether a line is logged: source 1 at 10 ms logs, at 500 ms it is held back,
    // source 2 logs on its own, and at 1010 ms a full interval has passed. The total counts all
    // four reports.
    EXPECT_TRUE(Report.Report(1, "packet header", nullptr, 10));
    EXPECT_FALSE(Report.Report(1, "packet header", nullptr, 500));
    EXPECT_TRUE(Report.Report(2, "packet header", nullptr, 500));
    EXPECT_TRUE(Report.Report(1, "packet header", nullptr, 1010));
    EXPECT_EQ(Report.GetTotal(), uiTotal + 4);
}

TEST(BadPacketReport, ManySourcesCannotFloodTheLog)
{
    CBadPacketReport Report;
    Report.SetInterval(1000);
    size_t uiLogged = 0;
    for (uint64_t i = 0; i < CBadPacketReport::MAX_SOURCES * 4; ++i)
        uiLogged += Report.Report(i, "datagram", nullptr, 10);
    EXPECT_EQ(uiLogged, CBadPacketReport::MAX_LINES_PER_INTERVAL);
    EXPECT_EQ(Report.GetTotal(), CBadPacketReport::MAX_SOURCES * 4);

    // A new interval brings a new allowance, whatever the table holds.
    uiLogged = 0;
    for (uint64_t i = 0; i < CBadPacketReport::MAX_SOURCES * 4; ++i)
        uiLogged += Report.Report(1000000 + i, "datagram", nullptr, 1010);
    EXPECT_EQ(uiLogged, CBadPacketReport::MAX_LINES_PER_INTERVAL);
}

} // namespace
