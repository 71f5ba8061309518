// The command dispatcher: name matching, splitting, permissions, chat and the
// unhandled-command fallback; and commands that change the dispatcher while they run.
#include "Scripting/CommandHandlers.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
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
    // Execute receives the registered spelling of the name, so a trigger of "sTaRt" is recorded as
    // "Start"; the vector behind m_pCalls must outlive the handler.
    void Execute(const char* szName, const char* szParameters, CNetMachine*) override
    {
        m_pCalls->push_back({szName, szParameters});
    }

private:
    std::vector<Call>* m_pCalls;
};

// Adopt takes over the reference that new creates, so the dispatcher ends up holding the only one.
Strong<CCommandHandler> Recorder(std::vector<Call>* pCalls, bool bRestricted)
{
    return Strong<CCommandHandler>::Adopt(new CRecorder(pCalls, bRestricted));
}

// "Start" and "say" are restricted and "open" is not. The unhandled fallback records into its own
// vector, so the tests can tell dispatched calls from fallen-back ones.
struct Dispatcher
{
    Dispatcher()
    {
        handlers.AddCommandHandler(Recorder(&calls, true), "Start");
        handlers.AddCommandHandler(Recorder(&calls, false), "open");
        handlers.AddCommandHandler(Recorder(&calls, true), "say");
        handlers.SetUnhandledCommandHandler(Recorder(&unhandled, false));
    }
    CCommandHandlers handlers;
    std::vector<Call> calls;
    std::vector<Call> unhandled;
};
} // namespace

// The second registration differs only in case and is refused. The first handler keeps the name
// and is the only one called.
TEST(CommandHandlers, NamesIgnoreCaseAndTheFirstHandlerKeepsAName)
{
    Dispatcher d;
    std::vector<Call> other;
    EXPECT_FALSE(d.handlers.AddCommandHandler(Recorder(&other, true), "START"));
    EXPECT_TRUE(d.handlers.Trigger("sTaRt", "x", nullptr, true));
    EXPECT_EQ(d.calls, (std::vector<Call>{{"Start", "x"}}));
    EXPECT_TRUE(other.empty());
}

// Only the first blank is consumed, so "/start  word" keeps " word". A trailing CR LF is dropped
// and a line feed also splits. Text without a leading slash goes whole to "say".
TEST(CommandHandlers, ConsoleLinesSplitAtTheFirstBlank)
{
    struct Case
    {
        const char* m_szText;
        Call m_Expected;
    };
    const Case cases[] = {
        {"/start  word", {"Start", " word"}},    {"/start", {"Start", ""}},
        {"/start res\r\n", {"Start", "res"}},    {"/start\nafter", {"Start", "after"}},
        {"hello there", {"say", "hello there"}},
    };
    for (const Case& c : cases)
    {
        Dispatcher d;
        EXPECT_TRUE(d.handlers.ConsoleCommand(c.m_szText, nullptr, true)) << c.m_szText;
        EXPECT_EQ(d.calls, (std::vector<Call>{c.m_Expected})) << c.m_szText;
    }
}

// With the last argument false, restricted "start" is refused and goes to the fallback under the
// typed spelling. An unknown name reaches the fallback too. Both return false even though the
// fallback ran.
TEST(CommandHandlers, PermissionAndTheUnhandledFallback)
{
    Dispatcher d;
    EXPECT_FALSE(d.handlers.ConsoleCommandOnly("start res", nullptr, false));
    EXPECT_TRUE(d.handlers.ConsoleCommandOnly("open door", nullptr, false));
    EXPECT_FALSE(d.handlers.ConsoleCommandOnly("nosuch a b", nullptr, true));
    EXPECT_EQ(d.calls, (std::vector<Call>{{"open", "door"}}));
    EXPECT_EQ(d.unhandled, (std::vector<Call>{{"start", "res"}, {"nosuch", "a b"}}));
}

// Console lines stop at 255 characters: "/start " is 7, so 7 + 248 passes and 7 + 249 is refused
// without any call.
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

// Commands that change the dispatcher while they run. Each handler writes to the log after
// the test's code has run, so one that was freed under its own feet trips AddressSanitizer.
namespace
{
using tStrings = std::vector<std::string>;

// The hook runs between the two log lines, and the second one reads m_strName from the object
// afterwards. The destructor records the name, so destroyed shows exactly when the dispatcher
// dropped its last reference.
class CScripted : public CCommandHandler
{
public:
    CScripted(tStrings* pLog, tStrings* pDestroyed) : m_pLog(pLog), m_pDestroyed(pDestroyed) { m_bRestricted = false; }
    ~CScripted() override { m_pDestroyed->push_back(m_strName); }
    void Execute(const char* szName, const char* szParameters, CNetMachine*) override
    {
        m_pLog->push_back(std::string(szName) + "(" + szParameters + ")");
        if (m_fnRun)
            m_fnRun();
        m_pLog->push_back("/" + m_strName);
    }

    std::function<void()> m_fnRun;

private:
    tStrings* m_pLog;
    tStrings* m_pDestroyed;
};

struct Commands
{
    // m_pResource is what RemoveHandlers matches against. The name stays empty until
    // AddCommandHandler accepts the handler.
    Strong<CScripted> Make(CResource* pResource = nullptr)
    {
        auto pHandler = Strong<CScripted>::Adopt(new CScripted(&log, &destroyed));
        pHandler->m_pResource = pResource;
        return pHandler;
    }
    /// Enters a command and returns it (the dispatcher holds the only reference).
    CScripted* Add(const char* szName, CResource* pResource = nullptr)
    {
        Strong<CScripted> pHandler = Make(pResource);
        CScripted* pRaw = pHandler.Get();
        EXPECT_TRUE(handlers.AddCommandHandler(std::move(pHandler), szName)) << szName;
        return pRaw;
    }
    bool Run(const char* szName, const char* szParameters = "")
    {
        // False is passed as the last argument, which refuses restricted handlers; every CScripted
        // is unrestricted, so this does not affect them.
        return handlers.Trigger(szName, szParameters, nullptr, false);
    }

    tStrings log;
    tStrings destroyed;
    CCommandHandlers handlers;
};

/// Resources are only compared by address here.
struct Resources
{
    CResource* A() { return reinterpret_cast<CResource*>(&m_A); }
    CResource* B() { return reinterpret_cast<CResource*>(&m_B); }
    alignas(16) char m_A = 0;
    alignas(16) char m_B = 0;
};

// The concept is checked at compile time against both a Strong reference and a raw pointer.
template <typename THandler>
concept CanAddCommand = requires(CCommandHandlers& Handlers, THandler pHandler)
{
    Handlers.AddCommandHandler(std::move(pHandler), "name");
};
static_assert(CanAddCommand<Strong<CCommandHandler>>);
static_assert(!CanAddCommand<CCommandHandler*>, "commands are handed over as Strong references, never raw");
} // namespace

// Removal by "LEAVE" takes the name at once, but the running handler is destroyed only after its
// Execute returns. That lets "/leave" still be logged.
TEST(CommandHandlers, ACommandHandlerThatRemovesItselfWhileRunning)
{
    Commands c;
    CScripted* pLeave = c.Add("leave");
    pLeave->m_fnRun = [&]
    {
        EXPECT_TRUE(c.handlers.RemoveCommandHandler("LEAVE"));
        EXPECT_TRUE(c.destroyed.empty());
        EXPECT_EQ(c.handlers.FindHandler("leave"), nullptr);
    };
    EXPECT_TRUE(c.Run("leave", "now"));
    EXPECT_EQ(c.log, (tStrings{"leave(now)", "/leave"}));
    EXPECT_EQ(c.destroyed, (tStrings{"leave"}));
    EXPECT_FALSE(c.Run("leave"));
}

// Removing the resource's handlers destroys the idle "resource-a" immediately and the running
// "stop" only once it returns. Handlers of the other resource and of none stay.
TEST(CommandHandlers, ACommandHandlerThatStopsItsOwnResourceWhileRunning)
{
    Commands c;
    Resources r;
    CScripted* pStop = c.Add("stop", r.A());
    c.Add("resource-a", r.A());
    c.Add("resource-b", r.B());
    c.Add("server");
    pStop->m_fnRun = [&]
    {
        c.handlers.RemoveHandlers(r.A());
        EXPECT_EQ(c.destroyed, (tStrings{"resource-a"}));
    };
    EXPECT_TRUE(c.Run("stop"));
    EXPECT_EQ(c.destroyed, (tStrings{"resource-a", "stop"}));
    EXPECT_FALSE(c.Run("stop"));
    EXPECT_FALSE(c.Run("resource-a"));
    EXPECT_TRUE(c.Run("resource-b"));
    EXPECT_TRUE(c.Run("server"));
    EXPECT_EQ(c.log, (tStrings{"stop()", "/stop", "resource-b()", "/resource-b", "server()", "/server"}));
}

// A command that is not running is destroyed as soon as it is removed, so it can no longer be
// triggered.
TEST(CommandHandlers, ACommandHandlerThatRemovesAnotherCommandBeforeItRunsKeepsItFromRunning)
{
    Commands c;
    CScripted* pFirst = c.Add("first");
    c.Add("second");
    pFirst->m_fnRun = [&]
    {
        EXPECT_TRUE(c.handlers.RemoveCommandHandler("second"));
        EXPECT_FALSE(c.Run("second"));
    };
    EXPECT_TRUE(c.Run("first"));
    EXPECT_EQ(c.log, (tStrings{"first()", "/first"}));
    EXPECT_EQ(c.destroyed, (tStrings{"second"}));
}

// The refused duplicate never got a name, so it is destroyed with "" and first. The old "reload"
// goes only after its run ends.
TEST(CommandHandlers, ACommandHandlerThatAddsCommandsWhileRunning)
{
    Commands c;
    CScripted* pReload = c.Add("reload");
    pReload->m_fnRun = [&]
    {
        // A resource restart: the command goes and comes back as a new handler, beside a new command.
        EXPECT_TRUE(c.handlers.RemoveCommandHandler("reload"));
        c.Add("reload");
        c.Add("extra");
        EXPECT_FALSE(c.handlers.AddCommandHandler(c.Make(), "Reload"));
    };
    EXPECT_TRUE(c.Run("reload", "1"));
    EXPECT_EQ(c.log, (tStrings{"reload(1)", "/reload"}));
    // The refused duplicate and the old handler are gone; the new one runs from now on.
    EXPECT_EQ(c.destroyed, (tStrings{"", "reload"}));
    c.log.clear();
    EXPECT_TRUE(c.Run("reload", "2"));
    EXPECT_TRUE(c.Run("extra"));
    EXPECT_EQ(c.log, (tStrings{"reload(2)", "/reload", "extra()", "/extra"}));
}

// The exchange guard stops the second run from renaming again. The closing log line shows the new
// name because m_strName was changed mid-run. The handler survives, so nothing is destroyed.
TEST(CommandHandlers, ACommandHandlerThatRenamesItselfWhileRunning)
{
    Commands c;
    CScripted* pOld = c.Add("old-name");
    bool bRenamed = false;
    pOld->m_fnRun = [&]
    {
        if (std::exchange(bRenamed, true))
            return;
        Strong<CCommandHandler> pSelf(pOld);
        EXPECT_FALSE(c.handlers.AddCommandHandler(pSelf, "second-name")) << "one name per handler";
        EXPECT_TRUE(c.handlers.RemoveCommandHandler("old-name"));
        EXPECT_TRUE(c.handlers.AddCommandHandler(pSelf, "a-new-name-long-enough-to-need-the-heap"));
    };
    EXPECT_TRUE(c.Run("old-name"));
    EXPECT_TRUE(c.Run("a-new-name-long-enough-to-need-the-heap"));
    EXPECT_EQ(c.log,
              (tStrings{"old-name()", "/a-new-name-long-enough-to-need-the-heap",
                        "a-new-name-long-enough-to-need-the-heap()", "/a-new-name-long-enough-to-need-the-heap"}));
    EXPECT_TRUE(c.destroyed.empty());
}

// Inner runs nested inside outer and removes it. Outer still logs its closing line before it is
// destroyed.
TEST(CommandHandlers, ANestedCommandThatRemovesTheCommandRunningItStillReturnsToIt)
{
    Commands c;
    CScripted* pOuter = c.Add("outer");
    CScripted* pInner = c.Add("inner");
    pOuter->m_fnRun = [&] { EXPECT_TRUE(c.handlers.ConsoleCommand("/inner x", nullptr, false)); };
    pInner->m_fnRun = [&]
    {
        EXPECT_TRUE(c.handlers.RemoveCommandHandler("outer"));
        EXPECT_FALSE(c.Run("outer"));
    };
    EXPECT_TRUE(c.Run("outer"));
    EXPECT_EQ(c.log, (tStrings{"outer()", "inner(x)", "/inner", "/outer"}));
    EXPECT_EQ(c.destroyed, (tStrings{"outer"}));
}

// Each level logs its closing line only after the deeper run returns. Starting from 0 that gives
// three opening lines, then three closing ones.
TEST(CommandHandlers, ACommandThatRunsItselfAgainWhileRunning)
{
    Commands c;
    CScripted* pCount = c.Add("count");
    int iDepth = 0;
    pCount->m_fnRun = [&]
    {
        if (++iDepth < 3)
        {
            EXPECT_TRUE(c.Run("count", std::to_string(iDepth).c_str()));
        }
    };
    EXPECT_TRUE(c.Run("count", "0"));
    EXPECT_EQ(c.log, (tStrings{"count(0)", "count(1)", "count(2)", "/count", "/count", "/count"}));
}

// The fallback gets the unknown name with empty parameters. When it replaces itself, the old one
// is destroyed after its run and the next unknown line reaches the new one. Setting nullptr leaves
// "unheard" unlogged.
TEST(CommandHandlers, TheUnhandledCommandHandlerThatReplacesItselfWhileRunning)
{
    Commands c;
    Strong<CScripted> pFirst = c.Make();
    pFirst->m_strName = "first-fallback";
    pFirst->m_fnRun = [&]
    {
        Strong<CScripted> pSecond = c.Make();
        pSecond->m_strName = "second-fallback";
        c.handlers.SetUnhandledCommandHandler(std::move(pSecond));
    };
    c.handlers.SetUnhandledCommandHandler(std::move(pFirst));
    EXPECT_FALSE(c.handlers.ConsoleCommandOnly("nosuch", nullptr, false));
    EXPECT_EQ(c.destroyed, (tStrings{"first-fallback"}));
    EXPECT_FALSE(c.handlers.ConsoleCommandOnly("nothing", nullptr, false));
    c.handlers.SetUnhandledCommandHandler(nullptr);
    EXPECT_FALSE(c.handlers.ConsoleCommandOnly("unheard", nullptr, false));
    EXPECT_EQ(c.log, (tStrings{"nosuch()", "/first-fallback", "nothing()", "/second-fallback"}));
}
