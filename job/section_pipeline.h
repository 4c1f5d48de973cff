// One section from what its reader read to what the model holds, as a fixed sequence: the
// record on the job's list, the overlap warnings, the reader's placed lines, the reference
// offer, the way into the model's frame, and the terrain.
#pragma once

#include <cstdint>
#include <string>

#include "core/block_cache.h"
#include "core/overlap_index.h"
#include "core/placement.h"
#include "core/section_record.h"
#include "geodesy/crs.h"
#include "job/section_drape.h"
#include "terrain/reference.h"
#include "terrain/section_raster.h"

class ModelContext;

// What a section gave the model: no terrain, all of its segments, or only some (the model
// refused a segment: a failed call or memory running short).
enum class SectionTerrain : int {
    none = 0,
    built = 1,
    incomplete = 2,
};

// The reason of every section that memory running short left without its terrain.
inline constexpr const char* kOutOfMemory = "out of memory";

struct SectionOutcome {
    SectionTerrain terrain = SectionTerrain::none;
    // Why no terrain or only some was built, as a clause for a log line ("file not found");
    // empty when built, or incomplete for a reason other than memory.
    std::string reason;
    DrapeOutcome drape{}; // what the section's picture (IMAGE) became, when it has one
};

// "terrain built", "terrain incomplete", or "no terrain" with ": " and the reason.
std::string sectionOutcomeText(const SectionOutcome& outcome);

// What the pipeline works on, across the sections of one run: their records, the overlap
// index, the systems the readers share, the reference and the debug flag.
struct SectionJob {
    SectionJob() { mapParameters.init(); }
    // Releases the records with what they own.
    ~SectionJob() { releaseRecords(); }
    SectionJob(const SectionJob&) = delete;
    SectionJob& operator=(const SectionJob&) = delete;

    // Pops and releases every MapParameters record; forgets the overlaps, the systems and the
    // decoded blocks.
    void releaseRecords();

    IntrusiveList mapParameters; // MapParameters records of this run, in reading order; owns them
    bool debugFlag = false;
    OverlapIndex overlaps;       // of mapParameters; cleared with the list
    SystemCache systems;         // the sections' systems by definition, for the readers
    BlockCache blocks;           // decoded raster blocks that windows of one file share
    ModelReference reference;    // set by the first section offered
};

// The fixed sequence after a reader: a raster the reader refused ends there; else a
// zero-filled MapParameters record (raster's country and city; on allocation failure
// "ERROR: Could not allocate memory for current map parameters." whatever the debug flag)
// takes the section and goes on job.mapParameters. A raster whose heights are unreadable
// ends there; else the overlap warnings against the earlier records (both in the model's
// frame, named by configuration index), the raster's placed lines, and, for a raster with
// heights, the offer of the record as the reference (the first one's system choosing the
// model's frame), taken back when the section builds no terrain. A raster without heights
// ends there. Its no-data cells are settled and its heights made metres times ZSCALE
// (job/section_heights.h). Then, with a model context, the mesh
// (createMesh), transformed into the frame when the section's system is not on the frame's
// grid, with the debug line "INFO: File section %d is transformed into the model's frame.\n"
// (or, when PROJ knows no way, "WARNING: File section %d cannot be transformed into the
// model's frame; it is placed as it is.\n"); a section whose system nothing stated is placed
// by subtraction ("INFO: File section %d states no coordinate system; it is placed on the
// reference's grid.\n" where its default zone would have moved it). The outcome gives a section without terrain a
// reason: the raster's, or one that follows from where the sequence ended. Last, a section
// with terrain and an IMAGE gets its picture draped on the groups it made (drapeSection).
SectionOutcome placeAndBuildSection(SectionJob& job, ModelContext* modelContext, SectionPtr section,
                                    std::int32_t index, SectionRaster raster);
