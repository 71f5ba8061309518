/*
 * Helpers shared by the standard library parts (see LibUtil.h).
 */
#include "LibUtil.h"

namespace sqstd
{

SQInteger absIndex(HSQUIRRELVM v, SQInteger idx)
{
    // Counts a negative index from the top: with 5 values on the stack, -1 becomes 5. Positive
    // indexes pass through unchanged.
    return idx < 0 ? sq_gettop(v) + idx + 1 : idx;
}

bool setSlot(HSQUIRRELVM v, SQInteger idx, const char* name)
{
    // Made absolute first, because the pushes below would shift a negative index.
    idx = absIndex(v, idx);
    sq_pushstring(v, name, -1);
    // Copies the value, which now sits below the name, so that sq_newslot consumes the name and
    // the copy; the original value is popped afterwards.
    sq_push(v, -2);
    if (SQ_FAILED(sq_newslot(v, idx, SQFalse)))
    {
        sq_pop(v, 3);
        return false;
    }
    sq_pop(v, 1);
    return true;
}

bool registerFunctions(HSQUIRRELVM v, SQInteger idx, const SQRegFunction* fns)
{
    idx = absIndex(v, idx);
    for (const SQRegFunction* f = fns; f->name; ++f)
    {
        sq_pushstring(v, f->name, -1);
        sq_newclosure(v, f->f, 0);
        sq_setparamscheck(v, f->nparamscheck, f->typemask);
        // Gives each closure its name for error messages and call stacks.
        sq_setnativeclosurename(v, -1, f->name);
        if (SQ_FAILED(sq_newslot(v, idx, SQFalse)))
        {
            sq_pop(v, 2);
            return false;
        }
    }
    return true;
}

bool claimInstance(HSQUIRRELVM v, SQUserPointer tag)
{
    SQUserPointer current = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &current, tag, SQFalse)))
    {
        sq_throwerror(v, "invalid type tag");
        return false;
    }
    // A non-null host pointer means a constructor has already run on this instance.
    if (current)
    {
        sq_throwerror(v, "the object is already constructed");
        return false;
    }
    return true;
}

std::string_view getStringView(HSQUIRRELVM v, SQInteger idx)
{
    const SQChar* s = nullptr;
    SQInteger len = 0;
    if (SQ_FAILED(sq_getstringandsize(v, idx, &s, &len)) || !s || len < 0)
        return {};
    return std::string_view(s, static_cast<size_t>(len));
}

SQInteger getIntegerOr(HSQUIRRELVM v, SQInteger idx, SQInteger fallback)
{
    // An index above the top counts as an absent argument.
    if (sq_gettop(v) < idx)
        return fallback;
    SQInteger n = fallback;
    if (SQ_FAILED(sq_getinteger(v, idx, &n)))
        return fallback;
    return n;
}

} // namespace sqstd
