// A section's no-data cells (NaN in the reader's buffer), settled before its mesh: filled
// from their neighbours with FILL, left as holes with HOLES, else given the NODATA height;
// said whatever the debug flag, since a pit or a wall of no-data is what a user sees first.
#pragma once

#include <cstdint>

#include "core/section_record.h"
#include "model/section_reader.h"

void settleNoData(const bool* debugFlag, std::int32_t index, const SectionRecord& section, const HeightBuffer& buffer);
