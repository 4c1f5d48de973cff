// Error-bounded triangulation of a window of a height grid (greedy insertion into a Delaunay
// triangulation), and the line simplification that decides which samples of a window's
// sides are kept. Pure functions of the heights: two windows that share a side keep the same
// samples on it, so their meshes meet without cracks or T-junctions.
#pragma once

#include <cstdint>
#include <vector>

// Columns x0 .. x1 - 1 and rows y0 .. y1 - 1 of a buffer of width floats per row.
struct GridWindow {
    const float* heights;
    std::int32_t width;
    std::int32_t x0, x1, y0, y1;
};

struct TinMesh {
    std::vector<std::int32_t> points;     // column, row pairs, relative to the window
    std::vector<std::uint32_t> triangles; // three point indices each, counter-clockwise seen from above
};

// The tolerance the triangulation works to: a little under maxError, so that an error
// measured again in other arithmetic stays within maxError.
double workingTolerance(double maxError);

// Marks in keep[0 .. n-1] the samples of a line of n >= 2 heights (stride floats apart) to
// keep: both ends, the ones marked already, and enough others that every sample lies within
// maxError of the polyline through the kept ones.
void simplifyLine(const float* heights, std::int64_t stride, std::int32_t n, double maxError, std::uint8_t* keep);

// Triangulates the window (at least 2 x 2 samples, all finite) so that no sample lies farther
// than maxError vertically from the surface. Sides in the order top, right, bottom, left;
// fullSide[i] keeps every sample of side i, else the side keeps what simplifyLine keeps,
// forced[i] (when given: one entry per sample, from the side's west or north end) marking
// samples it must keep besides. false (out empty) when the window is smaller or memory runs
// short.
bool simplifyWindow(const GridWindow& window, double maxError, const bool fullSide[4], TinMesh* out,
                    const std::uint8_t* const forced[4] = nullptr);
