// Placement of a map section in model space and the overlap check between sections.
#include "core/placement.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/log.h"

MapParameters* allocMapParameters()
{
    auto* record = static_cast<MapParameters*>(std::calloc(1, sizeof(MapParameters)));
    if (record)
        record->index = -1;
    return record;
}

bool setMapText(char** field, const char* text)
{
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

void normalizeCorners(PixelCorners* corners)
{
    if (corners->x1 > corners->x2)
        std::swap(corners->x1, corners->x2);
    if (corners->y1 > corners->y2)
        std::swap(corners->y1, corners->y2);
}

void normalizeModelCorners(ModelCorners* corners)
{
    if (corners->x1 > corners->x2)
        std::swap(corners->x1, corners->x2);
    if (corners->y1 > corners->y2)
        std::swap(corners->y1, corners->y2);
}

ModelRect toModelRect(ModelCorners* corners)
{
    normalizeModelCorners(corners);
    return ModelRect{corners->x1, corners->y1, corners->x2 - corners->x1, corners->y2 - corners->y1};
}

void moveTiePoint(TiePoint* tiePoint, std::int32_t px, std::int32_t py, const PixelScale& scale)
{
    // Whole-pixel steps, so a fractional I or J stays as the file gave it. The step is taken
    // in double: equal to the 32-bit difference wherever that exists, and a tie point far
    // outside the 32-bit range (a broken file) cannot overflow.
    const double dI = static_cast<double>(px) - std::trunc(tiePoint->I);
    const double dJ = static_cast<double>(py) - std::trunc(tiePoint->J);
    tiePoint->I += dI;
    tiePoint->J += dJ;
    tiePoint->X += dI * scale.x;
    tiePoint->Y -= dJ * scale.y; // rows run south, model Y north
}

ModelCorners cornersToModel(const PixelCorners& corners, const PixelScale& scale, const TiePoint& tiePoint)
{
    TiePoint tiePointA = tiePoint;
    TiePoint tiePointB = tiePoint;
    moveTiePoint(&tiePointA, corners.x1, corners.y1, scale);
    moveTiePoint(&tiePointB, corners.x2, corners.y2, scale);
    return ModelCorners{tiePointA.X, tiePointA.Y, tiePointB.X, tiePointB.Y};
}

namespace {

// Strict on both sides: intervals that only touch do not overlap.
bool axisOverlaps(double aStart, double aLength, double bStart, double bLength)
{
    if (aStart >= bStart)
        return bStart + bLength > aStart;
    return aStart + aLength > bStart;
}

} // namespace

bool rectsOverlap(const ModelRect& a, const ModelRect& b)
{
    return axisOverlaps(a.x, a.w, b.x, b.w) && axisOverlaps(a.y, a.h, b.y, b.h);
}

bool sectionsOverlap(const MapParameters& a, const MapParameters& b)
{
    // A record without its section has no window to compare.
    if (!a.section || !b.section)
        return false;
    const PixelCorners ulcornersA = a.section->corners;
    const PixelCorners ulcornersB = b.section->corners;
    ModelCorners modelCornersA = cornersToModel(ulcornersA, a.scale, a.tiePoint);
    ModelCorners modelCornersB = cornersToModel(ulcornersB, b.scale, b.tiePoint);
    normalizeModelCorners(&modelCornersA);
    normalizeModelCorners(&modelCornersB);
    const ModelRect modelRectA = toModelRect(&modelCornersA);
    const ModelRect modelRectB = toModelRect(&modelCornersB);
    return rectsOverlap(modelRectA, modelRectB);
}

void reportOverlaps(IntrusiveList& mapParameters, const bool* debugFlag, MapParameters* record)
{
    if (!record || mapParameters.count == 1)
        return;
    std::int32_t index = 0;
    for (ListLinks* e = mapParameters.first(); e && e != &record->links; e = mapParameters.next(e)) {
        const MapParameters* earlier = reinterpret_cast<const MapParameters*>(e);
        if (sectionsOverlap(*record, *earlier) && debugEnabled(debugFlag) == 1)
            logPrint(L"WARNING: This map section is overlapping section %d!\n", index);
        ++index;
    }
}
