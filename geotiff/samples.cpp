/*
 * Turns rows of raw TIFF samples into float heights, with one replacement value standing in for
 * no-data and for results a float cannot hold. A SampleConversion is settled once per image;
 * convertSamples then picks a loop by sample type and runs it over each run of samples. The
 * no-data test comes before scale and offset, so the range is in raw units.
 */
#include "geotiff/samples.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// float32 as it is: the rule's ends are floats themselves, so the test stays in floats and
// the loop vectorises.
void float32Loop(const float* src, float* dst, std::int32_t count, float lo, float hi, float replacement)
{
    for (std::int32_t i = 0; i < count; ++i) {
        const float value = src[i];
        // An infinity or NaN has all exponent bits set: infinity is 0x7F800000, while 1.0 is
        // 0x3F800000 and passes. memcpy reads the bits without breaking the aliasing rules.
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        const bool nonFinite = (bits & 0x7F800000u) == 0x7F800000u;
        const bool replace = nonFinite || (value >= lo && value <= hi);
        dst[i] = replace ? replacement : value;
    }
}

template <typename T, bool kScaled>
void convertLoop(const T* src, float* dst, std::int32_t count, const SampleConversion& c)
{
    const double lo = c.noData.lo;
    const double hi = c.noData.hi;
    for (std::int32_t i = 0; i < count; ++i) {
        // A double holds every handled type exactly; an int32 of 16777217 would already be rounded
        // in a float and could miss its no-data value.
        const double raw = static_cast<double>(src[i]);
        double height = raw;
        if constexpr (kScaled)
            height = raw * c.scale + c.offset;
        // Also catches a NaN or infinite raw sample.
        const bool replace = (raw >= lo && raw <= hi) || !(std::fabs(height) <= static_cast<double>(FLT_MAX));
        // Narrowing happens only within float range, as an out-of-range cast is undefined: raw 10
        // with scale 1e38 gives 1e39, above FLT_MAX, and is replaced.
        dst[i] = replace ? c.replacement : static_cast<float>(height);
    }
}

template <typename T>
void convertTyped(const unsigned char* src, float* dst, std::int32_t count, const SampleConversion& c)
{
    const T* samples = reinterpret_cast<const T*>(src);
    // The test is made once per call, which keeps the branch out of the loop.
    if (c.scale == 1.0 && c.offset == 0.0)
        convertLoop<T, false>(samples, dst, count, c);
    else
        convertLoop<T, true>(samples, dst, count, c);
}

} // namespace

SampleConversion makeSampleConversion(SampleType type, bool hasNoData, double noData, double scale, double offset,
                                      double replacement)
{
    SampleConversion c{};
    c.type = type;
    c.noData = hasNoData ? noDataRule(noData, type) : noNoDataRule();
    c.scale = scale;
    c.offset = offset;
    // A NaN replacement, as readHeights passes, stays NaN when narrowed.
    c.replacement = static_cast<float>(replacement);
    return c;
}

void convertSamples(const SampleConversion& c, const unsigned char* src, float* dst, std::int32_t count)
{
    switch (c.type) {
    case SampleType::float32:
        if (c.scale == 1.0 && c.offset == 0.0)
            float32Loop(reinterpret_cast<const float*>(src), dst, count, static_cast<float>(c.noData.lo),
                        static_cast<float>(c.noData.hi), c.replacement);
        else
            convertTyped<float>(src, dst, count, c);
        break;
    case SampleType::float64:
        convertTyped<double>(src, dst, count, c);
        break;
    case SampleType::int8:
        convertTyped<std::int8_t>(src, dst, count, c);
        break;
    case SampleType::uint8:
        convertTyped<std::uint8_t>(src, dst, count, c);
        break;
    case SampleType::int16:
        convertTyped<std::int16_t>(src, dst, count, c);
        break;
    case SampleType::uint16:
        convertTyped<std::uint16_t>(src, dst, count, c);
        break;
    case SampleType::int32:
        convertTyped<std::int32_t>(src, dst, count, c);
        break;
    case SampleType::uint32:
        convertTyped<std::uint32_t>(src, dst, count, c);
        break;
    // Nothing is written to dst; readHeights turns this type away before converting.
    case SampleType::unsupported:
        break;
    }
}

void fillReplacement(const SampleConversion& c, float* dst, std::int32_t count)
{
    std::fill(dst, dst + count, c.replacement);
}
