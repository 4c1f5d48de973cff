/*
 * Works out which side samples a segment must keep from the starts and hole flags, which have to
 * be filled in first, and finds a segment's index from its first sample.
 */
#include "terrain/terrain_plan.h"

#include <algorithm>

bool TerrainPlan::hasHole(std::int32_t i, std::int32_t j) const
{
    const auto columns = std::int32_t(columnStarts.size());
    // sideRules asks for neighbours beyond the section's edge; these count as having no hole.
    if (i < 0 || j < 0 || j >= columns || i >= std::int32_t(rowStarts.size()) || segmentHasHole.empty())
        return false;
    return segmentHasHole[std::size_t(i) * columns + j] != 0;
}

void TerrainPlan::sideRules(std::int32_t i, std::int32_t j, bool fullSide[4], const std::uint8_t* forced[4]) const
{
    fullSide[0] = hasHole(i - 1, j);
    fullSide[1] = hasHole(i, j + 1);
    fullSide[2] = hasHole(i + 1, j);
    fullSide[3] = hasHole(i, j - 1);
    const auto rows = std::int32_t(rowStarts.size()), columns = std::int32_t(columnStarts.size());
    // The pointer is shifted to the segment's first sample and stays valid only while forcedSide
    // is unchanged.
    auto from = [](const std::vector<std::uint8_t>& side, bool on, std::int32_t at) {
        return on && !side.empty() ? side.data() + at : nullptr;
    };
    // The starts are read even for inner sides, so i and j must name an existing segment.
    forced[0] = from(forcedSide[0], i == 0, columnStarts[std::size_t(j)]);
    forced[1] = from(forcedSide[1], j == columns - 1, rowStarts[std::size_t(i)]);
    forced[2] = from(forcedSide[2], i == rows - 1, columnStarts[std::size_t(j)]);
    forced[3] = from(forcedSide[3], j == 0, rowStarts[std::size_t(i)]);
}

std::int32_t TerrainPlan::columnOf(std::int32_t x0) const
{
    // Needs ascending starts; with 0, 50 and 100, looking up 60 finds 100, which differs, so the
    // result is -1.
    const auto it = std::lower_bound(columnStarts.begin(), columnStarts.end(), x0);
    return it != columnStarts.end() && *it == x0 ? std::int32_t(it - columnStarts.begin()) : -1;
}

std::int32_t TerrainPlan::rowOf(std::int32_t y0) const
{
    const auto it = std::lower_bound(rowStarts.begin(), rowStarts.end(), y0);
    return it != rowStarts.end() && *it == y0 ? std::int32_t(it - rowStarts.begin()) : -1;
}
