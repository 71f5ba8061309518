/*
 * The matcher of the regexp engine (see Regex.h for the matching model), plus
 * the sqstd_rex_* C interface over it. The matcher carries a step budget: the
 * early-stop look-ahead of chained repetitions can otherwise take exponential
 * time on hostile patterns.
 */
#include "Regex.h"

#include "RegexChars.h"

#include <Squirrel/squirrel.h>
#include <cstring>

namespace sqstd
{

using namespace rx;

namespace
{

// Failure result of every match routine; in a Repeat node's max it instead means no upper bound.
constexpr size_t npos = std::string_view::npos;
// Caps how many early-stop look-aheads may be nested inside one another; past this depth a
// repetition runs without checking its stop node.
constexpr int kMaxLookaheadDepth = 64;
// Step budget for one match or search call; every matchNode call spends one step, and once the
// budget is spent every further call fails, so the whole run reports no match.
constexpr size_t kMaxSteps = 20'000'000;

} // namespace

// Checks whether any set item accepts the byte: a class letter goes to the class test, otherwise
// the byte must lie in the inclusive lo..hi range; the caller applies the set's negation.
bool Regex::matchesByte(const Node& n, unsigned char ch) const
{
    for (const SetItem& item : n.items)
    {
        if (item.cls ? regexClassMatches(item.cls, ch) : (ch >= item.lo && ch <= item.hi))
            return true;
    }
    return false;
}

// Matches the nodes of one chain in order via next links, feeding each node's end position to the
// next, and fails as soon as one node fails, with no retry of earlier nodes.
size_t Regex::matchChain(int first, size_t pos, const Cont* after)
{
    for (int i = first; i != -1; i = nodes_[i].next)
    {
        // The successor plus the outer continuation describe what follows node i, so a repetition
        // at i can see the rest of this chain and then what encloses it; rest lives only for this
        // iteration.
        Cont rest{nodes_[i].next, after};
        // For the last node of the chain the outer continuation is passed directly, so a
        // continuation never starts with an empty entry.
        pos = matchNode(i, pos, nodes_[i].next != -1 ? &rest : after);
        if (pos == npos)
            return npos;
    }
    return pos;
}

// `follow` describes everything after this node; it feeds the early stop of repetitions.
size_t Regex::matchNode(int index, size_t pos, const Cont* follow)
{
    // Budget check; exceeding it unwinds the whole attempt as a failure.
    if (++steps_ > kMaxSteps)
        return npos;
    const Node& n = nodes_[index];
    const size_t len = text_.size();
    // Reading past the end yields 0, which lets the word-edge test peek one byte beyond the
    // subject without a bounds check at each use.
    auto byteAt = [&](size_t p) -> unsigned char { return p < len ? static_cast<unsigned char>(text_[p]) : 0; };

    switch (n.op)
    {
    case Op::Char:
        return pos < len && byteAt(pos) == n.c ? pos + 1 : npos;
    case Op::Any:
        return pos < len ? pos + 1 : npos;
    case Op::Set:
        // Comparing with negated flips the result for a negated set.
        return pos < len && matchesByte(n, byteAt(pos)) != n.negated ? pos + 1 : npos;
    case Op::Class:
        return pos < len && regexClassMatches(static_cast<char>(n.c), byteAt(pos)) ? pos + 1 : npos;
    case Op::Bol:
        // bol_ is the offset search started from, so ^ matches only there, not after each newline.
        return pos == bol_ ? pos : npos;
    case Op::Eol:
        return pos == len ? pos : npos;
    case Op::WordEdge:
    {
        // An edge is where the byte here and the next one differ in being space, at bol_ before a
        // non-space, or at the end after a non-space; for "ab cd" at pos 1, 'b' is non-space and '
        // ' is space, so there is an edge; nothing is consumed.
        bool here = isSpace(byteAt(pos)), after = isSpace(byteAt(pos + 1));
        bool edge = (pos == bol_ && !here) || (pos == len && pos > 0 && !isSpace(byteAt(pos - 1))) ||
                    (!here && after) || (here && !after);
        return edge != n.negated ? pos : npos;
    }
    // Matches from an opener to its closing partner counting nesting; for \m() on "(a(b))c" at 0
    // the depth goes 1, 2 at offset 2, 1 at 4, 0 at 5, returning 6; an unclosed run fails.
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
        // A group records only when its number equals nextCapture_; for (a)* on "aa" the first
        // pass records group 1 at 0 with length 1 and the second pass, seeing nextCapture_ 2,
        // records nothing.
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
            // A failed body leaves the group unrecorded.
            if (recorded >= 0)
                groups_[recorded] = {};
            return npos;
        }
        // Puts nextCapture_ back to the value just after this group's own number, so numbers taken
        // by groups inside the body can be recorded again on a later pass.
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
            // Each alternative is matched with no continuation, so repetitions inside it cannot
            // early-stop on what follows the alternation.
            size_t end = matchChain(nodes_[node].left, pos, nullptr);
            if (end != npos)
                return end;
            int right = nodes_[node].right;
            // The parser builds a right-leaning run, e.g. a|b|c as Or(a, Or(b, c)), so the last
            // right child is a plain alternative rather than an Or.
            if (nodes_[right].op != Op::Or)
                return matchChain(right, pos, nullptr);
            node = right;
        }
    }
    case Op::Repeat:
    {
        // The stop node is the first element after this repetition; a min-0 repetition is skipped
        // as a stop because it matches empty everywhere and would end the loop as soon as the
        // minimum is met.
        const int stop = follow ? follow->node : -1;
        Cont stopRest{-1, nullptr};
        const Cont* stopFollow = nullptr;
        bool useStop =
            stop != -1 && !(nodes_[stop].op == Op::Repeat && nodes_[stop].min == 0) && lookahead_ < kMaxLookaheadDepth;
        if (useStop)
        {
            // Builds the stop node's own continuation so the look-ahead matches it in context.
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
            // Early stop: once the minimum is met, the repetition ends as soon as the following
            // element matches here; for .*b on "xbyb", . takes x, b matches at 1, so search
            // reports "xb", not "xbyb".
            if (useStop && count >= n.min)
            {
                ++lookahead_;
                size_t stopped = matchNode(stop, cur, stopFollow);
                --lookahead_;
                if (stopped != npos)
                    break;
            }
            // At the end of the subject no further iteration could consume a byte, so the loop
            // ends.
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
    // Restarts capture numbering at 0, the number the parser gives the root group.
    nextCapture_ = 0;
    size_t e = matchNode(root_, pos, nullptr);
    if (e == npos)
        return false;
    *end = e;
    return true;
}

// Cuts the subject at its first zero byte, as compile does with patterns.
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
    // Clears every recorded group while keeping the group count fixed by compile.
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
    // Start positions stop before the end, so an empty subject never matches; the step budget is
    // shared by all start positions of one search.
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
    // The last subject's start; getsubexp adds group offsets to it, so it is only meaningful while
    // the caller keeps that text alive.
    const SQChar* base = nullptr; // subject of the last match/search
};

extern "C"
{

    SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error)
    {
        // A null pattern reports the same message the parser gives for a missing literal.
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
        // Recorded before matching, so groups read after a failed match still resolve against this
        // text.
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
        // Searching from offset 0 makes ^ anchor to text_begin.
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
        // A group with length 0 yields a null begin, whether it went unrecorded or matched an
        // empty span.
        subexp->begin = g.len > 0 && exp->base ? exp->base + g.begin : nullptr;
        subexp->len = static_cast<SQInteger>(g.len);
        return SQTrue;
    }

} // extern "C"
