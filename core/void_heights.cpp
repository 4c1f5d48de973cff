/*
 * Overwrites void heights in place and counts them; the warning logs such a count, staying silent
 * at zero.
 */
#include "core/void_heights.h"

#include "core/log.h"

std::int64_t replaceVoidHeights(float* heights, std::int64_t count, float replacement)
{
    std::int64_t replaced = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        // The float nearest 1e30 is about 1.00000002e30, so a stored 1e30 counts as void; NaN
        // fails both comparisons and stays.
        if (isVoidHeight(heights[i])) {
            heights[i] = replacement;
            ++replaced;
        }
    }
    return replaced;
}

void warnVoidHeights(std::int32_t index, std::int64_t count)
{
    if (count > 0)
        logPrint(L"WARNING: File section %d has %lld heights beyond 1e30 in magnitude and no no-data value; they are "
                 L"taken as no-data.\n",
                 index, static_cast<long long>(count));
}
