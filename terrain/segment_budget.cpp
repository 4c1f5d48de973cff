#include "terrain/segment_budget.h"

#include <algorithm>
#include <cmath>

#include "terrain/segment_plan.h"
#include "terrain/tin.h"

namespace {

// The share of a full grid's triangles that the simplification keeps, from one window of up
// to kSample x kSample samples at the centre; 1 when that window cannot be simplified (it
// holds a hole, or memory ran short).
double keptShare(const float* heights, std::int32_t width, std::int32_t height, double maxError)
{
    constexpr std::int32_t kSample = 257;
    if (maxError <= 0.0)
        return 1.0;
    const std::int32_t w = std::min(width, kSample), h = std::min(height, kSample);
    GridWindow window{heights, width, (width - w) / 2, (width - w) / 2 + w, (height - h) / 2, (height - h) / 2 + h};
    for (std::int32_t y = window.y0; y < window.y1; ++y)
        for (std::int32_t x = window.x0; x < window.x1; ++x)
            if (!std::isfinite(heights[std::int64_t(y) * width + x]))
                return 1.0;
    const bool fullSide[4] = {false, false, false, false};
    TinMesh mesh;
    if (!simplifyWindow(window, maxError, fullSide, &mesh))
        return 1.0;
    const double full = 2.0 * double(w - 1) * double(h - 1);
    return std::clamp(double(mesh.triangles.size() / 3) / full, 1.0 / full, 1.0);
}

} // namespace

SegmentCounts budgetSegments(const float* heights, std::int32_t width, std::int32_t height, double maxError)
{
    if (!heights || width < 2 || height < 2)
        return {defaultSegments(width), defaultSegments(height)};
    const double share = keptShare(heights, width, height, maxError);
    // A square group of side cells holds about 2 side^2 share triangles.
    const double side = std::sqrt(double(kGroupTriangles) / (2.0 * share));
    const auto along = [&](std::int32_t samples) {
        const double segments = std::ceil(double(samples - 1) / side);
        return static_cast<std::int32_t>(std::clamp(segments, 1.0, double(defaultSegments(samples))));
    };
    return {along(width), along(height)};
}
