// Whether what a reader read can be placed and built at all: positions and heights that no
// terrain holds (an overflowed pixel scale, a tie point of 1e300, a height of 3.4e38) are
// refused before anything is made of them.
#pragma once

#include <string>

#include "terrain/section_raster.h"

// Farthest a vertex may lie from the origin of its system, and largest height, in metres.
constexpr double kPositionLimit = 1e9;
constexpr double kHeightLimit = 1e7;

// Empty when the raster's scale and its corners' positions are finite and within the limit;
// else the fault as a clause ("its pixel scale is not finite").
std::string placementFault(const SectionRaster& raster);

// Empty when the raster's heights (other than the no-data replacement and NaN, which HOLES
// leaves out) are within the limit; else the first beyond it as a clause ("a height of
// 3.40282e+38 at pixel (4,7) is beyond 1e7 m"). Reads all width x height heights, so the
// readers ask it of what they read.
std::string heightsFault(const SectionRaster& raster);
