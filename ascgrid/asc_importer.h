// Reader of one map section whose raster is an ESRI ASCII grid (.asc): the grid is streamed
// through a ByteRing, cut to the section's CORNERS window and returned as a SectionRaster.
//
// The file as read: header lines "key value" (keys without regard to case: ncols, nrows,
// xllcenter, yllcenter, xllcorner, yllcorner, cellsize, dx, dy, nodata_value; values may carry
// fractions; lines of other words, such as "nbits 32", skipped), ending at the first line that
// begins with a number; then value tokens separated by any white space or NUL, row 0 the
// northern row. No-data cells (as GDAL reads the no-data value for floats) take the section's
// NODATA value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/gdal_pam.h"
#include "core/no_data.h"
#include "core/numbers.h"
#include "core/placement.h"
#include "core/section_record.h"
#include "geodesy/crs.h"
#include "terrain/section_raster.h"

class ByteRing;

// Statuses of AscImporter::processSection, in the reader's own words.
enum AscResult : int {
    ASC_OK = static_cast<int>(RasterStatus::read),                // the grid was read (with or without heights)
    ASC_FILE_UNUSABLE = static_cast<int>(RasterStatus::refused),  // the file cannot be opened, or its header gives a grid too large to count
    ASC_NO_MEMORY = static_cast<int>(RasterStatus::noMemory),     // the grid cannot be allocated
};

// Header values; all 0 before reading.
struct AscHeader {
    std::int32_t ncols;
    std::int32_t nrows;
    double xllcenter; // with xllIsCorner: the lower-left corner rather than the cell centre
    double yllcenter;
    double cellsizeX;
    double cellsizeY;
    bool xllIsCorner; // given as xllcorner
    bool yllIsCorner; // given as yllcorner
    bool ncolsTooLarge; // ncols is a whole number beyond the 32-bit range (ncols stays 0)
    bool nrowsTooLarge;
};

// Ring and chunk sizes: a token or header line is always held whole once the ring is topped
// up, since topping up leaves at least kAscRingCapacity - kAscChunkSize - 1 bytes held.
constexpr std::int32_t kAscRingCapacity = 1 << 16;
constexpr std::int32_t kAscChunkSize = 1 << 14;
// A value token must be shorter than this; longer ones are skipped.
constexpr std::int32_t kAscTokenLimit = 64;
// A header line is read up to this many characters; the rest of a longer one is dropped.
constexpr std::int32_t kAscHeaderLineLimit = 256;

// How the values are scanned on several threads: the file is read a block at a time, each
// block cut at line ends into chunks that the workers scan at once. The result is the ring
// scan's, value for value and warning for warning.
struct AscChunking {
    unsigned threads;       // 0: the platform's thread count (VENDRAL_THREADS, else every core); 1: the ring scan
    std::size_t blockBytes; // bytes read before the workers start
    std::size_t chunkBytes; // bytes one worker scans at a time
};
constexpr AscChunking kAscChunking{0, std::size_t{32} << 20, std::size_t{1} << 20};

class AscImporter {
public:
    // Neither is owned. debugFlag gates the debug lines (read before each line); systems
    // makes the sections' coordinate systems.
    AscImporter(const bool* debugFlag, SystemCache* systems);
    // Frees grid and extracted if still held.
    ~AscImporter();
    AscImporter(const AscImporter&) = delete;
    AscImporter& operator=(const AscImporter&) = delete;

    // Reads section.path and cuts its window. Debug line "WARNING: Unknown header key %s
    // skipped.\n" for each header line of another word. Prints "ERROR: Input file not found
    // or unknown file type. Ignoring file section %d.\n" (open failure, ASC_FILE_UNUSABLE),
    // "ERROR: The grid size in the header is too large. Ignoring file section %d.\n"
    // (ASC_FILE_UNUSABLE) or "ERROR: Could not allocate memory for the grid. Ignoring file
    // section %d.\n" (ASC_NO_MEMORY) whatever the debug flag. On ASC_OK the raster holds the
    // window's heights, or none (RasterHeights::missing) with the reason.
    SectionRaster processSection(const SectionRecord& section, std::int32_t index);

    // Steps of processSection, public for their tests.

    // Reads header and values from file (opened for reading) into header, noData, hasNoData
    // and grid; the number of values stored. With a grid, cells the file leaves out are 0.0.
    // Stops at once when the grid is too large to count or to allocate, or holds more cells
    // than the file has bytes (readFailure says which).
    // Debug lines: "WARNING: Skipping a value of 64 or more characters.\n" for each token
    // skipped, and "WARNING: The file holds %d of the grid's %d values; the missing values
    // are 0.\n" when the file ends early.
    std::int32_t readGrid(std::FILE* file);
    // Tops the ring up from the file; sets *endOfFile when the file gives nothing more.
    void fillRing(std::FILE* file, ByteRing* ring, bool* endOfFile);
    // Scans "word value" from a NUL-terminated line; true when a header key was taken.
    bool parseHeaderLine(const char* line);
    // Applies one header key (any case) and its value; false for a word that is no key.
    bool applyHeaderKey(const char* key, double value);
    // Scans token (token[length] NUL or white space) into grid[index]: replacement for the
    // no-data value (a NaN no-data value marks NaN tokens), 0.0 for a token that does not scan
    // and for any other non-finite value.
    void parseValue(const char* token, std::int32_t length, std::int32_t index);
    // Tie point at the centre of the lower-left cell (column 0 of the last row) and pixel
    // scale from the header.
    void initTiePoint();
    // Copies the window (clamped to the grid, x1 <= x2, y1 <= y2) into extracted; the number
    // of values copied, 0 when extracted cannot be allocated.
    std::int32_t extractWindow(const PixelCorners& window);
    // The grid's coordinate system, first match: the CRS key, the UTMZONE key (zone not 0),
    // the .prj beside the grid (a debug warning when it names no system), else UTM zone 33
    // North with *zoneAssumed set.
    SectionSystem resolveSystem(const SectionRecord& section, std::int32_t index, bool* zoneAssumed);

    SystemCache* systems;          // not owned
    AscHeader header;
    double noData;
    bool hasNoData;
    NoDataRule noDataMatch;        // the cells noData marks
    float replacement;             // the section's NODATA value, for no-data cells; NaN with HOLES
    bool holes = false;            // HOLES: other non-finite values become NaN as well
    bool voidGiven = false;        // the VOID key, for a header without nodata_value
    double voidValue = 0.0;
    bool scaled = false;           // the values are mapped by bandScale (GDAL's side file)
    BandScale bandScale;
    float* grid;                   // owned: ncols x nrows values in file order; null until the header ends
    float* extracted;              // owned until processSection hands it over in its raster: the window
    const bool* debugFlag;         // not owned
    int readFailure;               // after readGrid: 0, ASC_FILE_UNUSABLE or ASC_NO_MEMORY
    TiePoint mdlTiePnt;            // the window's upper-left pixel (I, J in pixels) at its model position (X, Y)
    PixelScale imgScale;           // cellsize: model units per column and per row
    PixelCorners corners;          // the section's window clamped to the grid
    AscChunking chunking = kAscChunking; // tests cut small files with small blocks and chunks

private:
    bool startData();
    // The values from the ring's held bytes onwards, in chunks; the number stored, or -1
    // (nothing consumed) when the block buffer cannot be allocated.
    std::int32_t scanValuesInChunks(std::FILE* file, ByteRing* ring, bool endOfFile, std::int32_t total,
                                    unsigned threads);
    std::int64_t fileBytes = -1; // size of the file being read; -1 when unknown
    bool debug() const;

    char bufline[kAscTokenLimit + 1];
    char headerLine[kAscHeaderLineLimit + 1];
    unsigned char buftmp[kAscChunkSize];
};
