/*
 * Buffer management of Blob (see Blob.h). Memory comes from malloc so an
 * impossible size is an ordinary failure instead of an exception.
 */
#include "Blob.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace sqstd
{

Blob::~Blob()
{
    std::free(data_);
}

// Sets the capacity to exactly the requested value and leaves size_ and pos_ alone; callers adjust
// those.
bool Blob::reserve(size_t capacity)
{
    if (capacity > kMaxSize)
        return false;
    if (capacity == capacity_)
        return true;
    // A capacity of zero frees the buffer and leaves data_ null.
    if (capacity == 0)
    {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        return true;
    }
    void* grown = std::realloc(data_, capacity);
    // realloc keeps the old buffer when it fails, so the blob stays usable with its old capacity.
    if (!grown)
        return false;
    data_ = static_cast<unsigned char*>(grown);
    // Gained bytes are zeroed, so init yields zero bytes and anything past the length reads as
    // zero after growth.
    if (capacity > capacity_)
        std::memset(data_ + capacity_, 0, capacity - capacity_);
    capacity_ = capacity;
    return true;
}

bool Blob::init(size_t size)
{
    // Never empty-handed: hosts take a null data pointer for an allocation failure.
    if (!reserve(size ? size : 1))
        return false;
    size_ = size;
    pos_ = 0;
    return true;
}

bool Blob::initCopy(const Blob& other)
{
    if (!init(other.size_))
        return false;
    if (other.size_)
        std::memcpy(data_, other.data_, other.size_);
    return true;
}

size_t Blob::read(void* buffer, size_t size)
{
    // Reads at most what lies before the length: with size 10, position 8 and a request of 5, n is
    // 2.
    size_t n = size_ - pos_ < size ? size_ - pos_ : size;
    if (n)
        std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
}

size_t Blob::write(const void* buffer, size_t size)
{
    if (size == 0)
        return 0;
    // Checked this way so that pos_ + size cannot overflow.
    if (size > kMaxSize - pos_)
        return 0;
    // A blob may be written into itself (b.writeblob(b)): growing moves the source too.
    const auto* source = static_cast<const unsigned char*>(buffer);
    const auto at = reinterpret_cast<uintptr_t>(source), base = reinterpret_cast<uintptr_t>(data_);
    const bool ownBytes = data_ && at >= base && at < base + capacity_;
    const size_t sourceOffset = ownBytes ? at - base : 0;
    size_t end = pos_ + size;
    if (end > capacity_)
    {
        // Growth doubles the capacity, or takes end when that is larger: capacity 8, position 6
        // and 5 bytes give 16; since end never exceeds kMaxSize, the clamp keeps grown at least
        // end.
        size_t grown = capacity_ * 2;
        if (grown < end)
            grown = end;
        if (grown > kMaxSize)
            grown = kMaxSize;
        if (!reserve(grown))
            return 0;
    }
    // The source is rebuilt from its offset because realloc may have moved the buffer, and memmove
    // then handles the overlap.
    if (ownBytes)
        source = data_ + sourceOffset;
    std::memmove(data_ + pos_, source, size);
    pos_ = end;
    // Writing inside the current length overwrites bytes; only writing past it extends the length.
    if (pos_ > size_)
        size_ = pos_;
    return size;
}

bool Blob::seek(int64_t offset, SeekOrigin origin)
{
    int64_t base = 0;
    switch (origin)
    {
    case SeekOrigin::Begin:
        base = 0;
        break;
    case SeekOrigin::Current:
        base = static_cast<int64_t>(pos_);
        break;
    case SeekOrigin::End:
        base = static_cast<int64_t>(size_);
        break;
    }
    // Compare without overflowing: the target must lie in 0..size.
    if (offset < -base || offset > static_cast<int64_t>(size_) - base)
        return false;
    pos_ = static_cast<size_t>(base + offset);
    return true;
}

bool Blob::resize(size_t capacity)
{
    if (!reserve(capacity))
        return false;
    if (size_ > capacity)
        size_ = capacity;
    if (pos_ > size_)
        pos_ = size_;
    return true;
}

void Blob::swap2()
{
    // An odd trailing byte is left alone: for size 5, bytes 0-1 and 2-3 swap and byte 4 stays.
    for (size_t i = 0; i + 1 < size_; i += 2)
    {
        unsigned char t = data_[i];
        data_[i] = data_[i + 1];
        data_[i + 1] = t;
    }
}

void Blob::swap4()
{
    // Reverses each full 4-byte group; up to three trailing bytes stay as they are.
    for (size_t i = 0; i + 3 < size_; i += 4)
    {
        unsigned char a = data_[i], b = data_[i + 1];
        data_[i] = data_[i + 3];
        data_[i + 1] = data_[i + 2];
        data_[i + 2] = b;
        data_[i + 3] = a;
    }
}

} // namespace sqstd
