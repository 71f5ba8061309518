// The command dispatcher: name matching, splitting, permissions, chat and the
// unhandled-command fallback.
#include "Scripting/CommandHandlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Lumen3D;

namespace
{
struct Call
{
    std::string m_strName;
    std::string m_strParameters;
    bool operator==(const Call&) const = default;
};

class CRecorder : public CCommandHandler
{
public:
    CRecorder(std::vector<Call>* pCalls, bool bRestricted) : m_pCalls(pCalls) { m_bRestricted = bRestricted; }
    void Execute(const char* szName, const char* szParameters, CNetMachine*) override
    {
        m_pCalls->push_back({szName, szParameters});
    }

private:
    std::vector<Call>* m_pCalls;
};

struct Dispatcher
{
    Dispatcher()
    {
        handlers.AddCommandHandler(new CRecorder(&calls, true), "Start");
        handlers.AddCommandHandler(new CRecorder(&calls, false), "open");
        handlers.AddCommandHandler(new CRecorder(&calls, true), "say");
        handlers.SetUnhandledCommandHandler(new CRecorder(&unhandled, false));
    }
    CCommandHandlers handlers;
    std::vector<Call> calls;
    std::vector<Call> unhandled;
};
} // namespace

TEST(CommandHandlers, NamesIgnoreCaseAndTheFirstHandlerKeepsAName)
{
    Dispatcher d;
    std::vector<Call> other;
    EXPECT_FALSE(d.handlers.AddCommandHandler(new CRecorder(&other, true), "START"));
    EXPECT_TRUE(d.handlers.Trigger("sTaRt", "x", nullptr, true));
    EXPECT_EQ(d.calls, (std::vector<Call>{{"Start", "x"}}));
    EXPECT_TRUE(other.empty());
}

TEST(CommandHandlers, ConsoleLinesSplitAtTheFirstBlank)
{
    struct Case
    {
        const char* m_szText;
        Call m_Expected;
    };
    const Case cases[] = {
        {"/start  word", {"Start", " word"}},
        {"/start", {"Start", ""}},
        {"/start res\r\n", {"Start", "res"}},
        {"/start\nafter", {"Start", "after"}},
        {"hello there", {"say", "hello there"}},
    };
    for (const Case& c : cases)
    {
        Dispatcher d;
        EXPECT_TRUE(d.handlers.ConsoleCommand(c.m_szText, nullptr, true)) << c.m_szText;
        EXPECT_EQ(d.calls, (std::vector<Call>{c.m_Expected})) << c.m_szText;
    }
}

TEST(CommandHandlers, PermissionAndTheUnhandledFallback)
{
    Dispatcher d;
    EXPECT_FALSE(d.handlers.ConsoleCommandOnly("start res", nullptr, false));
    EXPECT_TRUE(d.handlers.ConsoleCommandOnly("open door", nullptr, false));
    EXPECT_FALSE(d.handlers.ConsoleCommandOnly("nosuch a b", nullptr, true));
    EXPECT_EQ(d.calls, (std::vector<Call>{{"open", "door"}}));
    EXPECT_EQ(d.unhandled, (std::vector<Call>{{"start", "res"}, {"nosuch", "a b"}}));
}

TEST(CommandHandlers, LengthLimits)
{
    Dispatcher d;
    EXPECT_FALSE(d.handlers.ConsoleCommand("", nullptr, true));
    EXPECT_FALSE(d.handlers.ConsoleCommand(("/start " + std::string(249, 'p')).c_str(), nullptr, true));
    EXPECT_TRUE(d.handlers.ConsoleCommand(("/start " + std::string(248, 'p')).c_str(), nullptr, true));
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.calls[0].m_strParameters.size(), 248u);
    // Trigger cuts parameters to 255 bytes.
    EXPECT_TRUE(d.handlers.Trigger("open", std::string(400, 'q').c_str(), nullptr, true));
    EXPECT_EQ(d.calls[1].m_strParameters.size(), 255u);
}
