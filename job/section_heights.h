// A section's heights made ready for its mesh: no-data cells (NaN in the raster) filled
// from their neighbours with FILL, left as holes with HOLES, else given the NODATA height,
// said whatever the debug flag, since a pit or a wall of no-data is what a user sees first;
// then the heights in metres, times ZSCALE.
#pragma once

#include <cstdint>

#include "core/section_record.h"

void settleNoData(std::int32_t index, const SectionRecord& section, float* heights, std::int32_t width,
                  std::int32_t height);

// A unit the section's files state (heightMetres, metres per unit; 0 for none) is converted,
// with an INFO line whatever the debug flag.
void scaleHeights(std::int32_t index, const SectionRecord& section, double heightMetres, float* heights,
                  std::int32_t width, std::int32_t height);
