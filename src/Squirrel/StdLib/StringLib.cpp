/*
 * The string library: format/printf over the formatting engine, whitespace
 * stripping, splitting, escaping, prefix/suffix tests, and the script
 * `regexp` class over the regexp engine.
 */
#include "Format.h"
#include "LibUtil.h"
#include "Regex.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace sqstd
{

namespace
{

// Format arguments read from the VM stack, starting at a given index.
class StackArgs final : public FormatArgs
{
public:
    // Reads the format arguments in place on the VM stack. `first` is the absolute index of the
    // first one, just after the format string.
    StackArgs(HSQUIRRELVM v, SQInteger first) : v_(v), first_(first) {}
    size_t count() const override
    {
        // Every slot from `first` up to the top counts as an argument. With top 5 and first 3
        // there are three; when the format string is the last value, n is 0 or less and the count
        // is 0.
        SQInteger n = sq_gettop(v_) - first_ + 1;
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    bool getString(size_t i, std::string_view* out) override
    {
        // Only real strings are accepted for a string conversion; numbers are not turned into text
        // here.
        if (sq_gettype(v_, index(i)) != OT_STRING)
            return false;
        *out = getStringView(v_, index(i));
        return true;
    }
    bool getInteger(size_t i, int64_t* out) override
    {
        SQInteger n = 0;
        // Fails on values that are not numbers and leaves *out unchanged.
        if (SQ_FAILED(sq_getinteger(v_, index(i), &n)))
            return false;
        *out = n;
        return true;
    }
    bool getFloat(size_t i, float* out) override
    {
        SQFloat f = 0;
        // sq_getfloat converts integers as well. The VM's float is then narrowed to float.
        if (SQ_FAILED(sq_getfloat(v_, index(i), &f)))
            return false;
        *out = f;
        return true;
    }

private:
    SQInteger index(size_t i) const { return first_ + static_cast<SQInteger>(i); }
    HSQUIRRELVM v_;
    SQInteger first_;
};

// Formats with the format string at `idx`; pushes nothing.
bool formatFromStack(HSQUIRRELVM v, SQInteger idx, std::string* out)
{
    // The arguments are taken as everything above idx up to the top, so idx has to be an absolute
    // index.
    if (sq_gettype(v, idx) != OT_STRING)
    {
        sq_throwerror(v, "string expected for the format");
        return false;
    }
    StackArgs args(v, idx + 1);
    const char* error = nullptr;
    if (!formatText(getStringView(v, idx), args, out, &error))
    {
        sq_throwerror(v, error);
        return false;
    }
    return true;
}

SQInteger strFormat(HSQUIRRELVM v)
{
    std::string out;
    // Index 1 holds `this`, so the format string is the first script argument at index 2.
    if (!formatFromStack(v, 2, &out))
        return SQ_ERROR;
    sq_pushstring(v, out.data(), static_cast<SQInteger>(out.size()));
    return 1;
}

SQInteger strPrintf(HSQUIRRELVM v)
{
    std::string out;
    if (!formatFromStack(v, 2, &out))
        return SQ_ERROR;
    // Without a print function the text is formatted and dropped. On success nothing is returned,
    // so the script sees null.
    if (SQPRINTFUNCTION print = sq_getprintfunc(v))
        print(v, "%s", out.c_str());
    return 0;
}

bool isSpace(char c)
{
    // A space, or the control range from tab through carriage return (0x09 to 0x0D).
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Index of the first non-space byte, or s.size() when s is all space.
size_t leadingSpace(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && isSpace(s[i]))
        ++i;
    return i;
}

// Length of s without its trailing spaces; 0 for an all-space string.
size_t withoutTrailingSpace(std::string_view s)
{
    size_t end = s.size();
    while (end > 0 && isSpace(s[end - 1]))
        --end;
    return end;
}

// An empty view may have no data pointer, which sq_pushstring would take for null.
void pushView(HSQUIRRELVM v, std::string_view s)
{
    sq_pushstring(v, s.empty() ? "" : s.data(), static_cast<SQInteger>(s.size()));
}

SQInteger strStrip(HSQUIRRELVM v)
{
    std::string_view s = getStringView(v, 2);
    size_t begin = leadingSpace(s);
    size_t end = withoutTrailingSpace(s);
    // For an all-space string, begin is s.size() and end is 0, so the empty view is pushed instead
    // of a reversed range. For example "  a b " gives "a b".
    pushView(v, begin < end ? s.substr(begin, end - begin) : std::string_view());
    return 1;
}

SQInteger strLstrip(HSQUIRRELVM v)
{
    std::string_view s = getStringView(v, 2);
    s.remove_prefix(leadingSpace(s));
    pushView(v, s.substr(0, s.find('\0')));
    return 1;
}

SQInteger strRstrip(HSQUIRRELVM v)
{
    std::string_view s = getStringView(v, 2);
    pushView(v, s.substr(0, withoutTrailingSpace(s)));
    return 1;
}

SQInteger strSplit(HSQUIRRELVM v)
{
    std::string_view s = getStringView(v, 2);
    std::string_view seps = getStringView(v, 3);
    SQBool skipEmpty = SQFalse;
    // The optional fourth argument turns on skipping of empty pieces.
    if (sq_gettop(v) > 3)
        sq_getbool(v, 4, &skipEmpty);
    // The empty-separator check runs before the result array is pushed, so the error path leaves
    // no array behind.
    if (seps.empty())
        return sq_throwerror(v, "empty separators string");
    // Only the part before the first NUL byte is split.
    s = s.substr(0, s.find('\0'));
    sq_newarray(v, 0);
    size_t start = 0;
    // Each byte found in `seps` ends a piece. With seps "," the input "a,,b" yields ["a", "",
    // "b"], or ["a", "b"] when empty pieces are skipped.
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (seps.find(s[i]) == std::string_view::npos)
            continue;
        if (!skipEmpty || i > start)
        {
            pushView(v, s.substr(start, i - start));
            sq_arrayappend(v, -2);
        }
        start = i + 1;
    }
    // Text after the last separator is appended only when it is non-empty. So "a," gives ["a"] and
    // an empty input gives an empty array, whatever skipEmpty is.
    if (start < s.size())
    {
        pushView(v, s.substr(start));
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger strEscape(HSQUIRRELVM v)
{
    std::string_view s = getStringView(v, 2);
    // Up to four output bytes per input byte: refuse what would exceed the VM's string limit.
    if (s.size() > kMaxFormattedLength / 4)
        return sq_throwerror(v, "string too long");
    std::string out;
    // Reserves the unescaped size; escapes grow the string beyond it as needed.
    out.reserve(s.size());
    static const char hex[] = "0123456789abcdef";
    for (char ch : s)
    {
        auto c = static_cast<unsigned char>(ch);
        // Backslash and both quote kinds get a leading backslash, and a zero byte becomes \0.
        // Printable ASCII passes through; any other byte becomes \x plus two lowercase hex digits,
        // e.g. byte 0x1B turns into \x1b.
        switch (c)
        {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\'':
            out += "\\'";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            if (c >= 0x20 && c < 0x7f)
                out.push_back(ch);
            else
            {
                out += "\\x";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            }
        }
    }
    pushView(v, out);
    return 1;
}

SQInteger strStartswith(HSQUIRRELVM v)
{
    std::string_view s = getStringView(v, 2), prefix = getStringView(v, 3);
    // substr clamps to s's length, so a prefix longer than s never compares equal. An empty prefix
    // always matches.
    sq_pushbool(v, s.substr(0, prefix.size()) == prefix ? SQTrue : SQFalse);
    return 1;
}

SQInteger strEndswith(HSQUIRRELVM v)
{
    std::string_view s = getStringView(v, 2), suffix = getStringView(v, 3);
    // The size test comes first because s.size() - suffix.size() would wrap around for a longer
    // suffix.
    sq_pushbool(v, s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix ? SQTrue : SQFalse);
    return 1;
}

// ---- the regexp class ----------------------------------------------------

int regexpTypeTagStorage;

// Installed as the release hook only after the pointer is stored, so it deletes the Regex the
// constructor handed to the instance.
SQInteger releaseRegex(SQUserPointer p, SQInteger)
{
    delete static_cast<Regex*>(p);
    return 1;
}

SQRESULT getRegex(HSQUIRRELVM v, Regex** out)
{
    SQUserPointer p = nullptr;
    // The type tag check rejects instances of other classes passed as `this` to these methods.
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, &regexpTypeTagStorage, SQFalse)))
        return sq_throwerror(v, "invalid type tag");
    // A null user pointer means no compiled pattern was stored in this instance.
    if (!p)
        return sq_throwerror(v, "the regexp is invalid");
    *out = static_cast<Regex*>(p);
    return SQ_OK;
}

SQInteger regexpConstructor(HSQUIRRELVM v)
{
    if (!claimInstance(v, &regexpTypeTagStorage))
        return SQ_ERROR;
    const char* error = nullptr;
    // compile returns null for a bad pattern. When it gives no message, a generic one is thrown.
    std::unique_ptr<Regex> re = Regex::compile(getStringView(v, 2), &error);
    if (!re)
        return sq_throwerror(v, error ? error : "invalid pattern");
    // On this failure the unique_ptr still owns the Regex and frees it on return.
    if (SQ_FAILED(sq_setinstanceup(v, 1, re.get())))
        return sq_throwerror(v, "the object is not a class instance");
    // Ownership passes to the instance only once the pointer is stored. The release hook set next
    // deletes it when the instance is released.
    re.release();
    sq_setreleasehook(v, 1, releaseRegex);
    return 0;
}

// The optional start offset at `idx`; must lie within the subject.
bool startArg(HSQUIRRELVM v, SQInteger idx, std::string_view subject, size_t* start)
{
    // The start is optional, with 0 as the fallback given to getIntegerOr. A start equal to the
    // subject's length is accepted, e.g. 5 for "hello".
    SQInteger s = getIntegerOr(v, idx, 0);
    if (s < 0 || static_cast<size_t>(s) > subject.size())
    {
        sq_throwerror(v, "invalid starting position");
        return false;
    }
    *start = static_cast<size_t>(s);
    return true;
}

void pushRange(HSQUIRRELVM v, size_t begin, size_t end)
{
    // Builds a table with integer slots begin and end. capture passes begin + len as end, so there
    // end is one past the last byte of the group.
    sq_newtable(v);
    sq_pushstring(v, "begin", -1);
    sq_pushinteger(v, static_cast<SQInteger>(begin));
    sq_rawset(v, -3);
    sq_pushstring(v, "end", -1);
    sq_pushinteger(v, static_cast<SQInteger>(end));
    sq_rawset(v, -3);
}

SQInteger regexpMatch(HSQUIRRELVM v)
{
    Regex* re = nullptr;
    if (SQ_FAILED(getRegex(v, &re)))
        return SQ_ERROR;
    // match gets the whole subject and takes no start offset.
    sq_pushbool(v, re->match(getStringView(v, 2)) ? SQTrue : SQFalse);
    return 1;
}

SQInteger regexpSearch(HSQUIRRELVM v)
{
    Regex* re = nullptr;
    if (SQ_FAILED(getRegex(v, &re)))
        return SQ_ERROR;
    std::string_view subject = getStringView(v, 2);
    size_t start = 0, begin = 0, end = 0;
    if (!startArg(v, 3, subject, &start))
        return SQ_ERROR;
    // No match returns no value, so the script gets null rather than a range table.
    if (!re->search(subject, start, &begin, &end))
        return 0;
    pushRange(v, begin, end);
    return 1;
}

SQInteger regexpCapture(HSQUIRRELVM v)
{
    Regex* re = nullptr;
    if (SQ_FAILED(getRegex(v, &re)))
        return SQ_ERROR;
    std::string_view subject = getStringView(v, 2);
    size_t start = 0, begin = 0, end = 0;
    if (!startArg(v, 3, subject, &start))
        return SQ_ERROR;
    if (!re->search(subject, start, &begin, &end))
        return 0;
    sq_newarray(v, 0);
    // One entry per group, in index order. Any group of length 0 is reported as begin 0, end 0.
    for (size_t i = 0; i < re->groupCount(); ++i)
    {
        Regex::Group g = re->group(i);
        if (g.len > 0)
            pushRange(v, g.begin, g.begin + g.len);
        else
            pushRange(v, 0, 0);
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger regexpSubexpcount(HSQUIRRELVM v)
{
    Regex* re = nullptr;
    if (SQ_FAILED(getRegex(v, &re)))
        return SQ_ERROR;
    sq_pushinteger(v, static_cast<SQInteger>(re->groupCount()));
    return 1;
}

SQInteger regexpTypeof(HSQUIRRELVM v)
{
    sq_pushstring(v, "regexp", -1);
    return 1;
}

SQInteger regexpCloned(HSQUIRRELVM v)
{
    // Script clone() of a regexp instance throws.
    return sq_throwerror(v, "this object cannot be cloned");
}

// Typemask letters are standard: x instance, s string, n number, '.' any. A negative count means
// at least that many arguments, which is how search and capture take an optional start.
const SQRegFunction kRegexpMethods[] = {
    {"constructor", regexpConstructor, 2, ".s"},
    {"search", regexpSearch, -2, "xsn"},
    {"match", regexpMatch, 2, "xs"},
    {"capture", regexpCapture, -2, "xsn"},
    {"subexpcount", regexpSubexpcount, 1, "x"},
    {"_typeof", regexpTypeof, 1, "x"},
    {"_cloned", regexpCloned, 0, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// split has count -3 with mask ".ssb", so its bool is optional. format and printf accept any
// number of values after the format string.
const SQRegFunction kStringFunctions[] = {
    {"format", strFormat, -2, ".s"}, {"printf", strPrintf, -2, ".s"},         {"strip", strStrip, 2, ".s"},
    {"lstrip", strLstrip, 2, ".s"},  {"rstrip", strRstrip, 2, ".s"},          {"split", strSplit, -3, ".ssb"},
    {"escape", strEscape, 2, ".s"},  {"startswith", strStartswith, 3, ".ss"}, {"endswith", strEndswith, 3, ".ss"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

} // namespace sqstd

using namespace sqstd;

extern "C"
{

    SQRESULT sqstd_register_stringlib(HSQUIRRELVM v)
    {
        // The target table must be on top. Its absolute index is kept because the class pushed
        // next shifts relative indices.
        if (sq_gettype(v, -1) != OT_TABLE)
            return sq_throwerror(v, "table expected");
        const SQInteger table = sq_gettop(v);
        if (SQ_FAILED(sq_newclass(v, SQFalse)))
            return SQ_ERROR;
        // getRegex checks for this same tag address, so only instances of this class pass as
        // `this`.
        sq_settypetag(v, -1, &regexpTypeTagStorage);
        registerFunctions(v, sq_gettop(v), kRegexpMethods);
        // Publishes the class under the name "regexp" in the library table.
        setSlot(v, table, "regexp");
        return registerFunctions(v, table, kStringFunctions) ? SQ_OK : SQ_ERROR;
    }

    SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output)
    {
        std::string out;
        // The index is made absolute because StackArgs counts arguments as top - first + 1, which
        // only holds for absolute indices.
        if (!formatFromStack(v, absIndex(v, nformatstringidx), &out))
            return SQ_ERROR;
        // The text is copied into the VM's scratch pad, which later scratch-pad requests reuse.
        // *output stays valid only until the next one.
        SQChar* buffer = sq_getscratchpad(v, static_cast<SQInteger>(out.size() + 1));
        if (!buffer)
            return sq_throwerror(v, "out of memory");
        std::memcpy(buffer, out.data(), out.size());
        buffer[out.size()] = '\0';
        if (outlen)
            *outlen = static_cast<SQInteger>(out.size());
        if (output)
            *output = buffer;
        return SQ_OK;
    }

    void sqstd_pushstringf(HSQUIRRELVM v, const SQChar* s, ...)
    {
        va_list args;
        va_start(args, s);
        va_list copy;
        va_copy(copy, args);
        // A first pass with a null buffer measures the text. The list is copied because that pass
        // consumes it.
        int n = std::vsnprintf(nullptr, 0, s, copy);
        va_end(copy);
        std::vector<char> buffer(n > 0 ? static_cast<size_t>(n) + 1 : 1);
        if (n > 0)
            std::vsnprintf(buffer.data(), buffer.size(), s, args);
        va_end(args);
        // A negative length from vsnprintf pushes an empty string.
        sq_pushstring(v, buffer.data(), n > 0 ? n : 0);
    }

} // extern "C"
