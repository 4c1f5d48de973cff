#include "model/section_reader.h"

#include "core/log.h"
#include "model/model_context.h"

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
        text = "status " + std::to_string(static_cast<int>(result.status));
        break;
    }
    return text + (result.taken ? ", section taken" : ", section not taken");
}

MapParameters* handOverSection(ReaderJob& job, ModelContext* modelContext, const bool* debugFlag,
                               const SectionHandOver& handOver)
{
    MapParameters* record = allocMapParameters();
    if (!record || !setMapText(&record->country, handOver.country) || !setMapText(&record->city, handOver.city)) {
        releaseMapParameters(record); // its section is still null, so it stays the caller's
        logPrint(L"ERROR: Could not allocate memory for current map parameters.");
        return nullptr;
    }
    record->section = handOver.section;
    if (handOver.fill)
        handOver.fill(*record);
    // The job's list owns the record from here on.
    job.mapParameters.pushBack(&record->links);
    if (handOver.afterAppend && !handOver.afterAppend(*record))
        return record;

    reportOverlaps(job.mapParameters, debugFlag, record);
    if (handOver.beforeOffer)
        handOver.beforeOffer(*record);
    if (modelContext)
        modelContext->setReferenceTiePoint(record->tiePoint, record->utmZone, record->ellipseId, record->ellipseRadius,
                                           record->ellipseFlatteningInv, record->country, record->city);
    const HeightBuffer buffer = handOver.heights ? handOver.heights(*record) : HeightBuffer{};
    if (buffer.heights && modelContext)
        createMesh(debugFlag, modelContext, buffer.heights, buffer.width, buffer.height, record);
    return record;
}
