// No-data cells of a height buffer (NaN): counted, filled from the valid cells around them,
// or given one height. Pure functions on the buffer; no logging, no threads.
#pragma once

#include <cstddef>
#include <cstdint>

// How far, in steps to a side neighbour, a filled cell may lie from the nearest valid cell.
constexpr std::int32_t kFillSearchCells = 100;

// The NaN cells of heights[0, count).
std::int64_t countNoData(const float* heights, std::size_t count);

// Fills the NaN cells of a width x height buffer that lie within limit side steps (through
// no-data cells) of a valid cell with the smooth (harmonic) surface over the valid cells:
// each filled cell is the mean of its side neighbours that hold or get a height, as a
// membrane stretched over the valid cells would lie. Cells farther away stay NaN and do not
// bend the surface. Returns the number of cells filled.
std::int64_t fillNoData(float* heights, std::int32_t width, std::int32_t height, std::int32_t limit);

// Every NaN of heights[0, count) becomes value.
void replaceNoData(float* heights, std::size_t count, float value);
