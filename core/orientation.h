// Rasters whose rows run north or whose columns run west (a positive y pixel size, a negative
// x scale): the window is turned into the orientation the mesh builder takes, first row north
// and first column west, so its faces point up and it joins its neighbours.
#pragma once

#include <cstdint>

#include "core/placement.h"

struct Flips {
    bool columns = false; // the columns ran west
    bool rows = false;    // the rows ran north
};

// heights: width x height floats in file order; tiePoint: the centre of its first pixel;
// scale: model units per column and per row, signed as the file gives them (rows run south
// for a positive scale.y). Afterwards the buffer runs west to east and north to south, the tie
// point is its north-west pixel's centre and both scales are positive.
Flips orientNorthUp(float* heights, std::int32_t width, std::int32_t height, TiePoint* tiePoint, PixelScale* scale);

// The debug lines saying what was turned: "INFO: The rows of file section %d run north; they
// are read in reverse.\n" and the same for columns running west.
void logFlips(const bool* debugFlag, std::int32_t index, const Flips& flips);
