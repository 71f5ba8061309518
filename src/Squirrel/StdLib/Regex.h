/*
 * The regular expression engine behind the script `regexp` class and the
 * sqstd_rex_* functions.
 *
 * It deliberately does not backtrack: a pattern is a chain of elements matched
 * left to right, each element commits to the first way it matches, and a
 * repetition stops early as soon as the element after it could match. Scripts
 * written for the classic engine depend on exactly these results, so the rules
 * here trade regex-textbook behaviour for compatibility.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sqstd
{

class Regex
{
public:
    /// One recorded group: offsets into the subject, `len == 0` when nothing was recorded.
    struct Group
    {
        size_t begin = 0;
        size_t len = 0;
    };

    /// Compiles `pattern` (which ends at its first zero byte). On failure returns null and
    /// sets `error` to a static message.
    static std::unique_ptr<Regex> compile(std::string_view pattern, const char** error);

    /// True when one attempt at position 0 consumes exactly the whole subject.
    bool match(std::string_view subject);

    /// First match starting at `start`, `start + 1`, ... (never at the end of the subject).
    /// `^` anchors to `start`. Offsets are relative to `subject`.
    bool search(std::string_view subject, size_t start, size_t* outBegin, size_t* outEnd);

    /// Number of groups, group 0 (the whole pattern) included.
    size_t groupCount() const { return groups_.size(); }

    /// The group as recorded by the last match/search.
    Group group(size_t index) const { return index < groups_.size() ? groups_[index] : Group{}; }

private:
    enum class Op : unsigned char
    {
        Char,     // one literal byte
        Any,      // `.`
        Set,      // `[...]`, possibly negated
        Class,    // a class escape such as `\d`
        Bol,      // `^`
        Eol,      // `$`
        WordEdge, // `\b`, or `\B` when negated
        Balanced, // `\mXY`
        Group,    // `(...)` or `(?:...)`
        Or,       // alternation: `left` then `right`
        Repeat,   // `left` repeated min..max times
    };

    struct SetItem
    {
        unsigned char lo, hi; // a byte range; lo == hi for one byte
        char cls;             // class letter, or 0 for a range
    };

    struct Node
    {
        Op op = Op::Char;
        bool negated = false;
        unsigned char c = 0, c2 = 0; // the literal, class letter or balanced pair
        int left = -1, right = -1;   // children (group body, alternatives, repeated atom)
        int next = -1;               // the following element of the same chain
        int capture = -1;            // group number of a capturing group
        size_t min = 0, max = 0;     // repetition bounds; max == npos is unbounded
        std::vector<SetItem> items;  // the members of a set
    };

    // A continuation: what follows once a chain ends, linked outwards.
    struct Cont
    {
        int node;
        const Cont* up;
    };

    class Parser;

    bool matchesByte(const Node& n, unsigned char ch) const;
    size_t matchNode(int index, size_t pos, const Cont* after);
    size_t matchChain(int first, size_t pos, const Cont* after);
    bool attempt(size_t pos, size_t* end);

    std::vector<Node> nodes_;
    int root_ = -1;
    std::vector<Group> groups_;

    // Per-run state.
    std::string_view text_;
    size_t bol_ = 0;
    int nextCapture_ = 0;
    int lookahead_ = 0;
    size_t steps_ = 0;
};

} // namespace sqstd
