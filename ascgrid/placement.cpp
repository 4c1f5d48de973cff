// Placeholder bodies so that everything links; the geometry issue replaces them.
#include "ascgrid/placement.h"

#include <cstdlib>
#include <cstring>

// calloc leaves the pointers null, so setMapText can free a field that was never set, and country
// and city can be released unset.
MapParameters* allocMapParameters() { return static_cast<MapParameters*>(std::calloc(1, sizeof(MapParameters))); }

bool setMapText(char** field, const char* text)
{
    // The copy is made before the old text is freed, so text may be *field itself and a failed
    // copy leaves the field intact. A null text is stored as an empty string, not as null.
    char* copy = strdup(text ? text : "");
    if (!copy)
        return false;
    std::free(*field);
    *field = copy;
    return true;
}

void releaseMapParameters(MapParameters* record)
{
    if (!record)
        return;
    releaseSectionRecord(record->section);
    std::free(record->country);
    std::free(record->city);
    std::free(record);
}

void normalizeCorners(PixelCorners*) {}
void normalizeModelCorners(ModelCorners*) {}
ModelRect toModelRect(ModelCorners*) { return {}; }
void moveTiePoint(TiePoint*, std::int32_t, std::int32_t, const PixelScale&) {}
ModelCorners cornersToModel(const PixelCorners&, const PixelScale&, const TiePoint&) { return {}; }
bool rectsOverlap(const ModelRect&, const ModelRect&) { return false; }
bool sectionsOverlap(const MapParameters&, const MapParameters&) { return false; }
void reportOverlaps(ImportJob&, MapParameters*) {}
