// Default segment counts for a simplified or holed section: groups of about a budget of
// triangles each, instead of the full grid's fifty-sample groups, which would leave
// thousands of tiny groups after simplification.
#pragma once

#include <cstdint>

constexpr std::int64_t kGroupTriangles = 20000;

struct SegmentCounts {
    std::int32_t x;
    std::int32_t y;
};

// Segments along x and y for a width x height buffer: the triangles MAXERROR leaves (0: every
// cell), estimated from a sample window at the buffer's centre, over kGroupTriangles, in
// groups as square as the cells allow; never more along an axis than defaultSegments.
SegmentCounts budgetSegments(const float* heights, std::int32_t width, std::int32_t height, double maxError);
