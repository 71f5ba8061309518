/*
 * Deterministic fuzzing of the compiler and VM (a fixed seed and a bounded
 * number of cases): mutated conformance scripts, random token soups, and
 * random expression programs mixing every type. Each case runs isolated;
 * scripts that merely loop or allocate forever are expected from mutation and
 * are tolerated, while crashes and compiles that never finish fail the test.
 */
#include "IsolatedRun.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace sqtest;

// Collects every .nut file in the conformance directory beside this source file, located through
// __FILE__ so the path does not depend on the working directory. Each file is read in binary mode
// so its bytes reach the mutator unchanged. An empty directory gives an empty vector, and only the
// mutation test rejects that.
std::vector<std::string> loadSeeds()
{
    std::vector<std::string> seeds;
    const auto dir = std::filesystem::path(__FILE__).parent_path() / "conformance";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".nut")
            files.push_back(entry.path());
    // Sorting keeps seed indices stable, so the cases drawn from the fixed-seed generator repeat
    // on every machine and every run.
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

// Token pool for tokenSoup and for the token insertions in mutateOnce. It holds keywords,
// punctuation, literals at numeric extremes, and built-in and metamethod names, so random
// sequences reach many parser and runtime branches.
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

// Operand pool for expressions and for the word replacements in mutateOnce. It spans every value
// type, integer extremes, callables, a class and an instance, so operators meet operands of every
// kind.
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

// Operators for the binary case of expression, including in and instanceof, so those also meet
// arbitrary operand types.
const char* const kBinary[] = {"+",   "-",  "*",  "/", "%", "==", "!=", "<",  "<=",  ">",  ">=",
                               "<=>", "&&", "||", "&", "|", "^",  "<<", ">>", ">>>", "in", "instanceof"};

class Mutator
{
public:
    // Only a reference is kept, so the seed vector must outlive the Mutator. tokenSoup and
    // expressionProgram never read it, which is why their tests skip the empty check.
    explicit Mutator(const std::vector<std::string>& seeds) : seeds_(seeds) {}

    // A corpus script with a few line, token or byte edits; line and token edits keep
    // most results compilable so the VM, not only the parser, gets exercised.
    std::string mutate()
    {
        // seeds_ must be non-empty here, because pick(0) returns 0 and would index an empty
        // vector.
        std::string s = seeds_[pick(seeds_.size())];
        // Stacks one to three edits on one seed; for example, pick(3) == 2 gives three edits.
        const int ops = 1 + static_cast<int>(pick(3));
        for (int i = 0; i < ops; ++i)
            mutateOnce(&s);
        return s;
    }

    std::string tokenSoup()
    {
        std::string s;
        // Builds 5 to 204 tokens. The separator is a newline only when pick(5) == 0, about one
        // time in five, so both separators occur.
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
        // Both locals start as random values, so statements that use a and b meet arbitrary types.
        std::string s = std::string("local a = ") + kValues[pick(std::size(kValues))] +
                        ", b = " + kValues[pick(std::size(kValues))] + "\n";
        // Emits 3 to 22 statements. Each sits in its own try/catch, so a throwing statement does
        // not stop the later ones, and print(e) also turns error values into text.
        const size_t n = 3 + pick(20);
        for (size_t i = 0; i < n; ++i)
            s += "try { " + statement() + " } catch (e) { print(e) }\n";
        return s;
    }

private:
    // Draws a value in [0, n) from the fixed-seed generator, and maps n == 0 to 0 to avoid
    // dividing by zero. Every random choice in the class goes through here, so all output is
    // reproducible.
    size_t pick(size_t n) { return n ? static_cast<size_t>(rng_() % n) : 0; }

    std::string expression(int depth)
    {
        // Returns a leaf when the depth is spent, or one time in four. This bounds nesting:
        // expression(3) has at most three operator levels.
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
        // Both operands are built before the operator is chosen, so the order of draws is the same
        // whichever case wins. Unary cases discard y, and the ternary reuses x.
        const std::string x = expression(depth - 1), y = expression(depth - 1);
        // Cases 8 and 9 both reach the default, so binary operators come up three times in ten.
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

    // Each of the eight statement forms passes a fixed depth to expression, which keeps one
    // statement bounded. The forms cover assignment, slot creation in the root table and in a,
    // foreach, compound assignment, format and clone.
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

    // getline strips the '\n' separators, and a trailing newline does not produce an empty last
    // line.
    static std::vector<std::string> lines(const std::string& s)
    {
        std::vector<std::string> out;
        std::stringstream in(s);
        std::string line;
        while (std::getline(in, line))
            out.push_back(line);
        return out;
    }

    // Appends '\n' after every line, so a rejoined script always ends with a newline, even if its
    // seed did not.
    static std::string join(const std::vector<std::string>& ls)
    {
        std::string out;
        for (const auto& l : ls)
            out += l + "\n";
        return out;
    }

    void mutateOnce(std::string* s)
    {
        // The line edits (cases 0 to 3) work on this copy and then replace the whole text; the
        // character edits ignore it.
        std::vector<std::string> ls = lines(*s);
        // at lies in [0, size], so insertions can land at the very end; for a 3-byte script it is
        // 0, 1, 2 or 3. len is 1 to 24.
        const size_t at = pick(s->size() + 1);
        const size_t len = 1 + pick(24);
        switch (pick(9))
        {
        case 0: // delete a line
            // Without this guard, pick(0) would return 0 and erase past the end of an empty
            // vector.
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
            // Skips to the first alphanumeric character at or after at, then extends over letters,
            // digits and underscores. For example, with "x = 10" and at == 1, p stops at 4 and q
            // at 6, so "10" is replaced. If no word follows at, q == p and the text is left as it
            // is.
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
            // std::string::erase clamps len to what remains, and at == size removes nothing.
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
            // Splices up to 200 bytes from a random offset of a random seed; substr shortens the
            // piece at the end of that seed.
            s->insert(at, other.substr(pick(other.size()), 1 + pick(200)));
            break;
        }
        }
    }

    const std::vector<std::string>& seeds_;
    // Fixed seed: each Mutator, and so each test, produces the same case sequence on every run,
    // whatever order the tests run in.
    std::mt19937_64 rng_{20261212};
};

// Outcome counts of a fuzzing run, printed so a log shows how deep the inputs got.
struct Tally
{
    // One counter per Result, indexed by its numeric value. The array is sized from Crashed
    // because Crashed is the last enumerator.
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
        // Every harmful case overwrites this one file, so after a run it holds the last such
        // script. The failure message repeats its first 400 characters.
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
    // There is no empty-seed assertion here because tokenSoup never reads the seeds.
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

} // namespace
