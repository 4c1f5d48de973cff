#include "job/section_pipeline.h"

#include <memory>

#include "core/log.h"
#include "model/model_context.h"
#include "terrain/raster_checks.h"
#include "platform/os/text.h"

namespace {

struct MapParametersRelease {
    void operator()(MapParameters* record) const { releaseMapParameters(record); }
};
using MapParametersPtr = std::unique_ptr<MapParameters, MapParametersRelease>;

SectionOutcome noTerrain(const SectionRaster& raster, const char* otherwise)
{
    return SectionOutcome{SectionTerrain::none, raster.reason.empty() ? std::string(otherwise) : raster.reason};
}

// A record for the section, filled from the raster; null when memory is short.
MapParametersPtr makeRecord(const SectionRaster& raster)
{
    MapParametersPtr record(allocMapParameters());
    if (!record || !setMapText(&record->country, raster.country) || !setMapText(&record->city, raster.city))
        return nullptr;
    record->scale = raster.scale;
    record->utmZone = raster.utmZone;
    record->tiePoint = raster.tiePoint;
    record->ellipseId = raster.ellipseId;
    record->ellipseRadius = raster.ellipseRadius;
    record->ellipseFlatteningInv = raster.ellipseFlatteningInv;
    record->hasNoData = raster.hasNoData;
    record->noData = raster.noData;
    record->noDataReplacement = raster.noDataReplacement;
    return record;
}

// The section's way into the model's frame, with its debug line.
FrameTransform frameTransform(const SectionJob& job, const SectionRaster& raster, std::int32_t index)
{
    FrameTransform transform;
    if (!raster.system.crs || !job.reference.frame)
        return transform;
    transform = FrameTransform::between(raster.system.crs, job.reference.frame);
    if (debugEnabled(&job.debugFlag) == 1) {
        if (!transform)
            logPrint(L"WARNING: File section %d cannot be transformed into the model's frame; it is placed as it is.\n",
                     index);
        else if (!transform.isIdentity())
            logPrint(L"INFO: File section %d is transformed into the model's frame.\n", index);
    }
    return transform;
}

} // namespace

std::string sectionOutcomeText(const SectionOutcome& outcome)
{
    switch (outcome.terrain) {
    case SectionTerrain::built:
        return "terrain built";
    case SectionTerrain::incomplete:
        return "terrain incomplete";
    case SectionTerrain::none:
        break;
    }
    return outcome.reason.empty() ? "no terrain" : "no terrain: " + outcome.reason;
}

void SectionJob::releaseRecords()
{
    overlaps.clear();
    systems.clear();
    while (ListLinks* links = mapParameters.popFront())
        ::releaseMapParameters(reinterpret_cast<MapParameters*>(links));
}

SectionOutcome placeAndBuildSection(SectionJob& job, ModelContext* modelContext, SectionPtr section,
                                    std::int32_t index, SectionRaster raster)
{
    const bool* debugFlag = &job.debugFlag;
    // A file that holds data which cannot be read fails the import, whatever the debug flag:
    // a model with flat land where the data was could not be told from a good one.
    if (!raster.damage.empty()) {
        logPrint(L"ERROR: File section %d is damaged: %s.\n", index, vendral::os::utf8ToWide(raster.damage).c_str());
        return SectionOutcome{SectionTerrain::incomplete, {}};
    }
    // The reader's own refusal.
    if (raster.status == RasterStatus::noMemory)
        return noTerrain(raster, "out of memory");
    if (raster.status != RasterStatus::read)
        return noTerrain(raster, "the file or its window cannot be used");
    // Positions or heights no terrain holds: refused before anything is made of them.
    if (const std::string fault = rasterFault(raster); !fault.empty())
        return SectionOutcome{SectionTerrain::none, fault};

    // The record takes the section, the job's list the record.
    MapParametersPtr owned = makeRecord(raster);
    if (!owned) {
        logPrint(L"ERROR: Could not allocate memory for current map parameters.");
        return SectionOutcome{SectionTerrain::none, "out of memory"};
    }
    section->corners = raster.window; // the window as the reader fitted it, for the overlap checks
    owned->section = section.release();
    MapParameters* record = owned.release();
    job.mapParameters.pushBack(&record->links);
    if (raster.heightsState == RasterHeights::unreadable)
        return noTerrain(raster, "its heights could not be read");

    // Placed among the others, then the reference.
    job.overlaps.report(job.mapParameters, debugFlag, record);
    logText(raster.placedLines);
    if (modelContext)
        job.reference.offer(*record, &raster.system);
    if (raster.heightsState != RasterHeights::read || !raster.heights)
        return noTerrain(raster, "no heights were read in its window");
    if (!modelContext)
        return SectionOutcome{SectionTerrain::none, "no heights were read"};

    // The terrain.
    const FrameTransform transform = frameTransform(job, raster, index);
    const std::int64_t built = modelContext->segmentsBuilt;
    const std::int64_t refused = modelContext->segmentsRefused;
    createMesh(debugFlag, modelContext, raster.heights.get(), raster.width, raster.height, record, &transform,
               &job.reference);
    if (modelContext->segmentsRefused != refused)
        return SectionOutcome{SectionTerrain::incomplete, {}};
    if (modelContext->segmentsBuilt != built)
        return SectionOutcome{SectionTerrain::built, {}};
    if (raster.width < 2 || raster.height < 2)
        return SectionOutcome{SectionTerrain::none, "its window is too small to build a mesh"};
    if (modelContext->outputTooLarge)
        return SectionOutcome{SectionTerrain::none, "the model would be larger than a .glb file can hold"};
    return SectionOutcome{SectionTerrain::none, "no mesh was built"};
}
