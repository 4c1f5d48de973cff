// Heights no DEM can hold: GDAL users know -3.4e38 (the lowest float) and 1e30 as voids, written
// by tools that left the no-data value out. Without any declared no-data value the readers take
// them as no-data rather than build a mesh that reaches past the planets.
#pragma once

#include <cstdint>

// Beyond this magnitude a height is a void.
constexpr double kVoidHeightMagnitude = 1e30;

inline bool isVoidHeight(double h) { return h > kVoidHeightMagnitude || h < -kVoidHeightMagnitude; }

// Replaces each void height of heights[0 .. count) by replacement; the number replaced.
std::int64_t replaceVoidHeights(float* heights, std::int64_t count, float replacement);

// The warning, whatever the debug flag, when count > 0: "WARNING: File section %d has %lld
// heights beyond 1e30 in magnitude and no no-data value; they are taken as no-data.\n"
void warnVoidHeights(std::int32_t index, std::int64_t count);
