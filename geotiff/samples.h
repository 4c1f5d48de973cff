// Decoded TIFF samples of any handled type turned into heights: the no-data test on the raw
// sample, then GDAL's scale and offset, then the narrowing to a 32-bit float.
#pragma once

#include <cstdint>

#include "core/no_data.h"

struct SampleConversion {
    SampleType type;
    NoDataRule noData;  // tested on the raw sample
    double scale;       // height = raw x scale + offset
    double offset;
    float replacement;  // for no-data samples and for samples without a finite float height
};

// hasNoData false: no sample is no-data. scale 1 and offset 0 leave the samples as they are.
SampleConversion makeSampleConversion(SampleType type, bool hasNoData, double noData, double scale, double offset,
                                      double replacement);

// count samples of conversion.type at src (aligned to the type) into heights at dst.
void convertSamples(const SampleConversion& conversion, const unsigned char* src, float* dst, std::int32_t count);

// count heights at dst set to the replacement: cells of a block that has no data.
void fillReplacement(const SampleConversion& conversion, float* dst, std::int32_t count);
