/*
 * Temporary entry points of the standard library parts that are still being
 * written, so hosts can link against the full sqstd_* surface meanwhile. Each
 * function moves to its own library file as that part lands.
 */
#include <Squirrel/squirrel.h>

extern "C" {

SQRESULT sqstd_register_bloblib(HSQUIRRELVM) { return SQ_OK; }
SQRESULT sqstd_register_iolib(HSQUIRRELVM) { return SQ_OK; }
SQRESULT sqstd_register_mathlib(HSQUIRRELVM) { return SQ_OK; }
SQRESULT sqstd_register_stringlib(HSQUIRRELVM) { return SQ_OK; }
SQRESULT sqstd_register_systemlib(HSQUIRRELVM) { return SQ_OK; }

SQUserPointer sqstd_createblob(HSQUIRRELVM, SQInteger) { return nullptr; }
SQRESULT sqstd_getblob(HSQUIRRELVM, SQInteger, SQUserPointer *) { return SQ_ERROR; }
SQInteger sqstd_getblobsize(HSQUIRRELVM, SQInteger) { return -1; }

void sqstd_seterrorhandlers(HSQUIRRELVM) {}
void sqstd_printcallstack(HSQUIRRELVM) {}
SQRESULT sqstd_throwerrorf(HSQUIRRELVM v, const SQChar *err, ...) { return sq_throwerror(v, err); }

SQRESULT sqstd_format(HSQUIRRELVM, SQInteger, SQInteger *, SQChar **) { return SQ_ERROR; }
void sqstd_pushstringf(HSQUIRRELVM v, const SQChar *s, ...) { sq_pushstring(v, s, -1); }

SQRESULT sqstd_loadfile(HSQUIRRELVM, const SQChar *, SQBool) { return SQ_ERROR; }
SQRESULT sqstd_dofile(HSQUIRRELVM, const SQChar *, SQBool, SQBool) { return SQ_ERROR; }
SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM, const SQChar *) { return SQ_ERROR; }

} // extern "C"
