// Join-password checks off the main thread.
#include "Engine/Core/OS.h"
#include "Server/PasswordVerifier.h"

#include <gtest/gtest.h>
#include <map>

using namespace Lumen3D;

namespace
{

/// Collects answers until the expected number arrived; a generous bound stops a hang, not a slow run.
std::map<uint64_t, bool> Collect(CPasswordVerifier& Verifier, size_t uiExpected)
{
    // Collects answers by ticket, so a repeated ticket keeps only its latest result; on the
    // deadline it returns a shorter map, and the test's comparison fails instead of hanging.
    std::map<uint64_t, bool> Answers;
    uint64_t uiGiveUp = OS::GetMilliseconds() + 60000;
    while (Answers.size() < uiExpected && OS::GetMilliseconds() < uiGiveUp)
    {
        // The lambda captures nothing, so it reaches the map through the user pointer handed back
        // to it.
        Verifier.DeliverResults(
            [](const CPasswordVerifier::tResult& Result, void* pUser)
            { (*static_cast<std::map<uint64_t, bool>*>(pUser))[Result.m_uiTicket] = Result.m_bVerified; },
            &Answers);
        OS::SleepMicroseconds(2000);
    }
    return Answers;
}

} // namespace

// Only the exact password verifies: a near miss and the empty string both come back false under
// their own tickets.
TEST(PasswordVerifier, AnswersEveryTicketWithItsOwnResult)
{
    CPasswordVerifier Verifier;
    CPasswordRecord Record;
    ASSERT_TRUE(MakePasswordRecord("open sesame", Record));
    ASSERT_TRUE(Verifier.Start(Record));
    ASSERT_TRUE(Verifier.Submit(1, "open sesame"));
    ASSERT_TRUE(Verifier.Submit(2, "open sesam"));
    ASSERT_TRUE(Verifier.Submit(3, ""));
    std::map<uint64_t, bool> Answers = Collect(Verifier, 3);
    EXPECT_EQ(Answers, (std::map<uint64_t, bool>{{1, true}, {2, false}, {3, false}}));
}

TEST(PasswordVerifier, RefusesWorkItCannotQueueOrDo)
{
    CPasswordVerifier Idle;
    // Submit before Start is refused.
    EXPECT_FALSE(Idle.Submit(1, "x")) << "no worker, no queue";

    // A costly record keeps the worker busy on the first check while the others queue.
    CPasswordRecord Slow;
    ASSERT_TRUE(MakePasswordRecord("pw", Slow));
    char szHash[BCrypt::OUTPUT_SIZE];
    // The hash made with this salt string replaces the one MakePasswordRecord stored, and the
    // length counts the terminating zero.
    ASSERT_TRUE(BCrypt::bcrypt("pw", "$2a$12$abcdefghijklmnopqrstuu", szHash));
    snprintf(Slow.m_szHash, sizeof(Slow.m_szHash), "%s", szHash);
    Slow.m_uiLength = strlen(szHash) + 1;

    // The argument caps the queue, as the refusal of the third ticket below shows.
    CPasswordVerifier Verifier(2);
    ASSERT_TRUE(Verifier.Start(Slow));
    EXPECT_TRUE(Verifier.Submit(1, "pw"));
    EXPECT_TRUE(Verifier.Submit(2, "no"));
    EXPECT_FALSE(Verifier.Submit(3, "pw")) << "the queue holds two checks at most";
    // Both accepted checks still count as pending at this point.
    EXPECT_EQ(Verifier.GetPendingCount(), 2u);
    EXPECT_FALSE(Verifier.Start(Slow)) << "one worker per verifier";
}
