// The contract every raster reader keeps: the part of the import job it sees, the result it
// gives for a section, and the hand-over it runs once it knows where its section lies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/overlap_index.h"
#include "core/placement.h"
#include "core/section_record.h"
#include "geodesy/crs.h"

class ModelContext;

// What a section gave the model: no terrain, all of its segments, or only some (the model
// refused a segment: a failed call or memory running short).
enum SectionTerrain : int {
    kTerrainNone = 0,
    kTerrainBuilt = 1,
    kTerrainIncomplete = 2,
};

// The import job as a reader sees it.
struct ReaderJob {
    ReaderJob() { mapParameters.init(); }
    ReaderJob(const ReaderJob&) = delete;
    ReaderJob& operator=(const ReaderJob&) = delete;

    IntrusiveList mapParameters;          // MapParameters records of this run, in reading order; owns them
    ModelContext* modelContext = nullptr; // owned by the job; alive only while it runs
    bool debugFlag = false;
    // What the last hand-over made of its section's terrain, and why it built none (empty
    // when it did or the hand-over was not reached). The job clears both before each section.
    SectionTerrain terrain = kTerrainNone;
    std::string noTerrainReason;
    // The index of mapParameters for the overlap warnings; cleared with the list.
    OverlapIndex overlaps;
    // The sections' systems by definition, for the readers; cleared with the list.
    SystemCache systems;
};

enum SectionStatus : int {
    kSectionRead = 0,     // the reader went through the section (with or without a record or a mesh)
    kSectionRefused = 1,  // the file, its grid size or its placement cannot be used; no record
    kSectionNoMemory = 2, // the record or the grid could not be allocated; no record
};

// What a reader made of one section.
struct SectionResult {
    SectionStatus status;
    bool taken; // a MapParameters record on the job's list owns the section; otherwise the caller does
    SectionTerrain terrain = kTerrainNone;
    // Why no terrain was built, as a clause for a log line ("file not found"); a reader sets
    // it where it knows better than the job, else the job fills it in.
    std::string reason = {};
};

// Completes a reader's result with what the hand-over saw (job.terrain and its reason), and
// gives a section without terrain a reason: the reader's own, the hand-over's, or one that
// follows from the status.
void settleSectionResult(const ReaderJob& job, SectionResult* result);

// "read", "refused" or "no memory", then ", section taken" or ", section not taken", then
// ", terrain built", ", terrain incomplete" or ", no terrain" with ": " and the reason.
std::string sectionResultText(const SectionResult& result);

// A height buffer: width x height floats, row-major, row 0 the northern row.
struct HeightBuffer {
    float* heights = nullptr; // the reader's; no-data cells are settled in place before the mesh
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// What a reader gives the hand-over; the hooks let each reader keep its own log lines where
// they belong among the common steps. A hook left empty is skipped.
struct SectionHandOver {
    SectionRecord* section = nullptr; // the record's once appended
    const char* country = "";
    const char* city = "";
    std::int32_t index = 0;                // the section's position in the configuration
    const SectionSystem* system = nullptr; // not owned; null or empty: placed by subtraction
    // Fills the new record (section, country and city already set) before it is appended.
    std::function<void(MapParameters& record)> fill;
    // Right after the append; false ends the hand-over there, the record staying on the list.
    std::function<bool(MapParameters& record)> afterAppend;
    // After the overlap scan, before the reference offer.
    std::function<void(const MapParameters& record)> beforeOffer;
    // After the reference offer: the buffer to mesh (heights null: no mesh).
    std::function<HeightBuffer(MapParameters& record)> heights;
};

// The debug line naming a section's system: "INFO: Coordinate system of file section %d:
// %s.\n" with PROJ's name; nothing for an empty system.
void logSectionSystem(const bool* debugFlag, std::int32_t index, const SectionSystem& system);

// The steps after a reader has placed its section: a zero-filled MapParameters record with
// country and city, filled and appended to job.mapParameters; afterAppend; the overlap
// warnings against the earlier records (through job.overlaps); beforeOffer; the record's
// placement offered as the model's reference location (the first one's system choosing the
// model's frame); heights, and the mesh of that buffer (createMesh), transformed into the
// frame when the section's system is not on the frame's grid, with the debug line "INFO: File
// section %d is transformed into the model's frame.\n" (or, when PROJ knows no way, "WARNING:
// File section %d cannot be transformed into the model's frame; it is placed as it is.\n"). Without a
// modelContext there is no offer and no mesh. When the record or its texts cannot be
// allocated: "ERROR: Could not allocate memory for current map parameters." whatever the
// debug flag, null, and the section stays the caller's. Otherwise the record, which owns
// the section. What came of the terrain goes into job.terrain (built, or built in part when
// the model refused a segment) or, when none was built, its reason into job.noTerrainReason.
MapParameters* handOverSection(ReaderJob& job, ModelContext* modelContext, const bool* debugFlag,
                               const SectionHandOver& handOver);
