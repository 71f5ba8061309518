/*
 * The system library: environment, shell commands, clocks, calendar dates and
 * file removal/renaming.
 */
#include "LibUtil.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace sqstd
{

namespace
{

SQInteger sysGetenv(HSQUIRRELVM v)
{
    const SQChar* name = nullptr;
    sq_getstring(v, 2, &name);
    // An unset variable returns no value, so the script gets null.
    const char* value = name ? std::getenv(name) : nullptr;
    if (!value)
        return 0;
    sq_pushstring(v, value, -1);
    return 1;
}

SQInteger sysSystem(HSQUIRRELVM v)
{
    const SQChar* command = nullptr;
    sq_getstring(v, 2, &command);
    // Returns the raw status of system(), whose meaning depends on the platform.
    sq_pushinteger(v, std::system(command));
    return 1;
}

SQInteger sysClock(HSQUIRRELVM v)
{
    // Processor time used by the program, converted to seconds.
    sq_pushfloat(v, static_cast<SQFloat>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC));
    return 1;
}

SQInteger sysTime(HSQUIRRELVM v)
{
    sq_pushinteger(v, static_cast<SQInteger>(std::time(nullptr)));
    return 1;
}

void setInteger(HSQUIRRELVM v, const char* name, SQInteger value)
{
    sq_pushstring(v, name, -1);
    sq_pushinteger(v, value);
    // The table being filled must sit right under the key and value just pushed.
    sq_rawset(v, -3);
}

SQInteger sysDate(HSQUIRRELVM v)
{
    std::time_t t = std::time(nullptr);
    // 'l' is the default; only 'u' selects UTC, and any other code means local time.
    SQInteger format = 'l';
    // The format code is read only when a time is given. So date() is local now, date(t) is local
    // at t, and date(t, 'u') is UTC at t.
    if (sq_gettop(v) > 1)
    {
        SQInteger given = 0;
        sq_getinteger(v, 2, &given);
        t = static_cast<std::time_t>(given);
        if (sq_gettop(v) > 2)
            sq_getinteger(v, 3, &format);
    }
    std::tm parts{};
    bool ok = format == 'u' ? gmtime_r(&t, &parts) != nullptr : localtime_r(&t, &parts) != nullptr;
    if (!ok)
        return sq_throwerror(v, "crt api failure");
    sq_newtable(v);
    setInteger(v, "sec", parts.tm_sec);
    setInteger(v, "min", parts.tm_min);
    setInteger(v, "hour", parts.tm_hour);
    setInteger(v, "day", parts.tm_mday);
    // month counts from 0 and wday from Sunday as 0, as in struct tm, while year gets 1900 added
    // to give the full year.
    setInteger(v, "month", parts.tm_mon);
    setInteger(v, "year", parts.tm_year + 1900);
    setInteger(v, "wday", parts.tm_wday);
    setInteger(v, "yday", parts.tm_yday);
    return 1;
}

SQInteger sysRemove(HSQUIRRELVM v)
{
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    // A failed remove or rename throws; success returns nothing.
    if (!path || std::remove(path) != 0)
        return sq_throwerror(v, "remove() failed");
    return 0;
}

SQInteger sysRename(HSQUIRRELVM v)
{
    const SQChar *from = nullptr, *to = nullptr;
    sq_getstring(v, 2, &from);
    sq_getstring(v, 3, &to);
    if (!from || !to || std::rename(from, to) != 0)
        return sq_throwerror(v, "rename() failed");
    return 0;
}

// date has count -1 and mask ".nn", so both its numbers are optional.
const SQRegFunction kSystemFunctions[] = {
    {"getenv", sysGetenv, 2, ".s"},  {"system", sysSystem, 2, ".s"}, {"clock", sysClock, 0, nullptr},
    {"time", sysTime, 1, nullptr},   {"date", sysDate, -1, ".nn"},   {"remove", sysRemove, 2, ".s"},
    {"rename", sysRename, 3, ".ss"}, {nullptr, nullptr, 0, nullptr},
};

} // namespace

} // namespace sqstd

extern "C" SQRESULT sqstd_register_systemlib(HSQUIRRELVM v)
{
    if (sq_gettype(v, -1) != OT_TABLE)
        return sq_throwerror(v, "table expected");
    return sqstd::registerFunctions(v, sq_gettop(v), sqstd::kSystemFunctions) ? SQ_OK : SQ_ERROR;
}
