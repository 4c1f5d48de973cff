/*
 * Settles a segment count for each axis on its own, then lays out half-open sample ranges that
 * overlap by one sample, so 11 samples in 3 segments give 0..4, 3..7 and 6..11.
 */
#include "terrain/segment_plan.h"

namespace {

// The effective count for samples along one axis.
std::int32_t segmentCount(std::int32_t samples, std::int32_t segments)
{
    if (segments == 0)
        segments = defaultSegments(samples);
    // Negative counts land here too, as their quotient is zero or less; a count equal to samples
    // passes and is cut short in axisRanges.
    if (samples / segments < 1)
        segments = samples - 1;
    return segments;
}

std::vector<SegmentRange> axisRanges(std::int32_t samples, std::int32_t segments)
{
    std::vector<SegmentRange> ranges;
    if (samples < 2)
        return ranges;
    const std::int32_t per = segments == 1 ? samples : samples / segments + 1;
    std::int32_t a = 0, b = per;
    for (std::int32_t j = 0;;) {
        ranges.push_back(SegmentRange{a, b});
        if (++j == segments)
            break;
        a = b - 1;
        b = a + per;
        if (b >= samples) {
            b = samples;
            // Only the shared border sample would be left: 3 samples in 3 segments give 0..2 and
            // 1..3, and no third range.
            if (samples - a <= 1)
                break;
        } else if (j + 1 == segments) {
            b = samples;
        }
    }
    return ranges;
}

} // namespace

std::int32_t defaultSegments(std::int32_t samples)
{
    const std::int32_t n = (samples + 25) / 50;
    // Fewer than 25 samples give 0, by which segmentCount would divide.
    if (n == 0)
        return 1;
    // Never 25 (mod 50): those round up.
    return n % 50 >= 25 ? n + 1 : n;
}

SegmentPlan planSegments(std::int32_t width, std::int32_t height, std::int32_t segmentsX, std::int32_t segmentsY)
{
    SegmentPlan plan;
    if (width < 2 || height < 2)
        return plan;
    plan.segmentsX = segmentCount(width, segmentsX);
    plan.segmentsY = segmentCount(height, segmentsY);
    plan.columns = axisRanges(width, plan.segmentsX);
    plan.rows = axisRanges(height, plan.segmentsY);
    return plan;
}
