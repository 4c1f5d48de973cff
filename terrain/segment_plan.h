// How a section's height buffer is cut into groups: the one cut that the terrain builder
// builds and the output limit counts.
#pragma once

#include <cstdint>
#include <vector>

// Samples begin .. end - 1 along one axis.
struct SegmentRange {
    std::int32_t begin;
    std::int32_t end;
};

struct SegmentPlan {
    // The counts after the rules below (progress counts segmentsX x segmentsY); the ranges
    // may be fewer when the last segment would hold a single sample.
    std::int32_t segmentsX = 0;
    std::int32_t segmentsY = 0;
    std::vector<SegmentRange> columns; // west to east
    std::vector<SegmentRange> rows;    // north to south
};

// Default segment count for d samples along one axis: one per 50 samples, rounded, at least one.
std::int32_t defaultSegments(std::int32_t samples);

// The cut of width x height samples into segmentsX x segmentsY groups: a count of 0 takes
// defaultSegments; one that leaves a segment less than a cell (a negative one too) becomes
// one cell per segment. Each segment but the first starts on the last sample of the one
// before, so neighbours share their border; the last runs to the edge. Empty (no ranges)
// for fewer than two samples along an axis.
SegmentPlan planSegments(std::int32_t width, std::int32_t height, std::int32_t segmentsX, std::int32_t segmentsY);
