// The network thread's rest: a wake given before or during a wait ends it and
// is used up by it, and a datagram on the socket ends it too.
#include "Network/WakeEvent.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Lumen3D;

namespace
{

constexpr int LONG_MS = 20000;

/// Milliseconds a wait took.
template <typename F> int64_t Timed(F&& Wait)
{
    const auto Start = std::chrono::steady_clock::now();
    Wait();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
}

} // namespace

TEST(WakeEvent, AWakeEndsTheWaitItCameBeforeOrDuringAndIsUsedUp)
{
    CWakeEvent Wake;
    Wake.Wake();
    Wake.Wake(); // several wakes before one wait are one
    EXPECT_LT(Timed([&] { Wake.Wait(-1, LONG_MS); }), LONG_MS / 2);
    EXPECT_GE(Timed([&] { Wake.Wait(-1, 100); }), 90) << "the earlier wakes were used up";

    std::thread Waker(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Wake.Wake();
        });
    EXPECT_LT(Timed([&] { Wake.Wait(-1, LONG_MS); }), LONG_MS / 2);
    Waker.join();
}

TEST(WakeEvent, ADatagramOnTheSocketEndsTheWait)
{
    const int iReceiver = socket(AF_INET, SOCK_DGRAM, 0);
    const int iSender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(iReceiver, 0);
    ASSERT_GE(iSender, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t uiLength = sizeof(Address);
    ASSERT_EQ(bind(iReceiver, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
    ASSERT_EQ(getsockname(iReceiver, reinterpret_cast<sockaddr*>(&Address), &uiLength), 0);
    ASSERT_EQ(sendto(iSender, "x", 1, 0, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 1);

    CWakeEvent Wake;
    EXPECT_LT(Timed([&] { Wake.Wait(iReceiver, LONG_MS); }), LONG_MS / 2);
    close(iSender);
    close(iReceiver);
}
