#include "job/section_pipeline.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/log.h"
#include "job/area_of_use.h"
#include "job/section_heights.h"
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
    if (!record || !setMapText(&record->country, raster.country.c_str()) ||
        !setMapText(&record->city, raster.city.c_str()))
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

// The section's way into the model's frame: none (plain subtraction) before there is a
// frame, for a section without a system, and for one whose system nothing stated.
FrameTransform wayIntoFrame(const SectionJob& job, const SectionRaster& raster)
{
    if (!raster.system.crs || raster.system.assumed || !job.reference.frame)
        return FrameTransform();
    return FrameTransform::between(raster.system.crs, job.reference.frame);
}

// The debug line of the way into the frame. reference: the section is the reference.
void logWayIntoFrame(const SectionJob& job, const SectionRaster& raster, const FrameTransform& transform,
                     std::int32_t index, bool reference)
{
    if (debugEnabled(&job.debugFlag) != 1 || !raster.system.crs || !job.reference.frame)
        return;
    if (raster.system.assumed) {
        // Said only where the default would have moved it.
        const FrameTransform assumedWay = reference ? FrameTransform() : FrameTransform::between(raster.system.crs,
                                                                                                job.reference.frame);
        if (!reference && !assumedWay.isIdentity())
            logPrint(L"INFO: File section %d states no coordinate system; it is placed on the reference's grid.\n",
                     index);
    } else if (!transform) {
        logPrint(L"WARNING: File section %d cannot be transformed into the model's frame; it is placed as it is.\n",
                 index);
    } else if (!transform.isIdentity()) {
        logPrint(L"INFO: File section %d is transformed into the model's frame.\n", index);
    }
}

// The window's rectangle in the frame for the overlap checks: its edges through the
// transform, boxed. A section placed by subtraction keeps its own rectangle.
void setFrameRect(MapParameters* record, const FrameTransform& transform)
{
    record->hasFrameRect = false;
    if (!record->section || !transform || transform.isIdentity())
        return;
    ModelCorners corners = cornersToModel(record->section->corners, record->scale, record->tiePoint);
    normalizeModelCorners(&corners);
    constexpr int kSteps = 8; // points along each edge: the edges of a projected grid bend
    double xs[4 * kSteps], ys[4 * kSteps];
    for (int i = 0; i < kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps;
        const double x = corners.x1 + (corners.x2 - corners.x1) * t, y = corners.y1 + (corners.y2 - corners.y1) * t;
        xs[i] = x, ys[i] = corners.y1;
        xs[kSteps + i] = corners.x2 - (x - corners.x1), ys[kSteps + i] = corners.y2;
        xs[2 * kSteps + i] = corners.x1, ys[2 * kSteps + i] = corners.y2 - (y - corners.y1);
        xs[3 * kSteps + i] = corners.x2, ys[3 * kSteps + i] = y;
    }
    if (transform.transform(xs, ys, 4 * kSteps) != 0)
        return;
    ModelCorners box{xs[0], ys[0], xs[0], ys[0]};
    for (int i = 1; i < 4 * kSteps; ++i) {
        box.x1 = std::min(box.x1, xs[i]);
        box.x2 = std::max(box.x2, xs[i]);
        box.y1 = std::min(box.y1, ys[i]);
        box.y2 = std::max(box.y2, ys[i]);
    }
    record->frameRect = toModelRect(&box);
    record->hasFrameRect = true;
}

// Whether some cell has four finite corners: with HOLES, a window without one builds no face.
bool hasCompleteCell(const SectionRaster& raster)
{
    for (std::int32_t j = 1; j < raster.height; ++j) {
        const float* north = raster.heights.get() + static_cast<std::int64_t>(j - 1) * raster.width;
        const float* south = north + raster.width;
        for (std::int32_t k = 1; k < raster.width; ++k)
            if (std::isfinite(north[k - 1]) && std::isfinite(north[k]) && std::isfinite(south[k - 1]) &&
                std::isfinite(south[k]))
                return true;
    }
    return false;
}

SectionOutcome buildTerrain(SectionJob& job, ModelContext* modelContext, const SectionRaster& raster,
                            MapParameters* record, const FrameTransform& transform)
{
    if (raster.width >= 2 && raster.height >= 2 && !hasCompleteCell(raster))
        return SectionOutcome{SectionTerrain::none, "every cell of its window has a no-data corner"};
    const MeshResult mesh = meshSection(&job.debugFlag, modelContext, raster.heights.get(), raster.width,
                                        raster.height, record, &transform, &job.reference,
                                        raster.system.crs ? &raster.system.crs : nullptr);
    switch (mesh.outcome) {
    case MeshOutcome::built:
        return SectionOutcome{SectionTerrain::built, {}};
    case MeshOutcome::incomplete:
        return SectionOutcome{SectionTerrain::incomplete, mesh.outOfMemory ? kOutOfMemory : ""};
    case MeshOutcome::tooSmall:
        return SectionOutcome{SectionTerrain::none, "its window is too small to build a mesh"};
    case MeshOutcome::tooLarge:
        return SectionOutcome{SectionTerrain::none, "the model would be larger than a .glb file can hold"};
    case MeshOutcome::noHeights:
    case MeshOutcome::noMesh:
        break;
    }
    return SectionOutcome{SectionTerrain::none, "no mesh was built"};
}

} // namespace

std::string sectionOutcomeText(const SectionOutcome& outcome)
{
    switch (outcome.terrain) {
    case SectionTerrain::built:
        return "terrain built";
    case SectionTerrain::incomplete:
        return outcome.reason.empty() ? "terrain incomplete" : "terrain incomplete: " + outcome.reason;
    case SectionTerrain::none:
        break;
    }
    return outcome.reason.empty() ? "no terrain" : "no terrain: " + outcome.reason;
}


void SectionJob::releaseRecords()
{
    overlaps.clear();
    systems.clear();
    blocks.clear();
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
    // Memory ran short in the reader: the model would lack the section.
    if (raster.status == RasterStatus::noMemory)
        return SectionOutcome{SectionTerrain::incomplete, kOutOfMemory};
    if (raster.status != RasterStatus::read)
        return noTerrain(raster, "the file or its window cannot be used");
    // Positions or heights no terrain holds: refused before anything is made of them.
    if (const std::string fault = placementFault(raster); !fault.empty())
        return SectionOutcome{SectionTerrain::none, fault};
    warnOutsideAreaOfUse(index, raster);

    // The record takes the section, the job's list the record.
    MapParametersPtr owned = makeRecord(raster);
    if (!owned) {
        logPrint(L"ERROR: Could not allocate memory for current map parameters.");
        return SectionOutcome{SectionTerrain::incomplete, kOutOfMemory};
    }
    section->corners = raster.window; // the window as the reader fitted it, for the overlap checks
    owned->section = section.release();
    MapParameters* record = owned.release();
    record->index = index;
    job.mapParameters.pushBack(&record->links);
    if (raster.heightsState == RasterHeights::unreadable)
        return noTerrain(raster, "its heights could not be read");

    // Placed among the others in the frame, then the reference.
    FrameTransform transform = wayIntoFrame(job, raster);
    setFrameRect(record, transform);
    job.overlaps.report(job.mapParameters, debugFlag, record);
    logText(raster.placedLines);
    const bool heights = raster.heightsState == RasterHeights::read && raster.heights;
    // Only a section with heights to build may become the reference; it stays one only when
    // it built terrain.
    bool offered = false;
    if (modelContext && heights && job.reference.offer(*record, &raster.system)) {
        offered = true;
        transform = wayIntoFrame(job, raster);
        setFrameRect(record, transform);
    }
    if (!heights)
        return noTerrain(raster, "no heights were read in its window");
    settleNoData(index, *record->section, raster.heights.get(), raster.width, raster.height);
    scaleHeights(index, *record->section, raster.system.heightMetres, raster.heights.get(), raster.width,
                 raster.height);
    if (!modelContext)
        return SectionOutcome{SectionTerrain::none, "no heights were read"};

    // The terrain, then its picture on the groups it made (its joins' among them).
    logWayIntoFrame(job, raster, transform, index, offered);
    const DrapeRequest drape{record->section->imagePath, record->section->imageCrs, index};
    const std::size_t firstGroup = drape.imagePath.empty() ? 0 : rootGroupCount(*modelContext);
    SectionOutcome outcome = buildTerrain(job, modelContext, raster, record, transform);
    if (offered && outcome.terrain == SectionTerrain::none) {
        job.reference = ModelReference();
        record->hasFrameRect = false;
    }
    if (outcome.terrain == SectionTerrain::built && !drape.imagePath.empty())
        outcome.drape = drapeSection(*modelContext, job.reference, drape, firstGroup, debugEnabled(debugFlag) == 1);
    // Groups left plain for want of memory would pass for a picture that does not cover them.
    if (outcome.drape.noMemory)
        return SectionOutcome{SectionTerrain::incomplete, kOutOfMemory, outcome.drape};
    return outcome;
}
