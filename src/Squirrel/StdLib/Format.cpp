/*
 * Implementation of the formatting engine: each conversion specification is
 * validated (the width and precision limits are part of the script-visible
 * behaviour), rebuilt with the C length modifier our 64-bit integers need, and
 * handed to the C library so rounding and padding are exactly C's.
 */
#include "Format.h"

#include <cstdio>
#include <vector>

namespace sqstd
{

namespace
{

// Two digits cap the width and the precision at 99 each, so "%100d" fails with "width format too
// long".
constexpr size_t kMaxDigits = 2;   // of the width and of the precision
// Counts the characters between '%' and the conversion letter. Width and precision add at most
// five of them, so only a run of repeated flags can reach this limit.
constexpr size_t kMaxSpecLen = 20; // flags, width and precision together

bool isFlag(char c)
{
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Appends snprintf(directive, value) to out, including any zero byte a %c produced.
template <typename T> void appendFormatted(std::string* out, const std::string& directive, T value)
{
    // Most results fit this stack buffer. snprintf returns the full length it needed, not counting
    // the terminator, even when it had to cut the text short.
    char small[128];
    int n = std::snprintf(small, sizeof small, directive.c_str(), value);
    // An encoding error appends nothing, and formatText still goes on and succeeds.
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small)
    {
        out->append(small, static_cast<size_t>(n));
        return;
    }
    // A result of 128 bytes or more was cut short, so the directive is run again into a heap
    // buffer of exactly n+1 bytes.
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::snprintf(big.data(), big.size(), directive.c_str(), value);
    out->append(big.data(), static_cast<size_t>(n));
}

} // namespace

bool formatText(std::string_view fmt, FormatArgs& args, std::string* out, const char** error)
{
    out->clear();
    size_t arg = 0;
    size_t i = 0;
    while (i < fmt.size())
    {
        // This is checked before each character, so the last conversion can push the text past the
        // limit; the check after the loop catches that final overrun.
        if (out->size() > kMaxFormattedLength)
        {
            *error = "string too long";
            return false;
        }
        char c = fmt[i];
        if (c != '%')
        {
            out->push_back(c);
            ++i;
            continue;
        }
        // '%%' emits one '%' and consumes no argument.
        if (i + 1 < fmt.size() && fmt[i + 1] == '%')
        {
            out->push_back('%');
            i += 2;
            continue;
        }
        ++i;
        // The argument count is checked before the spec is parsed. So a lone '%' at the end, with
        // no arguments left, reports missing parameters rather than an invalid format.
        if (arg >= args.count())
        {
            *error = "not enough parameters for the given format string";
            return false;
        }
        const size_t start = i;
        // '0' is also a flag, so leading zeros are taken here: in "%05d" the flags are "0" and the
        // width is "5".
        while (i < fmt.size() && isFlag(fmt[i]))
            ++i;
        size_t digits = 0;
        while (i < fmt.size() && isDigit(fmt[i]))
        {
            ++i;
            if (++digits > kMaxDigits)
            {
                *error = "width format too long";
                return false;
            }
        }
        if (i < fmt.size() && fmt[i] == '.')
        {
            ++i;
            digits = 0;
            while (i < fmt.size() && isDigit(fmt[i]))
            {
                ++i;
                if (++digits > kMaxDigits)
                {
                    *error = "precision format too long";
                    return false;
                }
            }
        }
        if (i - start > kMaxSpecLen)
        {
            *error = "format too long";
            return false;
        }
        // Rebuilt from the validated text, e.g. "%-3.1" for "%-3.1d"; each case below adds the
        // conversion letter.
        std::string directive = "%";
        directive.append(fmt.substr(start, i - start));
        // A spec that runs to the end of fmt yields '\0', which falls through to "invalid format".
        const char conv = i < fmt.size() ? fmt[i] : '\0';
        switch (conv)
        {
        case 's':
        {
            std::string_view s;
            if (!args.getString(arg, &s))
            {
                *error = "string expected for the specified format";
                return false;
            }
            // C semantics: the text ends at its first zero byte.
            std::string text(s.substr(0, s.find('\0')));
            appendFormatted(out, directive + 's', text.c_str());
            break;
        }
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
        case 'c':
        {
            int64_t n = 0;
            if (!args.getInteger(arg, &n))
            {
                *error = "integer expected for the specified format";
                return false;
            }
            // %c prints the low byte of the integer, so 321 becomes 65, 'A'. The other integer
            // conversions gain "ll", so "%-3d" runs as "%-3lld" with the full 64-bit value.
            if (conv == 'c')
                appendFormatted(out, directive + 'c', static_cast<int>(static_cast<unsigned char>(n)));
            else
                appendFormatted(out, directive + "ll" + conv, static_cast<long long>(n));
            break;
        }
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        {
            float f = 0;
            if (!args.getFloat(arg, &f))
            {
                *error = "float expected for the specified format";
                return false;
            }
            // The float is widened to double, which is what printf's variadic arguments expect.
            appendFormatted(out, directive + conv, static_cast<double>(f));
            break;
        }
        default:
            *error = "invalid format";
            return false;
        }
        // Skips the conversion letter. Arguments left over after the format is used up are
        // ignored, not reported.
        ++i;
        ++arg;
    }
    if (out->size() > kMaxFormattedLength)
    {
        *error = "string too long";
        return false;
    }
    return true;
}

} // namespace sqstd
