#include "core/numbers.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>

namespace {

// Made once; null only when the C library cannot make even the "C" locale.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

template <typename T>
int scanInCLocale(const char* token, const char* format, T* value)
{
    const CLocaleScope scope;
    return std::sscanf(token, format, value);
}

// Plain decimals ([+-]digits[.digits][e[+-]digits], or starting at the point), read whole
// and in range, are correctly rounded by from_chars exactly as by the C library. Everything
// else (hexadecimal, inf, nan, partial tokens, overflow, underflow) is left to sscanf.
template <typename T>
bool scanPlainDecimal(const char* token, std::size_t length, T* value)
{
    const char* p = token;
    const char* end = token + length;
    if (p < end && *p == '+')
        ++p; // from_chars takes no plus sign
    const char* digits = (p < end && *p == '-' && p == token) ? p + 1 : p;
    if (digits >= end || !((*digits >= '0' && *digits <= '9') || *digits == '.'))
        return false;
    T scanned{};
    const std::from_chars_result result = std::from_chars(p, end, scanned, std::chars_format::general);
    if (result.ec != std::errc{} || result.ptr != end)
        return false;
    *value = scanned;
    return true;
}

// The common grid value: [+-]digits[.digits] with at most 7 digits in all. The digits form
// an integer below 2^24 and the divisor is a power of ten up to 10^7, both exact floats, so
// one IEEE division rounds the decimal correctly, as the C library does.
bool scanShortDecimal(const char* p, const char* end, float* value)
{
    static const float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    std::uint32_t mantissa = 0;
    int digits = 0;
    int fraction = 0;
    for (; p < end && *p >= '0' && *p <= '9' && digits < 8; ++p, ++digits)
        mantissa = mantissa * 10 + static_cast<std::uint32_t>(*p - '0');
    if (p < end && *p == '.') {
        ++p;
        for (; p < end && *p >= '0' && *p <= '9' && digits < 8; ++p, ++digits, ++fraction)
            mantissa = mantissa * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    if (p != end || digits == 0 || digits > 7)
        return false;
    const float magnitude = static_cast<float>(mantissa) / kPowersOfTen[fraction];
    *value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

bool scanFloat(const char* token, std::size_t length, float* value)
{
    if (scanShortDecimal(token, token + length, value) || scanPlainDecimal(token, length, value))
        return true;
    float scanned = 0.0f;
    if (scanInCLocale(token, "%f", &scanned) != 1)
        return false;
    *value = scanned;
    return true;
}

bool scanDouble(const char* token, std::size_t length, double* value)
{
    if (scanPlainDecimal(token, length, value))
        return true;
    double scanned = 0.0;
    if (scanInCLocale(token, "%lf", &scanned) != 1)
        return false;
    *value = scanned;
    return true;
}

bool scanLeadingDouble(const char*& p, double* value)
{
    const locale_t c = cLocale();
    char* end = nullptr;
    const double parsed = c ? strtod_l(p, &end, c) : std::strtod(p, &end);
    if (end == p)
        return false;
    *value = parsed;
    p = end;
    return true;
}

double parseDouble(const char* text)
{
    const locale_t c = cLocale();
    return c ? strtod_l(text, nullptr, c) : std::strtod(text, nullptr);
}

CLocaleScope::CLocaleScope()
{
    const locale_t c = cLocale();
    previous_ = c ? uselocale(c) : static_cast<locale_t>(0);
}

CLocaleScope::~CLocaleScope()
{
    if (previous_)
        uselocale(previous_);
}
