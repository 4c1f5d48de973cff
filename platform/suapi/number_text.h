// Numbers written straight into a caller's buffer, locale-free, in the forms of FileOut's
// putNumber and putInt: the shortest text that reads back to the same double (or float),
// "0" for either zero, and plain decimal integers.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>

#pragma GCC visibility push(hidden)

namespace suapi {

// The longest text writeDouble makes ("-2.2250738585072014e-308").
constexpr std::size_t kMostDoubleChars = 24;
constexpr std::size_t kMostIntChars = 20;

inline char* writeDouble(char* out, double value)
{
    if (value == 0.0)
        value = 0.0; // no "-0"
    return std::to_chars(out, out + kMostDoubleChars, value).ptr;
}

// The longest text writeFloat makes ("-1.17549435e-38").
constexpr std::size_t kMostFloatChars = 16;

// The shortest text that reads back to the same float.
inline char* writeFloat(char* out, float value)
{
    if (value == 0.0f)
        value = 0.0f; // no "-0"
    return std::to_chars(out, out + kMostFloatChars, value).ptr;
}

// Two digits at a time from a table, right to left.
inline char* writeUnsigned(char* out, std::uint64_t value)
{
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";
    char digits[kMostIntChars];
    char* p = digits + kMostIntChars;
    while (value >= 100) {
        const auto pair = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        p -= 2;
        std::memcpy(p, kPairs + pair, 2);
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + value * 2, 2);
    } else {
        *--p = static_cast<char>('0' + value);
    }
    const auto n = static_cast<std::size_t>(digits + kMostIntChars - p);
    std::memcpy(out, p, n);
    return out + n;
}

} // namespace suapi

#pragma GCC visibility pop
