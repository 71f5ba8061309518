// The console and file sides of logging, the last-error text and the user agent.
#include "Engine/Core/Context.h"
#include "Engine/Core/Error.h"
#include "Engine/Core/LogText.h"
#include "Engine/Streams/UnlimitedStream.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace Lumen3D;

namespace
{
// Returns everything written to the stream so far, as raw bytes.
std::string Text(CUnlimitedStream& stream)
{
    return std::string(reinterpret_cast<char*>(stream.GetData()), stream.GetSize());
}
} // namespace

TEST(Log, LevelsHaveTheirTagsAndColours)
{
    // Attaching the stream writes a banner first; uiBanner marks where the lines under test begin.
    Context context("");
    auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    context.GetFileLog().AttachStream(pStream.Get(), "");
    size_t uiBanner = pStream->GetSize();

    testing::internal::CaptureStdout();
    context.Log("info %d", 1);
    context.LogWarn("warn");
    context.LogError("error\n");
    context.LogCritical("critical\n\n");
    context.LogMessage(LOGTYPE_PLAIN, "plain");
    std::string strConsole = testing::internal::GetCapturedStdout();

    // On the console, one trailing newline of a message is dropped and the reset code comes before
    // the line's own newline. So "critical\n\n" keeps one newline inside the colour. Plain lines
    // take the info colour on the console.
    EXPECT_EQ(strConsole, "\033[32;1minfo 1\033[0;0m\n"
                          "\033[33;1mwarn\033[0;0m\n"
                          "\033[31;1merror\033[0;0m\n"
                          "\033[37;41mcritical\n\033[0;0m\n"
                          "\033[32;1mplain\033[0;0m\n");
    // In the file, tags are padded to ten columns, and "[CRITICAL]" already fills them. Lines end
    // in CR LF, and plain lines carry no tag.
    EXPECT_EQ(Text(*pStream).substr(uiBanner), "[INFO]    info 1\r\n"
                                               "[WARN]    warn\r\n"
                                               "[ERROR]   error\r\n"
                                               "[CRITICAL]critical\n\r\n"
                                               "plain\r\n");
}

TEST(Log, FileLinesCarryTheTimestampAndTheBanners)
{
    auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    {
        Context context;
        // The second argument appears in angle brackets at the start of every file line, in place
        // of a real timestamp.
        context.GetFileLog().AttachStream(pStream.Get(), "[stamp]");
        context.GetFileLog().Print("plain line");
    }
    // The context's scope has closed, so its destruction has written the closing banner.
    std::string strLog = Text(*pStream);
    // The file begins with a UTF-8 byte order mark.
    EXPECT_EQ(strLog.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(strLog.find("<[stamp]> --------------------- Logging Started ----------------------\r\n"),
              std::string::npos);
    EXPECT_NE(strLog.find("<[stamp]> Lumen 1.2.0\r\n<[stamp]> Platform: Linux\r\n"), std::string::npos);
    EXPECT_NE(strLog.find("<[stamp]> plain line\r\n"), std::string::npos);
    EXPECT_NE(strLog.find("<[stamp]> ---------------------- Logging Ended -----------------------\r\n"),
              std::string::npos);
    EXPECT_TRUE(strLog.ends_with("<[stamp]> " + std::string(60, '-') + "\r\n"));
}

TEST(Log, LinesFromManyThreadsAreWrittenWhole)
{
    constexpr int THREADS = 4;
    constexpr int LINES = 300;
    // Each line is unique by thread and index and is padded with a letter specific to its thread,
    // so a torn line cannot match any expected line.
    auto LineText = [](int t, int i)
    { return "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(64, 'a' + t); };
    Context context("");
    auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    context.GetFileLog().AttachStream(pStream.Get(), "");
    // As above, only the bytes written after the banner are compared.
    size_t uiBanner = pStream->GetSize();

    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(
            [&context, &LineText, t]
            {
                for (int i = 0; i < LINES; ++i)
                    context.LogWarn("%s", LineText(t, i).c_str());
            });
    for (std::thread& thread : threads)
        thread.join();
    std::string strConsole = testing::internal::GetCapturedStdout();

    // Threads take turns in any order, but every line must come out whole.
    std::vector<std::string> FileLines, ConsoleLines;
    for (int t = 0; t < THREADS; ++t)
        for (int i = 0; i < LINES; ++i)
        {
            FileLines.push_back("[WARN]    " + LineText(t, i) + "\r\n");
            ConsoleLines.push_back("\033[33;1m" + LineText(t, i) + "\033[0;0m\n");
        }
    // Splits the text while keeping each terminator. A tail without a terminator becomes a line of
    // its own, so a torn write shows up as an unexpected piece. Sorting makes the comparison
    // independent of the order in which threads took turns.
    auto Split = [](const std::string& strText, const std::string& strEnd)
    {
        std::vector<std::string> Lines;
        for (size_t uiStart = 0, uiEnd; uiStart < strText.size(); uiStart = uiEnd)
        {
            uiEnd = strText.find(strEnd, uiStart);
            uiEnd = uiEnd == std::string::npos ? strText.size() : uiEnd + strEnd.size();
            Lines.push_back(strText.substr(uiStart, uiEnd - uiStart));
        }
        std::sort(Lines.begin(), Lines.end());
        return Lines;
    };
    std::sort(FileLines.begin(), FileLines.end());
    std::sort(ConsoleLines.begin(), ConsoleLines.end());
    EXPECT_EQ(Split(Text(*pStream).substr(uiBanner), "\r\n"), FileLines);
    EXPECT_EQ(Split(strConsole, "\n"), ConsoleLines);
}

TEST(LastError, IsCutTo1023BytesAndSetErrorAnswersFalse)
{
    std::string strLong(3000, 'e');
    // SetError returns false, and the stored text holds at most 1023 bytes.
    EXPECT_FALSE(SetError("%s", strLong.c_str()));
    EXPECT_EQ(std::string(GetLastErrorText()), strLong.substr(0, 1023));
    // After clearing, the last-error text is an empty string rather than null.
    ClearError();
    EXPECT_STREQ(GetLastErrorText(), "");
}

TEST(UserAgent, TokensAreJoinedWithOneBlank)
{
    // Tokens are joined with one blank even when a token brings its own leading blank, hence the
    // two spaces before "(Linux".
    Context context;
    context.AddUserAgent("Lumen3D/1.2.0");
    context.AddUserAgent(" (Linux x86_64)");
    context.AddUserAgent("FerrumServer/1.7.2");
    EXPECT_EQ(context.GetUserAgent(), "Lumen3D/1.2.0  (Linux x86_64) FerrumServer/1.7.2");
}

// Chat and names were logged byte for byte, so a CR LF forged log lines and escape
// sequences reached the operator's terminal.
TEST(LogText, OutsideTextIsLoggedWithEverythingThatSteersEscapedVisibly)
{
    const struct
    {
        std::string strIn;
        std::string strLogged;
    } Cases[] = {
        {"plain text, 100% fine: {}[]~", "plain text, 100% fine: {}[]~"},
        {"a\r\n<01/01/2030 - 12:00:00> [WARN]    x", "a\\r\\n<01/01/2030 - 12:00:00> [WARN]    x"},
        {"tab\there", "tab\\there"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"}, // so a typed "\x1b" can be told from an escaped byte
        {"J\xc3\xbcrgen \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
         "J\xc3\xbcrgen \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
        {"J\xfcrgen", "J\\xfcrgen"},           // Latin-1, not UTF-8
        {"\xc2\x9b[2J", "\\u009b[2J"},         // C1 control: a terminal's CSI
        {"\x9b[2J", "\\x9b[2J"},               // the same as a lone byte
        {"\xc0\x8a", "\\xc0\\x8a"},            // an overlong line feed
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},   // a surrogate
        {"\xe2\x80\xa8x", "\\u2028x"},         // line separator
        {"abc\xe2\x80\xae-x", "abc\\u202e-x"}, // right-to-left override
        {"cut \xe2\x82", "cut \\xe2\\x82"},    // a sequence the text ends inside
        {"", ""},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(EscapeLogText(Case.strIn), Case.strLogged) << Case.strIn;
}
