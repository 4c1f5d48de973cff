// One import from start to end: load the configuration, hand each section to its reader,
// geolocate, save.
#pragma once

#include <cstdint>

#include "core/section_record.h"
#include "model/model_context.h"
#include "model/progress_tracker.h"
#include "model/section_reader.h"

class HostProgressCallback;

// The readers see it as a ReaderJob: its mapParameters list, its modelContext and its debugFlag.
class ImportJob : public ReaderJob {
public:
    ImportJob() = default;
    // A run cut short (memory running out) leaves its model unsaved and released, and its
    // records freed.
    ~ImportJob()
    {
        if (modelContext) {
            modelContext->outputPath.clear();
            modelContext->saveAndClose();
        }
        delete modelContext;
        modelContext = nullptr;
        while (ListLinks* links = mapParameters.popFront())
            ::releaseMapParameters(reinterpret_cast<MapParameters*>(links));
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
    void releaseMapParameters();

    ProgressTracker progress;
};
