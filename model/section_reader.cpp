/*
 * Runs the steps raster readers share once a section is placed, and words what came of them.
 * handOverSection makes the record, puts it on the job's list, then goes through overlap scan,
 * reference offer, height clean-up and mesh, leaving its verdict in job.terrain and
 * job.noTerrainReason. settleSectionResult merges that verdict into the reader's own result, and
 * sectionResultText turns the merged result into log text. Both job fields must be clear before a
 * section starts, because the hand-over sets them on some paths only and keeps a reason already
 * there.
 */
#include "model/section_reader.h"

#include "core/log.h"
#include "model/model_context.h"
#include "model/section_no_data.h"
#include "platform/os/text.h"

std::string sectionResultText(const SectionResult& result)
{
    std::string text;
    switch (result.status) {
    case kSectionRead:
        text = "read";
        break;
    case kSectionRefused:
        text = "refused";
        break;
    case kSectionNoMemory:
        text = "no memory";
        break;
    default:
        // A value outside the enum still shows up in the log: 7 gives "status 7".
        text = "status " + std::to_string(static_cast<int>(result.status));
        break;
    }
    text += result.taken ? ", section taken" : ", section not taken";
    // Built and incomplete terrain return from the switch, so a reason is printed only when there
    // is no terrain.
    switch (result.terrain) {
    case kTerrainBuilt:
        return text + ", terrain built";
    case kTerrainIncomplete:
        return text + ", terrain incomplete";
    case kTerrainNone:
        break;
    }
    text += ", no terrain";
    return result.reason.empty() ? text : text + ": " + result.reason;
}

void settleSectionResult(const ReaderJob& job, SectionResult* result)
{
    // The reader's own verdict wins; the job's is taken only where the reader left none.
    if (result->terrain == kTerrainNone)
        result->terrain = job.terrain;
    if (result->terrain != kTerrainNone) {
        result->reason.clear();
        return;
    }
    if (!result->reason.empty())
        return;
    // The hand-over's reason goes before the ones below, which can say no more than the status
    // does.
    if (!job.noTerrainReason.empty())
        result->reason = job.noTerrainReason;
    else if (result->status == kSectionNoMemory)
        result->reason = "out of memory";
    else if (result->status == kSectionRefused)
        result->reason = "the file or its window cannot be used";
    else
        result->reason = "no heights were read";
}

void logSectionSystem(const bool* debugFlag, std::int32_t index, const SectionSystem& system)
{
    if (system.crs && debugEnabled(debugFlag) == 1)
        logPrint(L"INFO: Coordinate system of file section %d: %s.\n", index,
                 vendral::os::utf8ToWide(system.crs.name()).c_str());
}

MapParameters* handOverSection(ReaderJob& job, ModelContext* modelContext, const bool* debugFlag,
                               const SectionHandOver& handOver)
{
    MapParameters* record = allocMapParameters();
    if (!record || !setMapText(&record->country, handOver.country) || !setMapText(&record->city, handOver.city)) {
        releaseMapParameters(record); // its section is still null, so it stays the caller's
        logPrint(L"ERROR: Could not allocate memory for current map parameters.");
        job.noTerrainReason = "out of memory";
        return nullptr;
    }
    record->section = handOver.section;
    if (handOver.fill)
        handOver.fill(*record);
    // The job's list owns the record from here on.
    job.mapParameters.pushBack(&record->links);
    // The record is on the list by now, so a false hook still returns it and the caller must not
    // free the section.
    if (handOver.afterAppend && !handOver.afterAppend(*record)) {
        if (job.noTerrainReason.empty())
            job.noTerrainReason = "its heights could not be read";
        return record;
    }

    job.overlaps.report(job.mapParameters, debugFlag, record);
    if (handOver.beforeOffer)
        handOver.beforeOffer(*record);
    // The tie point is offered even without a system; the system follows only when that offer
    // returned 1.
    if (modelContext &&
        modelContext->setReferenceTiePoint(record->tiePoint, record->utmZone, record->ellipseId, record->ellipseRadius,
                                           record->ellipseFlatteningInv, record->country, record->city) == 1 &&
        handOver.system)
        modelContext->setReferenceSystem(*handOver.system, record->tiePoint);
    // With no heights hook this is an empty buffer, which ends the hand-over just below.
    const HeightBuffer buffer = handOver.heights ? handOver.heights(*record) : HeightBuffer{};
    if (!buffer.heights) {
        if (job.noTerrainReason.empty())
            job.noTerrainReason = "no heights were read in its window";
        return record;
    }
    if (handOver.section) {
        settleNoData(debugFlag, handOver.index, *handOver.section, buffer);
        scaleHeights(handOver.index, *handOver.section, handOver.system ? handOver.system->heightMetres : 0.0, buffer);
    }
    if (!modelContext)
        return record;

    // Stays empty unless both the section and the model have a system.
    FrameTransform transform;
    if (handOver.system && handOver.system->crs && modelContext->frame) {
        transform = FrameTransform::between(handOver.system->crs, modelContext->frame);
        if (debugEnabled(debugFlag) == 1) {
            if (!transform)
                logPrint(L"WARNING: File section %d cannot be transformed into the model's frame; it is placed as it "
                         L"is.\n",
                         handOver.index);
            else if (!transform.isIdentity())
                logPrint(L"INFO: File section %d is transformed into the model's frame.\n", handOver.index);
        }
    }
    // These counters run over the whole model, so only their change tells about this section. From
    // 10 built and 2 refused, 14 and 3 mean incomplete, 14 and 2 mean built.
    const std::int64_t built = modelContext->segmentsBuilt;
    const std::int64_t refused = modelContext->segmentsRefused;
    createMesh(debugFlag, modelContext, buffer.heights, buffer.width, buffer.height, record, &transform);
    // Refusals are tested first, since a section with both kinds of segment is incomplete.
    if (modelContext->segmentsRefused != refused)
        job.terrain = kTerrainIncomplete;
    else if (modelContext->segmentsBuilt != built)
        job.terrain = kTerrainBuilt;
    else if (buffer.width < 2 || buffer.height < 2)
        job.noTerrainReason = "its window is too small to build a mesh";
    else if (modelContext->outputTooLarge)
        job.noTerrainReason = "the model would be larger than a .glb file can hold";
    else
        job.noTerrainReason = "no mesh was built";
    return record;
}
