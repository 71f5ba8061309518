/*
 * Pattern compiler and matcher of the regexp engine (see Regex.h for the
 * matching model), plus the sqstd_rex_* C interface over it.
 *
 * Parsing is iterative along a chain and only recurses into groups, whose
 * nesting is capped, so hostile patterns cannot exhaust the native stack. The
 * matcher carries a step budget for the same reason: the early-stop look-ahead
 * of chained repetitions can otherwise take exponential time.
 */
#include "Regex.h"

#include <Squirrel/squirrel.h>
#include <cstring>

namespace sqstd
{

namespace
{

constexpr size_t npos = std::string_view::npos;
constexpr int kMaxGroupDepth = 200;
constexpr int kMaxLookaheadDepth = 64;
constexpr size_t kMaxSteps = 20'000'000;

bool isSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
bool isLower(unsigned char c)
{
    return c >= 'a' && c <= 'z';
}
bool isUpper(unsigned char c)
{
    return c >= 'A' && c <= 'Z';
}
bool isAlpha(unsigned char c)
{
    return isLower(c) || isUpper(c);
}
bool isAlnum(unsigned char c)
{
    return isAlpha(c) || isDigit(c);
}
bool isXDigit(unsigned char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isCntrl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}
bool isPrint(unsigned char c)
{
    return c >= 0x20 && c < 0x7f;
}
bool isPunct(unsigned char c)
{
    return isPrint(c) && c != ' ' && !isAlnum(c);
}

bool isClassLetter(char c)
{
    return c != 0 && std::strchr("aAwWsSdDxXcCpPlu", c) != nullptr;
}

} // namespace

bool regexClassMatches(char cls, unsigned char ch)
{
    switch (cls)
    {
    case 'a':
        return isAlpha(ch);
    case 'A':
        return !isAlpha(ch);
    case 'w':
        return isAlnum(ch) || ch == '_';
    case 'W':
        return !(isAlnum(ch) || ch == '_');
    case 's':
        return isSpace(ch);
    case 'S':
        return !isSpace(ch);
    case 'd':
        return isDigit(ch);
    case 'D':
        return !isDigit(ch);
    case 'x':
        return isXDigit(ch);
    case 'X':
        return !isXDigit(ch);
    case 'c':
        return isCntrl(ch);
    case 'C':
        return !isCntrl(ch);
    case 'p':
        return isPunct(ch);
    case 'P':
        return !isPunct(ch);
    case 'l':
        return isLower(ch);
    case 'u':
        return isUpper(ch);
    default:
        return false;
    }
}

// Recursive-descent compiler. Every routine returns -1 after recording the first error.
class Regex::Parser
{
public:
    Parser(Regex& re, std::string_view pattern) : re_(re), p_(pattern) {}

    const char* run()
    {
        re_.groups_.emplace_back(); // group 0 is the whole pattern
        int root = newNode(Op::Group);
        re_.nodes_[root].capture = 0;
        int body = parseList();
        if (error_)
            return error_;
        if (cur() != 0)
            return "unexpected character";
        re_.nodes_[root].left = body;
        re_.root_ = root;
        return nullptr;
    }

private:
    unsigned char cur() const { return i_ < p_.size() ? static_cast<unsigned char>(p_[i_]) : 0; }
    bool atEnd() const { return i_ >= p_.size(); }

    int fail(const char* message)
    {
        if (!error_)
            error_ = message;
        return -1;
    }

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
        int first = parseElement();
        if (first < 0)
            return -1;
        int last = first;
        for (;;)
        {
            unsigned char c = cur();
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

    int parseSet()
    {
        int set = newNode(Op::Set);
        if (cur() == '^')
        {
            ++i_;
            re_.nodes_[set].negated = true;
        }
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

bool Regex::matchesByte(const Node& n, unsigned char ch) const
{
    for (const SetItem& item : n.items)
    {
        if (item.cls ? regexClassMatches(item.cls, ch) : (ch >= item.lo && ch <= item.hi))
            return true;
    }
    return false;
}

size_t Regex::matchChain(int first, size_t pos, const Cont* after)
{
    for (int i = first; i != -1; i = nodes_[i].next)
    {
        Cont rest{nodes_[i].next, after};
        pos = matchNode(i, pos, nodes_[i].next != -1 ? &rest : after);
        if (pos == npos)
            return npos;
    }
    return pos;
}

// `follow` describes everything after this node; it feeds the early stop of repetitions.
size_t Regex::matchNode(int index, size_t pos, const Cont* follow)
{
    if (++steps_ > kMaxSteps)
        return npos;
    const Node& n = nodes_[index];
    const size_t len = text_.size();
    auto byteAt = [&](size_t p) -> unsigned char { return p < len ? static_cast<unsigned char>(text_[p]) : 0; };

    switch (n.op)
    {
    case Op::Char:
        return pos < len && byteAt(pos) == n.c ? pos + 1 : npos;
    case Op::Any:
        return pos < len ? pos + 1 : npos;
    case Op::Set:
        return pos < len && matchesByte(n, byteAt(pos)) != n.negated ? pos + 1 : npos;
    case Op::Class:
        return pos < len && regexClassMatches(static_cast<char>(n.c), byteAt(pos)) ? pos + 1 : npos;
    case Op::Bol:
        return pos == bol_ ? pos : npos;
    case Op::Eol:
        return pos == len ? pos : npos;
    case Op::WordEdge:
    {
        bool here = isSpace(byteAt(pos)), after = isSpace(byteAt(pos + 1));
        bool edge = (pos == bol_ && !here) || (pos == len && pos > 0 && !isSpace(byteAt(pos - 1))) ||
                    (!here && after) || (here && !after);
        return edge != n.negated ? pos : npos;
    }
    case Op::Balanced:
    {
        if (pos >= len || byteAt(pos) != n.c)
            return npos;
        size_t depth = 1;
        for (size_t p = pos + 1; p < len; ++p)
        {
            if (byteAt(p) == n.c2)
            {
                if (--depth == 0)
                    return p + 1;
            }
            else if (byteAt(p) == n.c)
                ++depth;
        }
        return npos;
    }
    case Op::Group:
    {
        int recorded = -1;
        if (n.capture >= 0 && n.capture == nextCapture_)
        {
            recorded = n.capture;
            groups_[recorded] = {pos, 0};
            ++nextCapture_;
        }
        const int counter = nextCapture_;
        size_t end = matchChain(n.left, pos, follow);
        if (end == npos)
        {
            if (recorded >= 0)
                groups_[recorded] = {};
            return npos;
        }
        nextCapture_ = counter;
        if (recorded >= 0)
            groups_[recorded].len = end - pos;
        return end;
    }
    case Op::Or:
    {
        // Alternatives see nothing of what follows the alternation, and the first
        // alternative that matches is final.
        for (int node = index;;)
        {
            size_t end = matchChain(nodes_[node].left, pos, nullptr);
            if (end != npos)
                return end;
            int right = nodes_[node].right;
            if (nodes_[right].op != Op::Or)
                return matchChain(right, pos, nullptr);
            node = right;
        }
    }
    case Op::Repeat:
    {
        const int stop = follow ? follow->node : -1;
        Cont stopRest{-1, nullptr};
        const Cont* stopFollow = nullptr;
        bool useStop =
            stop != -1 && !(nodes_[stop].op == Op::Repeat && nodes_[stop].min == 0) && lookahead_ < kMaxLookaheadDepth;
        if (useStop)
        {
            stopRest = {nodes_[stop].next, follow->up};
            stopFollow = nodes_[stop].next != -1 ? &stopRest : follow->up;
        }
        size_t count = 0, cur = pos;
        while (n.max == npos || count < n.max)
        {
            size_t next = matchNode(n.left, cur, follow);
            if (next == npos)
                break;
            ++count;
            if (next == cur)
            {
                // An empty match would repeat forever: it satisfies the remaining minimum.
                if (count < n.min)
                    count = n.min;
                break;
            }
            cur = next;
            if (useStop && count >= n.min)
            {
                ++lookahead_;
                size_t stopped = matchNode(stop, cur, stopFollow);
                --lookahead_;
                if (stopped != npos)
                    break;
            }
            if (cur >= len)
                break;
        }
        return count >= n.min ? cur : npos;
    }
    }
    return npos;
}

bool Regex::attempt(size_t pos, size_t* end)
{
    nextCapture_ = 0;
    size_t e = matchNode(root_, pos, nullptr);
    if (e == npos)
        return false;
    *end = e;
    return true;
}

static std::string_view untilZero(std::string_view s)
{
    size_t zero = s.find('\0');
    return zero == npos ? s : s.substr(0, zero);
}

bool Regex::match(std::string_view subject)
{
    text_ = untilZero(subject);
    bol_ = 0;
    steps_ = 0;
    groups_.assign(groups_.size(), Group{});
    size_t end = 0;
    return attempt(0, &end) && end == text_.size();
}

bool Regex::search(std::string_view subject, size_t start, size_t* outBegin, size_t* outEnd)
{
    text_ = untilZero(subject);
    bol_ = start;
    steps_ = 0;
    groups_.assign(groups_.size(), Group{});
    for (size_t p = start; p < text_.size() && steps_ <= kMaxSteps; ++p)
    {
        size_t end = 0;
        if (attempt(p, &end))
        {
            *outBegin = p;
            *outEnd = end;
            return true;
        }
    }
    return false;
}

} // namespace sqstd

// ---- C interface ---------------------------------------------------------

struct SQRex
{
    std::unique_ptr<sqstd::Regex> re;
    const SQChar* base = nullptr; // subject of the last match/search
};

extern "C"
{

    SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error)
    {
        if (!pattern)
        {
            if (error)
                *error = "letter expected";
            return nullptr;
        }
        auto re = sqstd::Regex::compile(pattern, error);
        if (!re)
            return nullptr;
        SQRex* rex = new SQRex;
        rex->re = std::move(re);
        return rex;
    }

    void sqstd_rex_free(SQRex* exp)
    {
        delete exp;
    }

    SQBool sqstd_rex_match(SQRex* exp, const SQChar* text)
    {
        if (!exp || !text)
            return SQFalse;
        exp->base = text;
        return exp->re->match(text) ? SQTrue : SQFalse;
    }

    SQBool sqstd_rex_searchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end, const SQChar** out_begin,
                                 const SQChar** out_end)
    {
        if (!exp || !text_begin || !text_end || text_end < text_begin)
            return SQFalse;
        exp->base = text_begin;
        size_t b = 0, e = 0;
        if (!exp->re->search(std::string_view(text_begin, static_cast<size_t>(text_end - text_begin)), 0, &b, &e))
            return SQFalse;
        if (out_begin)
            *out_begin = text_begin + b;
        if (out_end)
            *out_end = text_begin + e;
        return SQTrue;
    }

    SQBool sqstd_rex_search(SQRex* exp, const SQChar* text, const SQChar** out_begin, const SQChar** out_end)
    {
        if (!text)
            return SQFalse;
        return sqstd_rex_searchrange(exp, text, text + std::strlen(text), out_begin, out_end);
    }

    SQInteger sqstd_rex_getsubexpcount(SQRex* exp)
    {
        return exp ? static_cast<SQInteger>(exp->re->groupCount()) : 0;
    }

    SQBool sqstd_rex_getsubexp(SQRex* exp, SQInteger n, SQRexMatch* subexp)
    {
        if (!exp || !subexp || n < 0 || static_cast<size_t>(n) >= exp->re->groupCount())
            return SQFalse;
        sqstd::Regex::Group g = exp->re->group(static_cast<size_t>(n));
        subexp->begin = g.len > 0 && exp->base ? exp->base + g.begin : nullptr;
        subexp->len = static_cast<SQInteger>(g.len);
        return SQTrue;
    }

} // extern "C"
