/*
 * Copies a pixel rectangle of a tiled or stripped TIFF into an array of floats, sharing the blocks
 * among workers. Both entry points first check the layout and sizes, then allocate the first
 * buffer and pass a walker to the block runner. Walkers go over the blocks in the same order and
 * handle just the ones they claim, so a block's heights are written once. A block comes from the
 * cache or from libtiff and is converted row by row; rows that are absent or cannot be decoded get
 * replacement values. Failures are collected during the walk and reported after it.
 */
#include "geotiff/block_copy.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include <sys/stat.h>

#include "geotiff/block_workers.h"
#include "geotiff/image_tags.h"
#include "geotiff/tiff_messages.h"

namespace {

// Strips up to this size (or the rectangle's buffer, when larger) are decoded whole.
constexpr std::uint64_t kWholeStripAllowance = std::uint64_t{64} << 20;

// Widened to 64 bits before multiplying: 50000 x 50000 floats take 10,000,000,000 bytes, more than
// 32 bits hold.
std::uint64_t rectangleBytes(BufferSize dstSiz)
{
    return static_cast<std::uint64_t>(dstSiz.width) * static_cast<std::uint64_t>(dstSiz.height) * sizeof(float);
}

// The block buffers of all workers together take no more than this, so that sharing the
// blocks among threads at most doubles the memory of the rectangle (or 64 MiB).
std::uint64_t workerBufferBudget(BufferSize dstSiz)
{
    // A 5000 x 5000 rectangle takes 100,000,000 bytes, more than 64 MiB (67,108,864), and so sets
    // the budget itself.
    return std::max(std::uint64_t{64} << 20, rectangleBytes(dstSiz));
}

float* rowOf(float* heights, BufferSize dstSiz, std::int64_t row)
{
    return heights + static_cast<std::size_t>(row) * static_cast<std::size_t>(dstSiz.width);
}

// A block the file leaves out: sparse files write neither offset nor byte count.
bool isAbsent(TIFF* tif, std::uint32_t block)
{
    // Both must be 0. An offset of 0 with a byte count is not a sparse block, and the walkers
    // count it as failed.
    return TIFFGetStrileOffset(tif, block) == 0 && TIFFGetStrileByteCount(tif, block) == 0;
}

// The file's part of the cache's keys; null cache when blocks are neither found nor kept.
struct CacheUse {
    BlockCache* cache = nullptr;
    // Set once in the constructor. key() copies it and adds the block's fields, so workers can
    // share one CacheUse without changing it.
    BlockKey file;

    CacheUse(TIFF* tif, BlockCache* c)
    {
        struct stat info;
        const int fd = c ? TIFFFileno(tif) : -1;
        // Only a regular file has a device, inode, size and modification time that can stand for
        // its content. In other cases cache stays null, and find() and room() then give null.
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
            return;
        cache = c;
        file.device = static_cast<std::uint64_t>(info.st_dev);
        file.inode = static_cast<std::uint64_t>(info.st_ino);
        file.fileSize = static_cast<std::uint64_t>(info.st_size);
        file.changedNanoseconds = std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
        file.image = TIFFCurrentDirectory(tif);
    }
    BlockKey key(TIFF* handle, std::uint32_t block) const
    {
        BlockKey k = file;
        k.block = block;
        k.offset = TIFFGetStrileOffset(handle, block);
        k.byteCount = TIFFGetStrileByteCount(handle, block);
        return k;
    }
    DecodedBlock find(TIFF* handle, std::uint32_t block) const
    {
        return cache ? cache->find(key(handle, block)) : nullptr;
    }
    // A buffer of bytes for a block to keep, or null when it is not kept.
    std::shared_ptr<std::vector<unsigned char>> room(std::uint64_t bytes) const
    {
        if (!cache || !cache->wouldKeep(static_cast<std::size_t>(bytes)))
            return nullptr;
        try {
            return std::make_shared<std::vector<unsigned char>>(static_cast<std::size_t>(bytes));
        } catch (const std::bad_alloc&) {
            // Running out of memory here is no failure of the copy: the walker decodes into its
            // own buffer and the block is just not kept.
            return nullptr;
        }
    }
};

// Whether [first, last] of the rectangle leaves out some of [blockFirst, blockLast].
bool coversPart(std::int64_t first, std::int64_t last, std::int64_t blockFirst, std::int64_t blockLast)
{
    // Both ranges are inclusive. Columns 100 to 300 against a block of 0 to 255 give true, as 0 to
    // 99 are left out.
    return first > blockFirst || last < blockLast;
}

void report(const UndecodedBlock& undecoded, std::int64_t x, std::int64_t y)
{
    if (undecoded)
        undecoded(PixelPosition{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
}

} // namespace

// libtiff's default for this tag is the largest 32-bit value, which means one strip for the whole
// image, so the result is cut to the image length. It is 0 only for an image without rows, which
// copyStripRectangle refuses.
std::uint32_t rowsPerStrip(TIFF* tif)
{
    std::uint32_t length = 0;
    std::uint32_t rows = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    return rows == 0 || rows > length ? length : rows;
}

// The corners are inclusive and are not checked against dstSiz here. Only the width of dstSiz
// places the rows, so heights must have room for each row from y1 to y2, and the width must be at
// least x2 - x1 + 1.
int copyTileRectangle(TIFF* tif, const PixelCorners& corners, const SampleConversion& conversion, float* heights,
                      BufferSize dstSiz, const UndecodedBlock& undecoded, unsigned threads, BlockCache* cache)
{
    std::uint32_t tileWidth = 0;
    std::uint32_t tileLength = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
    const std::int64_t tw = tileWidth;
    const std::int64_t th = tileLength;
    const std::int64_t bytes = sampleBytes(conversion.type);
    if (bytes == 0 || tw == 0 || th == 0)
        return kBlockLayoutRefused;

    // The walk reads tw x th samples of the tile; a shorter tile would be overrun.
    const tmsize_t tileSize = TIFFTileSize(tif);
    // Dividing the tile size, instead of multiplying the samples by their size, keeps the
    // comparison from overflowing. A 256 x 256 tile of 4-byte samples has 65536 samples, and
    // 262144 / 4 is 65536, so it passes.
    if (tileSize <= 0 || static_cast<std::uint64_t>(tw) * static_cast<std::uint64_t>(th) >
                             static_cast<std::uint64_t>(tileSize) / static_cast<std::uint64_t>(bytes))
        return kBlockBufferMissing;
    // A header may claim tiles of gigabytes in a file of a few bytes.
    if (static_cast<std::uint64_t>(tileSize) > std::max(kBlockAllowance, rectangleBytes(dstSiz)))
        return kBlockTooLarge;
    auto* firstTile = static_cast<unsigned char*>(_TIFFmalloc(tileSize));
    if (!firstTile)
        return kBlockNoMemory;
    TiffMessages* messages = TiffMessages::of(tif);
    // Taken once, before the workers start, so that the message scopes of all blocks in this call
    // carry the same number.
    const std::uint64_t walkNumber = messages ? messages->beginWalk() : 0;
    const CacheUse kept(tif, cache);
    std::uint32_t imageWidth = 0, imageLength = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &imageWidth);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &imageLength);

    // Tiles are numbered in walk order; each worker walks them all and decodes its own, into
    // rows and columns of heights that no other tile covers.
    const std::int64_t tiles = (corners.x2 / tw - corners.x1 / tw + 1) * (corners.y2 / th - corners.y1 / th + 1);
    // The count takes in each tile that the corners touch: with 256-pixel tiles, x from 100 to 600
    // and y from 0 to 255 give columns 0 to 2 in one row, so three tiles.
    BlockWalk walk(tiles);
    const BlockWalker walker = [&](TIFF* handle, unsigned char* tile, BlockClaims& claims) {
        std::int64_t number = 0;
        std::int64_t rowOffset = 0;
        std::int64_t y = corners.y1;
        while (y <= corners.y2 && !claims.done()) {
            // top and bottom are the tile's rows outside the rectangle. With th 256, y1 100 and y2
            // 300, the first pass has top 100 and bottom 0 and copies 156 rows; the second starts
            // at 256, has bottom 211 and copies 45.
            const std::int64_t oy = y / th * th;
            const std::int64_t top = y - oy;
            const std::int64_t bottom = oy + th - 1 > corners.y2 ? oy + th - 1 - corners.y2 : 0;
            const std::int64_t ch = th - top - bottom;
            std::int64_t columnOffset = 0;
            std::int64_t x = corners.x1;
            while (x <= corners.x2) {
                // Columns are cut the same way. From the second tile on, x lies on a tile edge and
                // left is 0.
                const std::int64_t ox = x / tw * tw;
                const std::int64_t left = x - ox;
                const std::int64_t right = ox + tw - 1 > corners.x2 ? ox + tw - 1 - corners.x2 : 0;
                const std::int32_t cw = static_cast<std::int32_t>(tw - left - right);
                // The number advances for unclaimed tiles too, so all workers give a tile the same
                // number. Inside the block the current tile is number - 1.
                if (claims.claim(number++)) {
                    const TiffMessages::BlockScope scope(messages, walkNumber, number - 1, "tile", ox, oy);
                    const std::uint32_t index =
                        TIFFComputeTile(handle, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, 0);
                    bool decoded = false;
                    const unsigned char* source = tile;
                    DecodedBlock found;
                    if (!isAbsent(handle, index) && (found = kept.find(handle, index))) {
                        source = found->data();
                        decoded = true;
                        // A cached tile counts as decoded. Otherwise a rectangle of one cached and
                        // one failed tile would end as kNoBlockDecoded.
                        claims.decoded();
                    } else if (!isAbsent(handle, index)) {
                        // Offset 0 is the file's header, where a directory whose TileOffsets
                        // libtiff had to ignore leaves the tiles; it is never read as pixels.
                        // A tile the rectangle leaves in part is kept for the windows after.
                        const bool part =
                            coversPart(corners.x1, corners.x2, ox, std::min<std::int64_t>(ox + tw, imageWidth) - 1) ||
                            coversPart(corners.y1, corners.y2, oy, std::min<std::int64_t>(oy + th, imageLength) - 1);
                        // The tile's end was cut to the image's edge above, so padding does not
                        // make a fully covered tile look partly covered: in an image 600 pixels
                        // wide, the tile at 512 ends at 599.
                        const auto room = part ? kept.room(static_cast<std::uint64_t>(tileSize)) : nullptr;
                        unsigned char* into = room ? room->data() : tile;
                        // A successful call does not reset errno, and an old ENOMEM would make a
                        // damaged tile look like a lack of memory.
                        errno = 0;
                        // A short read counts as failed, because the rows below are taken from
                        // anywhere in the tile.
                        decoded = TIFFGetStrileOffset(handle, index) != 0 &&
                                  TIFFReadEncodedTile(handle, index, into, tileSize) >= tileSize;
                        const bool noMemory = !decoded && errno == ENOMEM;
                        source = into;
                        // Handed to the cache only after a full decode. From then on other windows
                        // may read the buffer, so it must not be written again.
                        if (decoded && room)
                            kept.cache->keep(kept.key(handle, index), room);
                        found = room; // alive until its rows are copied
                        if (decoded)
                            claims.decoded();
                        else
                            claims.failed(number - 1, static_cast<std::int32_t>(ox), static_cast<std::int32_t>(oy),
                                          noMemory);
                    }
                    for (std::int64_t i = 0; i < ch; ++i) {
                        float* dst = rowOf(heights, dstSiz, rowOffset + i) + columnOffset;
                        // With tw 256, top 100 and left 10, the first row starts at sample 100 *
                        // 256 + 10 = 25610, which is byte 102440 for 4-byte samples.
                        if (decoded)
                            convertSamples(conversion,
                                           source + static_cast<std::size_t>(((top + i) * tw + left) * bytes), dst,
                                           cw);
                        else
                            fillReplacement(conversion, dst, cw);
                    }
                }
                // Position and offset move on for unclaimed tiles as well, which keeps the place
                // in heights in step with the walk.
                x = ox + tw;
                columnOffset += cw;
            }
            y = oy + th;
            rowOffset += ch;
        }
    };
    const unsigned workers =
        blockWorkerCount(threads, tiles, static_cast<std::uint64_t>(tileSize), workerBufferBudget(dstSiz));
    runBlockWorkers(tif, firstTile, tileSize, workers, walk, walker);
    _TIFFfree(firstTile);
    // The walker never calls undecoded itself; the collected failures are passed on here, once the
    // runner has returned.
    walk.replayFailures([&](std::int32_t x, std::int32_t y) { report(undecoded, x, y); });
    if (walk.noMemory())
        return kBlockNoMemory;
    // Some failed tiles beside a decoded one still count as copied, since their heights hold
    // replacement values. A rectangle of absent tiles alone is also copied, as these count neither
    // as decoded nor as failed.
    return walk.decoded() == 0 && walk.failed() > 0 ? kNoBlockDecoded : kBlocksCopied;
}

// A strip spans the full image width, so buffers hold rows from column 0 and only the rectangle's
// columns are converted. The corners are inclusive, and y2 must lie inside the image: the walk
// ends when y passes y2, but a strip's last row is cut to the image's last.
int copyStripRectangle(TIFF* tif, const PixelCorners& corners, const SampleConversion& conversion, float* heights,
                       BufferSize dstSiz, const UndecodedBlock& undecoded, unsigned threads, BlockCache* cache)
{
    const std::int64_t bytes = sampleBytes(conversion.type);
    std::uint32_t imageLength = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &imageLength);
    const std::int64_t rps = rowsPerStrip(tif);
    if (bytes == 0 || rps == 0)
        return kBlockLayoutRefused;

    const std::uint64_t rowBytes = TIFFScanlineSize64(tif);
    const std::uint64_t stripBytes = TIFFStripSize64(tif);
    // x2 is itself read, so a row must hold x2 + 1 samples: for x2 599 and 4-byte samples, 2400
    // bytes. Widening comes before the addition so that it cannot overflow.
    const std::uint64_t needed = static_cast<std::uint64_t>(std::int64_t{corners.x2} + 1) * static_cast<std::uint64_t>(bytes);
    if (rowBytes == 0 || rowBytes < needed)
        return kBlockBufferMissing;
    const std::uint64_t rectangle = rectangleBytes(dstSiz);
    // Only one row has to fit this limit, because strips that are too large to decode whole are
    // read row by row.
    if (rowBytes > std::max(kBlockAllowance, rectangle))
        return kBlockTooLarge;
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    // For a rectangle below 64 MiB, an image with several strips of 100 MiB is read by rows, while
    // strips of 16 MiB are decoded whole. An image in a single strip is read by rows whatever its
    // size.
    const bool rowByRow = strips <= 1 || stripBytes > std::max(kWholeStripAllowance, rectangle);
    // Rows of a whole strip are found at multiples of rowBytes, so the strip must hold rps of
    // them.
    if (!rowByRow && stripBytes < static_cast<std::uint64_t>(rps) * rowBytes)
        return kBlockBufferMissing;
    const std::uint64_t bufferBytes = rowByRow ? rowBytes : stripBytes;
    auto* firstBuffer = static_cast<unsigned char*>(_TIFFmalloc(static_cast<tmsize_t>(bufferBytes)));
    if (!firstBuffer)
        return kBlockNoMemory;
    TiffMessages* messages = TiffMessages::of(tif);
    const std::uint64_t walkNumber = messages ? messages->beginWalk() : 0;
    // Reading by rows never has a whole strip in memory, so there is nothing to find or keep in
    // the cache.
    const CacheUse kept(tif, rowByRow ? nullptr : cache);
    std::uint32_t imageWidth = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &imageWidth);

    // Strips are numbered in walk order and shared among the workers as tiles are; a strip's
    // rows of heights are its own.
    const std::int64_t firstStrip = corners.y1 / rps;
    // With 16 rows per strip, rows 20 to 50 touch strips 1 to 3, so the count is 3.
    const std::int64_t stripCount = corners.y2 / rps - firstStrip + 1;
    BlockWalk walk(stripCount);
    const std::int32_t w = dstSiz.width;
    const std::size_t left = static_cast<std::size_t>(corners.x1) * static_cast<std::size_t>(bytes);
    const BlockWalker walker = [&](TIFF* handle, unsigned char* buffer, BlockClaims& claims) {
        std::int64_t y = corners.y1;
        while (y <= corners.y2 && !claims.done()) {
            const std::int64_t strip = y / rps;
            const std::int64_t first = strip * rps;
            const std::int64_t last =
                std::min<std::int64_t>({first + rps - 1, std::int64_t{imageLength} - 1, corners.y2});
            if (claims.claim(strip - firstStrip)) {
                const TiffMessages::BlockScope scope(messages, walkNumber, strip - firstStrip, "strip", 0, first);
                const std::uint32_t index = static_cast<std::uint32_t>(strip);
                errno = 0;
                // errno is read when this is called, so call it straight after the failed read.
                // The position given is the strip's first pixel, which may lie outside the
                // rectangle.
                const auto fail = [&] {
                    claims.failed(strip - firstStrip, 0, static_cast<std::int32_t>(first), errno == ENOMEM);
                };
                std::int64_t done = y; // rows up to here are set
                // The count is tested first, so the file's tables are only asked about strips they
                // have. A strip beyond the count is a failure, not an absent one.
                const bool absent = strip < strips && isAbsent(handle, index);
                if (absent) {
                    // nothing in the file: filled below
                } else if (strip >= strips || TIFFGetStrileOffset(handle, index) == 0) {
                    fail();
                } else if (rowByRow) {
                    // Codecs decode a strip from its start only, so the rows above the
                    // rectangle are decoded too (into the same row buffer).
                    for (std::int64_t row = first; row <= last; ++row) {
                        if (TIFFReadScanline(handle, buffer, static_cast<std::uint32_t>(row), 0) < 0) {
                            fail();
                            break;
                        }
                        if (row >= y)
                            convertSamples(conversion, buffer + left, rowOf(heights, dstSiz, row - corners.y1), w);
                        // Rows above the rectangle leave done at y. With first 16 and y 20, done
                        // is still 20 after row 17 and becomes 21 after row 20.
                        done = row + 1 > y ? row + 1 : y;
                    }
                } else {
                    const unsigned char* source = buffer;
                    DecodedBlock found = kept.find(handle, index);
                    // The size of a cached strip stands for the decoder's byte count, so both
                    // paths go through the same length test below.
                    tmsize_t got = found ? static_cast<tmsize_t>(found->size()) : -1;
                    if (found) {
                        source = found->data();
                    } else {
                        // A strip the rectangle leaves in part is kept for the windows after.
                        const std::int64_t stripLast = std::min<std::int64_t>(first + rps, imageLength) - 1;
                        const bool part = coversPart(corners.x1, corners.x2, 0, std::int64_t{imageWidth} - 1) ||
                                          coversPart(y, corners.y2, first, stripLast);
                        auto room = part ? kept.room(stripBytes) : nullptr;
                        unsigned char* into = room ? room->data() : buffer;
                        got = TIFFReadEncodedStrip(handle, index, into, static_cast<tmsize_t>(stripBytes));
                        source = into;
                        if (got >= 0 && room) {
                            // The last strip may decode to fewer bytes than stripBytes. Cutting
                            // the buffer to that length lets a later find() see the true count.
                            room->resize(static_cast<std::size_t>(got));
                            kept.cache->keep(kept.key(handle, index), room);
                        }
                        found = room; // alive until its rows are copied
                    }
                    // Only the rows up to last are required, so a shorter strip will do: rows 32
                    // to 39 of 1000 bytes each need 8000 bytes.
                    if (got >= 0 &&
                        static_cast<std::uint64_t>(got) >= static_cast<std::uint64_t>(last - first + 1) * rowBytes) {
                        for (; done <= last; ++done)
                            convertSamples(conversion,
                                           source + static_cast<std::size_t>(done - first) * rowBytes + left,
                                           rowOf(heights, dstSiz, done - corners.y1), w);
                    } else {
                        fail();
                    }
                }
                // done passes last only when each wanted row was converted, so absent and failed
                // strips are not counted as decoded.
                if (done > last)
                    claims.decoded();
                // Rows converted before a failure keep their heights. If rows 20 to 31 are wanted
                // and row 25 cannot be read, done is 25 and rows 25 to 31 are replaced.
                for (; done <= last; ++done)
                    fillReplacement(conversion, rowOf(heights, dstSiz, done - corners.y1), w);
            }
            y = last + 1;
        }
    };
    const unsigned workers = blockWorkerCount(threads, stripCount, bufferBytes, workerBufferBudget(dstSiz));
    runBlockWorkers(tif, firstBuffer, static_cast<tmsize_t>(bufferBytes), workers, walk, walker);
    _TIFFfree(firstBuffer);
    walk.replayFailures([&](std::int32_t x, std::int32_t y) { report(undecoded, x, y); });
    // Lack of memory is told before the other results, and heights may then be only partly set.
    if (walk.noMemory())
        return kBlockNoMemory;
    return walk.decoded() == 0 && walk.failed() > 0 ? kNoBlockDecoded : kBlocksCopied;
}
