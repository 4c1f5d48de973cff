// One import from start to end: load the configuration, hand each section to its reader and
// the section pipeline, geolocate, save.
#pragma once

#include <cstdint>
#include <memory>

#include "core/section_record.h"
#include "job/section_pipeline.h"
#include "model/model_context.h"
#include "model/progress_tracker.h"

class HostProgressCallback;

class ImportJob : public SectionJob {
public:
    ImportJob() = default;
    // A run cut short (memory running out) leaves its model unsaved and released, and its
    // records freed.
    ~ImportJob()
    {
        if (modelContext) {
            modelContext->discardOutput();
            modelContext->saveAndClose();
        }
    }
    ImportJob(const ImportJob&) = delete;
    ImportJob& operator=(const ImportJob&) = delete;

    void setDebugFlag(bool flag) { debugFlag = flag; }

    // Reads the configuration (UTF-8 path) into SectionList, whole or not at all: the number
    // of sections, or 0 on every failure.
    int loadConfiguration(const char* configPath);

    // Builds and saves the model at outputPath from the loaded sections.
    bool run(const char* outputPath, HostProgressCallback* progressCallback);

    // Pops and releases every SectionRecord left in SectionList.
    void discardSections();
    // Pops and releases every MapParameters record with what it owns.
    void releaseMapParameters() { releaseRecords(); }

    ProgressTracker progress;
    std::unique_ptr<ModelContext> modelContext; // alive only while run runs
};
