// Hostile GeoTIFF files through a whole import: a clear message or a model of finite
// vertices, never a crash. Truncated files, undecodable compressed tiles and element counts
// past int32 are held by the reader's own tests (Truncation.*, TileWalk.TileThatFailsToDecode,
// Importer.UndecodableTileBuildsNothing, Importer.ElementCountBeyondInt32IsRefused).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/robustness/hostile_tiff.h"
#include "tests/robustness/robust_support.h"

namespace {

using robust::Folder;

std::string bytesOf(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Tiles of tileWidth x tileLength floats holding y * 100 + x, padding -1 (small images only).
std::vector<std::vector<std::uint8_t>> valueTiles(const RawTiffLayout& layout)
{
    std::vector<std::vector<std::uint8_t>> tiles;
    for (std::uint32_t ty = 0; ty < layout.height; ty += layout.tileLength) {
        for (std::uint32_t tx = 0; tx < layout.width; tx += layout.tileWidth) {
            std::vector<std::uint8_t> tile;
            for (std::uint32_t j = 0; j < layout.tileLength; ++j) {
                for (std::uint32_t i = 0; i < layout.tileWidth; ++i) {
                    const std::uint32_t x = tx + i, y = ty + j;
                    const float v = x < layout.width && y < layout.height ? static_cast<float>(y * 100 + x) : -1.0f;
                    std::uint8_t b[4];
                    std::memcpy(b, &v, 4);
                    tile.insert(tile.end(), b, b + 4);
                }
            }
            tiles.push_back(tile);
        }
    }
    return tiles;
}

struct TifCase {
    const char* name;
    std::string bytes;
    const char* corners;
    int groups;          // groups with faces in the model file; -1: not checked
    const char* message; // a line the log must hold, or null
};

robust::Import importTif(const Folder& folder, const std::string& bytes, const char* corners, const std::string& out)
{
    folder.write("image.tif", bytes);
    const std::string cfg = folder.write("import.cfg", robust::cfgSection(folder.path(), "image.tif", corners));
    return robust::importInProcess(cfg, out);
}

const char* const kIncomplete = "ERROR: The terrain of file section 0 could not be built completely.\n";

class RobustTif : public ::testing::TestWithParam<TifCase> {};

TEST_P(RobustTif, ClearMessageOrFiniteModel)
{
    const TifCase& c = GetParam();
    Folder folder;
    const std::string out = folder.at("out.obj");
    const robust::Import r = importTif(folder, c.bytes, c.corners, out);
    ASSERT_EQ(r.sections, 1) << r.log;
    // No terrain, no model file: the import fails and says why.
    EXPECT_EQ(r.result, robust::fileExists(out)) << r.log;
    if (c.groups >= 0) {
        EXPECT_EQ(r.result, c.groups > 0) << r.log;
    }
    if (!r.result) {
        EXPECT_TRUE(r.log.find("WARNING: File section 0 built no terrain: ") != std::string::npos ||
                    r.log.find(kIncomplete) != std::string::npos)
            << r.log;
    }
    if (c.message) {
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
    }
    if (c.groups >= 0) {
        EXPECT_EQ(robust::objGroups(out), c.groups) << r.log;
    }
    // Without terrain the user is told why: by the reader, or by libtiff's own handler.
    if (robust::objGroups(out) == 0) {
        EXPECT_TRUE(r.log.find("ERROR: ") != std::string::npos || !r.errors.empty()) << r.log;
    }
    for (const double v : robust::objVertices(out))
        ASSERT_TRUE(std::isfinite(v));
}

RawTiffLayout layout(std::uint32_t width, std::uint32_t height, std::uint32_t tileWidth, std::uint32_t tileLength)
{
    RawTiffLayout s;
    s.width = width;
    s.height = height;
    s.tileWidth = tileWidth;
    s.tileLength = tileLength;
    return s;
}

std::string withTiles(RawTiffLayout s)
{
    s.tiles = valueTiles(s);
    return bytesOf(rawTiff(s));
}

std::string directoryAt(std::uint32_t offset)
{
    RawTiffLayout s = layout(16, 16, 16, 16);
    s.firstDirectoryOverride = offset;
    return bytesOf(rawTiff(s));
}

std::string entries(std::uint16_t count)
{
    RawTiffLayout s = layout(16, 16, 16, 16);
    s.entryCountOverride = count;
    return bytesOf(rawTiff(s));
}

std::string strileFields(std::vector<std::uint32_t> offsets, std::vector<std::uint32_t> counts)
{
    RawTiffLayout s = layout(32, 16, 16, 16);
    s.tiles = valueTiles(s);
    s.tileOffsets = std::move(offsets);
    s.tileByteCounts = std::move(counts);
    return bytesOf(rawTiff(s));
}

std::string compressedGarbage()
{
    RawTiffLayout s = layout(16, 16, 16, 16);
    s.compression = 8; // deflate
    s.tiles = {std::vector<std::uint8_t>(64, 0x5a)};
    return bytesOf(rawTiff(s));
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, RobustTif,
    ::testing::Values(TifCase{"TileWidthZero", bytesOf(rawTiff(layout(16, 16, 0, 16))), "(0, 0) (15, 15)", 0, nullptr},
                      TifCase{"TileLengthZero", bytesOf(rawTiff(layout(16, 16, 16, 0))), "(0, 0) (15, 15)", 0, nullptr},
                      TifCase{"DirectoryPastTheEnd", directoryAt(1u << 30), "(0, 0) (15, 15)", 0, nullptr},
                      TifCase{"DirectoryAtOddOffsetInsideData", directoryAt(9), "(0, 0) (15, 15)", 0, nullptr},
                      TifCase{"DirectoryClaimsMoreEntriesThanTheFileHolds", entries(0xffff), "(0, 0) (15, 15)", 0,
                              nullptr},
                      TifCase{"DirectoryWithoutEntries", entries(0), "(0, 0) (15, 15)", 0, nullptr},
                      TifCase{"TileOffsetsPastTheEnd", strileFields({1u << 30, 0xfffffff0u}, {}), "(0, 0) (31, 15)", 0,
                              nullptr},
                      TifCase{"TileByteCountsPastTheEnd", strileFields({}, {1u << 30, 0xffffffffu}), "(0, 0) (31, 15)",
                              -1, nullptr},
                      TifCase{"TileByteCountsZero", strileFields({}, {0, 0}), "(0, 0) (31, 15)", -1, nullptr},
                      TifCase{"FewerTileOffsetsThanTiles", strileFields({8}, {1024}), "(0, 0) (31, 15)", -1, nullptr},
                      TifCase{"ImageOfFourBillionSquare", bytesOf(rawTiff(layout(0xffffffffu, 0xffffffffu, 16, 16))),
                              "(0, 0) (15, 15)", -1, nullptr},
                      TifCase{"CompressedTileThatFailsToDecode", compressedGarbage(), "(0, 0) (15, 15)", 0, nullptr},
                      TifCase{"OnePixelRectangle", withTiles(layout(16, 16, 16, 16)), "(5, 5) (5, 5)", 0,
                              "ERROR: Map section is too small to build a mesh.\n"}),
    [](const ::testing::TestParamInfo<TifCase>& info) { return std::string(info.param.name); });

// Found by fuzz_geotiff: a file of 4.6 KB whose directory gives 4 TileOffsets for 24420 tiles
// (and byte counts libtiff recalculates). libtiff leaves the other tiles at offset 0, the
// file's header, and read them as pixels: a terrain of 5920 x 1048 from nothing. Those tiles
// are not read: they are damage, which fails the import and names the first of them; with
// DAMAGED = NODATA their cells take the NODATA value, each with its warning.
TEST(RobustTifTiles, TilesLeftAtOffsetZeroAreNotRead)
{
    Folder folder;
    const std::string out = folder.at("out.obj");
    const std::string image =
        robust::readFile(std::string(VENDRAL_SOURCE_DIR) + "/tests/robustness/data/tile_offsets_padded.tif");
    ASSERT_EQ(image.size(), 4632u);
    const robust::Import r = importTif(folder, image, "(7, 5) (237830, 24624)", out);
    EXPECT_NE(r.log.find("ERROR: File section 0 is damaged: tile at pixel (64,0) cannot be decoded.\n"),
              std::string::npos)
        << r.log;
    EXPECT_EQ(r.log.find("WARNING: Block at pixel"), std::string::npos);
    EXPECT_FALSE(r.result) << r.log;
    EXPECT_NE(r.log.find(kIncomplete), std::string::npos) << r.log;
    EXPECT_FALSE(robust::fileExists(out));

    const robust::Import nodata = importTif(folder, image, "(7, 5) (237830, 24624)\nDAMAGED = NODATA", out);
    ASSERT_EQ(nodata.sections, 1) << nodata.log;
    EXPECT_NE(nodata.log.find("WARNING: Block at pixel (64,0) could not be decoded; its cells take the NODATA value.\n"),
              std::string::npos);
    EXPECT_EQ(nodata.log.find("WARNING: Block at pixel (0,0)"), std::string::npos);
    // Its bytes read as heights far beyond any terrain, and its tie point lies near 2e77 m:
    // no terrain, refused naming the first fault, and nothing is saved.
    EXPECT_FALSE(nodata.result) << nodata.log;
    const std::size_t refused = nodata.log.find("WARNING: File section 0 built no terrain: a height of ");
    ASSERT_NE(refused, std::string::npos) << nodata.log;
    EXPECT_EQ(nodata.log.find(" is beyond 1e7 m.\n", refused), nodata.log.find('\n', refused) - 17) << nodata.log;
    EXPECT_FALSE(robust::fileExists(out));
}

// Tiles whose width is no multiple of 16 (libtiff warns about them, but reads them) are
// copied pixel for pixel like any other.
TEST(RobustTifTiles, WidthNotAMultipleOf16)
{
    for (const auto& [tw, th] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{10, 6}, {1, 1}, {17, 3}}) {
        Folder folder;
        const std::string out = folder.at("out.obj");
        const robust::Import r = importTif(folder, withTiles(layout(25, 13, tw, th)), "(3, 2) (21, 11)", out);
        ASSERT_TRUE(r.result) << r.log;
        ASSERT_EQ(robust::objGroups(out), 1) << tw << "x" << th << "\n" << r.log;
        const std::vector<double> v = robust::objVertices(out);
        std::vector<double> heights;
        for (std::size_t i = 2; i < v.size(); i += 3)
            heights.push_back(v[i]);
        std::vector<double> expected;
        for (int y = 2; y <= 11; ++y)
            for (int x = 3; x <= 21; ++x)
                expected.push_back(y * 100 + x);
        std::sort(heights.begin(), heights.end());
        ASSERT_EQ(heights.size(), expected.size()) << tw << "x" << th;
        // Heights are written relative to the reference, whose height is that of one pixel.
        const double offset = heights.front() - expected.front();
        for (std::size_t i = 0; i < heights.size(); ++i)
            ASSERT_NEAR(heights[i] - offset, expected[i], 1e-3) << tw << "x" << th << " at " << i;
    }
}

// A BigTIFF is read like a classic TIFF.
TEST(RobustTifTiles, BigTiffIsRead)
{
    Folder folder;
    ASSERT_TRUE(writeBigTiff(folder.at("image.tif"), 32, 32));
    const std::string cfg = folder.write("import.cfg", robust::cfgSection(folder.path(), "image.tif", "(0, 0) (31, 31)"));
    const robust::Import r = robust::importInProcess(cfg, folder.at("out.obj"));
    ASSERT_EQ(r.sections, 1);
    EXPECT_TRUE(r.result) << r.log;
    EXPECT_NE(r.log.find("File is TIFF (0x4949 43)\n"), std::string::npos) << r.log;
    EXPECT_GT(robust::objGroups(folder.at("out.obj")), 0) << r.log;
}

} // namespace
