/*
 * The growable byte buffer behind the script `blob` class: a length, a
 * capacity that can exceed it (resize() only touches the capacity when
 * growing) and a read/write position.
 */
#pragma once

#include "Stream.h"

#include <cstddef>
#include <cstdint>

namespace sqstd
{

class Blob final : public Stream
{
public:
    /// Largest blob we agree to allocate (the VM's string limit): a runaway script gets an
    /// error long before it can exhaust the server's memory.
    static constexpr size_t kMaxSize = size_t{1} << 27;

    Blob() = default;
    ~Blob() override;
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    /// A blob of `size` zero bytes; false when the memory cannot be had.
    bool init(size_t size);
    /// Copies the bytes of `other` (position 0).
    bool initCopy(const Blob& other);

    size_t read(void* buffer, size_t size) override;
    size_t write(const void* buffer, size_t size) override;
    bool flush() override { return true; }
    int64_t tell() override { return static_cast<int64_t>(pos_); }
    int64_t len() override { return static_cast<int64_t>(size_); }
    bool seek(int64_t offset, SeekOrigin origin) override;
    bool isValid() override { return true; }
    bool eos() override { return pos_ == size_; }

    /// Changes the capacity; shrinking below the length truncates (and clamps the position).
    bool resize(size_t capacity);
    void swap2();
    void swap4();

    unsigned char* data() { return data_; }
    size_t size() const { return size_; }

private:
    bool reserve(size_t capacity);

    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    size_t pos_ = 0;
};

} // namespace sqstd
