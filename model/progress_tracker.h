// The import job's progress record: how far the sections and the segments of the current
// section have come, and the host callback that hears of it.
#pragma once

#include <cstdint>

class HostProgressCallback;

struct ProgressTracker {
    std::int32_t sectionIndex = 1; // sections finished so far
    std::int32_t sectionCount = 1;
    HostProgressCallback* callback = nullptr; // not owned; may stay null
    double lastPercent = 0.0;
    std::int32_t segmentIndex = 1; // segments finished within the current section
    std::int32_t segmentCount = 1;

    void setCallback(HostProgressCallback* host);
    void setSegmentCount(std::int32_t n);
    void setSegmentIndex(std::int32_t n);
    // 100 * (sectionIndex + segmentIndex / segmentCount) / sectionCount
    double percentDone() const;
    // Raises lastPercent by exactly 1 when percentDone passed lastPercent + 1, and then tells
    // the host: ReportPercent(lastPercent) and ReportMessage("Vendral Processing...").
    void update();
};
