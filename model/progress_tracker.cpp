// Placeholder bodies; the model issue replaces them.
#include "model/progress_tracker.h"

void ProgressTracker::setCallback(HostProgressCallback* host) { callback = host; }
void ProgressTracker::setSegmentCount(std::int32_t n) { segmentCount = n; }
void ProgressTracker::setSegmentIndex(std::int32_t n) { segmentIndex = n; }
double ProgressTracker::percentDone() const { return 0.0; }
void ProgressTracker::update() {}
