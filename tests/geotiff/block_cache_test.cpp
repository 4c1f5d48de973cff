// Windows of one raster sharing a cache of decoded blocks: the same heights, results and
// undecodable blocks as without it, blocks served from the cache instead of the file while
// the file is unchanged, and decoded again once it changes.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/block_cache.h"
#include "geotiff/block_copy.h"
#include "geotiff/image_tags.h"
#include "tiff_fixture.h"

namespace {

struct Copy {
    int result = -1;
    std::vector<std::uint32_t> bits; // heights bit for bit
    std::vector<std::pair<std::int32_t, std::int32_t>> undecoded;
};

Copy copyWindow(const std::string& path, PixelCorners corners, BlockCache* cache, unsigned threads = 1)
{
    Copy out;
    TIFF* tif = TIFFOpen(path.c_str(), "rm");
    EXPECT_NE(tif, nullptr) << path;
    if (!tif)
        return out;
    BaselineTags baseline{};
    readBaselineTags(tif, &baseline);
    const SampleConversion conversion = makeSampleConversion(sampleTypeOf(baseline), true, 7.0, 1.0, 0.0, -3.0);
    const BufferSize size{corners.x2 - corners.x1 + 1, corners.y2 - corners.y1 + 1};
    std::vector<float> heights(static_cast<std::size_t>(size.width) * size.height, -12345.0f);
    const UndecodedBlock note = [&out](PixelPosition p) { out.undecoded.emplace_back(p.x, p.y); };
    out.result = TIFFIsTiled(tif)
                     ? copyTileRectangle(tif, corners, conversion, heights.data(), size, note, threads, cache)
                     : copyStripRectangle(tif, corners, conversion, heights.data(), size, note, threads, cache);
    TIFFClose(tif);
    out.bits.resize(heights.size());
    std::memcpy(out.bits.data(), heights.data(), heights.size() * sizeof(float));
    return out;
}

void expectSame(const Copy& actual, const Copy& expected, const std::string& where)
{
    EXPECT_EQ(actual.result, expected.result) << where;
    EXPECT_EQ(actual.bits, expected.bits) << where;
    EXPECT_EQ(actual.undecoded, expected.undecoded) << where;
}

// 40 x 36 pixels in DEFLATE blocks of 16 x 16 (or strips of 5 rows), one of them undecodable.
std::string writeImage(const std::string& name, bool tiled)
{
    TiffImage image;
    image.width = 40;
    image.height = 36;
    image.tileWidth = tiled ? 16 : 0;
    image.tileLength = tiled ? 16 : 0;
    image.rowsPerStrip = 5;
    image.compression = COMPRESSION_ADOBE_DEFLATE;
    image.predictor = 3;
    image.value = [](std::uint32_t x, std::uint32_t y, std::uint16_t) { return x == 3 && y == 2 ? 7.0 : y * 37.25 + x; };
    const std::string path = tempPath(name);
    EXPECT_TRUE(writeTiff(path, image));
    corruptBlock(path, 4);
    return path;
}

// Windows of 5 x 4 pixels every 3 columns and 2 rows: most share their blocks with the next.
std::vector<PixelCorners> windows()
{
    std::vector<PixelCorners> all;
    for (std::int32_t y = 0; y + 3 < 36; y += 2)
        for (std::int32_t x = 0; x + 4 < 40; x += 3)
            all.push_back(PixelCorners{x, y, x + 4, y + 3});
    all.push_back(PixelCorners{0, 0, 39, 35}); // the whole image, after its blocks are kept
    return all;
}

TEST(BlockCache, WindowsReadTheSameWithTheCacheForEveryThreadCount)
{
    for (const bool tiled : {true, false}) {
        const std::string path = writeImage(tiled ? "cache_tiled.tif" : "cache_strips.tif", tiled);
        for (const unsigned threads : {1u, 2u, 0u}) {
            BlockCache cache;
            for (const PixelCorners& c : windows()) {
                const std::string where = std::string(tiled ? "tiled" : "strips") + " threads " +
                                          std::to_string(threads) + " window " + std::to_string(c.x1) + "," +
                                          std::to_string(c.y1);
                expectSame(copyWindow(path, c, &cache, threads), copyWindow(path, c, nullptr, 1), where);
            }
            EXPECT_GT(cache.blocks(), 0u);
        }
    }
}

TEST(BlockCache, KeptBlocksAreNotDecodedAgainUntilTheFileChanges)
{
    for (const bool tiled : {true, false}) {
        const std::string path = writeImage(tiled ? "cache_once_tiled.tif" : "cache_once_strips.tif", tiled);
        const PixelCorners first{1, 1, 6, 4}, second{7, 0, 12, 3}; // both in the first block only
        BlockCache cache;
        const Copy before = copyWindow(path, second, nullptr);
        copyWindow(path, first, &cache);
        ASSERT_EQ(cache.blocks(), 1u);

        // The block's bytes spoilt in place, the file's size and time as they were: the kept
        // block is what the next window reads.
        struct stat info;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        corruptBlock(path, 0);
        const timespec times[2] = {info.st_atim, info.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        expectSame(copyWindow(path, second, &cache), before, tiled ? "tiled, kept" : "strips, kept");

        // A file that changed is read again, and its spoilt block reported.
        const timespec later[2] = {info.st_atim, {info.st_mtim.tv_sec + 5, info.st_mtim.tv_nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
        const Copy again = copyWindow(path, second, &cache);
        EXPECT_EQ(again.undecoded.size(), 1u) << (tiled ? "tiled" : "strips");
        expectSame(again, copyWindow(path, second, nullptr), tiled ? "tiled, changed" : "strips, changed");
    }
}

TEST(BlockCache, BlocksAWindowCoversWholeAreNotKept)
{
    for (const bool tiled : {true, false}) {
        const std::string path = writeImage(tiled ? "cache_whole_tiled.tif" : "cache_whole_strips.tif", tiled);
        BlockCache cache;
        copyWindow(path, PixelCorners{0, 0, 39, 35}, &cache, 0);
        EXPECT_EQ(cache.blocks(), 0u) << (tiled ? "tiled" : "strips");
        // Columns 0 .. 15 are the first column of tiles whole, but only a part of each strip.
        copyWindow(path, PixelCorners{0, 0, 15, 35}, &cache, 0);
        EXPECT_EQ(cache.blocks(), tiled ? 0u : 7u) << (tiled ? "tiled" : "strips");
    }
}

DecodedBlock blockOf(std::size_t bytes, unsigned char value)
{
    return std::make_shared<const std::vector<unsigned char>>(bytes, value);
}

BlockKey keyOf(std::uint32_t block)
{
    BlockKey k;
    k.inode = 42;
    k.block = block;
    return k;
}

TEST(BlockCache, StaysWithinItsBudgetDroppingTheBlocksUsedLongestAgo)
{
    BlockCache cache(4000);
    for (std::uint32_t b = 0; b < 4; ++b)
        cache.keep(keyOf(b), blockOf(1000, static_cast<unsigned char>(b)));
    EXPECT_EQ(cache.bytes(), 4000u);
    ASSERT_NE(cache.find(keyOf(0)), nullptr); // now used last
    cache.keep(keyOf(4), blockOf(1000, 4));
    EXPECT_EQ(cache.bytes(), 4000u);
    EXPECT_EQ(cache.find(keyOf(1)), nullptr);
    for (std::uint32_t b : {0u, 2u, 3u, 4u}) {
        const DecodedBlock found = cache.find(keyOf(b));
        ASSERT_NE(found, nullptr) << b;
        EXPECT_EQ(found->front(), b);
    }
    // Another file's block of the same number is another block.
    BlockKey other = keyOf(2);
    other.inode = 43;
    EXPECT_EQ(cache.find(other), nullptr);
    // A block above a quarter of the budget is not kept, and pushes nothing out.
    cache.keep(keyOf(9), blockOf(1001, 9));
    EXPECT_EQ(cache.find(keyOf(9)), nullptr);
    EXPECT_EQ(cache.blocks(), 4u);
    // Kept again under the same key, the new block replaces the old.
    cache.keep(keyOf(3), blockOf(500, 30));
    EXPECT_EQ(cache.find(keyOf(3))->front(), 30);
    EXPECT_EQ(cache.bytes(), 3500u);
    // A block still in use outlives its place in the cache.
    const DecodedBlock held = cache.find(keyOf(4));
    cache.clear();
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(held->size(), 1000u);
}

} // namespace
