// The section the terrain builder is building, as its segments and its joins see it: the
// segment starts, MAXERROR, which segments hold no-data and which side samples must stay.
#pragma once

#include <cstdint>
#include <vector>

// The section buildTerrain is building: its options and which segments hold no-data.
struct TerrainPlan {
    double maxError = 0;
    std::vector<std::int32_t> columnStarts, rowStarts; // x0 of each segment column, y0 of each row
    std::vector<std::uint8_t> segmentHasHole;           // row-major over the segments
    // Samples of the section's sides (top, right, bottom, left; from the west or north end)
    // that must be kept because a strip to an earlier section ends there; empty: none.
    std::vector<std::uint8_t> forcedSide[4];
    // The side rules of segment (i, j): sides shared with a segment holding no-data keep
    // every sample; the section's own sides keep the forced ones.
    void sideRules(std::int32_t i, std::int32_t j, bool fullSide[4], const std::uint8_t* forced[4]) const;
    bool hasHole(std::int32_t i, std::int32_t j) const;
    // -1 when no segment starts there.
    std::int32_t columnOf(std::int32_t x0) const;
    std::int32_t rowOf(std::int32_t y0) const;
};
