#include "core/no_data.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// GDAL's float32 equality: relative, computed here in double so that sums near FLT_MAX do
// not overflow.
bool withinFloatTolerance(double sample, double value)
{
    return sample == value || std::fabs(sample - value) < 2.0 * FLT_EPSILON * std::fabs(sample + value);
}

NoDataRule single(double value) { return NoDataRule{true, value, value}; }

// The value as an integer sample of [min, max] holds it.
NoDataRule integerRule(double noData, double min, double max)
{
    if (!(noData >= min && noData <= max))
        return noNoDataRule();
    return single(std::trunc(noData));
}

NoDataRule float32Rule(double noData)
{
    // Values beyond FLT_MAX by less than half a unit in the last place round to it.
    const double halfUlpAtMax = std::ldexp(1.0, 127 - 24);
    float value;
    if (std::fabs(noData) <= static_cast<double>(FLT_MAX))
        value = static_cast<float>(noData);
    else if (std::fabs(noData) < static_cast<double>(FLT_MAX) + halfUlpAtMax)
        value = noData < 0 ? -FLT_MAX : FLT_MAX;
    else
        return noNoDataRule();
    // The tolerance spans a few units in the last place; walk out to its ends.
    float lo = value;
    float hi = value;
    for (int step = 0; step < 64; ++step) {
        const float below = std::nextafter(lo, -FLT_MAX);
        if (below == lo || !withinFloatTolerance(below, value))
            break;
        lo = below;
    }
    for (int step = 0; step < 64; ++step) {
        const float above = std::nextafter(hi, FLT_MAX);
        if (above == hi || !withinFloatTolerance(above, value))
            break;
        hi = above;
    }
    return NoDataRule{true, lo, hi};
}

} // namespace

NoDataRule noNoDataRule() { return NoDataRule{false, kInfinity, -kInfinity}; }

NoDataRule noDataRule(double noData, SampleType type)
{
    if (std::isnan(noData))
        return noNoDataRule();
    switch (type) {
    case SampleType::int8:
        return integerRule(noData, -128.0, 127.0);
    case SampleType::uint8:
        return integerRule(noData, 0.0, 255.0);
    case SampleType::int16:
        return integerRule(noData, -32768.0, 32767.0);
    case SampleType::uint16:
        return integerRule(noData, 0.0, 65535.0);
    case SampleType::int32:
        return integerRule(noData, -2147483648.0, 2147483647.0);
    case SampleType::uint32:
        return integerRule(noData, 0.0, 4294967295.0);
    case SampleType::float32:
        return float32Rule(noData);
    case SampleType::float64:
        return std::isfinite(noData) ? single(noData) : noNoDataRule();
    case SampleType::unsupported:
        break;
    }
    return noNoDataRule();
}
