// What a reader read of one section: its heights and where they lie, or why it has none. The
// job's section pipeline takes it from there.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/placement.h"
#include "core/section_record.h"
#include "geodesy/crs.h"

// How a reader's read of a section ended.
enum class RasterStatus : int {
    read = 0,     // placed: the raster's heights state says how far its heights came
    refused = 1,  // the file, its grid size or its placement cannot be used
    noMemory = 2, // the grid could not be allocated
};

// How far the heights of a placed raster came; it decides how far the pipeline takes it.
enum class RasterHeights : int {
    read = 0,       // heights to build
    unreadable = 1, // none could be read: listed, but neither checked for overlaps nor offered as the reference
    missing = 2,    // none in its window: listed and checked for overlaps, nothing built, no reference
};

// "read", "refused", "no memory"; "heights read", "heights unreadable", "heights missing".
const char* rasterStatusText(RasterStatus status);
const char* rasterHeightsText(RasterHeights heights);

// Heights from whichever allocator the reader used.
struct HeightsRelease {
    void (*release)(void*) = std::free;
    void operator()(float* heights) const { release(heights); }
};
using HeightsPtr = std::unique_ptr<float, HeightsRelease>;

struct SectionRaster {
    RasterStatus status = RasterStatus::refused;
    RasterHeights heightsState = RasterHeights::missing;
    // Why there are no heights, as a clause for a log line ("file not found"); empty when
    // they were read or the reader has nothing better to say than the pipeline.
    std::string reason;
    // What of the file could not be read ("tile at pixel (512,256) cannot be decoded"), when
    // the section does not let damage through (DAMAGED = NODATA): the section then fails.
    std::string damage;

    HeightsPtr heights; // width x height floats, row-major, row 0 the northern row
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelCorners window{}; // the section's window as the reader fitted it, x1 <= x2, y1 <= y2
    PixelScale scale{};    // model units per column, per row
    TiePoint tiePoint{};   // element (0, 0) of heights at its model position
    UtmZone utmZone{};
    std::int32_t ellipseId = 0; // row of the ellipsoid table; 0: not given
    double ellipseRadius = 0.0;
    double ellipseFlatteningInv = 0.0;
    bool hasNoData = false;
    double noData = 0.0;
    double noDataReplacement = 0.0;
    SectionSystem system; // empty: placed by subtraction of the reference tie point
    std::string country; // COUNTRY and CITY of the section, copied (the reader may work on a copy)
    std::string city;
    // Debug lines the reader logs once its section is placed among the others, after the
    // overlap warnings; formatted by logFormat, empty for none.
    std::wstring placedLines;

    static SectionRaster failed(RasterStatus status, std::string reason = {});
};

// The debug line naming a section's system, "INFO: Coordinate system of file section %d:
// %s.\n" with PROJ's name, when the flag is on and the system is not empty; else empty.
std::wstring sectionSystemLine(const bool* debugFlag, std::int32_t index, const SectionSystem& system);
