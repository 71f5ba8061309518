// Resources on disk: meta.xml, the scan, start and stop with dependencies and the
// resource events, what a stop takes away, and the description clients receive.
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/ScriptCommandHandler.h"
#include "ScriptingTestSupport.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace LumenTest;

namespace
{
// m_szElements is wrapped in <meta> and </meta> and written as resource r's meta.xml.
struct MetaCase
{
    const char* m_szElements;
    const char* m_szMessage; // null: loads
};
} // namespace

TEST(Resources, MetaXmlIsCheckedElementByElement)
{
    // Paths that leave the resource folder, "../other/a.lua" and an absolute path, fail like a
    // missing file even though other/a.lua exists. In the last case the upper-case SERVER and LUA
    // are accepted and download="maybe" still counts as a download.
    const MetaCase Cases[] = {
        {"<script type=\"server\" language=\"lua\"/>", "src attribute missing on script element in resource r!"},
        {"<script src=\"a.lua\" language=\"lua\"/>", "type attribute missing on script element in resource r!"},
        {"<script src=\"a.lua\" type=\"server\"/>", "language attribute missing on script element in resource r!"},
        {"<script src=\"a.lua\" type=\"both\" language=\"lua\"/>", "invalid type in resource r!"},
        {"<script src=\"missing.lua\" type=\"server\" language=\"lua\"/>",
         "unable to load script missing.lua in resource r!"},
        {"<script src=\"../other/a.lua\" type=\"server\" language=\"lua\"/>",
         "unable to load script ../other/a.lua in resource r!"},
        {"<script src=\"/etc/passwd\" type=\"server\" language=\"lua\"/>",
         "unable to load script /etc/passwd in resource r!"},
        {"<map type=\"server\"/>", "src attribute missing on map element in resource r!"},
        {"<file src=\"a.lua\"/>", "src or type attribute missing on file element in resource r!"},
        {"<file src=\"a.lua\" type=\"server\"/>", "invalid type in resource r!"},
        {"<file src=\"nope.txt\" type=\"client\"/>", "unable to load file nope.txt in resource r!"},
        {"<dependency src=\"ghost\"/>", "Unable to find dependency ghost for resource r!"},
        {"<script src=\"a.lua\" type=\"SERVER\" language=\"LUA\"/><file src=\"a.lua\" type=\"client\" "
         "download=\"maybe\"/>",
         nullptr},
    };
    for (const MetaCase& Case : Cases)
    {
        // Each case gets a fresh fixture, so a resource loaded by one case cannot affect the next.
        CRuntimeFixture Runtime;
        Runtime.Write("r/a.lua", "x");
        // Gives the "../other/a.lua" case a real file to point at, so only leaving the folder can
        // make it fail.
        Runtime.Write("other/a.lua", "x");
        Runtime.Write("r/meta.xml", std::string("<meta>") + Case.m_szElements + "</meta>");
        Runtime.m_pManager->RefreshResources(true);
        if (!Case.m_szMessage)
        {
            ASSERT_NE(Runtime.Find("r"), nullptr) << Case.m_szElements << Runtime.m_Log.GetText();
            ASSERT_EQ(Runtime.Find("r")->m_ClientFiles.size(), 1u);
            // download="maybe" is not read as false, so the file still downloads.
            EXPECT_TRUE(Runtime.Find("r")->m_ClientFiles[0].m_bDownload);
            EXPECT_EQ(Runtime.Find("r")->m_ServerScripts.at(0).m_iLanguage, SCRIPT_LANGUAGE_LUA);
            continue;
        }
        // Each failure logs its own message plus the general failure line, and r is left out of
        // the cache.
        EXPECT_TRUE(Runtime.m_Log.Contains(Case.m_szMessage)) << Case.m_szElements << "\n" << Runtime.m_Log.GetText();
        EXPECT_TRUE(Runtime.m_Log.Contains("Failed to load resource r!")) << Case.m_szElements;
        EXPECT_EQ(Runtime.Find("r"), nullptr) << Case.m_szElements;
    }
}

TEST(Resources, TheScanFindsGroupsAndArchivesAndForgetsWhatIsGone)
{
    CRuntimeFixture Runtime;
    Runtime.AddResource("plain");
    // Bracketed group folders are walked into, and the resource inside is found by its own folder
    // name.
    Runtime.AddResource("[games]/[race]/nested");
    Runtime.AddResource(".hidden");
    Runtime.Write("notes.txt", "not a resource");
    // A one-member ustar archive holding meta.xml only.
    std::string strMeta = "<meta/>";
    // The ustar header is one 512-byte block, zeroed so that unset fields read as empty.
    std::string strTar(512, '\0');
    std::memcpy(strTar.data(), "meta.xml", 8);
    std::memcpy(strTar.data() + 100, "0000644", 7);
    // The size goes at offset 124 as 11 octal digits: 7 bytes gives "00000000007". The NUL that
    // snprintf adds falls on the field's twelfth byte.
    std::snprintf(strTar.data() + 124, 12, "%011o", static_cast<unsigned>(strMeta.size()));
    std::memcpy(strTar.data() + 136, "00000000000", 11);
    // Type flag '0' at offset 156 marks a regular file, and the magic "ustar" follows at 257.
    strTar[156] = '0';
    std::memcpy(strTar.data() + 257, "ustar", 5);
    // ustar sums the header with the checksum field read as eight spaces, so the field is set to
    // spaces before summing.
    std::memset(strTar.data() + 148, ' ', 8);
    unsigned uiSum = 0;
    for (unsigned char c : strTar)
        uiSum += c;
    std::snprintf(strTar.data() + 148, 8, "%06o", uiSum);
    // The data is padded to a full 512-byte block, and two zero blocks end the archive.
    strTar += strMeta + std::string(512 - strMeta.size(), '\0') + std::string(1024, '\0');
    Runtime.Write("Packed.TAR", strTar);

    Runtime.m_pManager->RefreshResources(true);
    // Lookups ignore case: "PLAIN" finds plain, and "packed" finds Packed.TAR with its extension
    // dropped.
    EXPECT_NE(Runtime.Find("PLAIN"), nullptr);
    EXPECT_NE(Runtime.Find("nested"), nullptr);
    EXPECT_EQ(Runtime.Find(".hidden"), nullptr);
    ASSERT_NE(Runtime.Find("packed"), nullptr) << Runtime.m_Log.GetText();
    EXPECT_FALSE(Runtime.Find("packed")->m_strArchivePath.empty());
    // Three is plain, nested and packed. Neither .hidden nor notes.txt counts.
    EXPECT_TRUE(Runtime.m_Log.Contains("3 resources in the resource cache"));

    Runtime.m_pManager->RegisterConsoleCommands();
    ASSERT_TRUE(Runtime.Command("start plain"));
    // Deleting a running resource's folder and refreshing stops it first and then drops it from
    // the cache.
    std::filesystem::remove_all(Runtime.m_Directory.Path() / "resources" / "plain");
    Runtime.Command("refresh");
    EXPECT_TRUE(Runtime.m_Log.Contains("Removing resource plain"));
    EXPECT_TRUE(Runtime.m_Log.Contains("STOP: Resource plain stopped."));
    EXPECT_EQ(Runtime.Find("plain"), nullptr);
}

TEST(Resources, ConsoleCommandsAnswerWithTheirMessages)
{
    CRuntimeFixture Runtime;
    Runtime.AddResource("mode");
    Runtime.m_pManager->RefreshResources(false);
    Runtime.m_pManager->RegisterConsoleCommands();
    const std::pair<const char*, const char*> Steps[] = {
        {"start", "No resource specified!"},           {"start nope", "Unable to find the resource nope!"},
        {"stop mode", "Failed to stop resource mode"}, {"restart mode", "Failed to restart resource mode"},
        {"start Mode", "Started resource mode"},       {"start mode", "Failed to start resource mode"},
        {"restart mode", "Restarted resource mode"},   {"stop mode", "Stopped resource mode"},
        {"start mode", "Started resource mode"},       {"stopall", "Stopped 1 resources"},
    };
    for (const auto& [szLine, szMessage] : Steps)
    {
        // Only log text written after this point is searched, so an earlier step's message cannot
        // satisfy a later one.
        const size_t uiBefore = Runtime.m_Log.GetText().size();
        // Every command reports success. The steps check that stop and restart fail while mode is
        // not running, that "start Mode" starts "mode", that a second start fails, and that
        // stopall counts the one running resource.
        EXPECT_TRUE(Runtime.Command(szLine)) << szLine;
        EXPECT_NE(Runtime.m_Log.GetText().find(szMessage, uiBefore), std::string::npos)
            << szLine << "\n"
            << Runtime.m_Log.GetText().substr(uiBefore);
    }
}

TEST(Resources, DependenciesStartFirstAndACycleStopsAtTheResourceAlreadyStarting)
{
    CRuntimeFixture Runtime;
    // a and b depend on each other, and c depends on b.
    Runtime.AddResource("a", "<dependency src=\"b\"/>");
    Runtime.AddResource("b", "<dependency src=\"a\"/>");
    Runtime.AddResource("c", "<dependency src=\"b\"/>");
    std::vector<std::string> Order;
    for (const char* szName : {"a", "b", "c"})
        Runtime.OnScript(szName,
                         [&Order, szName](CResource*)
                         {
                             Order.push_back(szName);
                             return true;
                         });
    // The scan loads in key order: a dependency named before it is known is looked up again on start.
    Runtime.m_pManager->RefreshResources(false);
    Runtime.m_pManager->RefreshResources(false);
    ASSERT_NE(Runtime.Find("c"), nullptr) << Runtime.m_Log.GetText();
    CResource* pC = Runtime.Find("c");
    // Starting c starts b, and b starts a. a's dependency b is already starting, so the cycle ends
    // there and the scripts run a, b, c: the deepest dependency first.
    EXPECT_TRUE(pC->Start());
    EXPECT_EQ(Order, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(Runtime.Find("a")->m_bRunning && Runtime.Find("b")->m_bRunning);
}

TEST(Resources, AFailingScriptOrAnUnknownLanguageFailsTheStartAndLeavesNothingRunning)
{
    CRuntimeFixture Runtime;
    Runtime.AddResource("bad");
    // The script file exists, so only the unknown language can make odd fail.
    Runtime.Write("odd/meta.xml", "<meta><script src=\"s.py\" type=\"server\" language=\"python\"/></meta>");
    Runtime.Write("odd/s.py", "");
    auto Noop = CTestFunction::Make([](const CArgumentArray&) {});
    Runtime.OnScript("bad",
                     [&](CResource* pResource)
                     {
                         // What the script made before it failed must go again.
                         CArgumentArray Arguments;
                         Arguments.AddString("ping");
                         Arguments.Append(new CArgumentFunction(Noop.Get()));
                         Runtime.CallNative("addCommandHandler", Arguments, pResource);
                         // Returning false fails the script load and with it the start.
                         return false;
                     });
    Runtime.m_pManager->RefreshResources(false);
    for (const char* szName : {"bad", "odd"})
    {
        CResource* pResource = Runtime.Find(szName);
        ASSERT_NE(pResource, nullptr) << szName;
        EXPECT_FALSE(pResource->Start());
        EXPECT_FALSE(pResource->m_bRunning);
        EXPECT_TRUE(Runtime.m_Log.Contains(std::string("START: Resource ") + szName + " failed to load!"));
    }
    // The fixture VM's live count is back to 0 after both failed starts.
    EXPECT_EQ(Runtime.m_VM.m_iLive, 0);
    EXPECT_EQ(Runtime.m_pManager->GetCommandHandlers()->FindHandler("ping"), nullptr);
}

TEST(Resources, ResourceEventsCanRefuseAStartAndAStopUnlessForced)
{
    CRuntimeFixture Runtime;
    Runtime.AddResource("guard");
    Runtime.m_pManager->RefreshResources(false);
    CResource* pGuard = Runtime.Find("guard");
    ASSERT_NE(pGuard, nullptr);

    bool bRefuse = true;
    auto Refuse = CTestFunction::Make(
        [&bRefuse](const CArgumentArray& Arguments)
        {
            if (!bRefuse)
                return;
            CArgumentArray None;
            // Assumes argument 0 is the event object and casts without a check.
            CBaseObject* pEvent = static_cast<CArgumentObject*>(Arguments.Get(0))->GetObject();
            ReflectedFunction* pPrevent = pEvent->GetReflectedClass()->GetFunction("preventDefault");
            CNativeState State(nullptr, nullptr, &None, pEvent);
            pPrevent->Call(&State, 0);
        });
    // A native (resource-less) handler, so the resource's own stop does not take it away.
    CArgumentArray Add;
    // The lower-case spelling reaches OnResourceStart because event names ignore case.
    Add.AddString("onResourceStart");
    Add.Append(new CArgumentFunction(Refuse.Get()));
    ASSERT_TRUE(Runtime.CallNative("addEventHandler", Add));
    // A start handler that prevents the default makes Start fail, and it logs the same line as a
    // script that fails to load.
    EXPECT_FALSE(pGuard->Start());
    EXPECT_FALSE(pGuard->m_bRunning);
    EXPECT_TRUE(Runtime.m_Log.Contains("START: Resource guard failed to load!"));

    bRefuse = false;
    ASSERT_TRUE(pGuard->Start());
    CArgumentArray AddStop;
    AddStop.AddString("OnResourceStop");
    AddStop.Append(new CArgumentFunction(Refuse.Get()));
    // Added while bRefuse is false, so the handler only starts refusing once bRefuse is set again
    // below.
    ASSERT_TRUE(Runtime.CallNative("addEventHandler", AddStop));
    bRefuse = true;
    // A stop without force is refused and the resource keeps running.
    EXPECT_FALSE(pGuard->Stop(false, false));
    EXPECT_TRUE(Runtime.m_Log.Contains("STOP: Resource guard failed to stop!"));
    EXPECT_TRUE(pGuard->m_bRunning);
    // With force the stop goes through despite the refusing handler.
    EXPECT_TRUE(pGuard->Stop(false, true));
    EXPECT_FALSE(pGuard->m_bRunning);
}

TEST(Resources, StoppingTakesAwayEverythingTheResourceMade)
{
    CRuntimeFixture Runtime;
    Runtime.AddResource("maker");
    Runtime.AddResource("other");
    auto Noop = CTestFunction::Make([](const CArgumentArray&) {});
    // Registers one event handler, command, interval, key bind and export for the resource. The
    // command name differs per resource because a name belongs to a single resource.
    auto Make = [&](CResource* pResource)
    {
        CArgumentArray Event;
        Event.AddString("OnResourceStart");
        Event.Append(new CArgumentFunction(Noop.Get()));
        CArgumentArray Command;
        Command.AddString(pResource->m_strName == "maker" ? "make" : "keep");
        Command.Append(new CArgumentFunction(Noop.Get()));
        CArgumentArray Timer;
        Timer.Append(new CArgumentFunction(Noop.Get()));
        Timer.AddNumber(1000);
        CArgumentArray Bind;
        Bind.AddNumber(65);
        Bind.AddNumber(1);
        Bind.Append(new CArgumentFunction(Noop.Get()));
        CArgumentArray Export;
        Export.AddString("f");
        Export.Append(new CArgumentFunction(Noop.Get()));
        // The && chain stops at the first failed call, which would also fail the resource's start.
        return Runtime.CallNative("addEventHandler", Event, pResource) &&
               Runtime.CallNative("addCommandHandler", Command, pResource) &&
               Runtime.CallNative("setInterval", Timer, pResource) && Runtime.CallNative("bindKey", Bind, pResource) &&
               Runtime.CallNative("exportFunction", Export, pResource);
    };
    Runtime.OnScript("maker", Make);
    Runtime.OnScript("other", Make);
    Runtime.m_pManager->RefreshResources(false);
    CResource* pMaker = Runtime.Find("maker");
    ASSERT_TRUE(pMaker->Start() && Runtime.Find("other")->Start());
    CEventType* pStart = Runtime.m_pManager->GetEventHandlers()->GetEventType("OnResourceStart");
    // One handler per resource; the one registered in the previous test belongs to another
    // fixture.
    ASSERT_EQ(pStart->GetHandlerCount(), 2u);
    ASSERT_EQ(Runtime.m_pManager->GetTimers()->GetCount(), 2u);
    EXPECT_EQ(pMaker->m_pExports->GetCount(), 1u);
    EXPECT_EQ(Runtime.m_VM.m_iLive, 2);

    ASSERT_TRUE(pMaker->Stop(false, false));
    const int iCallsBefore = Noop->m_iCalls;
    EXPECT_EQ(pStart->GetHandlerCount(), 1u);
    EXPECT_EQ(Runtime.m_pManager->GetCommandHandlers()->FindHandler("make"), nullptr);
    EXPECT_NE(Runtime.m_pManager->GetCommandHandlers()->FindHandler("keep"), nullptr);
    EXPECT_EQ(Runtime.m_pManager->GetTimers()->GetCount(), 1u);
    // Key 65 down runs one bind, because maker's bind went with its stop.
    EXPECT_EQ(Runtime.m_pManager->GetKeyBinds()->Dispatch(nullptr, true, 0, 65, 0, 0), 1u);
    EXPECT_EQ(pMaker->m_pExports->GetCount(), 0u);
    EXPECT_EQ(Runtime.m_VM.m_iLive, 1);
    EXPECT_EQ(Noop->m_iCalls, iCallsBefore + 1); // only the other resource's bind ran
}

TEST(Resources, ClientDescriptionCarriesScriptsAndHashedFileNames)
{
    CRuntimeFixture Runtime;
    // Two client files whose paths differ only in case; the second turns download off.
    Runtime.Write("cl/meta.xml", "<meta><script src=\"empty.lua\" type=\"client\" language=\"lua\"/>"
                                 "<file src=\"Img/A.png\" type=\"client\"/><file src=\"img/a.PNG\" type=\"client\" "
                                 "download=\"false\"/></meta>");
    Runtime.Write("cl/empty.lua", "");
    Runtime.Write("cl/Img/A.png", "abc");
    Runtime.Write("cl/img/a.PNG", "abc");
    Runtime.m_pManager->RefreshResources(false);
    CResource* pResource = Runtime.Find("cl");
    ASSERT_NE(pResource, nullptr) << Runtime.m_Log.GetText();
    ASSERT_EQ(pResource->m_ClientFiles.size(), 2u);
    // SHA-256 of "img/a.png", upper case: both spellings publish under one name.
    EXPECT_EQ(pResource->m_ClientFiles[0].m_strHashName,
              "5F01C606FF3BB70E7BE5F5E3BA63002313F7A9A6E1BD2D2B4D6C40F7DAF1FA38");
    // Both spellings give the same hash name, since the name is built from the lower-cased path.
    EXPECT_EQ(pResource->m_ClientFiles[1].m_strHashName, pResource->m_ClientFiles[0].m_strHashName);
    EXPECT_FALSE(pResource->m_ClientFiles[1].m_bDownload);
    // Three bytes for "abc".
    EXPECT_EQ(pResource->m_ClientFiles[0].m_uiSize, 3u);
    EXPECT_EQ(pResource->m_ClientFiles[0].m_uiChecksum, 0x352441C2u); // CRC-32 of "abc"
    // The file is published under its hash name in the HTTP folder for the resource.
    EXPECT_TRUE(std::filesystem::exists(Runtime.m_Directory.Path() / "htdocs" / "resources" / "cl" /
                                        pResource->m_ClientFiles[0].m_strHashName));

    Strong<CUnlimitedStream> pOut = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    pResource->WriteClientInfo(pOut.Get());
    // The stream is rewound so the reader starts at the first byte that was written.
    pOut->Seek(0, SEEK_SET);
    CBinaryReader Reader(pOut.Get());
    std::string strText;
    uint32_t uiCount = 0, uiSize = 1;
    uint8_t ucLanguage = 0;
    // The layout is the resource name, the script count, then each script's language byte, path
    // and size, then the file count and the files.
    ASSERT_TRUE(Reader.ReadString(strText));
    EXPECT_EQ(strText, "cl");
    ASSERT_TRUE(Reader.ReadUInt32(uiCount));
    EXPECT_EQ(uiCount, 1u);
    ASSERT_TRUE(Reader.ReadUInt8(ucLanguage) && Reader.ReadString(strText) && Reader.ReadUInt32(uiSize));
    EXPECT_EQ(ucLanguage, SCRIPT_LANGUAGE_LUA);
    EXPECT_EQ(strText, "/resources/cl/empty.lua");
    EXPECT_EQ(uiSize, 0u);
    ASSERT_TRUE(Reader.ReadUInt32(uiCount));
    EXPECT_EQ(uiCount, 2u);
    ASSERT_TRUE(Reader.ReadString(strText));
    // The file path keeps its original spelling, even though its hash name is built from the
    // lower-cased path.
    EXPECT_EQ(strText, "Img/A.png");
}

TEST(Resources, TheDocumentationDumpWritesTheWholeInterface)
{
    CRuntimeFixture Runtime;
    Runtime.m_pManager->RegisterConsoleCommands();
    // Names reach the page from modules and scripts: markup in them stays text.
    Runtime.m_pManager->GetCommandHandlers()->AddCommandHandler(
        Strong<CCommandHandler>::Adopt(
            new CNativeCommandHandler([](const char*, const char*, CNetMachine*, void*) {}, nullptr)),
        "<script>", "Tom & Jerry");
    // Writes the XML files and index.html into the Documentation folder, and a copy under
    // htdocs/docs.
    ASSERT_TRUE(Runtime.Command("dumpdoc"));
    EXPECT_TRUE(Runtime.m_Log.Contains("Documentation dumped"));
    const std::filesystem::path Folder = Runtime.m_Directory.Path() / "Documentation";
    auto Read = [&](const char* szName)
    {
        // A missing file yields an empty string, so the find checks below fail rather than crash.
        std::ifstream File(Folder / szName);
        return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
    };
    EXPECT_NE(Read("Defines.xml").find("<Define Name=\"KMOD_CTRL\" Value=\"192\"/>"), std::string::npos);
    EXPECT_NE(Read("EventTypes.xml").find("Name=\"OnResourceStop\""), std::string::npos);
    EXPECT_NE(Read("EventTypes.xml").find("Called when a resource stops"), std::string::npos);
    EXPECT_NE(Read("Commands.xml").find("<Command Name=\"stopall\""), std::string::npos);
    const std::string strTree = Read("Documentation.xml");
    // The same function appears on the page below as addCommandHandler(string, function[,
    // boolean]).
    EXPECT_NE(strTree.find("<Function Name=\"addCommandHandler\" Mask=\"sc|b\" RequiredArguments=\"2\""),
              std::string::npos);
    // A derived class sits inside its base class.
    const size_t uiEvent = strTree.find("<Class Name=\"Event\"");
    const size_t uiCancellable = strTree.find("<Class Name=\"CancellableEvent\"");
    ASSERT_NE(uiEvent, std::string::npos);
    ASSERT_NE(uiCancellable, std::string::npos);
    EXPECT_LT(uiEvent, uiCancellable);
    // CancellableEvent opens after Event and before the first </Class> after it, so it is nested
    // inside Event.
    EXPECT_LT(uiCancellable, strTree.find("</Class>", uiEvent));

    // The same interface as one browsable page.
    const std::string strPage = Read("index.html");
    for (const char* szPiece : {
             "<span class=\"sig\">addCommandHandler(string, function[, boolean])</span>",
             "<span class=\"sig\">toColour(integer, integer, integer[, integer])</span>",
             "<h3 id=\"class-CancellableEvent\">class CancellableEvent</h3>\n<p>Extends <a href=\"#class-Event\">Event",
             "<tr><td><code>OnResourceStop</code></td>",
             "<tr><td><code>KMOD_CTRL</code></td><td>192</td></tr>",
             "<tr><td><code>stopall</code></td><td>Stops every running resource</td></tr>",
             "<tr><td><code>&lt;script&gt;</code></td><td>Tom &amp; Jerry</td></tr>",
         })
        EXPECT_NE(strPage.find(szPiece), std::string::npos) << szPiece;
    // No raw "<script>" anywhere on the page shows the command name was escaped.
    EXPECT_EQ(strPage.find("<script>"), std::string::npos);
    EXPECT_TRUE(strPage.ends_with("</body></html>\n"));

    // And where the HTTP server serves it, with no half-written copy left behind.
    const std::filesystem::path Served = Runtime.m_Directory.Path() / "htdocs" / "docs";
    std::ifstream ServedFile(Served / "index.html");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ServedFile), std::istreambuf_iterator<char>()), strPage);
    // No temporary part file is left beside the served page.
    EXPECT_FALSE(std::filesystem::exists(Served / ".index.html.part"));
}

TEST(Resources, ScriptsSeeSDLsScanAndKeyCodesBetweenTheKeyStatesAndTheModifiers)
{
    CRuntimeFixture Runtime;
    const CDefineHandlers* pDefines = Runtime.m_pManager->GetDefines();
    size_t uiScanCodes = 0, uiKeyCodes = 0, uiKeyState = 0, uiFirstScanCode = 0, uiFirstModifier = 0;
    const auto& Definitions = pDefines->GetDefinitions();
    for (size_t i = 0; i < Definitions.size(); ++i)
    {
        const std::string& strName = Definitions[i].m_strName;
        // The post-increment is 0 only for the first match, so uiFirstScanCode gets the index of
        // the first scan code.
        if (strName.starts_with("SDL_SCANCODE_") && uiScanCodes++ == 0)
            uiFirstScanCode = i;
        if (strName.starts_with("SDLK_"))
            ++uiKeyCodes;
        if (strName == "KEYSTATE_BOTH")
            uiKeyState = i;
        if (strName == "KMOD_NONE")
            uiFirstModifier = i;
    }
    EXPECT_EQ(uiScanCodes, 243u);
    EXPECT_EQ(uiKeyCodes, 236u);
    // Key states come before the scan codes, and the scan codes come before the modifiers.
    EXPECT_LT(uiKeyState, uiFirstScanCode);
    EXPECT_LT(uiFirstScanCode, uiFirstModifier);
    const struct
    {
        const char* m_szName;
        int32_t m_iValue;
    } aSamples[] = {
        {"SDL_SCANCODE_UNKNOWN", 0},
        {"SDL_SCANCODE_A", 4},
        {"SDL_SCANCODE_AUDIOFASTFORWARD", 286},
        {"SDLK_UNKNOWN", 0},
        {"SDLK_ESCAPE", 27},
        {"SDLK_BACKSLASH", 92},
        {"SDLK_a", 97},
        {"SDLK_DELETE", 127},
        {"SDLK_CAPSLOCK", 1073741881},
        {"SDLK_SLEEP", 1073742106},
        {"KMOD_CTRL", 64 + 128},
    };
    for (const auto& Sample : aSamples)
    {
        const CDefineHandlers::Definition* pDefinition = pDefines->Find(Sample.m_szName);
        ASSERT_NE(pDefinition, nullptr) << Sample.m_szName;
        EXPECT_EQ(pDefinition->GetSigned(), Sample.m_iValue) << Sample.m_szName;
    }
    // SDL defines key codes after SDLK_SLEEP and scan codes after the audio keys; scripts see none of them.
    EXPECT_EQ(pDefines->Find("SDLK_APP1"), nullptr);
    // Both names fall past the last entries that scripts are given, so Find returns null.
    EXPECT_EQ(pDefines->Find("SDL_SCANCODE_SOFTLEFT"), nullptr);
}
