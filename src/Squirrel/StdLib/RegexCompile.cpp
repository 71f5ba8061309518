/*
 * The pattern compiler of the regexp engine: a recursive-descent parser that
 * turns a pattern into the node chains Regex matches. It is iterative along
 * a chain and recurses only into groups, whose nesting is capped, so hostile
 * patterns cannot exhaust the native stack.
 */
#include "Regex.h"
#include "RegexChars.h"

namespace sqstd
{

using namespace rx;

namespace
{

// Returned by std::string_view::find when no zero byte exists; as a Repeat node's max it means
// unbounded.
constexpr size_t npos = std::string_view::npos;
// Limit on nested parentheses; deeper patterns fail with an error instead of recursing further.
constexpr int kMaxGroupDepth = 200;

} // namespace

// Recursive-descent compiler. Every routine returns -1 after recording the first error.
class Regex::Parser
{
public:
    Parser(Regex& re, std::string_view pattern) : re_(re), p_(pattern) {}

    // Group 0 is reserved before parsing so capturing groups get numbers from 1 in the order their
    // '(' appears; the root Group node wraps the whole pattern with capture 0.
    const char* run()
    {
        re_.groups_.emplace_back(); // group 0 is the whole pattern
        int root = newNode(Op::Group);
        re_.nodes_[root].capture = 0;
        int body = parseList();
        if (error_)
            return error_;
        // parseList stops at a character it cannot continue with, such as an unmatched ')' or a
        // second quantifier; for "a**" the first '*' is taken and the second ends up here as
        // "unexpected character".
        if (cur() != 0)
            return "unexpected character";
        re_.nodes_[root].left = body;
        re_.root_ = root;
        return nullptr;
    }

private:
    // Yields 0 at the end, so checks against 0 also detect the end of the pattern.
    unsigned char cur() const { return i_ < p_.size() ? static_cast<unsigned char>(p_[i_]) : 0; }
    bool atEnd() const { return i_ >= p_.size(); }

    // Only the first error is kept; later failures during unwinding do not overwrite it.
    int fail(const char* message)
    {
        if (!error_)
            error_ = message;
        return -1;
    }

    // Returns an index, not a reference, because emplace_back may reallocate nodes_; callers
    // re-index nodes_ after each newNode.
    int newNode(Op op)
    {
        re_.nodes_.emplace_back();
        re_.nodes_.back().op = op;
        return static_cast<int>(re_.nodes_.size() - 1);
    }

    // list := ['^'] chain ['|' list]; built as a right-leaning run of Or nodes.
    int parseList()
    {
        int result = -1, lastOr = -1;
        for (;;)
        {
            int alt = parseAlternative();
            if (alt < 0)
                return -1;
            if (cur() != '|')
            {
                if (lastOr < 0)
                    return alt;
                re_.nodes_[lastOr].right = alt;
                return result;
            }
            ++i_;
            int orNode = newNode(Op::Or);
            re_.nodes_[orNode].left = alt;
            if (lastOr < 0)
                result = orNode;
            else
                re_.nodes_[lastOr].right = orNode;
            lastOr = orNode;
        }
    }

    // '^' is special only at the start of an alternative; elsewhere parseCharNode takes it as a
    // literal.
    int parseAlternative()
    {
        int bol = -1;
        if (cur() == '^')
        {
            ++i_;
            bol = newNode(Op::Bol);
        }
        int chain = parseChain();
        if (chain < 0)
            return -1;
        if (bol < 0)
            return chain;
        re_.nodes_[bol].next = chain;
        return bol;
    }

    // One element always; further ones until a character that ends the chain.
    int parseChain()
    {
        // A chain always has at least one element, so an empty alternative such as "a|" fails with
        // "letter expected".
        int first = parseElement();
        if (first < 0)
            return -1;
        int last = first;
        for (;;)
        {
            unsigned char c = cur();
            // '*' and '+' end a chain only when they follow an element that already took a
            // quantifier, leaving them for the caller to reject.
            if (c == 0 || c == '|' || c == ')' || c == '*' || c == '+')
                return first;
            int e = parseElement();
            if (e < 0)
                return -1;
            re_.nodes_[last].next = e;
            last = e;
        }
    }

    int parseElement()
    {
        int atom = parseAtom();
        if (atom < 0)
            return -1;
        // At most one quantifier attaches to each atom; without one the atom itself is the
        // element.
        size_t min = 0, max = 0;
        switch (cur())
        {
        case '*':
            ++i_;
            min = 0;
            max = npos;
            break;
        case '+':
            ++i_;
            min = 1;
            max = npos;
            break;
        case '?':
            ++i_;
            min = 0;
            max = 1;
            break;
        case '{':
            ++i_;
            // Accepts {n}, {n,} and {n,m}; a{2,} gives min 2 and max npos, a{3} gives min and max
            // 3.
            if (!isDigit(cur()))
                return fail("number expected");
            if (!parseNumber(&min))
                return -1;
            if (cur() == '}')
            {
                ++i_;
                max = min;
            }
            else if (cur() == ',')
            {
                ++i_;
                max = npos;
                if (isDigit(cur()) && !parseNumber(&max))
                    return -1;
                if (cur() != '}')
                    return fail("expected paren");
                ++i_;
            }
            else
                return fail(", or } expected");
            break;
        default:
            return atom;
        }
        int rep = newNode(Op::Repeat);
        re_.nodes_[rep].left = atom;
        re_.nodes_[rep].min = min;
        re_.nodes_[rep].max = max;
        return rep;
    }

    // Parses decimal digits, failing as soon as the value exceeds 0xFFFF: 65535 is accepted, 65536
    // fails; checking after each digit keeps the value small.
    bool parseNumber(size_t* out)
    {
        size_t value = 0;
        while (isDigit(cur()))
        {
            value = value * 10 + (cur() - '0');
            ++i_;
            if (value > 0xFFFF)
            {
                fail("overflow in numeric constant");
                return false;
            }
        }
        *out = value;
        return true;
    }

    int parseAtom()
    {
        switch (cur())
        {
        case '(':
        {
            ++i_;
            // Depth rises on entry and falls only after the closing ')'; any failure aborts the
            // whole compile anyway.
            if (++depth_ > kMaxGroupDepth)
                return fail("pattern nested too deeply");
            int group = newNode(Op::Group);
            if (cur() == '?')
            {
                ++i_;
                if (cur() != ':')
                    return fail("expected paren");
                ++i_;
            }
            else
            {
                // The capture number is the group count before this group is added, so (a(b))(c)
                // numbers its groups 1, 2, 3.
                re_.nodes_[group].capture = static_cast<int>(re_.groups_.size());
                re_.groups_.emplace_back();
            }
            int body = parseList();
            if (body < 0)
                return -1;
            if (cur() != ')')
                return fail("expected paren");
            ++i_;
            --depth_;
            re_.nodes_[group].left = body;
            return group;
        }
        case '[':
            ++i_;
            return parseSet();
        case '$':
            ++i_;
            return newNode(Op::Eol);
        case '.':
            ++i_;
            return newNode(Op::Any);
        default:
            return parseCharNode();
        }
    }

    // A literal, an escape, or a class/boundary/balanced escape outside a set.
    int parseCharNode()
    {
        if (cur() != '\\')
        {
            // An unescaped literal must be a printable ASCII byte; other bytes can be given after
            // a backslash.
            if (atEnd() || !isPrint(cur()))
                return fail("letter expected");
            int n = newNode(Op::Char);
            re_.nodes_[n].c = cur();
            ++i_;
            return n;
        }
        ++i_;
        if (atEnd())
            return fail("letter expected for argument of escape sequence");
        unsigned char c = cur();
        ++i_;
        // Class letters are tested before \b, \B and \m, so those letters keep their special
        // meaning only if not in the class list.
        if (isClassLetter(static_cast<char>(c)))
        {
            int n = newNode(Op::Class);
            re_.nodes_[n].c = c;
            return n;
        }
        if (c == 'b' || c == 'B')
        {
            int n = newNode(Op::WordEdge);
            re_.nodes_[n].negated = c == 'B';
            return n;
        }
        if (c == 'm')
        {
            // \m needs two more bytes, the opener and the closer.
            if (i_ + 1 >= p_.size() || p_[i_] == 0 || p_[i_ + 1] == 0)
                return fail("balanced chars expected");
            unsigned char open = cur(), close = static_cast<unsigned char>(p_[i_ + 1]);
            if (open == close)
                return fail("open/close char can't be the same");
            i_ += 2;
            int n = newNode(Op::Balanced);
            re_.nodes_[n].c = open;
            re_.nodes_[n].c2 = close;
            return n;
        }
        // Any other escape is a literal, with \n, \t, \r, \f and \v turned into control bytes,
        // e.g. \. becomes '.'.
        int n = newNode(Op::Char);
        re_.nodes_[n].c = controlEscape(c);
        return n;
    }

    static unsigned char controlEscape(unsigned char c)
    {
        switch (c)
        {
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'r':
            return '\r';
        case 'f':
            return '\f';
        case 'v':
            return '\v';
        default:
            return c;
        }
    }

    // One member of a set: a byte (possibly escaped) or a class escape.
    bool parseSetChar(SetItem* item)
    {
        item->cls = 0;
        if (cur() != '\\')
        {
            if (atEnd() || !isPrint(cur()))
            {
                fail("letter expected");
                return false;
            }
            item->lo = item->hi = cur();
            ++i_;
            return true;
        }
        ++i_;
        if (atEnd())
        {
            fail("letter expected for argument of escape sequence");
            return false;
        }
        unsigned char c = cur();
        ++i_;
        if (isClassLetter(static_cast<char>(c)))
        {
            item->cls = static_cast<char>(c);
            item->lo = item->hi = 0;
            return true;
        }
        item->lo = item->hi = controlEscape(c);
        return true;
    }

    // The most recent member is held back in first until the next character shows whether a '-'
    // turns it into a range; a '-' with no pending member is literal, so [a-c-] holds a..c and
    // '-'.
    int parseSet()
    {
        int set = newNode(Op::Set);
        if (cur() == '^')
        {
            ++i_;
            re_.nodes_[set].negated = true;
        }
        // ']' straight after '[' or '[^' is an error, not a literal.
        if (cur() == ']')
            return fail("empty class");
        std::vector<SetItem> items;
        SetItem first{};
        bool haveFirst = false;
        while (cur() != ']')
        {
            if (atEnd())
                return fail("letter expected");
            if (cur() == '-' && haveFirst)
            {
                ++i_;
                if (atEnd() || cur() == ']')
                    return fail("unfinished range");
                if (first.cls)
                    return fail("invalid range");
                SetItem last{};
                if (!parseSetChar(&last))
                    return -1;
                if (last.cls)
                    return fail("cannot use character classes in ranges");
                // Endpoints must ascend, so [z-a] fails.
                if (first.lo > last.lo)
                    return fail("invalid range");
                items.push_back({first.lo, last.lo, 0});
                haveFirst = false;
                continue;
            }
            if (haveFirst)
                items.push_back(first);
            if (!parseSetChar(&first))
                return -1;
            haveFirst = true;
        }
        // The loop exits only when cur() is ']', so this skips it.
        ++i_; // the closing ']'
        if (haveFirst)
            items.push_back(first);
        re_.nodes_[set].items = std::move(items);
        return set;
    }

    Regex& re_;
    std::string_view p_;
    size_t i_ = 0;
    int depth_ = 0;
    const char* error_ = nullptr;
};

std::unique_ptr<Regex> Regex::compile(std::string_view pattern, const char** error)
{
    size_t zero = pattern.find('\0');
    if (zero != npos)
        pattern = pattern.substr(0, zero);
    std::unique_ptr<Regex> re(new Regex());
    Parser parser(*re, pattern);
    const char* message = parser.run();
    if (message)
    {
        if (error)
            *error = message;
        return nullptr;
    }
    return re;
}

} // namespace sqstd
