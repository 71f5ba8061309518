/*
 * The formatting engine on its own: conversions with our 64-bit integers and
 * 32-bit floats, the limits on specifications and the exact error texts.
 */
#include "../../src/Squirrel/StdLib/Format.h"

#include <gtest/gtest.h>
#include <string>
#include <variant>
#include <vector>

namespace
{

using Value = std::variant<std::monostate, int64_t, float, bool, std::string>;

// Gives the formatter its arguments from a vector. Integers also accept floats, truncated, and
// bools as 0 or 1; floats accept integers but not bools; strings accept only strings.
class VectorArgs final : public sqstd::FormatArgs
{
public:
    explicit VectorArgs(std::vector<Value> values) : values_(std::move(values)) {}
    size_t count() const override { return values_.size(); }
    bool getString(size_t i, std::string_view* out) override
    {
        auto* s = std::get_if<std::string>(&values_[i]);
        if (s)
            *out = *s;
        return s != nullptr;
    }
    bool getInteger(size_t i, int64_t* out) override
    {
        if (auto* n = std::get_if<int64_t>(&values_[i]))
            *out = *n;
        else if (auto* f = std::get_if<float>(&values_[i]))
            *out = static_cast<int64_t>(*f);
        else if (auto* b = std::get_if<bool>(&values_[i]))
            *out = *b ? 1 : 0;
        else
            return false;
        return true;
    }
    bool getFloat(size_t i, float* out) override
    {
        if (auto* n = std::get_if<int64_t>(&values_[i]))
            *out = static_cast<float>(*n);
        else if (auto* f = std::get_if<float>(&values_[i]))
            *out = *f;
        else
            return false;
        return true;
    }

private:
    std::vector<Value> values_;
};

// Returns either the formatted text or "error: " followed by the formatter's message, so a test
// can compare both in one string.
std::string fmt(const std::string& format, std::vector<Value> values)
{
    VectorArgs args(std::move(values));
    std::string out;
    const char* error = nullptr;
    if (!sqstd::formatText(format, args, &out, &error))
        return std::string("error: ") + error;
    return out;
}

TEST(Format, Conversions)
{
    EXPECT_EQ(fmt("[%5d|%-5d|%05d|%+d]", {int64_t{42}, int64_t{42}, int64_t{42}, int64_t{42}}),
              "[   42|42   |00042|+42]");
    // -1 prints as sixteen 'f' digits, which shows the full 64-bit width is used.
    EXPECT_EQ(fmt("%x %X %#o %u", {int64_t{-1}, int64_t{255}, int64_t{8}, int64_t{7}}), "ffffffffffffffff FF 010 7");
    EXPECT_EQ(fmt("%d", {int64_t{INT64_MIN}}), "-9223372036854775808");
    // Floats given to %d are cut toward zero, and true prints as 1.
    EXPECT_EQ(fmt("%d %d %d", {3.99f, -3.99f, true}), "3 -3 1");
    // floats are 32-bit and widened: the rounding shows
    EXPECT_EQ(fmt("%.10f", {0.1f}), "0.1000000015");
    // 16777217 has no exact 32-bit float, so the nearest one, 16777216, is printed.
    EXPECT_EQ(fmt("%f", {int64_t{16777217}}), "16777216.000000");
    EXPECT_EQ(fmt("%.0f %e %G", {2.5f, 12345.678f, 1e-5f}), "2 1.234568e+04 1E-05");
    // In "%6.2s" the precision first cuts "xyz" to "xy", and the width then pads it on the left to
    // six characters.
    EXPECT_EQ(fmt("[%6.2s|%-4s|%.1s]", {std::string("xyz"), std::string("a"), std::string("")}), "[    xy|a   |]");
    // %s stops at a zero byte of the argument, while the format itself may contain one
    EXPECT_EQ(fmt("%s", {std::string("ab\0cd", 5)}), "ab");
    EXPECT_EQ(fmt(std::string("a\0%d", 4), {int64_t{7}}), std::string("a\0"
                                                                      "7",
                                                                      3));
    // 0x171 prints as 'q', so only the low byte of the integer is written.
    EXPECT_EQ(fmt("%c%c", {int64_t{'S'}, int64_t{0x171}}), "Sq");
    EXPECT_EQ(fmt("%c", {int64_t{0}}), std::string(1, '\0'));
    EXPECT_EQ(fmt("100%% %d", {int64_t{1}, int64_t{2}}), "100% 1"); // extra arguments ignored
    // A long argument comes through whole, with no fixed buffer cutting it short.
    EXPECT_EQ(fmt("%s", {std::string(5000, 'x')}).size(), 5000u);
}

TEST(Format, Errors)
{
    // Each case gives one argument; the expected text is either the output or the error that `fmt`
    // produces.
    struct Case
    {
        const char* format;
        Value arg;
        const char* expected;
    } cases[] = {
        {"%s", int64_t{5}, "error: string expected for the specified format"},
        {"%d", std::string("5"), "error: integer expected for the specified format"},
        {"%c", std::monostate{}, "error: integer expected for the specified format"},
        {"%f", std::string("1"), "error: float expected for the specified format"},
        {"%f", true, "error: float expected for the specified format"},
        {"%z", int64_t{1}, "error: invalid format"},
        {"%ld", int64_t{1}, "error: invalid format"},
        {"%5", int64_t{1}, "error: invalid format"},
        {"%123d", int64_t{1}, "error: width format too long"},
        {"%.123f", 1.0f, "error: precision format too long"},
        {"%---------------------d", int64_t{1}, "error: format too long"},
        {"%d %d", int64_t{1}, "error: not enough parameters for the given format string"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt(c.format, {c.arg}), c.expected) << c.format;
    // the argument check comes before the specification is examined
    EXPECT_EQ(fmt("%z", {}), "error: not enough parameters for the given format string");
}

} // namespace

namespace
{

TEST(Format, OutputIsBoundedByTheStringLimit)
{
    // Two copies come to one or two characters over `kMaxFormattedLength`, depending on whether
    // the limit is even or odd.
    const std::string big(sqstd::kMaxFormattedLength / 2 + 1, 'x');
    EXPECT_EQ(fmt("%s%s", {big, big}), "error: string too long");
}

} // namespace
