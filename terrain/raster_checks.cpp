/*
 * Looks for positions and heights too large or not finite, and returns the first fault as text, or
 * an empty string. Both checks pass a raster that was not read, since it has nothing to judge and
 * carries its own reason.
 */
#include "terrain/raster_checks.h"

#include <cmath>
#include <cstdio>

namespace {

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

std::string placementFault(const SectionRaster& raster)
{
    if (raster.status != RasterStatus::read)
        return {};
    const PixelScale& s = raster.scale;
    if (!std::isfinite(s.x) || !std::isfinite(s.y))
        return "its pixel scale is not finite";
    const TiePoint& t = raster.tiePoint;
    // The last sample lies width - 1 steps from the tie point; an empty raster collapses to that
    // point.
    const double columns = raster.width > 0 ? raster.width - 1 : 0;
    const double rows = raster.height > 0 ? raster.height - 1 : 0;
    const double corners[4][2] = {
        {t.X, t.Y}, {t.X + s.x * columns, t.Y}, {t.X, t.Y - s.y * rows}, {t.X + s.x * columns, t.Y - s.y * rows}};
    // All corners are tested for finiteness before any is held against the limit, so the number
    // quoted below is finite.
    for (const auto& corner : corners)
        for (const double v : corner)
            if (!std::isfinite(v))
                return "its georeference gives positions that are not finite";
    for (const auto& corner : corners)
        for (const double v : corner)
            if (std::fabs(v) > kPositionLimit)
                return "its georeference places it at " + number(v) + ", beyond 1e9 m";
    return {};
}

std::string heightsFault(const SectionRaster& raster)
{
    if (raster.status != RasterStatus::read || raster.heightsState != RasterHeights::read || !raster.heights)
        return {};
    const float* h = raster.heights.get();
    // Narrowed as the heights are: a double such as -9999.9 would not equal its own float copy.
    const float replacement = static_cast<float>(raster.noDataReplacement);
    const std::size_t count = static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height);
    for (std::size_t i = 0; i < count; ++i) {
        const float v = h[i];
        // An infinite height fails this comparison too and is reported.
        if (std::isnan(v) || v == replacement || std::fabs(v) <= kHeightLimit)
            continue;
        // Index 704 in a raster 100 wide is column 4, row 7; the window's start then turns it into
        // a pixel of the whole grid.
        const std::size_t x = i % static_cast<std::size_t>(raster.width);
        const std::size_t y = i / static_cast<std::size_t>(raster.width);
        return "a height of " + number(v) + " at pixel (" + std::to_string(raster.window.x1 + x) + "," +
               std::to_string(raster.window.y1 + y) + ") is beyond 1e7 m";
    }
    return {};
}
