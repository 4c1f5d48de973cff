// A section's no-data cells (NaN in the reader's buffer), settled before its mesh: filled
// from their neighbours with FILL, left as holes with HOLES, else given the NODATA height;
// said whatever the debug flag, since a pit or a wall of no-data is what a user sees first.
#pragma once

#include <cstdint>

#include "core/section_record.h"
#include "model/section_reader.h"

void settleNoData(const bool* debugFlag, std::int32_t index, const SectionRecord& section, const HeightBuffer& buffer);

// The heights in metres, times ZSCALE: a unit the section's files state (heightMetres, 0 for
// none) is converted, with an INFO line whatever the debug flag.
void scaleHeights(std::int32_t index, const SectionRecord& section, double heightMetres, const HeightBuffer& buffer);
