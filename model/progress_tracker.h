// The import job's progress record: how far the sections and the segments of the current
// section have come, and the host callback that hears of it. The percentage is the share of
// the work done: each section's reading and building, then the save.
#pragma once

#include <cstdint>

class HostProgressCallback;
struct SavedModel;

struct ProgressTracker {
    // Of the whole import, the save's share; of a section, the reading's. A big terrain's save
    // takes about as long as its reading and building.
    static constexpr double kSaveShare = 0.4;
    static constexpr double kReadShare = 0.25;

    std::int32_t sectionIndex = 1; // sections a reader finished so far
    std::int32_t sectionsPassed = 0; // sections done so far, skipped ones too
    std::int32_t sectionCount = 1;
    HostProgressCallback* callback = nullptr; // not owned; may stay null
    double lastPercent = 0.0;      // the last whole percentage reported
    std::int32_t segmentIndex = 1; // segments finished within the current section
    std::int32_t segmentCount = 1;

    void setCallback(HostProgressCallback* host);
    // A section's building starts (its reading is done): n segments, none built yet.
    void setSegmentCount(std::int32_t n);
    void setSegmentIndex(std::int32_t n);
    // 100 * (1 - kSaveShare) * (sectionsPassed + this section's share) / sectionCount, where
    // the section's share is kReadShare + (1 - kReadShare) * segmentIndex / segmentCount.
    double percentDone() const;
    // When the whole percentage passed the last one reported, reports it to the host:
    // ReportPercent and ReportMessage("Vendral Processing..."); each whole number once at most.
    void update();
    // A section is done (read, built or skipped): sectionsPassed + 1.
    void sectionDone();
    // The save has come as far as share (0 to 1) of its work: the save's part of the
    // percentage, short of 100, which only finish reports.
    void saveProgress(double share);
    // The model is saved: 100.
    void finish();
    // Tells the host what the save wrote (core/saved_model.h), before the last message.
    void tellSaved(const SavedModel& saved);
    // Tells the host, as the last message, "%d of %d file sections built terrain".
    void tellSectionsBuilt(std::int32_t built, std::int32_t count);

private:
    void report(double percent);
};
