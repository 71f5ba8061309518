// Events, timers, key binds and script commands through their script functions:
// what scripts are told, the order handlers run in, and handlers that change the
// dispatcher they are called from.
#include "Engine/Core/Error.h"
#include "Scripting/CommandHandlers.h"
#include "ScriptingTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

using namespace LumenTest;

namespace
{
CArgumentFunction* Fn(CTestFunction* pFunction)
{
    return new CArgumentFunction(pFunction);
}

/// Calls a method of the object as a script would.
bool CallMethod(CBaseObject* pObject, const char* szName)
{
    // The empty list is the script-side argument list; the method gets no arguments of its own.
    CArgumentArray None;
    // A name the class lacks gives a null function, and the && on the return line turns that into
    // false instead of a call through null.
    ReflectedFunction* pFunction = pObject->GetReflectedClass()->GetFunction(szName);
    // Only the argument list and the receiver object are filled in; the first two parameters stay
    // null.
    CNativeState State(nullptr, nullptr, &None, pObject);
    return pFunction && pFunction->Call(&State, 0);
}

// Gives null when Get yields no argument at that index or the argument is not an object, so
// handlers can test the result rather than cast blindly.
CBaseObject* ObjectAt(const CArgumentArray& Arguments, size_t uiIndex)
{
    const CArgument* pArgument = Arguments.Get(uiIndex);
    return pArgument && pArgument->IsObject() ? static_cast<const CArgumentObject*>(pArgument)->GetObject() : nullptr;
}
} // namespace

// Covers adding an event type twice under different case, a handler for an unknown event, the
// order handlers run in, preventDefault deciding the trigger's result, and a source that is not an
// instance.
TEST(Events, ScriptFunctionsAddTriggerAndCancel)
{
    CRuntimeFixture Runtime;
    CArgumentArray Add;
    Add.AddString("OnThing");
    Add.AddNumber(2);
    Strong<CArgument> pResult;
    ASSERT_TRUE(Runtime.CallNative("addEvent", Add, nullptr, &pResult));
    EXPECT_TRUE(IsTrue(pResult));
    CArgumentArray Again;
    Again.AddString("ONTHING");
    // The second add differs only in case and still reports true. The lookup below uses lower case
    // and finds the name as first spelled, so type names ignore case and the first spelling is
    // kept.
    ASSERT_TRUE(Runtime.CallNative("addEvent", Again, nullptr, &pResult));
    EXPECT_TRUE(IsTrue(pResult));
    EXPECT_EQ(Runtime.m_pManager->GetEventHandlers()->GetEventType("onthing")->m_strName, "OnThing");

    CArgumentArray Unknown;
    Unknown.AddString("OnNothing");
    Unknown.Append(Fn(CTestFunction::Make([](const CArgumentArray&) {}).Get()));
    // An unknown event makes the script call return false and log a line; the native call itself
    // still succeeds.
    ASSERT_TRUE(Runtime.CallNative("addEventHandler", Unknown, nullptr, &pResult));
    EXPECT_FALSE(IsTrue(pResult));
    EXPECT_TRUE(Runtime.m_Log.Contains("AddEventHandler: Event 'OnNothing' doesn't exist"));

    std::vector<std::string> Order;
    auto First = CTestFunction::Make(
        [&](const CArgumentArray& Arguments)
        {
            Order.push_back("first");
            // A failing ASSERT here only returns from the lambda; the test goes on and reports the
            // failure at the end.
            ASSERT_NE(ObjectAt(Arguments, 0), nullptr);
            EXPECT_EQ(Arguments.GetCount(), 2u); // the event, then the one argument given
        });
    auto Second = CTestFunction::Make(
        [&](const CArgumentArray& Arguments)
        {
            Order.push_back("second");
            // Argument 0 is the event object, which the handler cancels through the same reflected
            // method a script would use.
            CallMethod(ObjectAt(Arguments, 0), "preventDefault");
        });
    for (CTestFunction* pFunction : {First.Get(), Second.Get()})
    {
        CArgumentArray Handler;
        Handler.AddString("OnThing");
        Handler.Append(Fn(pFunction));
        ASSERT_TRUE(Runtime.CallNative("addEventHandler", Handler));
    }

    CArgumentArray Trigger;
    Trigger.AddString("OnThing");
    Trigger.AddNull();
    Trigger.AddNumber(7);
    ASSERT_TRUE(Runtime.CallNative("triggerEvent", Trigger, nullptr, &pResult));
    EXPECT_TRUE(IsTrue(pResult)); // the second handler prevented the default
    EXPECT_EQ(Order, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(Runtime.m_Log.Contains(
        "TriggerWithEvent: Event 'OnThing' triggered with 1 arguments but requires 2 arguments"));

    CArgumentArray BadSource;
    BadSource.AddString("OnThing");
    BadSource.AddNumber(1);
    // A number where the source belongs makes the native call itself fail and sets the error text.
    // The name counts as argument 1, so the source is argument 2.
    EXPECT_FALSE(Runtime.CallNative("triggerEvent", BadSource));
    EXPECT_STREQ(GetLastErrorText(), "Expected Instance for argument 2");
}

TEST(Events, ABoundHandlerRunsOnlyForItsSource)
{
    CRuntimeFixture Runtime;
    Runtime.AddResource("one");
    Runtime.AddResource("two");
    // Loads the resources written above so that Find and Start can reach them.
    Runtime.m_pManager->RefreshResources(false);
    CResource* pOne = Runtime.Find("one");
    std::vector<std::string> Seen;
    // For OnResourceStart the argument after the event object is the resource, which the handler
    // records by name.
    auto Handler = CTestFunction::Make([&](const CArgumentArray& Arguments)
                                       { Seen.push_back(static_cast<CResource*>(ObjectAt(Arguments, 1))->m_strName); });
    CArgumentArray Bind;
    Bind.AddString("OnResourceStart");
    Bind.AddObject(pOne);
    Bind.Append(Fn(Handler.Get()));
    // Binding ties the handler to pOne as its source.
    ASSERT_TRUE(Runtime.CallNative("bindEventHandler", Bind));
    // "two" starts first, yet only "one" is recorded, so the bound handler was skipped for the
    // other source.
    ASSERT_TRUE(Runtime.Find("two")->Start());
    ASSERT_TRUE(pOne->Start());
    EXPECT_EQ(Seen, std::vector<std::string>{"one"});

    CArgumentArray NotBindable;
    NotBindable.AddString("OnThing");
    // Created directly with its last argument false; binding to this type is refused below.
    Runtime.m_pManager->GetEventHandlers()->CreateEventType("OnThing", nullptr, -1, false);
    NotBindable.AddObject(pOne);
    NotBindable.Append(Fn(Handler.Get()));
    // The refusal is a failed native call with error text, not a false result.
    EXPECT_FALSE(Runtime.CallNative("bindEventHandler", NotBindable));
    EXPECT_STREQ(GetLastErrorText(), "Event 'OnThing' is not bindable");
}

TEST(Events, AHandlerThatStopsItsOwnResourceLetsTheRestOfTheTriggerRun)
{
    CRuntimeFixture Runtime;
    Runtime.AddResource("quitter");
    Runtime.m_pManager->RefreshResources(false);
    CResource* pQuitter = Runtime.Find("quitter");
    // Made directly on the handler registry, so no script owns the type.
    CEventType* pType = Runtime.m_pManager->GetEventHandlers()->CreateEventType("OnTick", nullptr, -1, false);
    int iAfter = 0;
    // Stops the owning resource from inside its own handler, in the form that ResourceTests uses
    // to override a refusing stop handler.
    auto StopSelf = CTestFunction::Make([&](const CArgumentArray&) { pQuitter->Stop(false, true); });
    auto After = CTestFunction::Make([&](const CArgumentArray&) { ++iAfter; });
    Runtime.OnScript("quitter",
                     [&](CResource* pResource)
                     {
                         CArgumentArray A, B;
                         A.AddString("OnTick");
                         A.Append(Fn(StopSelf.Get()));
                         B.AddString("OnTick");
                         B.Append(Fn(After.Get()));
                         // A is registered for the resource and B with no resource, so the stop
                         // removes only A and leaves B.
                         return Runtime.CallNative("addEventHandler", A, pResource) &&
                                Runtime.CallNative("addEventHandler", B);
                     });
    ASSERT_TRUE(pQuitter->Start());
    CArgumentArray None;
    // The trigger is still walking its handler list when A removes its resource's entries.
    EXPECT_TRUE(pType->Trigger(None));
    EXPECT_FALSE(pQuitter->m_bRunning);
    EXPECT_EQ(iAfter, 1); // the native handler after it still ran
    // Only the resource-less handler B is left after the stop.
    EXPECT_EQ(pType->GetHandlerCount(), 1u);
}

TEST(Timers, FireOnTimeClearThemselvesAndStopAtTheLimit)
{
    CRuntimeFixture Runtime;
    CTimerHandlers* pTimers = Runtime.m_pManager->GetTimers();
    std::vector<std::string> Fired;
    auto Once =
        CTestFunction::Make([&](const CArgumentArray& Arguments)
                            { Fired.push_back("once:" + std::string(Arguments.GetCount() == 1 ? "arg" : "none")); });
    Strong<CArgument> pInterval;
    int iTicks = 0;
    auto Tick = CTestFunction::Make(
        [&](const CArgumentArray&)
        {
            Fired.push_back("tick");
            // On the second tick the interval clears itself through the script function, from
            // inside its own callback.
            if (++iTicks == 2)
            {
                CArgumentArray Clear;
                Clear.Add(pInterval.Get());
                Strong<CArgument> pCleared;
                ASSERT_TRUE(Runtime.CallNative("clearInterval", Clear, nullptr, &pCleared));
                EXPECT_TRUE(IsTrue(pCleared));
            }
        });
    CArgumentArray Timeout;
    Timeout.Append(Fn(Once.Get()));
    // A 0 ms delay fires on the first Process.
    Timeout.AddNumber(0);
    Timeout.AddString("x");
    ASSERT_TRUE(Runtime.CallNative("setTimeout", Timeout));
    CArgumentArray Interval;
    Interval.Append(Fn(Tick.Get()));
    // The delay is in milliseconds while Process takes seconds, so 100 here means 0.1 s of Process
    // time.
    Interval.AddNumber(100);
    ASSERT_TRUE(Runtime.CallNative("setInterval", Interval, nullptr, &pInterval));
    ASSERT_TRUE(pInterval && pInterval->IsObject());

    // After 0.06 s the 0 ms timeout has fired with its argument, and the 0.1 s interval has not.
    pTimers->Process(0.06);
    EXPECT_EQ(Fired, std::vector<std::string>{"once:arg"});
    pTimers->Process(0.06); // 0.12 s gathered: the interval fires once, not catching up
    pTimers->Process(0.05);
    pTimers->Process(0.05); // 0.10 s again: fires and clears itself
    // A whole second more fires nothing: the interval cleared itself on its second tick.
    pTimers->Process(1.0);
    EXPECT_EQ(Fired, (std::vector<std::string>{"once:arg", "tick", "tick"}));
    // Zero timers left: the timeout removed itself after firing and the interval went through
    // clearInterval.
    EXPECT_EQ(pTimers->GetCount(), 0u);

    CArgumentArray Clear;
    Clear.Add(pInterval.Get());
    Strong<CArgument> pResult;
    ASSERT_TRUE(Runtime.CallNative("clearInterval", Clear, nullptr, &pResult));
    // Clearing a timer that is already gone gives false, not an error.
    EXPECT_FALSE(IsTrue(pResult));

    // Fills the table to MAX_TIMERS with 1000 ms timeouts that never fire in this test.
    for (size_t i = 0; i < CTimerHandlers::MAX_TIMERS; ++i)
    {
        CArgumentArray Many;
        Many.Append(Fn(Once.Get()));
        Many.AddNumber(1000);
        ASSERT_TRUE(Runtime.CallNative("setTimeout", Many));
    }
    CArgumentArray OneMore;
    OneMore.Append(Fn(Once.Get()));
    OneMore.AddNumber(1000);
    // The call past the limit still succeeds, but its result is null instead of a timer object.
    ASSERT_TRUE(Runtime.CallNative("setTimeout", OneMore, nullptr, &pResult));
    EXPECT_TRUE(pResult && pResult->IsNull());
}

TEST(KeyBinds, StateAndRepeatDecideAndABindMayUnbindItself)
{
    CRuntimeFixture Runtime;
    Runtime.AddResource("keys");
    Runtime.m_pManager->RefreshResources(false);
    CResource* pKeys = Runtime.Find("keys");
    CKeyBinds* pBinds = Runtime.m_pManager->GetKeyBinds();
    int iDown = 0, iBoth = 0;
    auto Down = CTestFunction::Make([&](const CArgumentArray&) { ++iDown; });
    auto Both = CTestFunction::Make(
        [&](const CArgumentArray&)
        {
            ++iBoth;
            CArgumentArray Unbind;
            // The bind removes its own key, 66, for the keys resource while its dispatch is
            // running.
            Unbind.AddNumber(66);
            Runtime.CallNative("unbindKey", Unbind, pKeys);
        });
    CArgumentArray BindDown;
    BindDown.AddNumber(65);
    // Key 65 with state 1. In the dispatches below it fires on key-down only, and only on a
    // non-repeat.
    BindDown.AddNumber(1);
    BindDown.Append(Fn(Down.Get()));
    ASSERT_TRUE(Runtime.CallNative("bindKey", BindDown, pKeys));
    CArgumentArray BindBoth;
    BindBoth.AddNumber(66);
    BindBoth.AddNumber(2);
    BindBoth.Append(Fn(Both.Get()));
    BindBoth.AddBoolean(true);
    ASSERT_TRUE(Runtime.CallNative("bindKey", BindBoth, pKeys));

    EXPECT_EQ(pBinds->Dispatch(nullptr, false, 0, 65, 0, 0), 0u); // key up: not for a down bind
    EXPECT_EQ(pBinds->Dispatch(nullptr, true, 0, 65, 0, 1), 0u);  // a repeat: the bind did not ask for them
    EXPECT_EQ(pBinds->Dispatch(nullptr, true, 0, 65, 0, 0), 1u);
    EXPECT_EQ(pBinds->Dispatch(nullptr, true, 0, 66, 0, 3), 1u); // repeats asked for; it unbinds itself
    // Key-up for 66 runs nothing: the bind removed itself during the previous dispatch, which
    // still counted it as run.
    EXPECT_EQ(pBinds->Dispatch(nullptr, false, 0, 66, 0, 0), 0u);
    EXPECT_EQ(iDown, 1);
    EXPECT_EQ(iBoth, 1);
}

TEST(ScriptCommands, NamesBelongToOneResourceAndHandlersGetTheCaller)
{
    CRuntimeFixture Runtime;
    Runtime.AddResource("first");
    Runtime.AddResource("second");
    Runtime.m_pManager->RefreshResources(false);
    CCommandHandlers* pCommands = Runtime.m_pManager->GetCommandHandlers();
    pCommands->m_bPassCaller = true;
    std::vector<std::string> Calls;
    auto Handler = CTestFunction::Make(
        [&](const CArgumentArray& Arguments)
        {
            std::string strCall;
            for (const CArgument* pArgument : Arguments)
                strCall += std::to_string(pArgument->GetType()) + " ";
            Calls.push_back(strCall);
        });
    // Returns the script result of addCommandHandler as a bool. Whether the native call succeeded
    // is not checked.
    auto Add = [&](CResource* pResource, bool bReplace)
    {
        CArgumentArray Arguments;
        Arguments.AddString("Hello");
        Arguments.Append(Fn(Handler.Get()));
        Arguments.AddBoolean(bReplace);
        Strong<CArgument> pResult;
        Runtime.CallNative("addCommandHandler", Arguments, pResource, &pResult);
        return IsTrue(pResult);
    };
    EXPECT_TRUE(Add(Runtime.Find("first"), false));
    // The same resource adding the same name without replace gets false.
    EXPECT_FALSE(Add(Runtime.Find("first"), false));
    EXPECT_FALSE(Add(Runtime.Find("second"), true)); // another resource's name, even with replace
    // The owning resource may replace its own command by passing true.
    EXPECT_TRUE(Add(Runtime.Find("first"), true));

    // A script command runs for callers without permission; it gets name, parameters and the caller.
    EXPECT_TRUE(pCommands->ConsoleCommand("/hello  world", nullptr, false));
    // "/hello" matches "Hello" despite the slash and the case, and exactly one call is made. The
    // double space still leaves the parameters as a single string argument.
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0], "2 2 0 "); // string, string, null caller
}

TEST(Timers, ATimerThatStopsItsResourceTakesItsSiblingsAwayMidPass)
{
    CRuntimeFixture Runtime;
    Runtime.AddResource("stopper");
    Runtime.m_pManager->RefreshResources(false);
    CResource* pStopper = Runtime.Find("stopper");
    int iSibling = 0, iOther = 0;
    auto Stop = CTestFunction::Make([&](const CArgumentArray&) { pStopper->Stop(false, true); });
    auto Sibling = CTestFunction::Make([&](const CArgumentArray&) { ++iSibling; });
    auto Other = CTestFunction::Make([&](const CArgumentArray&) { ++iOther; });
    Runtime.OnScript("stopper",
                     [&](CResource* pResource)
                     {
                         // Stop is registered before Sibling, so Stop fires first in the pass and
                         // its stop removes Sibling before Sibling's turn.
                         for (CTestFunction* pFunction : {Stop.Get(), Sibling.Get()})
                         {
                             CArgumentArray Timer;
                             Timer.Append(Fn(pFunction));
                             // A 0 ms interval fires on every Process call.
                             Timer.AddNumber(0);
                             if (!Runtime.CallNative("setInterval", Timer, pResource))
                                 return false;
                         }
                         return true;
                     });
    ASSERT_TRUE(pStopper->Start());
    CArgumentArray Native;
    Native.Append(Fn(Other.Get()));
    Native.AddNumber(0);
    // A resource-less interval, which the resource's stop does not remove.
    ASSERT_TRUE(Runtime.CallNative("setInterval", Native));

    CTimerHandlers* pTimers = Runtime.m_pManager->GetTimers();
    pTimers->Process(0.016);
    EXPECT_FALSE(pStopper->m_bRunning);
    EXPECT_EQ(iSibling, 0); // removed with its resource before its turn
    EXPECT_EQ(iOther, 1);
    // Only the resource-less interval is left.
    EXPECT_EQ(pTimers->GetCount(), 1u);
    pTimers->Process(0.016);
    // The next pass fires the survivor again, so the pass that lost two timers midway left the
    // list usable.
    EXPECT_EQ(iOther, 2);
}

namespace
{

TEST(Help, ListsEveryCommandWithItsLineAndDescribesOne)
{
    CRuntimeFixture Runtime;
    CCommandHandlers* pCommands = Runtime.m_pManager->GetCommandHandlers();
    // Registers start, stop and the other built-in console commands. Help is added on its own
    // below.
    Runtime.m_pManager->RegisterConsoleCommands();
    pCommands->AddHelpCommand();
    Runtime.AddResource("race");
    auto pCheckpoint = CTestFunction::Make([](const CArgumentArray&) {});
    // The callback runs when race starts and registers "checkpoint" as race's command.
    Runtime.OnScript("race",
                     [&](CResource* pResource)
                     {
                         CArgumentArray Add;
                         Add.AddString("checkpoint");
                         Add.Append(Fn(pCheckpoint.Get()));
                         return Runtime.CallNative("addCommandHandler", Add, pResource);
                     });
    Runtime.m_pManager->RefreshResources(false);
    // Race must be running for its command to be listed.
    ASSERT_TRUE(Runtime.Command("start race"));

    ASSERT_TRUE(Runtime.Command("help"));
    const std::string strLog = Runtime.m_Log.GetText();
    // Sorted by name, names padded to the longest ("checkpoint" and "scripttime").
    const char* EXPECTED[] = {
        "  checkpoint  A command of the resource race",
        "  help        Lists the console commands, or describes one: help <name>",
        "  scripttime  Shows the time each running resource's scripts took",
        "  start       Starts a resource: start <name>",
    };
    // The longest names have 10 letters, so each name is padded to 10 and followed by two spaces:
    // "help" gets 8 spaces and "start" gets 7. Each line must also come after the one before it,
    // which checks the sort order.
    size_t uiLast = 0;
    for (const char* szLine : EXPECTED)
    {
        size_t uiAt = strLog.find(szLine);
        ASSERT_NE(uiAt, std::string::npos) << szLine << "\n" << strLog;
        EXPECT_GT(uiAt, uiLast) << szLine;
        uiLast = uiAt;
    }

    const struct
    {
        const char* m_szLine;
        const char* m_szAnswer;
    } CASES[] = {
        {"help  START ", "start: Starts a resource: start <name>"},
        {"help checkpoint", "checkpoint: A command of the resource race"},
        {"help nothing%s", "No command is named 'nothing%s'. Type 'help' for the list."},
    };
    for (const auto& Case : CASES)
    {
        // The command reports success even when the name is unknown. The answer is checked in the
        // log.
        ASSERT_TRUE(Runtime.Command(Case.m_szLine));
        // "help  START " still finds start despite the case and extra spaces, and "nothing%s" is
        // echoed as plain text, not used as a format.
        EXPECT_TRUE(Runtime.m_Log.Contains(Case.m_szAnswer)) << Case.m_szLine << "\n" << Runtime.m_Log.GetText();
    }

    // A stopped resource's commands leave the list with it.
    ASSERT_TRUE(Runtime.Command("stop race"));
    // Stopping race took its command away, so help now answers as for an unknown name.
    ASSERT_TRUE(Runtime.Command("help checkpoint"));
    EXPECT_TRUE(Runtime.m_Log.Contains("No command is named 'checkpoint'."));
}

} // namespace
