/*
 * The regexp engine on its own: the non-backtracking matching rules scripts
 * depend on, group recording, compile errors, and robustness against hostile
 * patterns. Script-level behaviour is covered by the conformance corpus.
 */
#include "../../src/Squirrel/StdLib/Regex.h"

#include <Squirrel/squirrel.h>
#include <gtest/gtest.h>
#include <random>
#include <string>

using sqstd::Regex;

namespace
{

// "b-e" for a match, "none" otherwise.
std::string searchText(const char* pattern, std::string_view subject, size_t start = 0)
{
    // Compiles the pattern on every call. A compile failure comes back as "error: " plus the
    // message, so it shows up in the expectation diff.
    const char* error = nullptr;
    auto re = Regex::compile(pattern, &error);
    if (!re)
        return std::string("error: ") + error;
    size_t b = 0, e = 0;
    if (!re->search(subject, start, &b, &e))
        return "none";
    return std::to_string(b) + "-" + std::to_string(e);
}

// One search from offset 0, with the result in searchText's format.
struct SearchCase
{
    const char* pattern;
    const char* subject;
    const char* expected;
};

// Repetition does not backtrack and stops once the next element can match. For example, ".*o" on
// "foo boo" consumes only 'f' and ends at 2, not 7.
TEST(Regex, RepetitionStopsWhenTheNextElementCanMatch)
{
    const SearchCase cases[] = {
        {"a*", "aaab", "0-3"},
        {"a*a", "aaaa", "0-2"},
        {".*o", "foo boo", "0-2"},
        {"<.+>", "<a><b>", "0-3"},
        {"a{2,3}", "aaaaa", "0-3"},
        {"a{2,}", "aaaaa", "0-5"},
        {"x{0,1}y", "xxy", "1-3"},
        {"(ab)+", "xxababab", "2-8"},
        {"\\d+\\.\\d+", "pi=3.14!", "3-7"},
        {"a?", "b", "0-0"},
        {"(.*)=(.*)", "k=v=w", "0-5"},
        {"[0-9]+,", "12,345", "0-3"},
        // the look-ahead reaches past the end of a group
        {"(a+)b", "aab", "0-3"},
        // a following repetition with minimum 0 is not consulted
        {"a*b*", "aab", "0-3"},
        // zero-width repetition terminates
        {"(a?)*b", "b", "0-1"},
        {"(b?){3}x", "x", "0-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchText(c.pattern, c.subject), c.expected) << c.pattern << " on " << c.subject;
}

// An alternative is never retried. In "(abc|ab)c" on "abc", the group takes "abc", no 'c' follows,
// and the search fails instead of falling back to "ab".
TEST(Regex, FirstMatchingAlternativeIsFinal)
{
    const SearchCase cases[] = {
        {"(abc|ab)c", "abc", "none"}, {"(ab|abc)d", "abcd", "none"}, {"a.?b", "ab", "none"},
        {"cat|dog", "hotdog", "3-6"}, {"a|b|c", "xxc", "2-3"},       {"|a", "|a", "0-2"},
        {"(|x)", "|x", "0-2"}, // a leading '|' is literal
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchText(c.pattern, c.subject), c.expected) << c.pattern << " on " << c.subject;
}

TEST(Regex, AnchorsAndBoundaries)
{
    // ^ anchors at the offset the search starts from, not at the start of the subject, so "^a"
    // from offset 1 matches 1-2.
    EXPECT_EQ(searchText("^a", "aaa", 1), "1-2");
    EXPECT_EQ(searchText("^b", "ab"), "none");
    EXPECT_EQ(searchText("a^", "a^"), "0-2"); // not at a start: literal
    EXPECT_EQ(searchText("c$", "abc"), "2-3");
    EXPECT_EQ(searchText("$", "abc"), "none"); // never tried at the end position
    EXPECT_EQ(searchText("x*", ""), "none");
    EXPECT_EQ(searchText("\\bfoo", "a foo"), "none"); // the engine's own boundary rule
    EXPECT_EQ(searchText("o\\b", "foo bar"), "1-2");  // boundary: p is not a space, p + 1 is
    EXPECT_EQ(searchText("\\m()", "x(a(b)c)y"), "1-8");
    EXPECT_EQ(searchText("\\m()", "(unbalanced"), "none");
    // the subject ends at its first zero byte
    EXPECT_EQ(searchText("b", std::string_view("a\0b", 3)), "none");
}

// Under the C locale, byte 0xe9 is neither space nor letter: \S+ takes it, but \a skips to the 'x'
// at 1.
TEST(Regex, ClassesUseTheCLocale)
{
    const SearchCase cases[] = {
        {"\\w+", "  _id42 x", "2-7"}, {"\\p+", "ab,.;!c", "2-6"}, {"[\\d\\s]+", "x1 2y", "1-4"},
        {"[a\\-z]+", "b-a-z", "1-5"}, {"[^a-c]", "abcd", "3-4"},  {"\\S+", "\xe9x ", "0-2"},
        {"\\a", "\xe9x", "1-2"},      {"[\\]]", "x]", "1-2"},     {"\\x+", "zz0fA9", "2-6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchText(c.pattern, c.subject), c.expected) << c.pattern << " on " << c.subject;
}

TEST(Regex, GroupsReportTheirFirstSuccessfulMatch)
{
    struct Case
    {
        const char *pattern, *subject, *groups;
    } cases[] = {
        {"(ab)+", "ababab", "0-6 0-2"},
        {"((a)b)c", "xabc", "1-4 1-3 1-2"},
        {"(a)|(b)", "b", "0-1 0-0 0-1"},
        {"(a)|(b)", "a", "0-1 0-1 0-0"},
        {"(x)?y", "y", "0-1 0-0"},
        {"(?:ab)(c)", "abc", "0-3 2-3"},
        {"(\\d+)-(\\d+)", "t 5-12", "2-6 2-3 4-6"},
    };
    for (const auto& c : cases)
    {
        const char* error = nullptr;
        auto re = Regex::compile(c.pattern, &error);
        ASSERT_TRUE(re) << c.pattern;
        size_t b = 0, e = 0;
        ASSERT_TRUE(re->search(c.subject, 0, &b, &e)) << c.pattern;
        std::string got;
        // Group 0 is the whole match, so groupCount is one more than the number of parenthesised
        // groups. "((a)b)c" on "xabc" yields 1-4, then 1-3 and 1-2.
        for (size_t i = 0; i < re->groupCount(); ++i)
        {
            Regex::Group g = re->group(i);
            // A group with len 0 has its begin shown as 0, so an unmatched group prints as "0-0"
            // whatever its begin holds.
            size_t begin = g.len ? g.begin : 0;
            got += (i ? " " : "") + std::to_string(begin) + "-" + std::to_string(begin + g.len);
        }
        EXPECT_EQ(got, c.groups) << c.pattern;
    }
}

TEST(Regex, CompileErrors)
{
    struct Case
    {
        const char *pattern, *error;
    } cases[] = {
        {"(abc", "expected paren"},
        {"abc)", "unexpected character"},
        {"[]", "empty class"},
        {"[^]", "empty class"},
        {"[abc", "letter expected"},
        {"[z-a]", "invalid range"},
        {"a{", "number expected"},
        {"a{x}", "number expected"},
        {"a{2", ", or } expected"},
        {"\\", "letter expected for argument of escape sequence"},
        {"(?abc)", "expected paren"},
        {"a**", "unexpected character"},
        {"[\\d-z]", "invalid range"},
        {"[a-\\d]", "cannot use character classes in ranges"},
        {"[a-", "unfinished range"},
        {"a{99999999}", "overflow in numeric constant"},
        {"\\ma", "balanced chars expected"},
        {"\\maa", "open/close char can't be the same"},
        {"a|", "letter expected"},
        {"(a|)", "expected paren"},
        {"", "letter expected"},
        {"a\x01", "letter expected"},
    };
    for (const auto& c : cases)
    {
        const char* error = nullptr;
        EXPECT_FALSE(Regex::compile(c.pattern, &error)) << c.pattern;
        // A null error is replaced by "", so EXPECT_STREQ always compares two strings.
        EXPECT_STREQ(error ? error : "", c.error) << c.pattern;
    }
}

TEST(Regex, HostilePatternsStayBounded)
{
    // 100000 unclosed parentheses must be rejected at compile time.
    std::string deep(100000, '(');
    const char* error = nullptr;
    EXPECT_FALSE(Regex::compile(deep, &error));

    std::string alternatives;
    // 20000 alternatives ending in "b" must compile, and the last alternative must still match.
    for (int i = 0; i < 20000; ++i)
        alternatives += "a|";
    alternatives += "b";
    auto re = Regex::compile(alternatives, &error);
    ASSERT_TRUE(re);
    EXPECT_TRUE(re->match("b"));

    std::string chained;
    // 2000 chained repetitions run against 3000 'a' bytes with no 'b' to end them; the test checks
    // only that the search returns.
    for (int i = 0; i < 2000; ++i)
        chained += "a+";
    re = Regex::compile(chained + "b", &error);
    ASSERT_TRUE(re);
    size_t b = 0, e = 0;
    re->search(std::string(3000, 'a'), 0, &b, &e); // must return, whatever it answers
}

TEST(Regex, CInterface)
{
    const char* error = nullptr;
    SQRex* rex = sqstd_rex_compile("(\\d+)x", &error);
    ASSERT_NE(rex, nullptr);
    // The count includes the whole match, so one parenthesised group gives 2.
    EXPECT_EQ(sqstd_rex_getsubexpcount(rex), 2);
    const char* text = "ab12x";
    const char *b = nullptr, *e = nullptr;
    ASSERT_TRUE(sqstd_rex_search(rex, text, &b, &e));
    EXPECT_EQ(b - text, 2);
    EXPECT_EQ(e - text, 5);
    SQRexMatch m{};
    ASSERT_TRUE(sqstd_rex_getsubexp(rex, 1, &m));
    EXPECT_EQ(m.begin - text, 2);
    EXPECT_EQ(m.len, 2);
    // Index 2 is past the last group, so it is refused.
    EXPECT_FALSE(sqstd_rex_getsubexp(rex, 2, &m));
    EXPECT_TRUE(sqstd_rex_match(rex, "7x"));
    // match needs the pattern to cover the whole subject, so the trailing 'y' makes it fail.
    EXPECT_FALSE(sqstd_rex_match(rex, "7xy"));
    sqstd_rex_free(rex);

    EXPECT_EQ(sqstd_rex_compile("[", &error), nullptr);
    EXPECT_STREQ(error, "letter expected");
}

} // namespace

namespace
{

// Random patterns over the metacharacters against random subjects: whatever compiles
// must search and match without faults (ASan/UBSan watch) and report sane offsets.
TEST(Regex, RandomPatternsAndSubjects)
{
    // sizeof includes the terminating zero, hence the - 1 below. A backslash followed by one of
    // the letters forms escapes such as \d and \m.
    const char alphabet[] = "ab.()[]^$|*+?{},-\\dwsbm0129:";
    // The fixed seed keeps the 20000 patterns and subjects the same on every run.
    std::mt19937 rng(7);
    auto randomText = [&](const char* from, size_t fromSize, size_t maxLen)
    {
        std::string s;
        size_t n = rng() % (maxLen + 1);
        for (size_t i = 0; i < n; ++i)
            s.push_back(from[rng() % fromSize]);
        return s;
    };
    int compiled = 0;
    for (int i = 0; i < 20000; ++i)
    {
        std::string pattern = randomText(alphabet, sizeof alphabet - 1, 12);
        const char* error = nullptr;
        auto re = Regex::compile(pattern, &error);
        if (!re)
        {
            ASSERT_NE(error, nullptr) << pattern;
            continue;
        }
        ++compiled;
        std::string subject = randomText("ab(), 19\n", 9, 20);
        // start can equal the subject size, so some searches begin at the very end.
        size_t start = subject.empty() ? 0 : rng() % (subject.size() + 1);
        size_t b = 0, e = 0;
        if (re->search(subject, start, &b, &e))
        {
            EXPECT_GE(b, start) << pattern;
            EXPECT_LE(b, e) << pattern;
            EXPECT_LE(e, subject.size()) << pattern;
            for (size_t g = 0; g < re->groupCount(); ++g)
                EXPECT_LE(re->group(g).begin + re->group(g).len, subject.size()) << pattern;
        }
        re->match(subject);
    }
    // At least 1001 of the 20000 patterns must compile, so the offset checks above actually run.
    EXPECT_GT(compiled, 1000);
}

} // namespace
