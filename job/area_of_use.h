// Whether a section's footprint meets the area where its coordinate system is meant to be
// used: positions far outside it mostly mean a wrong system (a UTM raster read as degrees).
#pragma once

#include <cstdint>

struct SectionRaster;

// The always-on warning for a section whose system a file or the user named and whose
// footprint lies wholly outside that system's area of use (or cannot be placed on the globe at
// all). Nothing for a system that states no area.
void warnOutsideAreaOfUse(std::int32_t index, const SectionRaster& raster);
