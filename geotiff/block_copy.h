// Copying a pixel rectangle out of a TIFF image's blocks (tiles or strips) into a height
// buffer, each block that meets the rectangle decoded once into one reused buffer.
#pragma once

#include <cstdint>
#include <functional>

#include <tiffio.h>

#include "core/block_cache.h"
#include "core/section_record.h"
#include "geotiff/samples.h"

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

enum BlockCopyResult : int {
    kBlocksCopied = 0,        // every cell set (blocks without data take the replacement)
    kBlockBufferMissing = 1,  // libtiff's block size is shorter than the block
    kBlockLayoutRefused = 2,  // a sample type or block shape that is not read
    kBlockTooLarge = 3,       // one decoded block would be larger than the rectangle's buffer and 1 GiB
    kNoBlockDecoded = 4,      // blocks of the rectangle are in the file, but none of them decodes
    kBlockNoMemory = 5,       // memory ran short: a block buffer, or a block libtiff could not decode for it
};

// Told the upper-left pixel of each block that is present in the file but could not be
// decoded; its cells in the rectangle took the replacement.
using UndecodedBlock = std::function<void(PixelPosition block)>;

// Largest block buffer read whatever the rectangle: larger blocks are read only for a
// rectangle whose own buffer is larger still.
constexpr std::uint64_t kBlockAllowance = std::uint64_t{1} << 30;

// The rectangle corners (ordered, inside the image) of a tiled image into heights
// (dstSiz.width x dstSiz.height floats, row-major, row 0 the rectangle's top row). Tiles
// are decoded top row first, left to right. A tile that is absent from the file (offset and
// byte count 0, as sparse files leave them) or fails to decode fills its cells with the
// replacement. When every block of the rectangle that the file holds fails to decode, the
// result is kNoBlockDecoded: a surface made only of the replacement would be no terrain.
// undecoded is told its blocks in that order, on the calling thread. With threads other than
// 1 (0: the platform's thread count) the blocks are shared among worker threads, each with
// its own handle on the file and its own block buffer, with the same result; tif must then
// have been opened on a file descriptor (TIFFOpen, TIFFFdOpen). With a cache (and tif on a
// file descriptor), a block it holds is not decoded again, and a block that the rectangle
// covers only in part is kept there for the windows that come after.
int copyTileRectangle(TIFF* tif, const PixelCorners& corners, const SampleConversion& conversion, float* heights,
                      BufferSize dstSiz, const UndecodedBlock& undecoded = {}, unsigned threads = 1,
                      BlockCache* cache = nullptr);

// The same for a stripped image: each strip that meets the rectangle is decoded once, from
// the top. An image of one strip, or of strips larger than the rectangle's buffer and
// 64 MiB, is read row by row with TIFFReadScanline, so memory stays one row. Strips are
// shared among threads, and kept in the cache, as tiles are (strips read row by row are not
// kept).
int copyStripRectangle(TIFF* tif, const PixelCorners& corners, const SampleConversion& conversion, float* heights,
                       BufferSize dstSiz, const UndecodedBlock& undecoded = {}, unsigned threads = 1,
                       BlockCache* cache = nullptr);

// Rows per strip as the image is read (the image's length when the tag is absent or
// larger), for the log.
std::uint32_t rowsPerStrip(TIFF* tif);
