/*
 * The blob library: the script `blob` class (byte indexing, iteration,
 * cloning, resize and byte swapping on top of the stream methods), the
 * casti2f/castf2i/swap* helpers and the sqstd_*blob* host functions.
 */
#include "Blob.h"
#include "LibUtil.h"

#include <cstring>
#include <new>

namespace sqstd
{

namespace
{

SQRESULT getBlob(HSQUIRRELVM v, SQInteger idx, Blob** out)
{
    SQUserPointer p = nullptr;
    // The type tag is checked before use; the pointer is read back as a Stream and then downcast
    // to Blob.
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, typeTag(kBlobTypeTag), SQFalse)))
        return sq_throwerror(v, "invalid type tag");
    if (!p)
        return sq_throwerror(v, "the stream is invalid");
    *out = static_cast<Blob*>(static_cast<Stream*>(p));
    return SQ_OK;
}

SQInteger blobConstructor(HSQUIRRELVM v)
{
    if (!claimInstance(v, typeTag(kBlobTypeTag)))
        return SQ_ERROR;
    // The size argument is optional and defaults to 0; a negative size is refused before the cast
    // to size_t would turn it into a huge value.
    SQInteger size = getIntegerOr(v, 2, 0);
    if (size < 0)
        return sq_throwerror(v, "cannot create blob with negative size");
    Blob* blob = new (std::nothrow) Blob();
    // A failed init frees the new Blob here; init reserves at least one byte, so even size 0 gets
    // a buffer.
    if (!blob || !blob->init(static_cast<size_t>(size)))
    {
        delete blob;
        return sq_throwerror(v, "cannot allocate the blob");
    }
    if (SQ_FAILED(attachStream(v, 1, blob)))
        return sq_throwerror(v, "cannot create blob");
    return 0;
}

SQInteger blobResize(HSQUIRRELVM v)
{
    Blob* self = nullptr;
    if (SQ_FAILED(getBlob(v, 1, &self)))
        return SQ_ERROR;
    SQInteger size = 0;
    sq_getinteger(v, 2, &size);
    // Negative sizes are refused here, and resize itself refuses anything above kMaxSize.
    if (size < 0 || !self->resize(static_cast<size_t>(size)))
        return sq_throwerror(v, "resize failed");
    return 0;
}

SQInteger blobSwap2(HSQUIRRELVM v)
{
    Blob* self = nullptr;
    if (SQ_FAILED(getBlob(v, 1, &self)))
        return SQ_ERROR;
    self->swap2();
    return 0;
}

SQInteger blobSwap4(HSQUIRRELVM v)
{
    Blob* self = nullptr;
    if (SQ_FAILED(getBlob(v, 1, &self)))
        return SQ_ERROR;
    self->swap4();
    return 0;
}

SQInteger blobSet(HSQUIRRELVM v)
{
    Blob* self = nullptr;
    if (SQ_FAILED(getBlob(v, 1, &self)))
        return SQ_ERROR;
    SQInteger index = 0, value = 0;
    sq_getinteger(v, 2, &index);
    sq_getinteger(v, 3, &value);
    // The index must lie below the length, not the capacity; the value keeps only its low 8 bits,
    // so 300 stores 44.
    if (index < 0 || static_cast<size_t>(index) >= self->size())
        return sq_throwerror(v, "index out of range");
    self->data()[index] = static_cast<unsigned char>(value);
    // The assigned value is pushed back as the result of the assignment.
    sq_push(v, 3);
    return 1;
}

SQInteger blobGet(HSQUIRRELVM v)
{
    Blob* self = nullptr;
    if (SQ_FAILED(getBlob(v, 1, &self)))
        return SQ_ERROR;
    SQObjectType keyType = sq_gettype(v, 2);
    if (keyType != OT_INTEGER && keyType != OT_FLOAT)
    {
        // Not a byte access: report "not found" so the normal member lookup goes on.
        sq_reseterror(v);
        return SQ_ERROR;
    }
    SQInteger index = 0;
    // A float key is read through sq_getinteger, so 2.0 addresses byte 2.
    sq_getinteger(v, 2, &index);
    if (index < 0 || static_cast<size_t>(index) >= self->size())
        return sq_throwerror(v, "index out of range");
    sq_pushinteger(v, self->data()[index]);
    return 1;
}

// Iteration goes by index: null starts at 0, and each index yields the next while that stays below
// the length; for length 3 the sequence is 0, 1, 2, then null.
SQInteger blobNexti(HSQUIRRELVM v)
{
    Blob* self = nullptr;
    if (SQ_FAILED(getBlob(v, 1, &self)))
        return SQ_ERROR;
    if (sq_gettype(v, 2) == OT_NULL)
    {
        sq_pushinteger(v, 0);
        return 1;
    }
    SQInteger previous = 0;
    if (SQ_FAILED(sq_getinteger(v, 2, &previous)))
        return sq_throwerror(v, "internal error (_nexti) wrong argument type");
    if (previous >= 0 && static_cast<size_t>(previous) + 1 < self->size())
    {
        sq_pushinteger(v, previous + 1);
        return 1;
    }
    sq_pushnull(v);
    return 1;
}

SQInteger blobTypeof(HSQUIRRELVM v)
{
    sq_pushstring(v, "blob", -1);
    return 1;
}

SQInteger blobCloned(HSQUIRRELVM v)
{
    // _cloned receives the new instance at 1 and the original at 2; the copy gets the same bytes
    // with position 0.
    if (!claimInstance(v, typeTag(kBlobTypeTag)))
        return SQ_ERROR;
    Blob* original = nullptr;
    if (SQ_FAILED(getBlob(v, 2, &original)))
        return SQ_ERROR;
    Blob* copy = new (std::nothrow) Blob();
    if (!copy || !copy->initCopy(*original))
    {
        delete copy;
        return sq_throwerror(v, "cannot clone blob");
    }
    if (SQ_FAILED(attachStream(v, 1, copy)))
        return sq_throwerror(v, "cannot clone blob");
    return 0;
}

// In the type masks 'x' is an instance and 'n' a number, and -1 on the constructor lets the size
// argument be left out.
const SQRegFunction kBlobMethods[] = {
    {"constructor", blobConstructor, -1, "xn"},
    {"resize", blobResize, 2, "xn"},
    {"swap2", blobSwap2, 1, "x"},
    {"swap4", blobSwap4, 1, "x"},
    {"_set", blobSet, 3, "xnn"},
    {"_get", blobGet, 2, "x."},
    {"_typeof", blobTypeof, 1, "x"},
    {"_nexti", blobNexti, 2, "x."},
    {"_cloned", blobCloned, 2, "xx"},
    {nullptr, nullptr, 0, nullptr},
};

uint32_t floatBits(float f)
{
    uint32_t bits;
    // memcpy reinterprets the bits without breaking aliasing rules.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float bitsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t byteswap32(uint32_t x)
{
    // Reverses the four bytes: 0x11223344 becomes 0x44332211.
    return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

SQInteger castI2F(HSQUIRRELVM v)
{
    SQInteger i = 0;
    sq_getinteger(v, 2, &i);
    // Only the low 32 bits of the integer are read as a single-precision bit pattern; the float is
    // then widened to SQFloat.
    sq_pushfloat(v, bitsFloat(static_cast<uint32_t>(i)));
    return 1;
}

SQInteger castF2I(HSQUIRRELVM v)
{
    SQFloat f = 0;
    sq_getfloat(v, 2, &f);
    // The SQFloat is narrowed to float first, so the result is the single-precision bit pattern.
    sq_pushinteger(v, static_cast<SQInteger>(floatBits(f)));
    return 1;
}

SQInteger swap2Fn(HSQUIRRELVM v)
{
    SQInteger i = 0;
    sq_getinteger(v, 2, &i);
    uint16_t x = static_cast<uint16_t>(i);
    // Only the low 16 bits are swapped, giving a result in 0..65535: 0x1234 gives 0x3412.
    sq_pushinteger(v, static_cast<uint16_t>((x >> 8) | (x << 8)));
    return 1;
}

SQInteger swap4Fn(HSQUIRRELVM v)
{
    SQInteger i = 0;
    sq_getinteger(v, 2, &i);
    sq_pushinteger(v, byteswap32(static_cast<uint32_t>(i)));
    return 1;
}

SQInteger swapFloatFn(HSQUIRRELVM v)
{
    SQFloat f = 0;
    sq_getfloat(v, 2, &f);
    // Swaps the bytes of the single-precision representation and reads them back as a float.
    sq_pushfloat(v, bitsFloat(byteswap32(floatBits(f))));
    return 1;
}

const SQRegFunction kBlobFunctions[] = {
    {"casti2f", castI2F, 2, ".n"}, {"castf2i", castF2I, 2, ".n"},       {"swap2", swap2Fn, 2, ".n"},
    {"swap4", swap4Fn, 2, ".n"},   {"swapfloat", swapFloatFn, 2, ".n"}, {nullptr, nullptr, 0, nullptr},
};

} // namespace

} // namespace sqstd

using namespace sqstd;

extern "C"
{

    SQRESULT sqstd_register_bloblib(HSQUIRRELVM v)
    {
        if (SQ_FAILED(declareStreamClass(v, "blob", typeTag(kBlobTypeTag), kBlobMethods)))
            return SQ_ERROR;
        // The free functions go into the object at the current stack top once the class is
        // declared.
        return registerFunctions(v, sq_gettop(v), kBlobFunctions) ? SQ_OK : SQ_ERROR;
    }

    SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size)
    {
        const SQInteger top = sq_gettop(v);
        // The registered class is called the way a script would call it, with the root table as
        // this and the size as the argument; on any failure the stack returns to its height at
        // entry.
        if (size < 0 || SQ_FAILED(pushRegisteredClass(v, "std_blob")))
            return nullptr;
        sq_pushroottable(v);
        sq_pushinteger(v, size);
        if (SQ_FAILED(sq_call(v, 2, SQTrue, SQFalse)))
        {
            sq_settop(v, top);
            return nullptr;
        }
        // Removing the class leaves the new instance on the stack, and the returned buffer belongs
        // to it.
        sq_remove(v, -2); // the class
        Blob* blob = nullptr;
        if (SQ_FAILED(getBlob(v, -1, &blob)))
        {
            sq_settop(v, top);
            return nullptr;
        }
        return blob->data();
    }

    SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr)
    {
        Blob* blob = nullptr;
        if (SQ_FAILED(getBlob(v, idx, &blob)))
            return SQ_ERROR;
        // ptr may be null when only the type check is wanted.
        if (ptr)
            *ptr = blob->data();
        return SQ_OK;
    }

    SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx)
    {
        SQUserPointer p = nullptr;
        // Unlike getBlob, a wrong type gives -1 here instead of a thrown error.
        if (SQ_FAILED(sq_getinstanceup(v, idx, &p, typeTag(kBlobTypeTag), SQFalse)) || !p)
            return -1;
        return static_cast<SQInteger>(static_cast<Blob*>(static_cast<Stream*>(p))->size());
    }

} // extern "C"
