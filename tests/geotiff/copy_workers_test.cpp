// Tiles decoded on worker threads, each through its own handle: the same heights, result and
// failed pixel as one thread, for every thread count.
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "geotiff/tif_importer.h"
#include "geotiff/tiff_handle.h"
#include "tiff_fixture.h"

namespace {

const unsigned kThreadCounts[] = {1, 2, 3, 8, 0};

struct Copy {
    int result = -1;
    PixelPosition failedAt{-1, -1};
    std::vector<std::uint32_t> bits; // heights bit for bit; cells left unset stay a marker
};

Copy copyWith(const std::string& path, const char* mode, PixelCorners corners, unsigned threads)
{
    Copy out;
    const TiffHandle tiff(path.c_str(), mode);
    EXPECT_TRUE(tiff) << path;
    if (!tiff)
        return out;
    ImageTags tags{};
    GeoTags geoTags;
    readImageTags(tiff.get(), &tags, &geoTags);
    const BufferSize size{corners.x2 - corners.x1 + 1, corners.y2 - corners.y1 + 1};
    std::vector<float> heights(static_cast<std::size_t>(size.width) * size.height, -12345.0f);
    out.result = copyTiles(tiff.get(), corners, tags, heights.data(), size, 3.0, &out.failedAt, threads);
    out.bits.resize(heights.size());
    std::memcpy(out.bits.data(), heights.data(), heights.size() * sizeof(float));
    releaseImageTags(&tags);
    return out;
}

struct Layout {
    const char* name;
    std::uint32_t width, height, tileWidth, tileLength;
    std::uint16_t bits, format, compression, predictor;
};

const Layout kLayouts[] = {
    {"float32 3 x 2 tiles", 40, 24, 16, 16, 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE, 0},
    {"float32 deflate 7 x 5 tiles", 100, 70, 16, 16, 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_ADOBE_DEFLATE,
     PREDICTOR_FLOATINGPOINT},
    {"int16 deflate tall tiles", 90, 130, 32, 48, 16, SAMPLEFORMAT_INT, COMPRESSION_ADOBE_DEFLATE,
     PREDICTOR_HORIZONTAL},
    {"float64 one tile", 20, 20, 32, 32, 64, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE, 0},
};

TEST(TileWorkers, SameHeightsForEveryThreadCount)
{
    for (const Layout& layout : kLayouts) {
        TiffImage image;
        image.width = layout.width;
        image.height = layout.height;
        image.tileWidth = layout.tileWidth;
        image.tileLength = layout.tileLength;
        image.bitsPerSample = layout.bits;
        image.sampleFormat = layout.format;
        image.compression = layout.compression;
        image.predictor = layout.predictor;
        image.noData = "7";
        image.value = [](std::uint32_t x, std::uint32_t y, std::uint16_t) { return (x * 7 + y * 13) % 101; };
        const std::string path = tempPath("workers.tif");
        ASSERT_TRUE(writeTiff(path, image));
        const std::int32_t right = static_cast<std::int32_t>(layout.width) - 1;
        const std::int32_t bottom = static_cast<std::int32_t>(layout.height) - 1;
        const PixelCorners rectangles[] = {
            {0, 0, right, bottom}, {5, 3, right - 2, bottom - 1}, {right, bottom, right, bottom}, {1, 2, right, 2}};
        for (const PixelCorners& corners : rectangles) {
            const Copy expected = copyWith(path, "r", corners, 1);
            ASSERT_EQ(expected.result, kTilesCopied) << layout.name;
            for (const char* mode : {"r", "rm"}) {
                for (const unsigned threads : kThreadCounts) {
                    const Copy actual = copyWith(path, mode, corners, threads);
                    EXPECT_EQ(actual.result, kTilesCopied) << layout.name << " threads " << threads;
                    EXPECT_EQ(actual.bits, expected.bits) << layout.name << " " << mode << " threads " << threads
                                                          << " rectangle " << corners.x1 << "," << corners.y1;
                }
            }
        }
    }
}

// Overwrites the compressed bytes of the given tiles, so that they no longer inflate.
void corruptTiles(const std::string& path, const std::vector<std::uint32_t>& tiles)
{
    std::vector<std::uint64_t> offsets;
    {
        const TiffHandle tiff(path.c_str(), "r");
        ASSERT_TRUE(tiff);
        for (const std::uint32_t tile : tiles)
            offsets.push_back(TIFFGetStrileOffset(tiff.get(), tile));
    }
    std::vector<unsigned char> bytes = readBytes(path);
    for (const std::uint64_t at : offsets) {
        ASSERT_LT(at + 8, bytes.size());
        std::memset(bytes.data() + at, 0xFF, 8);
    }
    writeBytes(path, bytes.data(), bytes.size());
}

// A tile that does not decode in one worker is reported as with one thread (the first such
// tile in walk order), and every tile before it is in the buffer, whichever worker wrote it.
TEST(TileWorkers, DecodeFailureReportedAsWithOneThread)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> corrupt; // tile numbers of the 7 x 5 image
        PixelPosition failedAt;
    } cases[] = {
        {"first tile", {0}, {0, 0}},
        {"middle tile", {17}, {48, 32}},
        {"last tile", {34}, {96, 64}},
        {"two tiles, the earlier reported", {30, 9}, {32, 16}},
    };
    for (const Case& c : cases) {
        TiffImage image;
        image.width = 100;
        image.height = 70;
        image.compression = COMPRESSION_ADOBE_DEFLATE;
        const std::string path = tempPath("corrupt.tif");
        ASSERT_TRUE(writeTiff(path, image));
        corruptTiles(path, c.corrupt);
        const PixelCorners whole{0, 0, 99, 69};
        for (const unsigned threads : kThreadCounts) {
            const Copy copy = copyWith(path, "r", whole, threads);
            EXPECT_EQ(copy.result, kTileNotDecoded) << c.name << " threads " << threads;
            EXPECT_EQ(copy.failedAt.x, c.failedAt.x) << c.name << " threads " << threads;
            EXPECT_EQ(copy.failedAt.y, c.failedAt.y) << c.name << " threads " << threads;
            // Every row of tiles above the failed one, and the tiles left of it, are complete.
            for (std::int32_t y = 0; y < 70; ++y) {
                for (std::int32_t x = 0; x < 100; ++x) {
                    const bool before = y / 16 < c.failedAt.y / 16 || (y / 16 == c.failedAt.y / 16 && x < c.failedAt.x);
                    if (!before)
                        continue;
                    float got = 0.0f;
                    std::memcpy(&got, &copy.bits[static_cast<std::size_t>(y) * 100 + x], sizeof got);
                    ASSERT_EQ(got, y * 1000.0f + x) << c.name << " threads " << threads << " at " << x << "," << y;
                }
            }
        }
    }
}

} // namespace
