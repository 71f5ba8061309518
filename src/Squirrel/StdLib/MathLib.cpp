/*
 * The math library. Results are single-precision floats (the build's float
 * type) except abs and rand; abs keeps the classic quirk of working on the low
 * 32 bits of its argument.
 */
#include "LibUtil.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace sqstd
{

namespace
{

// Returns 0 if sq_getfloat fails; the registered typemasks require a number at each index read.
SQFloat floatArg(HSQUIRRELVM v, SQInteger idx)
{
    SQFloat f = 0;
    sq_getfloat(v, idx, &f);
    return f;
}

// Wraps a float function as a native that takes one number at index 2 (index 1 is this) and
// returns one float.
template <float (*F)(float)> SQInteger unary(HSQUIRRELVM v)
{
    sq_pushfloat(v, F(floatArg(v, 2)));
    return 1;
}

// Arguments keep their script order, so atan2(y, x) passes y first and pow(x, y) raises x.
template <float (*F)(float, float)> SQInteger binary(HSQUIRRELVM v)
{
    sq_pushfloat(v, F(floatArg(v, 2), floatArg(v, 3)));
    return 1;
}

SQInteger mathAbs(HSQUIRRELVM v)
{
    SQInteger n = 0;
    sq_getinteger(v, 2, &n);
    // C abs() of an int: only the low 32 bits count, and INT_MIN stays INT_MIN.
    int32_t low = static_cast<int32_t>(static_cast<uint32_t>(n));
    // Negates in unsigned arithmetic, which avoids signed overflow. -7 gives 7, and 0x100000005
    // keeps only 5. A low word of INT_MIN gives 0x80000000, which casts back to INT_MIN.
    uint32_t magnitude = low < 0 ? 0u - static_cast<uint32_t>(low) : static_cast<uint32_t>(low);
    sq_pushinteger(v, static_cast<int32_t>(magnitude));
    return 1;
}

SQInteger mathSrand(HSQUIRRELVM v)
{
    SQInteger seed = 0;
    sq_getinteger(v, 2, &seed);
    // The seed is narrowed to unsigned, so seeds that differ only in the dropped high bits give
    // the same sequence.
    std::srand(static_cast<unsigned>(seed));
    return 0;
}

SQInteger mathRand(HSQUIRRELVM v)
{
    sq_pushinteger(v, std::rand());
    return 1;
}

// Named wrappers: the <cmath> float overloads cannot be template arguments directly.
float fSqrt(float x)
{
    return std::sqrt(x);
}
float fSin(float x)
{
    return std::sin(x);
}
float fCos(float x)
{
    return std::cos(x);
}
float fTan(float x)
{
    return std::tan(x);
}
float fAsin(float x)
{
    return std::asin(x);
}
float fAcos(float x)
{
    return std::acos(x);
}
float fAtan(float x)
{
    return std::atan(x);
}
float fLog(float x)
{
    return std::log(x);
}
float fLog10(float x)
{
    return std::log10(x);
}
float fExp(float x)
{
    return std::exp(x);
}
float fFloor(float x)
{
    return std::floor(x);
}
float fCeil(float x)
{
    return std::ceil(x);
}
float fFabs(float x)
{
    return std::fabs(x);
}
float fAtan2(float y, float x)
{
    return std::atan2(y, x);
}
float fPow(float x, float y)
{
    return std::pow(x, y);
}

const SQRegFunction kMathFunctions[] = {
    {"sqrt", unary<fSqrt>, 2, ".n"},     {"sin", unary<fSin>, 2, ".n"},   {"cos", unary<fCos>, 2, ".n"},
    {"asin", unary<fAsin>, 2, ".n"},     {"acos", unary<fAcos>, 2, ".n"}, {"log", unary<fLog>, 2, ".n"},
    {"log10", unary<fLog10>, 2, ".n"},   {"tan", unary<fTan>, 2, ".n"},   {"atan", unary<fAtan>, 2, ".n"},
    {"atan2", binary<fAtan2>, 3, ".nn"}, {"pow", binary<fPow>, 3, ".nn"}, {"floor", unary<fFloor>, 2, ".n"},
    {"ceil", unary<fCeil>, 2, ".n"},     {"exp", unary<fExp>, 2, ".n"},   {"srand", mathSrand, 2, ".n"},
    {"rand", mathRand, 1, nullptr},      {"fabs", unary<fFabs>, 2, ".n"}, {"abs", mathAbs, 2, ".n"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

} // namespace sqstd

extern "C" SQRESULT sqstd_register_mathlib(HSQUIRRELVM v)
{
    // The functions and constants go into the table at the top of the stack.
    if (sq_gettype(v, -1) != OT_TABLE)
        return sq_throwerror(v, "table expected");
    const SQInteger table = sq_gettop(v);
    if (!sqstd::registerFunctions(v, table, sqstd::kMathFunctions))
        return SQ_ERROR;
    // RAND_MAX is published so that scripts can scale the results of rand().
    sq_pushinteger(v, RAND_MAX);
    sqstd::setSlot(v, table, "RAND_MAX");
    // PI is rounded to the build's float type before it is stored.
    sq_pushfloat(v, static_cast<SQFloat>(3.14159265358979323846));
    sqstd::setSlot(v, table, "PI");
    return SQ_OK;
}
