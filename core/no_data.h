// Which samples of a raster mean "no value", read the way GDAL reads its no-data values, so
// that a DEM imports with the cells GDAL masks. Both readers use it.
#pragma once

#include <cstdint>

// The element type a reader converts to 32-bit floats.
enum class SampleType : std::int32_t {
    unsupported = 0,
    int8,
    uint8,
    int16,
    uint16,
    int32,
    uint32,
    float32,
    float64,
};

// A sample, widened to double, is no-data when lo <= sample <= hi. An inactive rule has
// lo = +inf and hi = -inf and so matches no finite sample.
struct NoDataRule {
    bool active;
    double lo;
    double hi;
};

// The samples of the given type that the no-data value marks: the value itself; the value
// as the type holds it (integers: truncated toward zero, none when it lies outside the
// type's range; float32: rounded to the nearest float, so "-3.40282346639e+38" marks
// -FLT_MAX); and, for float32 samples, every float within GDAL's relative tolerance of that
// float (|s - v| < 2 FLT_EPSILON |s + v|), so "-3.402823e+38" marks -FLT_MAX too. A NaN
// value, or one no sample of the type can come near, gives an inactive rule (non-finite
// samples are the readers' to replace anyway).
NoDataRule noDataRule(double noData, SampleType type);
// The rule for a raster without a no-data value.
NoDataRule noNoDataRule();

inline bool isNoData(const NoDataRule& rule, double sample) { return sample >= rule.lo && sample <= rule.hi; }
