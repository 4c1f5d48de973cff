// Placement of a map section in model space: tie points, pixel scale, pixel and model
// rectangles, the overlap test, and the per-section MapParameters record every reader fills.
// Pixel space: x grows eastward, y southward (row 0 is the top row), in whole pixels. Model
// space: X eastward, Y northward, in the raster's model units (metres for UTM rasters).
#pragma once

#include <cstdint>

#include "core/section_record.h"

// I, J, K: a pixel position (column, row, and a third coordinate carried along), in pixels;
// X, Y: the model position of that pixel, in model units; Z: the height given to the
// section's origin, in height units (metres).
struct TiePoint {
    double I, J, K, X, Y, Z;
};

// Model units per column, per row and per height unit; y is positive although rows run south.
struct PixelScale {
    double x, y, z;
};

// Two model positions, in model units; in no particular order until normalizeModelCorners.
struct ModelCorners {
    double x1, y1, x2, y2;
};

// Lower corner and extents, in model units; w and h are not negative after toModelRect.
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
    PixelScale scale;       // model units per pixel
    UtmZone utmZone;
    TiePoint tiePoint;      // moved to the window's upper-left pixel once the reader has placed it
    std::int32_t ellipseId; // row of the ellipsoid table; 0: not given
    double ellipseRadius;   // semi-major axis, metres; 0: not given
    double ellipseFlatteningInv; // inverse flattening; 0: not given
    bool hasNoData;
    double noData;          // in the raster's height units
    double noDataReplacement; // height given to no-data samples
    std::int32_t index;       // the section's position in the configuration; -1: not known
    // The window's rectangle in the model's frame (frame units), when the section reaches
    // the frame through a transform; otherwise the overlap checks use its own rectangle.
    bool hasFrameRect;
    ModelRect frameRect;
};

// A zero-filled record (index -1), or null when memory is short.
MapParameters* allocMapParameters();
// Replaces *field with an owned copy of text; false (field unchanged) when memory is short.
bool setMapText(char** field, const char* text);
// Frees the record with its section and texts. Null does nothing.
void releaseMapParameters(MapParameters* record);

// Swaps, in place and each axis on its own, so that x1 <= x2 and y1 <= y2. The pixels stay
// the same: both corners are inclusive.
void normalizeCorners(PixelCorners* corners);
// The same for model corners.
void normalizeModelCorners(ModelCorners* corners);
// Normalises *corners in place, then gives its lower corner and extents (x2 - x1, y2 - y1).
ModelRect toModelRect(ModelCorners* corners);
// Moves *tiePoint to pixel (px, py) in whole-pixel steps from the truncated I and J, so a
// fraction the file gave stays; X moves by scale.x per column, Y by -scale.y per row.
void moveTiePoint(TiePoint* tiePoint, std::int32_t px, std::int32_t py, const PixelScale& scale);
// The model positions of the two corner pixels' tie points (the pixels' own corner that the
// tie point names, not the window's outer edge). Changes nothing.
ModelCorners cornersToModel(const PixelCorners& corners, const PixelScale& scale, const TiePoint& tiePoint);
// Open intervals on both axes: rectangles that only share an edge or a corner do not overlap.
bool rectsOverlap(const ModelRect& a, const ModelRect& b);
// Whether the model rectangles of the two records' section windows overlap; false when
// either record has no section. Changes nothing.
bool sectionsOverlap(const MapParameters& a, const MapParameters& b);

// Logs "WARNING: This map section is overlapping section %d!\n" (when the debug flag's byte
// is 1) for each earlier record of mapParameters that record overlaps, naming its position
// in the list. record is the last element of the list.
void reportOverlaps(IntrusiveList& mapParameters, const bool* debugFlag, MapParameters* record);
