// The no-data rule: which samples a no-data text marks, as GDAL 3.6 masks them (the cases
// were checked against GDAL's mask band of one-row GeoTIFFs).
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "core/no_data.h"

namespace {

// Runs a table of no-data values against single samples and compares each verdict with the
// expected one. Each row's text becomes a double, noDataRule combines it with the sample type into
// a rule, and isNoData applies that rule to the sample. Float rows probe a relative tolerance,
// integer rows truncation and range, and the last rows values that are not finite. A second test
// covers the rule that stands for having no value at all.
struct NoDataCase {
    const char* text;
    SampleType type;
    // A double holds every float32 and every integer of up to 32 bits exactly, so one field serves
    // all the sample types.
    double sample;
    bool expected;
};

TEST(NoDataRule, MarksWhatGdalMasks)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The text -3.402823e+38 falls short of this magnitude by about 1.4e-7 relative, inside the
    // tolerance, while 1e39 is not clamped down to it.
    const double floatMax = static_cast<double>(FLT_MAX);
    const NoDataCase cases[] = {
        // ArcGIS's and GDAL's texts of the float minimum.
        {"-3.402823e+38", SampleType::float32, -floatMax, true},
        {"-3.40282346639e+38", SampleType::float32, -floatMax, true},
        {"-3.4028234663852886e+38", SampleType::float32, -floatMax, true},
        {"-3.402823e+38", SampleType::float32, floatMax, false},
        {"-3.402823e+38", SampleType::float32, -3.0e38, false},
        {"1e39", SampleType::float32, floatMax, false},
        // A value no float holds marks the float nearest to it.
        {"0.1", SampleType::float32, static_cast<double>(0.1f), true},
        {"0.1", SampleType::float32, static_cast<double>(std::nextafter(0.1f, 1.0f)), true},
        {"0.1", SampleType::float32, 0.1000009, false},
        {"0.1", SampleType::float64, 0.1, true},
        {"0.1", SampleType::float64, static_cast<double>(0.1f), false},
        {"0.1", SampleType::float64, 0.1000000001, false},
        // GDAL's float tolerance: 2 float epsilons, relative.
        {"-9999", SampleType::float32, -9999.0, true},
        {"-9999", SampleType::float32, -9999.0009765625, true},
        {"-9999", SampleType::float32, -9999.009765625, false},
        {"100", SampleType::float32, 100.00000762939453, true},
        {"100", SampleType::float32, 100.0000991821289, false},
        {"0", SampleType::float32, 0.0, true},
        {"0", SampleType::float32, -0.0, true},
        {"0", SampleType::float32, 1e-45, false},
        {"-9999", SampleType::float64, -9999.0, true},
        {"-9999", SampleType::float64, -9999.0009765625, false},
        // Integers: the value truncated toward zero, nothing when outside the type's range.
        {"-9999", SampleType::int16, -9999.0, true},
        {"-9999.9", SampleType::int16, -9999.0, true},
        {"-9999.9", SampleType::int16, -10000.0, false},
        {"0.6", SampleType::int16, 0.0, true},
        {"0.6", SampleType::int16, 1.0, false},
        {"-0.6", SampleType::int16, 0.0, true},
        {"1.5", SampleType::int16, 1.0, true},
        {"40000", SampleType::int16, 32767.0, false},
        {"-1e10", SampleType::int16, -32768.0, false},
        {"-32768", SampleType::int16, -32768.0, true},
        {"-5", SampleType::uint16, 0.0, false},
        {"65535", SampleType::uint16, 65535.0, true},
        {"255", SampleType::uint8, 255.0, true},
        {"-128", SampleType::int8, -128.0, true},
        {"4294967295", SampleType::uint32, 4294967295.0, true},
        {"4294967295.7", SampleType::uint32, 4294967295.0, false},
        {"-2147483648", SampleType::int32, -2147483648.0, true},
        // NaN marks nothing (NaN samples are replaced as non-finite anyway).
        {"nan", SampleType::float32, nan, false},
        {"nan", SampleType::int32, 0.0, false},
        {"nan", SampleType::float64, 0.0, false},
        {"inf", SampleType::float64, std::numeric_limits<double>::infinity(), false},
    };
    for (const NoDataCase& c : cases) {
        // strtod follows the C locale's decimal point; under one that uses a comma, "0.1" would
        // parse as 0.
        const NoDataRule rule = noDataRule(std::strtod(c.text, nullptr), c.type);
        // A failed row doesn't stop the loop, so the message names the text, type and sample to
        // tell rows apart.
        EXPECT_EQ(isNoData(rule, c.sample), c.expected)
            << c.text << " type " << static_cast<int>(c.type) << " sample " << c.sample;
    }
}

TEST(NoDataRule, WithoutAValueNothingIsNoData)
{
    const NoDataRule rule = noNoDataRule();
    EXPECT_FALSE(rule.active);
    // Zero and the usual no-data values are tried because a rule that merely held a default number
    // could mark one of them.
    for (const double sample : {0.0, -9999.0, static_cast<double>(-FLT_MAX), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(isNoData(rule, sample)) << sample;
}

} // namespace
