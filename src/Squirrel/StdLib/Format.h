/*
 * The printf-like formatting engine behind the script `format`/`printf`
 * functions and sqstd_format. It is independent of the VM: arguments are
 * fetched through FormatArgs, so the exact error texts and conversion rules
 * can be exercised on their own.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sqstd
{

/// Source of the values consumed by the conversions, in order.
class FormatArgs
{
public:
    virtual ~FormatArgs() = default;
    virtual size_t count() const = 0;
    /// False when argument `i` is not a string (no conversion is attempted).
    virtual bool getString(size_t i, std::string_view* out) = 0;
    /// False when argument `i` is not an integer, float or bool.
    virtual bool getInteger(size_t i, int64_t* out) = 0;
    /// False when argument `i` is not an integer or float; the value is already a 32-bit float.
    virtual bool getFloat(size_t i, float* out) = 0;
};

/// Longest text formatText produces (the VM's string limit); longer results fail with
/// "string too long".
constexpr size_t kMaxFormattedLength = size_t{1} << 27;

/// Formats `fmt` with `args` into `out`. On failure returns false and sets `error` to a static message.
bool formatText(std::string_view fmt, FormatArgs& args, std::string* out, const char** error);

} // namespace sqstd
