// A fixed-capacity circular byte buffer, made in one allocation with its storage. The ASCII
// grid reader streams a file through it so that a line or a token is found by scanning a
// bounded number of held bytes.
#pragma once

#include <cstdint>

class ByteRing {
public:
    // A ring that holds at most capacity - 1 bytes (one byte of the storage always stays
    // empty, so that equal read and write positions mean empty). Null when capacity < 2 or
    // memory is short. Free it with destroy.
    static ByteRing* create(std::int32_t capacity);
    // Null does nothing.
    static void destroy(ByteRing* ring);

    ByteRing(const ByteRing&) = delete;
    ByteRing& operator=(const ByteRing&) = delete;

    std::int32_t capacity() const { return capacity_; }
    // Bytes held.
    std::int32_t usedSpace() const
    {
        return writePos_ >= readPos_ ? writePos_ - readPos_ : capacity_ - (readPos_ - writePos_);
    }
    // Bytes that can still be written.
    std::int32_t freeSpace() const { return capacity_ - usedSpace() - 1; }

    // Index, counted from the read position, of the first held byte that equals one of the
    // count bytes of delimiters, looking at no more than limit bytes and no more than are
    // held (across the wrap). limit itself when none is found, so also 0 for limit 0.
    std::int32_t findAny(const std::uint8_t* delimiters, std::int32_t count, std::int32_t limit) const;
    static bool isDelimiter(std::uint8_t byte, const std::uint8_t* delimiters, std::int32_t count);

    // Copies min(n, usedSpace()) bytes out and advances the read position; that number.
    // A null dst or n <= 0 does nothing and returns 0.
    std::int32_t readBytes(void* dst, std::int32_t n);
    // Copies min(n, freeSpace()) bytes in at the write position; that number. A null src or
    // n <= 0 does nothing and returns 0.
    std::int32_t writeBytes(const void* src, std::int32_t n);
    // As readBytes, but the read position stays.
    std::int32_t peekBytes(void* dst, std::int32_t n) const;
    // Drops min(n, usedSpace()) bytes from the read position; that number.
    std::int32_t skipBytes(std::int32_t n);

private:
    explicit ByteRing(std::int32_t capacity) : readPos_(0), writePos_(0), capacity_(capacity) {}
    ~ByteRing() = default;

    std::uint8_t* storage() { return reinterpret_cast<std::uint8_t*>(this + 1); }
    const std::uint8_t* storage() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
    // Copies n held bytes (n <= usedSpace()) from the read position without moving it.
    void copyOut(std::uint8_t* dst, std::int32_t n) const;

    std::int32_t readPos_;
    std::int32_t writePos_;
    std::int32_t capacity_;
};
