// Rectangles copied out of stripped and tiled images: every layout a GIS writes, blocks the
// file leaves out or cannot decode, and the block size limit.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geotiff/block_copy.h"
#include "geotiff/image_tags.h"
#include "tiff_fixture.h"

namespace {

// One finished copy; result stays -1 if the file could not be opened.
struct Copy {
    std::vector<float> heights;
    std::vector<PixelPosition> undecoded;
    int result = -1;
};

// Opens the file, derives the sample conversion from its own tags, and picks the tile or strip
// routine by the file's layout. The defaults mean no no-data value, no scaling, and -1 for cells
// that cannot be read.
Copy copyOut(const std::string& path, PixelCorners corners, bool hasNoData = false, double noData = 0.0,
             double replacement = -1.0, double scale = 1.0, double offset = 0.0)
{
    Copy out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr) << path;
    if (!tif)
        return out;
    BaselineTags baseline{};
    readBaselineTags(tif, &baseline);
    const SampleConversion conversion =
        makeSampleConversion(sampleTypeOf(baseline), hasNoData, noData, scale, offset, replacement);
    // Corners are inclusive, hence the + 1: {3, 5, 17, 13} needs 15 x 9 cells.
    const BufferSize size{corners.x2 - corners.x1 + 1, corners.y2 - corners.y1 + 1};
    // NaN equals nothing, itself included, so a cell the copy never writes fails whatever value
    // the test expects there.
    out.heights.assign(static_cast<std::size_t>(size.width) * size.height, std::numeric_limits<float>::quiet_NaN());
    // Holds a reference to the local out, so it may be used only while this function runs.
    const UndecodedBlock note = [&out](PixelPosition p) { out.undecoded.push_back(p); };
    out.result = TIFFIsTiled(tif) ? copyTileRectangle(tif, corners, conversion, out.heights.data(), size, note)
                                  : copyStripRectangle(tif, corners, conversion, out.heights.data(), size, note);
    TIFFClose(tif);
    return out;
}

// The copied cell of image pixel (x, y).
float at(const Copy& copy, PixelCorners c, std::int32_t x, std::int32_t y)
{
    // Row by row from the upper left corner. For corners {3, 5, 17, 13}, pixel (4, 7) is cell 2 *
    // 15 + 1 = 31.
    return copy.heights[static_cast<std::size_t>(y - c.y1) * (c.x2 - c.x1 + 1) + (x - c.x1)];
}

// The fixture's pixel value: y * 1000 + x.
void expectPixels(const Copy& copy, PixelCorners c, const std::string& name)
{
    // A failed ASSERT leaves only this helper, not the test that called it, so the callers go on
    // to their next rectangle.
    ASSERT_EQ(copy.result, kBlocksCopied) << name;
    EXPECT_TRUE(copy.undecoded.empty()) << name;
    for (std::int32_t y = c.y1; y <= c.y2; ++y)
        for (std::int32_t x = c.x1; x <= c.x2; ++x)
            ASSERT_EQ(at(copy, c, x, y), static_cast<float>(y * 1000 + x)) << name << " at " << x << "," << y;
}

// A 23 x 19 float image in strips; tile sizes of 0 select strips, and callers set them afterwards
// to get tiles. Since 19 is no multiple of 5 or 6, those layouts end in a short strip, of 4 rows
// or 1.
TiffImage stripped(std::uint32_t rowsPerStrip, std::uint16_t compression)
{
    TiffImage image;
    image.width = 23;
    image.height = 19;
    image.tileWidth = image.tileLength = 0;
    image.rowsPerStrip = rowsPerStrip;
    image.compression = compression;
    // The floating-point predictor fits float samples only; a test that switches to integers must
    // replace it or use no compression.
    if (compression == COMPRESSION_ADOBE_DEFLATE)
        image.predictor = PREDICTOR_FLOATINGPOINT;
    if (compression == COMPRESSION_LZW)
        image.predictor = PREDICTOR_NONE;
    return image;
}

TEST(StripCopy, EveryStripLayoutAndRectangle)
{
    const std::uint32_t rowsPerStrip[] = {1, 6, 5, 19, 0}; // 0: the tag left out, one strip
    const std::uint16_t compressions[] = {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_LZW};
    // Chosen against the 6-row strips: the whole image, an inner part, exactly strip 1 (rows 6 to
    // 11), the last pixel alone, a single column through all strips, and rows 17 and 18, which lie
    // on either side of the last strip boundary.
    const PixelCorners rectangles[] = {
        {0, 0, 22, 18}, {3, 5, 17, 13}, {0, 6, 22, 11}, {22, 18, 22, 18}, {4, 0, 4, 18}, {0, 17, 22, 18},
    };
    for (const std::uint32_t rows : rowsPerStrip) {
        for (const std::uint16_t compression : compressions) {
            for (const bool bigEndian : {false, true}) {
                TiffImage image = stripped(rows, compression);
                image.bigEndian = bigEndian;
                const std::string name = "rows " + std::to_string(rows) + " compression " + std::to_string(compression) +
                                         (bigEndian ? " BE" : " LE");
                // The same name serves every layout, so each file must be written and read before
                // the next one replaces it.
                const std::string path = tempPath("strips.tif");
                ASSERT_TRUE(writeTiff(path, image)) << name;
                for (const PixelCorners& c : rectangles)
                    expectPixels(copyOut(path, c), c,
                                 name + " rect " + std::to_string(c.x1) + "," + std::to_string(c.y1) + " " +
                                     std::to_string(c.x2) + "," + std::to_string(c.y2));
            }
        }
    }
}

TEST(StripCopy, BigTiffStripsAndTiles)
{
    // Crosses the tile edges at column 16 and row 16, and the strip edges at rows 6 and 12.
    const PixelCorners c{2, 3, 20, 17};
    for (const bool tiled : {false, true}) {
        TiffImage image = stripped(6, COMPRESSION_ADOBE_DEFLATE);
        image.bigTiff = true;
        if (tiled)
            image.tileWidth = image.tileLength = 16;
        const std::string path = tempPath(tiled ? "big_tiles.tif" : "big_strips.tif");
        ASSERT_TRUE(writeTiff(path, image));
        expectPixels(copyOut(path, c), c, tiled ? "tiles" : "strips");
    }
}

// noData is text, parsed with strtod, so a case can hold a value rounded in print.
struct TypeCase {
    const char* name;
    std::uint16_t bits;
    std::uint16_t format;
    const char* noData;
};

// Every sample type, with a no-data value that marks one pixel's sample, replaced by -1.
TEST(StripCopy, SampleTypesAndNoData)
{
    const TypeCase cases[] = {
        {"int8", 8, SAMPLEFORMAT_INT, "-5"},       {"uint8", 8, SAMPLEFORMAT_UINT, "200"},
        {"int16", 16, SAMPLEFORMAT_INT, "-9999"},  {"uint16", 16, SAMPLEFORMAT_UINT, "65535"},
        {"int32", 32, SAMPLEFORMAT_INT, "-9999"},  {"uint32", 32, SAMPLEFORMAT_UINT, "4000000000"},
        {"float32", 32, SAMPLEFORMAT_IEEEFP, "-3.402823e+38"}, {"float64", 64, SAMPLEFORMAT_IEEEFP, "-9999"},
    };
    for (const TypeCase& t : cases) {
        TiffImage image = stripped(6, COMPRESSION_ADOBE_DEFLATE);
        // Horizontal differencing for the integer types, in place of the floating-point predictor
        // that stripped() set.
        image.predictor = PREDICTOR_HORIZONTAL;
        if (t.format == SAMPLEFORMAT_IEEEFP)
            image.predictor = PREDICTOR_FLOATINGPOINT;
        image.bitsPerSample = t.bits;
        image.sampleFormat = t.format;
        // For float32 the stored sample is the lowest float, while the text gives only seven
        // digits, -3.402823e+38. The two are different floats as well as different doubles, so
        // this case passes only if the conversion still takes the sample for no-data.
        const double marked = t.format == SAMPLEFORMAT_IEEEFP && t.bits == 32 ? -3.4028234663852886e+38
                                                                               : std::strtod(t.noData, nullptr);
        // Small values every type holds; pixel (4, 7) carries the no-data sample.
        image.value = [marked](std::uint32_t x, std::uint32_t y, std::uint16_t) {
            // The largest ordinary value is 22 + 2 * 18 = 58, which fits int8 and equals none of
            // the markers, so pixel (4, 7) alone may be replaced.
            return x == 4 && y == 7 ? marked : static_cast<double>((x + 2 * y) % 60);
        };
        const std::string path = tempPath(std::string("type_") + t.name + ".tif");
        ASSERT_TRUE(writeTiff(path, image)) << t.name;
        const PixelCorners c{0, 0, 22, 18};
        const Copy copy = copyOut(path, c, true, std::strtod(t.noData, nullptr), -1.0);
        ASSERT_EQ(copy.result, kBlocksCopied) << t.name;
        for (std::int32_t y = 0; y <= 18; ++y)
            for (std::int32_t x = 0; x <= 22; ++x) {
                const float expected = x == 4 && y == 7 ? -1.0f : static_cast<float>((x + 2 * y) % 60);
                ASSERT_EQ(at(copy, c, x, y), expected) << t.name << " at " << x << "," << y;
            }
    }
}

// GDAL's scale and offset turn decimetres into metres after the no-data test on the raw value.
TEST(StripCopy, ScaleAndOffsetAfterTheNoDataTest)
{
    TiffImage image = stripped(6, COMPRESSION_NONE);
    image.bitsPerSample = 16;
    image.sampleFormat = SAMPLEFORMAT_INT;
    image.value = [](std::uint32_t x, std::uint32_t y, std::uint16_t) {
        return x == 0 && y == 0 ? -32768.0 : 8848.0 + x - 10.0 * y;
    };
    const std::string path = tempPath("decimetres.tif");
    ASSERT_TRUE(writeTiff(path, image));
    const PixelCorners c{0, 0, 22, 18};
    // The order shows in pixel (0, 0). Scaled first, -32768 would become -3176.8 and miss the
    // no-data test; scaled after replacement, the 0 would become 100. Pixel (1, 0) becomes 8849 *
    // 0.1 + 100 = 984.9.
    const Copy copy = copyOut(path, c, true, -32768.0, 0.0, 0.1, 100.0);
    ASSERT_EQ(copy.result, kBlocksCopied);
    EXPECT_EQ(at(copy, c, 0, 0), 0.0f);
    for (std::int32_t y = 0; y <= 18; ++y)
        for (std::int32_t x = (y == 0 ? 1 : 0); x <= 22; ++x)
            ASSERT_FLOAT_EQ(at(copy, c, x, y), static_cast<float>((8848.0 + x - 10.0 * y) * 0.1 + 100.0))
                << x << "," << y;
}

// Sparse files leave blocks out; their cells take the replacement and nothing is reported.
TEST(BlockCopy, AbsentBlocksTakeTheReplacement)
{
    for (const bool tiled : {false, true}) {
        TiffImage image = stripped(6, COMPRESSION_ADOBE_DEFLATE);
        if (tiled)
            image.tileWidth = image.tileLength = 16;
        // Block 1 is never written, in either layout.
        image.writeBlock = [](std::uint32_t b) { return b != 1; };
        const std::string path = tempPath("sparse.tif");
        ASSERT_TRUE(writeTiff(path, image));
        const PixelCorners c{0, 0, 22, 18};
        // No no-data value is given here, so the replacement must apply to absent blocks without
        // one.
        const Copy copy = copyOut(path, c, false, 0.0, -500.0);
        ASSERT_EQ(copy.result, kBlocksCopied) << tiled;
        EXPECT_TRUE(copy.undecoded.empty()) << tiled;
        for (std::int32_t y = 0; y <= 18; ++y)
            for (std::int32_t x = 0; x <= 22; ++x) {
                // Block 1: strip rows 6..11, or the tile of columns 16..22, rows 0..15.
                const bool absent = tiled ? (x >= 16 && y < 16) : (y >= 6 && y <= 11);
                ASSERT_EQ(at(copy, c, x, y), absent ? -500.0f : static_cast<float>(y * 1000 + x))
                    << tiled << " at " << x << "," << y;
            }
    }
}

// A block that does not decode takes the replacement and is reported; the rest is read.
TEST(BlockCopy, UndecodableBlockIsReportedAndFilled)
{
    // origin is the block's first pixel in image coordinates, as the callback reports it. Strip 2
    // of 6 rows starts at row 12. With 40 columns there are three tiles across, so tile 4 is the
    // second of the second row, at (16, 16).
    struct Case {
        const char* name;
        std::uint32_t rowsPerStrip;
        bool tiled;
        std::uint32_t block;
        PixelPosition origin;
        int result;
    };
    const Case cases[] = {
        {"strip of 6 rows", 6, false, 2, {0, 12}, kBlocksCopied},
        // With nothing decoded there is no terrain to build.
        {"one strip, read by rows", 0, false, 0, {0, 0}, kNoBlockDecoded},
        {"tile", 0, true, 4, {16, 16}, kBlocksCopied},
    };
    for (const Case& k : cases) {
        TiffImage image = stripped(k.rowsPerStrip, COMPRESSION_ADOBE_DEFLATE);
        image.width = 40;
        image.height = 30;
        if (k.tiled)
            image.tileWidth = image.tileLength = 16;
        const std::string path = tempPath("corrupt.tif");
        ASSERT_TRUE(writeTiff(path, image));
        corruptBlock(path, k.block);
        // Begins at (1, 1), so the first block's origin lies outside the rectangle: the
        // single-strip case must still report (0, 0), not the clipped corner.
        const PixelCorners c{1, 1, 39, 29};
        // The handler is global to libtiff. It is silenced for the expected decoding error and put
        // back before the first ASSERT, which could leave the test early.
        const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
        const Copy copy = copyOut(path, c, false, 0.0, -1.0);
        TIFFSetErrorHandler(errors);
        ASSERT_EQ(copy.result, k.result) << k.name;
        // One report per block, even when the strip holds all 30 rows.
        ASSERT_EQ(copy.undecoded.size(), 1u) << k.name;
        EXPECT_EQ(copy.undecoded[0].x, k.origin.x) << k.name;
        EXPECT_EQ(copy.undecoded[0].y, k.origin.y) << k.name;
        // The cells are checked for kNoBlockDecoded too: the buffer must be filled with the
        // replacement although nothing was read.
        for (std::int32_t y = c.y1; y <= c.y2; ++y)
            for (std::int32_t x = c.x1; x <= c.x2; ++x) {
                bool lost = false;
                if (k.tiled)
                    lost = x >= 16 && x < 32 && y >= 16;
                else if (k.rowsPerStrip == 6)
                    lost = y >= 12 && y < 18;
                else
                    lost = true;
                const float v = at(copy, c, x, y);
                if (lost)
                    ASSERT_EQ(v, -1.0f) << k.name << " at " << x << "," << y;
                else
                    ASSERT_EQ(v, static_cast<float>(y * 1000 + x)) << k.name << " at " << x << "," << y;
            }
    }
}

// One tile of 4112 x 4112 floats (68 MB decoded) is read for a small rectangle.
TEST(BlockCopy, LargeTileUnderTheLimitIsRead)
{
    TiffImage image;
    image.width = image.height = 4112;
    // TIFF wants tile sides in multiples of 16; 4112 is 257 * 16.
    image.tileWidth = image.tileLength = 4112;
    image.compression = COMPRESSION_ADOBE_DEFLATE;
    const std::string path = tempPath("large_tile.tif");
    ASSERT_TRUE(writeTiff(path, image));
    // Only 112 x 12 cells from the far corner. The largest value, 4111 * 1000 + 4111 = 4115111, is
    // below 2^24, so a float still holds it exactly.
    const PixelCorners c{4000, 4100, 4111, 4111};
    expectPixels(copyOut(path, c), c, "large tile");
}

// A header claiming tiles of more than 1 GiB in a file of a few bytes is refused before
// anything is allocated.
TEST(BlockCopy, TileOverTheLimitIsRefused)
{
    const std::string path = tempPath("huge_tile.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // 16400 * 16400 * 4 = 1075840000 bytes, just above the 1073741824 of 1 GiB, and 16400 is a
    // multiple of 16 as well.
    const std::uint32_t side = 16400; // 16400^2 floats: 1.076e9 bytes
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, side);
    unsigned char raw[4] = {1, 2, 3, 4};
    // Written raw, past the encoder, so four bytes stand for the whole tile and no gigabyte buffer
    // is needed to make the file.
    ASSERT_GE(TIFFWriteRawTile(tif, 0, raw, sizeof raw), 0);
    TIFFClose(tif);
    // The limit concerns the tile that would have to be decoded, not the 10 x 10 cells asked for.
    EXPECT_EQ(copyOut(path, PixelCorners{0, 0, 9, 9}).result, kBlockTooLarge);
}

} // namespace
