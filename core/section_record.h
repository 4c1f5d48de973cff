// The record of one map section of the configuration, and the intrusive list that holds
// the sections (and, in the import job, the per-section map parameters).
#pragma once

#include <cstdint>
#include <memory>

// First member of every list element and of the list head, so that a pointer to an element
// is a pointer to its links.
struct ListLinks {
    ListLinks* prev;
    ListLinks* next;
};

// Circular doubly linked list through its own head. It owns no element: whoever pops an
// element owns it, whoever pushes one gives it up. count is 0 exactly when both links of
// the head point at the head.
struct IntrusiveList {
    ListLinks head;
    std::int32_t count;

    void init()
    {
        head.prev = &head;
        head.next = &head;
        count = 0;
    }

    bool empty() const { return count == 0 || head.next == &head; }

    ListLinks* first() { return empty() ? nullptr : head.next; }

    ListLinks* next(ListLinks* element)
    {
        if (empty() || !element || element->next == &head)
            return nullptr;
        return element->next;
    }

    // The popped element's own links are left as they were.
    ListLinks* popFront()
    {
        if (empty())
            return nullptr;
        ListLinks* element = head.next;
        head.next = element->next;
        element->next->prev = &head;
        --count;
        return element;
    }

    void pushBack(ListLinks* element)
    {
        element->next = &head;
        element->prev = head.prev;
        head.prev->next = element;
        head.prev = element;
        ++count;
    }
};

// A pixel rectangle: columns x and rows y of two pixels, both inclusive.
struct PixelCorners {
    std::int32_t x1;
    std::int32_t y1;
    std::int32_t x2;
    std::int32_t y2;
};

struct UtmZone {
    std::int32_t zone;
    std::int32_t south; // 1 for the southern hemisphere
};

// LengthUnit codes of the UNIT key.
enum LengthUnit : std::int32_t {
    MILLIMETER = 0,
    CENTIMETER = 1,
    METER = 2,
    INCHES = 3,
    FEET = 4,
};

constexpr int kSectionTextSize = 260;
constexpr int kSectionCrsSize = 4096; // a CRS key's WKT can be long

// One [NEW] section: each key's values and, behind them, how many were stored (0: the key
// was not given). Allocated zero-filled and released whole; it owns nothing outside itself.
struct SectionRecord {
    ListLinks links;
    PixelCorners corners;
    std::int32_t cornersCount;
    float scaleXY[2];
    std::int32_t scaleXYCount;
    std::int32_t unit;
    std::int32_t unitCount;
    std::int32_t segmentsX;
    std::int32_t segmentsY;
    std::int32_t segmentsCount;
    std::int32_t mesh;
    std::int32_t meshCount;
    UtmZone utmZone;
    std::int32_t utmZoneCount;
    double noDataValue;
    std::int32_t noDataCount;
    char dir[kSectionTextSize];
    std::int32_t dirCount;
    char file[kSectionTextSize];
    std::int32_t fileCount;
    char path[kSectionTextSize]; // dir and file joined; the readers open it
    std::int32_t crsCount; // CRS key, its text below

    // Terrain keys: HOLES (no triangles at no-data samples) and MAXERROR (metres; 0 builds
    // every cell).
    std::int32_t holes;
    std::int32_t holesCount;
    double maxError;
    std::int32_t maxErrorCount;
    // DAMAGED = NODATA: blocks or values the file holds but that cannot be read take the
    // no-data value, with a warning; by default (FAIL) they fail the import.
    std::int32_t damagedNoData;
    std::int32_t damagedCount;

    // VOID: the value that marks no-data in a raster that does not say (its own no-data
    // value, where it has one, wins).
    double voidValue;
    std::int32_t voidCount;

    // IMAGE: a georeferenced picture draped on the terrain (a relative path is in the
    // raster's folder, like DIR's files), joined into imagePath; IMAGECRS: its system.
    char image[kSectionTextSize];
    std::int32_t imageCount;
    char imagePath[2 * kSectionTextSize];
    std::int32_t imageCrsCount; // IMAGECRS key, its text below

    // SOLID (the terrain closed into one body on a flat base) and BASE: metres below the
    // lowest point, or with baseAbsolute an absolute height (BASE = @metres); without BASE a
    // tenth of the height range.
    std::int32_t solid;
    std::int32_t solidCount;
    double base;
    std::int32_t baseAbsolute;
    std::int32_t baseCount;

    // FILL (no-data cells filled from the valid cells around them), ZSCALE (a factor on the
    // heights) and the place texts COUNTRY and CITY (UTF-8; none unless given).
    std::int32_t fill;
    std::int32_t fillCount;
    double zScale;
    std::int32_t zScaleCount;
    char country[kSectionTextSize];
    std::int32_t countryCount;
    char city[kSectionTextSize];
    std::int32_t cityCount;

    // The long texts last, on pages of their own that stay untouched, and so take no memory,
    // in a section that gives neither key.
    char crs[kSectionCrsSize];      // CRS: a text PROJ took for a coordinate system
    char imageCrs[kSectionCrsSize]; // IMAGECRS: the picture's system
};

// A zero-filled record, or null when memory is short.
SectionRecord* allocSectionRecord();
void releaseSectionRecord(SectionRecord* record);

struct SectionRecordRelease {
    void operator()(SectionRecord* record) const { releaseSectionRecord(record); }
};
// A section owned by whoever holds it; released when it goes out of scope.
using SectionPtr = std::unique_ptr<SectionRecord, SectionRecordRelease>;
