/*
 * Readies a section's raster in place for the mesh, in two steps that placeAndBuildSection calls
 * in order. settleNoData fills, keeps or replaces the NaN cells and logs which it did;
 * scaleHeights then brings the heights to metres and applies ZSCALE. Because of that order, a
 * no-data height put in by the first step is scaled like the measured ones.
 */
#include "job/section_heights.h"

#include "core/log.h"
#include "terrain/no_data_fill.h"

void settleNoData(std::int32_t index, const SectionRecord& section, float* heights, std::int32_t width,
                  std::int32_t height)
{
    if (!heights || width <= 0 || height <= 0)
        return;
    // Widened before multiplying: 50000 by 50000 cells would overflow 32 bits.
    const std::size_t count = std::size_t(width) * std::size_t(height);
    const long long missing = countNoData(heights, count);
    if (missing == 0)
        return;
    const bool holes = section.holes != 0;
    long long filled = 0;
    if (section.fill != 0)
        filled = fillNoData(heights, width, height, kFillSearchCells);
    const long long left = missing - filled;
    // Runs after the fill, so that the replacement height is not taken for a neighbour's. With
    // HOLES the NaN cells stay, and hasCompleteCell looks for them later.
    if (!holes)
        replaceNoData(heights, count, static_cast<float>(section.noDataValue));
    if (section.fill == 0 && !holes) {
        logPrint(L"WARNING: File section %d has %lld no-data cells; they take the height %f. Set HOLES = YES to "
                 L"leave them out or FILL = YES to fill them from their neighbours.\n",
                 index, missing, section.noDataValue);
    } else if (section.fill == 0) {
        logPrint(L"WARNING: File section %d has %lld no-data cells; they are left out (HOLES = YES).\n", index,
                 missing);
    } else if (left == 0) {
        logPrint(L"INFO: File section %d has %lld no-data cells; all were filled from their neighbours.\n", index,
                 missing);
    } else if (holes) {
        logPrint(L"WARNING: File section %d has %lld no-data cells; %lld were filled from their neighbours, %lld "
                 L"lie too far from any and are left out.\n",
                 index, missing, filled, left);
    } else {
        logPrint(L"WARNING: File section %d has %lld no-data cells; %lld were filled from their neighbours, %lld "
                 L"lie too far from any and take the height %f.\n",
                 index, missing, filled, left, section.noDataValue);
    }
}

void scaleHeights(std::int32_t index, const SectionRecord& section, double heightMetres, float* heights,
                  std::int32_t width, std::int32_t height)
{
    if (!heights || width <= 0 || height <= 0)
        return;
    // Zero, a negative value or NaN counts as no stated unit.
    const bool converted = heightMetres > 0.0 && heightMetres != 1.0;
    if (converted)
        logPrint(L"INFO: File section %d states its heights in units of %.10g m; they are converted to metres.\n",
                 index, heightMetres);
    // A ZSCALE of 2 on heights in units of 0.3048 m gives 0.6096, so 1000 becomes 609.6. A ZSCALE
    // that is not positive counts as 1.
    const double factor = (section.zScale > 0.0 ? section.zScale : 1.0) * (converted ? heightMetres : 1.0);
    if (factor == 1.0)
        return;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // NaN times the factor is still NaN, so holes survive the scaling.
    for (std::size_t i = 0; i < count; ++i)
        heights[i] = static_cast<float>(heights[i] * factor);
}
