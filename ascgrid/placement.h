// Placement of a map section in model space: tie points, pixel scale, pixel and model
// rectangles, the overlap test, and the per-section MapParameters record both readers fill.
// Pixel space: x grows eastward, y southward (row 0 is the top row). Model space: X eastward,
// Y northward, in the raster's model units.
#pragma once

#include <cstdint>

#include "config/section_record.h"

class ImportJob;

// I, J, K: a pixel position (column, row, and a third coordinate carried along);
// X, Y: the model position of that pixel; Z: the height given to the section's origin.
struct TiePoint {
    double I, J, K, X, Y, Z;
};

// Model units per column, per row and per height unit; y is positive although rows run south.
struct PixelScale {
    double x, y, z;
};

struct ModelCorners {
    double x1, y1, x2, y2;
};

// Lower corner and extents; w and h are not negative after toModelRect.
struct ModelRect {
    double x, y, w, h;
};

// One section's "current map parameters". Allocated zero-filled (allocMapParameters), then
// appended to the import job's mapParameters list, which owns it from then on.
struct MapParameters {
    ListLinks links;
    SectionRecord* section; // owned
    char* country;          // owned, NUL-terminated (null until set)
    char* city;             // owned, NUL-terminated (null until set)
    PixelScale scale;
    UtmZone utmZone;
    TiePoint tiePoint;
    std::int32_t ellipseId; // row of the ellipsoid table; 0: not given
    double ellipseRadius;
    double ellipseFlatteningInv;
    bool hasNoData;
    double noData;
    double noDataReplacement;
};

// A zero-filled record, or null when memory is short.
MapParameters* allocMapParameters();
// Replaces *field with an owned copy of text; false (field unchanged) when memory is short.
bool setMapText(char** field, const char* text);
// Frees the record with its section and texts. Null does nothing.
void releaseMapParameters(MapParameters* record);

void normalizeCorners(PixelCorners* corners);
void normalizeModelCorners(ModelCorners* corners);
ModelRect toModelRect(ModelCorners* corners);
void moveTiePoint(TiePoint* tiePoint, std::int32_t px, std::int32_t py, const PixelScale& scale);
ModelCorners cornersToModel(const PixelCorners& corners, const PixelScale& scale, const TiePoint& tiePoint);
bool rectsOverlap(const ModelRect& a, const ModelRect& b);
bool sectionsOverlap(const MapParameters& a, const MapParameters& b);

// Logs "WARNING: This map section is overlapping section %d!\n" (debug-gated by the job's
// flag) for each earlier record of job.mapParameters that record overlaps. record is the
// last element of the list.
void reportOverlaps(ImportJob& job, MapParameters* record);
