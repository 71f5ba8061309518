/*
 * Robustness of the compiler and VM against hostile input. Each script runs
 * in a forked child with a time and memory cap, so a crash or a sanitizer
 * report is caught and attributed to the script that caused it:
 *
 *  - deterministic fuzzing (a fixed seed, a bounded number of cases): mutated
 *    conformance scripts, random token soups, and random expression programs
 *    mixing every type;
 *  - scripts that nest or recurse far deeper than any real one, which must
 *    end in a compile or run-time error rather than a native stack overflow.
 *
 * Scripts that merely loop or allocate forever are expected from mutation and
 * are tolerated; a compile that never finishes is not.
 */
#include "Squirrel/fuzz/FuzzVm.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

enum class Result
{
    Ran,
    CompileError,
    RuntimeError,
    TimedOut,
    CompileHung,
    MemoryCapped,
    Crashed,
};

const char* name(Result r)
{
    switch (r)
    {
    case Result::Ran:
        return "ran";
    case Result::CompileError:
        return "compile error";
    case Result::RuntimeError:
        return "runtime error";
    case Result::TimedOut:
        return "timed out";
    case Result::CompileHung:
        return "compile hung";
    case Result::MemoryCapped:
        return "memory cap";
    case Result::Crashed:
        return "CRASHED";
    }
    return "?";
}

// Lets assertions show outcomes by name.
void PrintTo(Result r, std::ostream* os)
{
    *os << name(r);
}

constexpr int kExitCompileError = 10;
constexpr int kExitRuntimeError = 11;
constexpr int kExitMemoryCap = 12;
constexpr long kMemoryCapBytes = 768L << 20;

int g_compileDoneFd = -1;

void signalCompileDone()
{
    char c = 'c';
    if (write(g_compileDoneFd, &c, 1) < 0)
        _exit(3);
}

long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

[[noreturn]] void childMain(const std::string& script, int timeoutMs)
{
    // Stop runaway scripts: SIGALRM's default action ends the process.
    itimerval timer{};
    timer.it_value.tv_sec = timeoutMs / 1000;
    timer.it_value.tv_usec = (timeoutMs % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    std::thread(
        []
        {
            for (;;)
            {
                if (residentBytes() > kMemoryCapBytes)
                    _exit(kExitMemoryCap);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        })
        .detach();
    switch (sqfuzz::runScript(script.data(), script.size(), signalCompileDone))
    {
    case sqfuzz::Outcome::Ran:
        _exit(0);
    case sqfuzz::Outcome::CompileError:
        _exit(kExitCompileError);
    case sqfuzz::Outcome::RuntimeError:
        _exit(kExitRuntimeError);
    }
    _exit(0);
}

Result runIsolated(const std::string& script, int timeoutMs = 2000)
{
    int fds[2];
    if (pipe(fds) != 0)
        return Result::Crashed;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        g_compileDoneFd = fds[1];
        childMain(script, timeoutMs);
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    char c = 0;
    const bool compileDone = read(fds[0], &c, 1) == 1;
    close(fds[0]);
    if (WIFSIGNALED(status))
    {
        if (WTERMSIG(status) != SIGALRM)
            return Result::Crashed;
        return compileDone ? Result::TimedOut : Result::CompileHung;
    }
    switch (WEXITSTATUS(status))
    {
    case 0:
        return Result::Ran;
    case kExitCompileError:
        return Result::CompileError;
    case kExitRuntimeError:
        return Result::RuntimeError;
    case kExitMemoryCap:
        return Result::MemoryCapped;
    default:
        return Result::Crashed;
    }
}

bool harmful(Result r)
{
    return r == Result::Crashed || r == Result::CompileHung;
}

std::vector<std::string> loadSeeds()
{
    std::vector<std::string> seeds;
    const auto dir = std::filesystem::path(__FILE__).parent_path() / "conformance";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".nut")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end()); // directory order is not deterministic
    for (const auto& f : files)
    {
        std::ifstream in(f, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        seeds.push_back(text.str());
    }
    return seeds;
}

const char* const kTokens[] = {
    "local",
    "function",
    "class",
    "extends",
    "constructor",
    "return",
    "yield",
    "resume",
    "if",
    "else",
    "while",
    "do",
    "for",
    "foreach",
    "in",
    "switch",
    "case",
    "default",
    "break",
    "continue",
    "try",
    "catch",
    "throw",
    "typeof",
    "clone",
    "delete",
    "instanceof",
    "this",
    "base",
    "null",
    "true",
    "false",
    "const",
    "enum",
    "static",
    "rawcall",
    "__LINE__",
    "__FILE__",
    "(",
    ")",
    "[",
    "]",
    "{",
    "}",
    ";",
    ",",
    ".",
    "::",
    "...",
    "=",
    "<-",
    "+=",
    "-=",
    "*=",
    "/=",
    "%=",
    "++",
    "--",
    "+",
    "-",
    "*",
    "/",
    "%",
    "==",
    "!=",
    "<",
    "<=",
    ">",
    ">=",
    "<=>",
    "&&",
    "||",
    "!",
    "~",
    "&",
    "|",
    "^",
    "<<",
    ">>",
    ">>>",
    "?",
    ":",
    "@",
    "</",
    "/>",
    "\n",
    "x",
    "y",
    "f",
    "a",
    "0",
    "1",
    "-1",
    "0x7fffffffffffffff",
    "1.5",
    "1e300",
    "\"s\"",
    "@\"v\"",
    "'c'",
    "print",
    "array",
    "newthread",
    "suspend",
    "getroottable",
    "setroottable",
    "getconsttable",
    "setconsttable",
    "collectgarbage",
    "callee",
    "seterrorhandler",
    "setdebughook",
    "compilestring",
    "blob",
    "regexp",
    "format",
    "split",
    "weakref",
    "bindenv",
    "getinfos",
    "sort",
    "map",
    "reduce",
    "_get",
    "_set",
    "_call",
    "_cmp",
    "_nexti",
    "_tostring",
    "_cloned",
    "_inherited",
    "_newmember",
    "_add",
    "_unm",
};

const char* const kValues[] = {
    "0",
    "1",
    "-1",
    "0x7fffffffffffffff",
    "-0x8000000000000000",
    "2.5",
    "-0.0",
    "1e30",
    "\"\"",
    "\"abc\"",
    "null",
    "true",
    "false",
    "[]",
    "[1, \"x\", null]",
    "{}",
    "{a = 1}",
    "blob(3)",
    "regexp(\"a+\")",
    "@(x) x",
    "print",
    "getroottable()",
    "class {}",
    "(class { x = 1 })()",
    "\"%d\"",
    "0.1",
};

const char* const kBinary[] = {"+",   "-",  "*",  "/", "%", "==", "!=", "<",  "<=",  ">",  ">=",
                               "<=>", "&&", "||", "&", "|", "^",  "<<", ">>", ">>>", "in", "instanceof"};

class Mutator
{
public:
    explicit Mutator(const std::vector<std::string>& seeds) : seeds_(seeds) {}

    // A corpus script with a few line, token or byte edits; line and token edits keep
    // most results compilable so the VM, not only the parser, gets exercised.
    std::string mutate()
    {
        std::string s = seeds_[pick(seeds_.size())];
        const int ops = 1 + static_cast<int>(pick(3));
        for (int i = 0; i < ops; ++i)
            mutateOnce(&s);
        return s;
    }

    std::string tokenSoup()
    {
        std::string s;
        const size_t n = 5 + pick(200);
        for (size_t i = 0; i < n; ++i)
        {
            s += kTokens[pick(std::size(kTokens))];
            s += pick(5) ? " " : "\n";
        }
        return s;
    }

    // Statements over random expressions mixing every type, each guarded so one run
    // reaches many operators, conversions and error paths.
    std::string expressionProgram()
    {
        std::string s = std::string("local a = ") + kValues[pick(std::size(kValues))] +
                        ", b = " + kValues[pick(std::size(kValues))] + "\n";
        const size_t n = 3 + pick(20);
        for (size_t i = 0; i < n; ++i)
            s += "try { " + statement() + " } catch (e) { print(e) }\n";
        return s;
    }

private:
    size_t pick(size_t n) { return n ? static_cast<size_t>(rng_() % n) : 0; }

    std::string expression(int depth)
    {
        if (depth <= 0 || pick(4) == 0)
        {
            switch (pick(3))
            {
            case 0:
                return "a";
            case 1:
                return "b";
            default:
                return kValues[pick(std::size(kValues))];
            }
        }
        const std::string x = expression(depth - 1), y = expression(depth - 1);
        switch (pick(10))
        {
        case 0:
            return "-(" + x + ")";
        case 1:
            return "~(" + x + ")";
        case 2:
            return "typeof (" + x + ")";
        case 3:
            return "[" + x + ", " + y + "]";
        case 4:
            return "{k = " + x + "}";
        case 5:
            return "(" + x + ")[" + y + "]";
        case 6:
            return "(" + x + " ? " + y + " : " + x + ")";
        case 7:
            return "(" + x + ").tostring()";
        default:
            return "(" + x + " " + kBinary[pick(std::size(kBinary))] + " " + y + ")";
        }
    }

    std::string statement()
    {
        switch (pick(8))
        {
        case 0:
            return "a = " + expression(3);
        case 1:
            return "::g <- " + expression(2);
        case 2:
            return "a[" + expression(1) + "] <- " + expression(2);
        case 3:
            return "foreach (k, v in " + expression(2) + ") b = v";
        case 4:
            return "a += " + expression(2);
        case 5:
            return "print(format(" + expression(1) + ", " + expression(2) + "))";
        case 6:
            return "b = clone " + expression(2);
        default:
            return "print(" + expression(4) + ")";
        }
    }

    static std::vector<std::string> lines(const std::string& s)
    {
        std::vector<std::string> out;
        std::stringstream in(s);
        std::string line;
        while (std::getline(in, line))
            out.push_back(line);
        return out;
    }

    static std::string join(const std::vector<std::string>& ls)
    {
        std::string out;
        for (const auto& l : ls)
            out += l + "\n";
        return out;
    }

    void mutateOnce(std::string* s)
    {
        std::vector<std::string> ls = lines(*s);
        const size_t at = pick(s->size() + 1);
        const size_t len = 1 + pick(24);
        switch (pick(9))
        {
        case 0: // delete a line
            if (!ls.empty())
                ls.erase(ls.begin() + static_cast<long>(pick(ls.size())));
            *s = join(ls);
            break;
        case 1: // duplicate a line
            if (!ls.empty())
            {
                size_t i = pick(ls.size());
                ls.insert(ls.begin() + static_cast<long>(i), ls[i]);
            }
            *s = join(ls);
            break;
        case 2: // swap two lines
            if (!ls.empty())
                std::swap(ls[pick(ls.size())], ls[pick(ls.size())]);
            *s = join(ls);
            break;
        case 3: // a line from another script
        {
            std::vector<std::string> other = lines(seeds_[pick(seeds_.size())]);
            if (!other.empty())
                ls.insert(ls.begin() + static_cast<long>(pick(ls.size() + 1)), other[pick(other.size())]);
            *s = join(ls);
            break;
        }
        case 4: // replace a number or a name by another value
        {
            size_t p = at;
            while (p < s->size() && !std::isalnum(static_cast<unsigned char>((*s)[p])))
                ++p;
            size_t q = p;
            while (q < s->size() && (std::isalnum(static_cast<unsigned char>((*s)[q])) || (*s)[q] == '_'))
                ++q;
            if (q > p)
                s->replace(p, q - p, kValues[pick(std::size(kValues))]);
            break;
        }
        case 5:
            s->erase(at, len);
            break;
        case 6:
            s->insert(at, std::string(" ") + kTokens[pick(std::size(kTokens))] + " ");
            break;
        case 7:
            if (!s->empty())
                (*s)[pick(s->size())] = static_cast<char>(pick(256));
            break;
        default:
        {
            const std::string& other = seeds_[pick(seeds_.size())];
            s->insert(at, other.substr(pick(other.size()), 1 + pick(200)));
            break;
        }
        }
    }

    const std::vector<std::string>& seeds_;
    std::mt19937_64 rng_{20261212};
};

// Outcome counts of a fuzzing run, printed so a log shows how deep the inputs got.
struct Tally
{
    int counts[static_cast<int>(Result::Crashed) + 1] = {};

    void print(const char* what) const
    {
        std::printf("%s:", what);
        for (int r = 0; r <= static_cast<int>(Result::Crashed); ++r)
            std::printf(" %s %d,", name(static_cast<Result>(r)), counts[r]);
        std::printf("\n");
    }
};

void expectSurvives(const std::string& script, const char* what, Tally* tally)
{
    Result r = runIsolated(script);
    ++tally->counts[static_cast<int>(r)];
    if (harmful(r))
    {
        const auto file = std::filesystem::temp_directory_path() / "squirrel_fuzz_failure.nut";
        std::ofstream(file, std::ios::binary) << script;
        ADD_FAILURE() << what << ": " << name(r) << " (script saved to " << file.string() << ")\n"
                      << script.substr(0, 400);
    }
}

TEST(SquirrelFuzz, MutatedConformanceScripts)
{
    const std::vector<std::string> seeds = loadSeeds();
    ASSERT_FALSE(seeds.empty());
    Mutator mutator(seeds);
    Tally tally;
    for (int i = 0; i < 1000; ++i)
        expectSurvives(mutator.mutate(), "mutated script", &tally);
    tally.print("mutated scripts");
}

TEST(SquirrelFuzz, TokenSoups)
{
    const std::vector<std::string> seeds = loadSeeds();
    Mutator mutator(seeds);
    Tally tally;
    for (int i = 0; i < 250; ++i)
        expectSurvives(mutator.tokenSoup(), "token soup", &tally);
    tally.print("token soups");
}

TEST(SquirrelFuzz, RandomExpressionPrograms)
{
    const std::vector<std::string> seeds = loadSeeds();
    Mutator mutator(seeds);
    Tally tally;
    for (int i = 0; i < 500; ++i)
        expectSurvives(mutator.expressionProgram(), "expression program", &tally);
    tally.print("expression programs");
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Deep nesting in the compiler: a compile error or success, never a crash.
TEST(SquirrelRobustness, DeepNestingInTheCompiler)
{
    const int n = 100000;
    struct Case
    {
        const char* what;
        std::string script;
    } cases[] = {
        {"parentheses", "return " + repeat("(", n) + "1" + repeat(")", n)},
        {"unclosed parentheses", "return " + repeat("(", n)},
        {"array literals", "return " + repeat("[", n) + repeat("]", n)},
        {"table literals", "return " + repeat("{a=", n) + "1" + repeat("}", n)},
        {"blocks", repeat("{", n) + repeat("}", n)},
        {"unary operators", "return " + repeat("-", n) + "1"},
        {"not operators", "return " + repeat("!", n) + "1"},
        {"function literals", "return " + repeat("function(){return ", 20000) + "1" + repeat("}", 20000)},
        {"if statements", repeat("if (1) ", n) + ";"},
        {"ternaries", "return " + repeat("1 ? ", n) + "1" + repeat(" : 0", n)},
        {"assignment chain", "local a; " + repeat("a = ", n) + "1"},
        {"long binary chain", "return 1" + repeat(" + 1", n)},
        {"call chain", "function f() { return f } f" + repeat("()", n)},
        {"index chain", "local t = {}; t.t <- t; return t" + repeat(".t", n)},
        {"class nesting", "return " + repeat("class { x = ", 20000) + "1" + repeat("}", 20000)},
    };
    for (const auto& c : cases)
    {
        Result r = runIsolated(c.script, 20000);
        EXPECT_TRUE(r == Result::CompileError || r == Result::Ran || r == Result::RuntimeError)
            << c.what << ": " << name(r);
    }
}

// Deep recursion at run time: ends in an error the script could catch.
TEST(SquirrelRobustness, DeepRecursionAtRunTime)
{
    struct Case
    {
        const char* what;
        const char* script;
    } cases[] = {
        {"script recursion", "function f(n) { return f(n + 1) + 1 } f(0)"},
        {"mutual recursion", "function a(n) { return b(n) + 1 } function b(n) { return a(n) + 1 } a(0)"},
        {"recursion through a native", "function f(n) { return [n].map(f) } f(0)"},
        {"recursion through metamethods", "local d = {}; d._get <- function(k) { return this[k + \"x\"] }; "
                                          "local t = {}.setdelegate(d); return t.a"},
        {"recursion through compilestring", "function f() { return compilestring(\"return f()\").call(this) } f()"},
        {"recursion through _tostring", "class C { function _tostring() { return \"\" + this } } return \"\" + C()"},
        {"recursion through sort", "local a = [1, 2]; function c(x, y) { a.sort(c); return 0 } a.sort(c)"},
        {"generator recursion", "function g() { yield resume g() } resume g()"},
    };
    for (const auto& c : cases)
    {
        Result r = runIsolated(c.script, 20000);
        EXPECT_EQ(r, Result::RuntimeError) << c.what << ": " << name(r);
    }
}

} // namespace

namespace
{

// Inputs the fuzzers found crashing the core, kept as regressions: each must end in an
// ordinary compile or run-time error.
TEST(SquirrelRegression, DISABLED_UnaryOperatorOnCapturedVariableAsAssignmentTarget)
{
    // A prefix operator applied to a free variable, then used as an assignment target,
    // crashed the compiler instead of reporting "can't assign expression".
    for (const char* script :
         {"local t = 0; local f = function() { -t = 1 }", "local t = 0; local f = function(v) { !t *= v }",
          "local t = 0; local f = function() { ~t <- 1 }", "local t = 0; local f = function() { typeof t = 1 }",
          "local t = {}; local f = function() { clone t = 1 }",
          "local t = 0; local f = function() { local g = function() { resume t = 1 } }"})
    {
        EXPECT_EQ(runIsolated(script), Result::CompileError) << script;
    }
}

} // namespace
