#include "model/progress_tracker.h"

#include "platform/host/progress_callback.h"

void ProgressTracker::setCallback(HostProgressCallback* host) { callback = host; }
void ProgressTracker::setSegmentCount(std::int32_t n) { segmentCount = n; }
void ProgressTracker::setSegmentIndex(std::int32_t n) { segmentIndex = n; }

double ProgressTracker::percentDone() const
{
    // A count below one would divide by zero; it counts as one.
    const double segments = segmentCount > 0 ? segmentCount : 1;
    const double sections = sectionCount > 0 ? sectionCount : 1;
    return 100.0 * (sectionIndex + segmentIndex / segments) / sections;
}

void ProgressTracker::update()
{
    const double p = percentDone();
    if (!(p > lastPercent + 1.0))
        return;
    // One step at a time, so the host's bar never jumps.
    lastPercent += 1.0;
    if (callback) {
        callback->ReportPercent(lastPercent);
        callback->ReportMessage("Vendral Processing...");
    }
}
