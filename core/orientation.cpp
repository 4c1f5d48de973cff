/*
 * Mirrors a height raster in place, columns and rows independently, moving its tie point along,
 * and logs which axes were turned.
 */
#include "core/orientation.h"

#include <algorithm>

#include "core/log.h"

Flips orientNorthUp(float* heights, std::int32_t width, std::int32_t height, TiePoint* tiePoint, PixelScale* scale)
{
    Flips flips;
    if (scale->x < 0.0) {
        flips.columns = true;
        // Needs the still negative scale: width 5, scale -2 and X 100 give 92, the old last
        // column.
        tiePoint->X += (width - 1) * scale->x;
        scale->x = -scale->x;
        for (std::int32_t r = 0; r < height; ++r)
            std::reverse(heights + std::int64_t{r} * width, heights + std::int64_t{r} * width + width);
    }
    if (scale->y < 0.0) {
        flips.rows = true;
        // Y falls as rows advance, hence the minus: height 3, scale -10 and Y 500 give 520.
        tiePoint->Y -= (height - 1) * scale->y;
        scale->y = -scale->y;
        // With an odd height the middle row stays put.
        for (std::int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(heights + std::int64_t{top} * width, heights + std::int64_t{top} * width + width,
                             heights + std::int64_t{bottom} * width);
    }
    return flips;
}

void logFlips(const bool* debugFlag, std::int32_t index, const Flips& flips)
{
    if (debugEnabled(debugFlag) != 1)
        return;
    if (flips.rows)
        logPrint(L"INFO: The rows of file section %d run north; they are read in reverse.\n", index);
    if (flips.columns)
        logPrint(L"INFO: The columns of file section %d run west; they are read in reverse.\n", index);
}
