/*
 * Turns the steps of an import into one rising percentage for the host. Sections fill the range up
 * to 100 * (1 - kSaveShare), saveProgress goes on from there to at most 99, and finish gives 100.
 * They all pass through report, which keeps the last value sent. A section's segment count must be
 * set before its index, since setting the count resets the index.
 */
#include "model/progress_tracker.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/host/progress_callback.h"
#include "core/saved_model.h"

void ProgressTracker::setCallback(HostProgressCallback* host) { callback = host; }

void ProgressTracker::setSegmentCount(std::int32_t n)
{
    segmentCount = n;
    segmentIndex = 0;
}

void ProgressTracker::setSegmentIndex(std::int32_t n) { segmentIndex = n; }

double ProgressTracker::percentDone() const
{
    // A count below one would divide by zero; it counts as one.
    const double segments = segmentCount > 0 ? segmentCount : 1;
    const double sections = sectionCount > 0 ? sectionCount : 1;
    // With no segment done this is already kReadShare; with 2 of 4 done it lies halfway between
    // kReadShare and 1.
    const double section = kReadShare + (1.0 - kReadShare) * std::clamp(segmentIndex / segments, 0.0, 1.0);
    return 100.0 * (1.0 - kSaveShare) * std::min(1.0, (sectionsPassed + section) / sections);
}

void ProgressTracker::report(double percent)
{
    const double whole = std::floor(std::clamp(percent, 0.0, 100.0));
    // After 41, a value of 41.9 stays silent and 42.0 is reported, so the host is not called for
    // every segment.
    if (!(whole > lastPercent))
        return;
    lastPercent = whole;
    if (callback) {
        callback->ReportPercent(lastPercent);
        callback->ReportMessage("Vendral Processing...");
    }
}

void ProgressTracker::update() { report(percentDone()); }

void ProgressTracker::sectionDone()
{
    // The segment state is reset along with this step, or percentDone would count the finished
    // segments again for the next section.
    ++sectionsPassed;
    segmentIndex = 0;
    segmentCount = 1;
    // The next section's reading has not begun: only the sections done count.
    const double sections = sectionCount > 0 ? sectionCount : 1;
    report(100.0 * (1.0 - kSaveShare) * std::min(1.0, sectionsPassed / sections));
}

void ProgressTracker::saveProgress(double share)
{
    // Below 100 however far: the file may still fail to be put in place.
    const double built = 100.0 * (1.0 - kSaveShare);
    report(std::min(99.0, built + 100.0 * kSaveShare * std::clamp(share, 0.0, 1.0)));
}

void ProgressTracker::finish() { report(100.0); }

void ProgressTracker::tellSaved(const SavedModel& saved)
{
    if (callback)
        callback->ReportMessage(formatSavedModel(saved));
}

void ProgressTracker::tellSectionsBuilt(std::int32_t built, std::int32_t count)
{
    if (callback)
        callback->ReportMessage(std::to_string(built) + " of " + std::to_string(count) +
                                " file sections built terrain");
}
