/*
 * Moves bytes through a fixed circular store in first-in, first-out order. writeBytes appends at
 * writePos_, while readBytes, peekBytes and findAny work from readPos_; findAny gives the length
 * of the next token, which a caller can then read or skip. Each position wraps to 0 at capacity_,
 * so copies and scans run in up to two stretches. There is no locking, so one thread at a time may
 * use a ring.
 */
#include "ascgrid/byte_ring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

ByteRing* ByteRing::create(std::int32_t capacity)
{
    if (capacity < 2)
        return nullptr;
    // The object and its bytes share one block, since storage() points just past the object. That
    // is why destroy runs the destructor by hand and calls free instead of delete.
    void* memory = std::malloc(sizeof(ByteRing) + static_cast<std::size_t>(capacity));
    if (!memory)
        return nullptr;
    return new (memory) ByteRing(capacity);
}

void ByteRing::destroy(ByteRing* ring)
{
    if (!ring)
        return;
    ring->~ByteRing();
    std::free(ring);
}

bool ByteRing::isDelimiter(std::uint8_t byte, const std::uint8_t* delimiters, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i) {
        if (delimiters[i] == byte)
            return true;
    }
    return false;
}

std::int32_t ByteRing::findAny(const std::uint8_t* delimiters, std::int32_t count, std::int32_t limit) const
{
    if (limit <= 0 || !delimiters || count <= 0)
        return std::max(limit, 0);
    // Most bytes of a grid lie above every delimiter, so one comparison rejects them.
    std::uint8_t highest = 0;
    for (std::int32_t i = 0; i < count; ++i)
        highest = std::max(highest, delimiters[i]);

    const std::int32_t n = std::min(limit, usedSpace());
    // With capacity_ 8, readPos_ 6 and n 5, first is 2: two bytes at 6 and 7, then three from
    // index 0.
    const std::int32_t first = std::min(n, capacity_ - readPos_);
    const std::uint8_t* data = storage() + readPos_;
    for (std::int32_t i = 0; i < first; ++i) {
        if (data[i] <= highest && isDelimiter(data[i], delimiters, count))
            return i;
    }
    data = storage();
    for (std::int32_t i = first; i < n; ++i) {
        const std::uint8_t byte = data[i - first];
        if (byte <= highest && isDelimiter(byte, delimiters, count))
            return i;
    }
    return limit;
}

void ByteRing::copyOut(std::uint8_t* dst, std::int32_t n) const
{
    const std::int32_t first = std::min(n, capacity_ - readPos_);
    std::memcpy(dst, storage() + readPos_, static_cast<std::size_t>(first));
    if (n > first)
        std::memcpy(dst + first, storage(), static_cast<std::size_t>(n - first));
}

std::int32_t ByteRing::readBytes(void* dst, std::int32_t n)
{
    if (!dst || n <= 0)
        return 0;
    n = std::min(n, usedSpace());
    copyOut(static_cast<std::uint8_t*>(dst), n);
    return skipBytes(n);
}

std::int32_t ByteRing::peekBytes(void* dst, std::int32_t n) const
{
    if (!dst || n <= 0)
        return 0;
    n = std::min(n, usedSpace());
    copyOut(static_cast<std::uint8_t*>(dst), n);
    return n;
}

std::int32_t ByteRing::skipBytes(std::int32_t n)
{
    if (n <= 0)
        return 0;
    n = std::min(n, usedSpace());
    readPos_ += n;
    // n is below capacity_, so one subtraction is enough to wrap.
    if (readPos_ >= capacity_)
        readPos_ -= capacity_;
    return n;
}

std::int32_t ByteRing::writeBytes(const void* src, std::int32_t n)
{
    if (!src || n <= 0)
        return 0;
    // A full ring takes only part of src, or nothing, so the caller must check the returned count.
    n = std::min(n, freeSpace());
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(src);
    const std::int32_t first = std::min(n, capacity_ - writePos_);
    std::memcpy(storage() + writePos_, bytes, static_cast<std::size_t>(first));
    if (n > first)
        std::memcpy(storage(), bytes + first, static_cast<std::size_t>(n - first));
    writePos_ += n;
    if (writePos_ >= capacity_)
        writePos_ -= capacity_;
    return n;
}
