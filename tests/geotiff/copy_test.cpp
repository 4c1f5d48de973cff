// The block walks: which tiles or strips are decoded, in which order, and what lands in the
// buffer.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "geotiff/tif_importer.h"
#include "geotiff/tiff_handle.h"
#include "tiff_fixture.h"

namespace {

// A handle whose reads are recorded, so that the decoded tiles can be told from their offsets.
struct TracedFile {
    // Owned by copyRectangle until TIFFClose, which closes it through tracedClose.
    std::FILE* file = nullptr;
    // File position at the start of each read. A block is recognised when one of these equals its
    // offset in the file.
    std::vector<std::uint64_t> readOffsets;
};

// The position is taken before fread moves it, so a read that begins at a block's offset is
// recorded under exactly that offset.
tmsize_t tracedRead(thandle_t h, void* buffer, tmsize_t size)
{
    auto* t = static_cast<TracedFile*>(h);
    t->readOffsets.push_back(static_cast<std::uint64_t>(std::ftell(t->file)));
    // With an item size of 1, fread returns a byte count. At the end of the file it comes back
    // short or zero, which is how libtiff learns that the data is missing.
    return static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<std::size_t>(size), t->file));
}
// TIFFClientOpen wants a write callback, but the handle is opened for reading, so it reports
// nothing written.
tmsize_t tracedWrite(thandle_t, void*, tmsize_t) { return 0; }
// Returns the new absolute position, or -1 cast to toff_t, which libtiff takes as a failed seek. A
// seek past the end of the file succeeds here, and the read after it then gets no bytes.
toff_t tracedSeek(thandle_t h, toff_t offset, int whence)
{
    auto* t = static_cast<TracedFile*>(h);
    if (std::fseek(t->file, static_cast<long>(offset), whence) != 0)
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(std::ftell(t->file));
}
// TIFFClose ends up here. Clearing the pointer keeps a second call from closing the same FILE
// twice. The TracedFile itself lives on the caller's stack and is not freed.
int tracedClose(thandle_t h)
{
    auto* t = static_cast<TracedFile*>(h);
    if (t->file)
        std::fclose(t->file);
    t->file = nullptr;
    return 0;
}
// Measures by seeking to the end, then puts the old position back, so a size query between a seek
// and its read does not shift what is read or recorded.
toff_t tracedSize(thandle_t h)
{
    auto* t = static_cast<TracedFile*>(h);
    const long at = std::ftell(t->file);
    std::fseek(t->file, 0, SEEK_END);
    const long size = std::ftell(t->file);
    std::fseek(t->file, at, SEEK_SET);
    return static_cast<toff_t>(size);
}
// Returning 0 says the file cannot be mapped. A mapped file would be decoded straight from memory,
// and readOffsets would stay empty.
int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

// What one walk produced. If the file does not open, the vectors stay empty and result stays -1.
struct Copied {
    std::vector<float> heights;
    std::vector<int> tiles; // decoded block (tile or strip) numbers, in decode order
    // Positions passed to the callback for blocks that could not be decoded, in the order they
    // were reported.
    std::vector<PixelPosition> undecoded;
    int result = -1;
};

// Opens the file through the traced callbacks, copies the rectangle with the tile or strip walk
// that fits the file, and turns the recorded read offsets back into block numbers. The corners are
// inclusive image pixels, and replacement is the height that no-data and undecodable cells take.
Copied copyRectangle(const std::string& path, PixelCorners corners, double replacement = 0.0)
{
    Copied out;
    TracedFile traced;
    traced.file = std::fopen(path.c_str(), "rb");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can be used only in functions
    // returning void. The early return does the stopping.
    EXPECT_NE(traced.file, nullptr);
    if (!traced.file)
        return out;
    // The "m" in the mode turns memory mapping off, so block data has to come through tracedRead.
    // The handle keeps a pointer to traced, which must therefore outlive it.
    TIFF* tif = TIFFClientOpen(path.c_str(), "rm", &traced, tracedRead, tracedWrite, tracedSeek, tracedClose,
                               tracedSize, noMap, noUnmap);
    EXPECT_NE(tif, nullptr);
    if (!tif)
        return out;
    ImageTags tags{};
    GeoTags geoTags;
    readImageTags(tif, &tags, &geoTags);
    const bool tiled = TIFFIsTiled(tif) != 0;
    // Offsets are indexed by block number, row by row from the top left for tiles and from the top
    // for strips. They are collected before the copy because the lookup below needs them.
    std::vector<std::uint64_t> blockOffsets;
    const std::uint32_t blocks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (std::uint32_t b = 0; b < blocks; ++b)
        blockOffsets.push_back(TIFFGetStrileOffset(tif, b));

    // Both corners belong to the rectangle, hence the + 1: {2, 3, 10, 12} is 9 wide and 10 high.
    const BufferSize size{corners.x2 - corners.x1 + 1, corners.y2 - corners.y1 + 1};
    // The buffer starts as NaN, which compares unequal to every number, so a cell the walk forgets
    // fails the pixel checks instead of passing by luck.
    out.heights.assign(static_cast<std::size_t>(size.width) * size.height, std::numeric_limits<float>::quiet_NaN());
    // The no-data value counts only when the tag was found. With 1.0 and 0.0 the tests expect
    // ordinary samples to come back unchanged.
    const SampleConversion conversion = makeSampleConversion(sampleTypeOf(tags.baseline), tags.geoTiff.hasNoData == 1,
                                                             tags.geoTiff.noData, 1.0, 0.0, replacement);
    const UndecodedBlock note = [&out](PixelPosition p) { out.undecoded.push_back(p); };
    // Opening the file and reading its tags and offsets also went through tracedRead. Those reads
    // are dropped so that the list holds the walk's own.
    traced.readOffsets.clear();
    out.result = tiled ? copyTileRectangle(tif, corners, conversion, out.heights.data(), size, note)
                       : copyStripRectangle(tif, corners, conversion, out.heights.data(), size, note);
    // Read order is kept, so tiles ends up in decode order, and a block begun twice is listed
    // twice. Reads that start elsewhere, such as further into a long strip, match no offset and
    // are ignored.
    for (const std::uint64_t at : traced.readOffsets) {
        for (std::size_t t = 0; t < blockOffsets.size(); ++t)
            if (blockOffsets[t] == at)
                out.tiles.push_back(static_cast<int>(t));
    }
    // Calls tracedClose with the address of traced, so it has to happen before this function
    // returns.
    TIFFClose(tif);
    releaseImageTags(&tags);
    return out;
}

// Expects the pixel at (x, y) to hold y * 1000 + x, so (33, 2) is 2033. The test images are
// narrower than 1000 pixels, so no two pixels share a value and a shifted or swapped tile shows at
// once. The values stay far below 2^24 and are exact as floats.
void expectImagePixels(const Copied& copied, PixelCorners c, const char* name)
{
    const std::int32_t w = c.x2 - c.x1 + 1;
    // Checked first because the loops below index the buffer by this width and height. An ASSERT
    // leaves this function only; the calling test carries on.
    ASSERT_EQ(copied.heights.size(), static_cast<std::size_t>(w) * (c.y2 - c.y1 + 1)) << name;
    for (std::int32_t y = c.y1; y <= c.y2; ++y)
        for (std::int32_t x = c.x1; x <= c.x2; ++x)
            ASSERT_EQ(copied.heights[static_cast<std::size_t>(y - c.y1) * w + (x - c.x1)], y * 1000.0f + x)
                << name << " at " << x << "," << y;
}

// The expected tiles are listed in decode order, and the order is compared too.
struct WalkCase {
    const char* name;
    PixelCorners corners;
    std::vector<int> tiles;
};

// 40 x 24 pixels in 16 x 16 tiles: 3 x 2 tiles, the right-hand and bottom ones padded.
TEST(TileWalk, SmallTilesAllLayouts)
{
    // Three tiles make a row, so a pixel's tile is y / 16 * 3 + x / 16. The rectangle from (10,
    // 10) to (20, 20) touches columns 0 and 1 in rows 0 and 1, giving 0, 1, 3 and 4. Columns 33 to
    // 39 lie in tile column 2, giving 2 and 5.
    const WalkCase cases[] = {
        {"inside one tile", {2, 3, 10, 12}, {0}},
        {"one whole tile", {16, 0, 31, 15}, {1}},
        {"3 x 2 tiles", {0, 0, 39, 23}, {0, 1, 2, 3, 4, 5}},
        {"across four tiles", {10, 10, 20, 20}, {0, 1, 3, 4}},
        {"last column of the padded tile", {33, 0, 39, 23}, {2, 5}},
        {"last pixel", {39, 23, 39, 23}, {5}},
        {"one row", {0, 17, 39, 17}, {3, 4, 5}},
    };
    struct Layout {
        const char* name;
        bool bigEndian;
        std::uint16_t compression, predictor;
    };
    // Byte order and the floating-point predictor both change how samples lie in the file, yet the
    // heights must come out the same in all four layouts.
    const Layout layouts[] = {
        {"LE", false, COMPRESSION_NONE, 0},
        {"BE", true, COMPRESSION_NONE, 0},
        {"LE deflate fp", false, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT},
        {"BE deflate fp", true, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT},
    };
    for (const Layout& layout : layouts) {
        TiffImage image;
        image.width = 40;
        image.height = 24;
        image.bigEndian = layout.bigEndian;
        image.compression = layout.compression;
        image.predictor = layout.predictor;
        const std::string path = tempPath("walk.tif");
        ASSERT_TRUE(writeTiff(path, image));
        for (const WalkCase& c : cases) {
            const Copied copied = copyRectangle(path, c.corners);
            EXPECT_EQ(copied.result, kBlocksCopied) << layout.name << " " << c.name;
            // Tile order is compared for the uncompressed layouts. For the deflate ones the pixels
            // below are the check.
            if (layout.compression == COMPRESSION_NONE) {
                EXPECT_EQ(copied.tiles, c.tiles) << layout.name << " " << c.name;
            }
            expectImagePixels(copied, c.corners, (std::string(layout.name) + " " + c.name).c_str());
        }
    }
}

// 256 x 256 tiles: the whole first tile without skips, and runs of 6 and 5 across four tiles.
TEST(TileWalk, LargeTiles)
{
    TiffImage image;
    image.width = 300;
    image.height = 280;
    image.tileWidth = image.tileLength = 256;
    const std::string path = tempPath("walk256.tif");
    ASSERT_TRUE(writeTiff(path, image));

    // The rectangle is exactly tile 0, so the three neighbours must not be read.
    const Copied whole = copyRectangle(path, {0, 0, 255, 255});
    EXPECT_EQ(whole.tiles, std::vector<int>{0});
    expectImagePixels(whole, {0, 0, 255, 255}, "first tile");

    const Copied four = copyRectangle(path, {250, 250, 260, 260});
    // 300 and 280 pixels both need two tiles of 256, so tiles 2 and 3 are the lower row. Pixels
    // 250 to 255 come from the first tile of a row or column and 256 to 260 from the second.
    EXPECT_EQ(four.tiles, (std::vector<int>{0, 1, 2, 3}));
    expectImagePixels(four, {250, 250, 260, 260}, "four tiles");
}

// One image and the height its marked samples should give. A null gdalNoData stands for a file
// without the tag, and configured is the replacement handed to the copy.
struct NoDataCase {
    const char* name;
    const char* gdalNoData;
    double configured;
    float sample;
    float expected; // NaN: expect NaN
};

TEST(NoData, ReplacementTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The double 0.1 differs from 0.1f, so a float sample can match it only after narrowing.
    // ArcGIS's shortened text lies about 4.7e31 from -FLT_MAX, more than two float steps at that
    // size, so its case expects a match looser than rounding to the nearest float.
    const NoDataCase cases[] = {
        {"-9999 with NODATA 0", "-9999", 0.0, -9999.0f, 0.0f},
        {"-9999 with NODATA -1", "-9999", -1.0, -9999.0f, -1.0f},
        {"other samples stay", "-9999", -1.0, -9998.0f, -9998.0f},
        {"0.1 marks the float nearest to it", "0.1", 5.0, 0.1f, 5.0f},
        {"ArcGIS's float minimum", "-3.402823e+38", 5.0, -FLT_MAX, 5.0f},
        {"no GDAL_NODATA keeps -9999", nullptr, 5.0, -9999.0f, -9999.0f},
        // A non-finite height is replaced whatever GDAL_NODATA says.
        {"nan GDAL_NODATA replaces NaN", "nan", 7.0, nan, 7.0f},
        {"NaN without GDAL_NODATA", nullptr, 7.0, nan, 7.0f},
        {"NaN with -9999", "-9999", -2.0, nan, -2.0f},
        {"infinity", nullptr, 3.0, inf, 3.0f},
        {"minus infinity", "-9999", 3.0, -inf, 3.0f},
    };
    for (const NoDataCase& c : cases) {
        TiffImage image;
        image.noData = c.gdalNoData;
        const float sample = c.sample;
        // A checkerboard: cells with odd x + y hold the sample, the others 1.0. Every replaced
        // cell then has untouched neighbours, which would show a replacement that spills along a
        // run.
        image.value = [sample](std::uint32_t x, std::uint32_t y, std::uint16_t) {
            return (x + y) % 2 ? static_cast<double>(sample) : 1.0;
        };
        const std::string path = tempPath("nodata.tif");
        ASSERT_TRUE(writeTiff(path, image));
        const Copied copied = copyRectangle(path, {0, 0, 15, 15}, c.configured);
        ASSERT_EQ(copied.result, kBlocksCopied) << c.name;
        for (std::uint32_t y = 0; y < 16; ++y) {
            for (std::uint32_t x = 0; x < 16; ++x) {
                // The rectangle is 16 wide, so this is plain row-by-row indexing.
                const float got = copied.heights[y * 16 + x];
                if ((x + y) % 2 == 0)
                    ASSERT_EQ(got, 1.0f) << c.name;
                else if (std::isnan(c.expected))
                    ASSERT_TRUE(std::isnan(got)) << c.name;
                else
                    ASSERT_EQ(got, c.expected) << c.name;
            }
        }
    }
}

// One sample type with a value to write and the height expected back. A format of 0 stands for a
// file without the SampleFormat tag.
struct ConvertCase {
    const char* name;
    std::uint16_t bits, format;
    double sample;    // written
    const char* noData;
    float expected;   // read back
};

// Integer and double samples are converted run by run; the no-data test uses their own value.
TEST(NoData, ConvertedSampleTypes)
{
    // Most samples sit at the edge of their type, where a wrong sign or width shows: int8 -128
    // read as unsigned would be 128. The large 32-bit values are multiples of 1024 or more and so
    // exact as floats. 1e300 overflows float, and like NaN it must become the replacement 4.
    const ConvertCase cases[] = {
        {"int16", 16, SAMPLEFORMAT_INT, -32768, nullptr, -32768.0f},
        {"int16 no-data", 16, SAMPLEFORMAT_INT, -9999, "-9999", 4.0f},
        {"uint16", 16, SAMPLEFORMAT_UINT, 65535, nullptr, 65535.0f},
        {"uint16 no format tag", 16, 0, 1234, "0", 1234.0f},
        {"int8", 8, SAMPLEFORMAT_INT, -128, nullptr, -128.0f},
        {"uint8 no-data", 8, SAMPLEFORMAT_UINT, 255, "255", 4.0f},
        {"int32", 32, SAMPLEFORMAT_INT, -2000000000, nullptr, -2000000000.0f},
        {"uint32", 32, SAMPLEFORMAT_UINT, 4000000000.0, nullptr, 4000000000.0f},
        {"float64", 64, SAMPLEFORMAT_IEEEFP, 1234.5, nullptr, 1234.5f},
        // 0.1 is exact as a double sample, so a double image's 0.1 no-data does match.
        {"float64 no-data 0.1", 64, SAMPLEFORMAT_IEEEFP, 0.1, "0.1", 4.0f},
        {"float64 beyond float", 64, SAMPLEFORMAT_IEEEFP, 1e300, nullptr, 4.0f},
        {"float64 NaN", 64, SAMPLEFORMAT_IEEEFP, std::numeric_limits<double>::quiet_NaN(), nullptr, 4.0f},
    };
    // Samples wider than a byte are stored swapped in one of the two orders, so the conversion has
    // to come after the swap.
    for (const bool bigEndian : {false, true}) {
        for (const ConvertCase& c : cases) {
            TiffImage image;
            image.width = 20;
            image.height = 18;
            image.bigEndian = bigEndian;
            image.bitsPerSample = c.bits;
            image.sampleFormat = c.format;
            image.noData = c.noData;
            const double sample = c.sample;
            // One probe pixel at (17, 16) holds the sample and the rest hold x + y, at most 36,
            // which fits even int8. The probe lies past the first 16 columns and rows, so it is
            // not in the first tile.
            image.value = [sample](std::uint32_t x, std::uint32_t y, std::uint16_t) {
                return x == 17 && y == 16 ? sample : static_cast<double>(x + y);
            };
            const std::string path = tempPath("convert.tif");
            ASSERT_TRUE(writeTiff(path, image));
            // Starting at (1, 1) makes buffer and image positions differ, so an offset that is
            // mixed up between them is noticed.
            const Copied copied = copyRectangle(path, {1, 1, 19, 17}, 4.0);
            ASSERT_EQ(copied.result, kBlocksCopied) << c.name;
            const std::int32_t w = 19;
            // The probe's cell is row 16 - 1 and column 17 - 1 of the rectangle, index 15 * 19 +
            // 16 = 301.
            EXPECT_EQ(copied.heights[15 * w + 16], c.expected) << c.name << (bigEndian ? " BE" : " LE");
            EXPECT_EQ(copied.heights[0], 2.0f) << c.name;
            // The last of 19 * 17 = 323 cells, image pixel (19, 17), whose value is 19 + 17 = 36.
            EXPECT_EQ(copied.heights[16 * w + 18], 36.0f) << c.name;
        }
    }
}

TEST(TileWalk, RefusedLayoutsReadNothing)
{
    TiffImage image;
    // Two samples per pixel is a layout the walk turns down. The result code must say so, and no
    // read may have started at a tile.
    image.samplesPerPixel = 2;
    const std::string path = tempPath("two_samples.tif");
    ASSERT_TRUE(writeTiff(path, image));
    const Copied copied = copyRectangle(path, {0, 0, 15, 15});
    EXPECT_EQ(copied.result, kBlockLayoutRefused);
    EXPECT_TRUE(copied.tiles.empty());
}

// Points the TileOffsets entry of tile `tile` of a little-endian file past its end.
void moveTileOutOfFile(const std::string& path, int tile)
{
    std::vector<unsigned char> bytes = readBytes(path);
    // The shift binds tighter than the bitwise or, so this is low byte plus high byte times 256.
    // u32 below joins two such halves, the low one first.
    auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    // A classic TIFF header keeps the offset of its first directory in bytes 4 to 7. BigTIFF is
    // laid out differently and would not work here.
    const std::size_t ifd = u32(4);
    const std::uint32_t entries = u16(ifd);
    for (std::uint32_t e = 0; e < entries; ++e) {
        // A directory is a two-byte entry count followed by entries of 12 bytes: tag, type, count,
        // and the value or its offset.
        const std::size_t at = ifd + 2 + 12 * e;
        if (u16(at) != TIFFTAG_TILEOFFSETS)
            continue;
        // The last four bytes of the entry point to the offset array, because several 4-byte
        // offsets do not fit in the entry itself. With a single tile the value would be stored in
        // place and this would patch the wrong bytes.
        const std::size_t array = u32(at + 8) + 4 * static_cast<std::size_t>(tile);
        // Far past the end of a small test file, yet still positive in a signed 32-bit long, so
        // tracedSeek can hand it to fseek.
        const std::uint32_t far = 0x7FFFFF00;
        // Written low byte first, as 00 FF FF 7F.
        for (int b = 0; b < 4; ++b)
            bytes[array + b] = static_cast<unsigned char>(far >> (8 * b));
    }
    writeBytes(path, bytes.data(), bytes.size());
}

// The walk goes on past a tile it cannot read; that tile's cells take the replacement.
TEST(TileWalk, TileThatFailsToDecode)
{
    TiffImage image;
    image.width = 40;
    image.height = 24;
    const std::string path = tempPath("cut.tif");
    ASSERT_TRUE(writeTiff(path, image));
    // Tile 4 is the middle one of the lower row: columns 16 to 31, rows 16 to 23.
    moveTileOutOfFile(path, 4);

    // Returns the handler that was in force, which is what quiet holds and what is put back below.
    // No ASSERT stands in between, so the restore is reached.
    const TIFFErrorHandler quiet = TIFFSetErrorHandler(nullptr);
    // Rows 0 to 15 need tiles 0 to 2, so the damaged tile must be neither read nor reported.
    const Copied before = copyRectangle(path, {0, 0, 39, 15});
    const Copied failed = copyRectangle(path, {0, 0, 39, 23}, -5.0);
    TIFFSetErrorHandler(quiet);
    EXPECT_EQ(before.result, kBlocksCopied);
    EXPECT_TRUE(before.undecoded.empty());
    EXPECT_EQ(failed.result, kBlocksCopied);
    // Tile 4 is still listed: the seek past the end succeeds, and the empty read is recorded at
    // the very offset that was patched in.
    EXPECT_EQ(failed.tiles, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Must hold before element 0 is looked at.
    ASSERT_EQ(failed.undecoded.size(), 1u);
    EXPECT_EQ(failed.undecoded[0].x, 16);
    EXPECT_EQ(failed.undecoded[0].y, 16);
    for (std::int32_t y = 0; y < 24; ++y)
        for (std::int32_t x = 0; x < 40; ++x) {
            // The replacement must fill tile 4's cells and no others. Tile 5, decoded after the
            // failure, still has to bring its own pixels.
            const bool lost = x >= 16 && x < 32 && y >= 16;
            ASSERT_EQ(failed.heights[static_cast<std::size_t>(y) * 40 + x], lost ? -5.0f : y * 1000.0f + x)
                << x << "," << y;
        }
}

// Strips: each strip that meets the rectangle is decoded once, from the top; the strips
// above and below it are not read.
TEST(StripWalk, EachMeetingStripOnce)
{
    struct Case {
        const char* name;
        std::uint32_t rowsPerStrip;
        PixelCorners corners;
        std::vector<int> strips;
    };
    // 19 rows in strips of 4 make five strips, the last with 3 rows. Rows 5 to 13 run from strip 5
    // / 4 = 1 to strip 13 / 4 = 3. With rowsPerStrip 0 the whole image is one strip, and the
    // rectangle starts 3 rows into it.
    const Case cases[] = {
        {"inside one strip", 4, {2, 5, 9, 6}, {1}},
        {"three strips", 4, {0, 5, 11, 13}, {1, 2, 3}},
        {"last, short strip", 4, {3, 18, 11, 18}, {4}},
        {"one row a strip", 1, {0, 7, 11, 9}, {7, 8, 9}},
        {"one strip, read by rows", 0, {1, 3, 10, 17}, {0}},
    };
    for (const std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE}) {
        for (const Case& c : cases) {
            TiffImage image;
            image.width = 12;
            image.height = 19;
            // Zero tile sizes make the fixture write strips.
            image.tileWidth = image.tileLength = 0;
            image.rowsPerStrip = c.rowsPerStrip;
            image.compression = compression;
            const std::string path = tempPath("strip_walk.tif");
            ASSERT_TRUE(writeTiff(path, image));
            const std::string name = std::string(c.name) + (compression == COMPRESSION_NONE ? "" : " deflate");
            const Copied copied = copyRectangle(path, c.corners);
            ASSERT_EQ(copied.result, kBlocksCopied) << name;
            // A strip started again from its beginning would appear twice, so equality also checks
            // that rows are taken in one pass downwards.
            EXPECT_EQ(copied.tiles, c.strips) << name;
            expectImagePixels(copied, c.corners, name.c_str());
        }
    }
}

} // namespace
