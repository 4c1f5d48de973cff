// The GeoTIFF reader: one section's tiled image read tile by tile into a height buffer,
// placed, and handed to the terrain builder.
#pragma once

#include <cstdint>
#include <memory>

#include <tiffio.h>

#include "core/placement.h"
#include "core/section_record.h"
#include "geotiff/image_tags.h"
#include "model/section_reader.h"

class ModelContext;

// Width and height of a height buffer, in samples.
struct BufferSize {
    std::int32_t width;
    std::int32_t height;
};

// Pixel of the image.
struct PixelPosition {
    std::int32_t x;
    std::int32_t y;
};

enum CopyTilesResult : int {
    kTilesCopied = 0,
    kTileBufferMissing = 1, // the tile buffer could not be allocated, or the tile size is short
    kTileNotDecoded = 2,    // TIFFReadTile failed; the buffer is incomplete
    kSampleLayoutRefused = 3,
    kTileTooLarge = 4,      // one decoded tile would be larger than the rectangle and 64 MiB
};

// Copies the pixels of corners (ordered, inside the image) out of the image's tiles into
// heights (dstSiz.width x dstSiz.height floats, row-major, row 0 the rectangle's top row),
// converting every sample to a 32-bit float and replacing no-data and non-finite samples
// with replacement (narrowed to float). Decodes each tile that meets the rectangle once, top
// row of tiles first, left to right, into one reused tile buffer. Reads the tiling block and
// the sample layout of imageTags. On a failure the buffer is incomplete; failedAt (may be
// null) then holds the pixel whose tile could not be decoded, the first such tile in that
// order. With threads other than 1 (0: the platform's thread count) the tiles are shared
// among worker threads, each with its own handle and tile buffer, and the result is the same;
// tif must then have been opened on a file descriptor (TIFFOpen, TIFFFdOpen), which the
// workers read at their own offsets.
int copyTiles(TIFF* tif, const PixelCorners& corners, const ImageTags& imageTags, float* heights,
              BufferSize dstSiz, double replacement, PixelPosition* failedAt = nullptr, unsigned threads = 1);

// Replaces, in place, every sample of the run that equals the block's no-data value (when it
// has one; compared as a double) and every sample that is not finite.
void replaceNoData(float* run, std::int32_t count, const GeoTiffBlock& geoTiff, float replacement);

// A height buffer from libtiff's allocator.
struct TiffFree {
    void operator()(float* heights) const { _TIFFfree(heights); }
};
using HeightsBuffer = std::unique_ptr<float, TiffFree>;

// One per section; owns nothing.
class TifImporter {
public:
    TifImporter(const bool* debugFlag, ReaderJob* job, ModelContext* modelContext);

    // kSectionRead: the section ended normally, or the file could not be opened (not taken),
    // was not tiled, had a sample layout that is not read, or its pixels could not be buffered
    // or decoded (taken: the record stays on the list without a mesh);
    // kSectionRefused: no usable pixel scale or a rectangle outside the image (no record);
    // kSectionNoMemory: the MapParameters record could not be allocated.
    SectionResult processSection(SectionRecord* section, std::int32_t index);

private:
    bool debug() const;
    // The steps between the record's append and its overlap scan: tiling and sample layout
    // checks, the height buffer (*heights, *dstSiz), the no-data fields
    // and the tie point moved to the window. false when there is nothing to mesh.
    bool readHeights(TIFF* tif, SectionRecord* section, ImageTags* imageTags, MapParameters* record,
                     HeightsBuffer* heights, BufferSize* dstSiz);

    ReaderJob* job;               // not owned: receives the MapParameters record
    ModelContext* modelContext;   // not owned: reference offer and mesh hand-over
    const bool* debugFlag;        // not owned: the job's flag, read before every debug line
};

// The reader's row in the section loop: a TifImporter on the job's flag, list and model.
SectionResult readTifSection(ReaderJob& job, SectionRecord* section, std::int32_t index);
