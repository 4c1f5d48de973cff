// Blocks (tiles and strips) decoded on worker threads, each through its own handle: the same
// heights, result and undecodable blocks (in the same order) as one thread, for every thread
// count.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geotiff/block_copy.h"
#include "geotiff/image_tags.h"
#include "tiff_fixture.h"

namespace {

// 8 is more than the blocks of the smallest layouts, so some workers may find nothing to do. 0 is
// passed on as it is and must give the same heights too.
const unsigned kThreadCounts[] = {2, 3, 8, 0};

// One run's outcome in a form that compares exactly: equal vectors mean the same cells and the
// same reports in the same order.
struct Copy {
    int result = -1;
    // Compared as integers because a NaN height would differ from itself as a float, while 0.0 and
    // -0.0 would pass as equal.
    std::vector<std::uint32_t> bits; // heights bit for bit; cells left unset keep a marker
    std::vector<std::pair<std::int32_t, std::int32_t>> undecoded;
};

// Runs one copy with the given thread count and libtiff open mode. "r" lets libtiff map the file,
// while "rm" makes it read, so workers are tried with both ways of getting at the data.
Copy copyWith(const std::string& path, const char* mode, PixelCorners corners, unsigned threads)
{
    Copy out;
    TIFF* tif = TIFFOpen(path.c_str(), mode);
    EXPECT_NE(tif, nullptr) << path;
    if (!tif)
        return out;
    BaselineTags baseline{};
    readBaselineTags(tif, &baseline);
    // The value 7 is no-data and -3 its replacement. The images made by imageOf contain 7, for
    // example at pixel (1, 0), so replacement is compared across threads as well.
    const SampleConversion conversion = makeSampleConversion(sampleTypeOf(baseline), true, 7.0, 1.0, 0.0, -3.0);
    const BufferSize size{corners.x2 - corners.x1 + 1, corners.y2 - corners.y1 + 1};
    // The marker is neither a value that imageOf writes, 0 to 100, nor the replacement, so a cell
    // that one run fills and another leaves alone shows up as a difference.
    std::vector<float> heights(static_cast<std::size_t>(size.width) * size.height, -12345.0f);
    // Appends without a lock, so it depends on the calls not overlapping, whatever the number of
    // workers.
    const UndecodedBlock note = [&out](PixelPosition p) { out.undecoded.emplace_back(p.x, p.y); };
    out.result = TIFFIsTiled(tif)
                     ? copyTileRectangle(tif, corners, conversion, heights.data(), size, note, threads)
                     : copyStripRectangle(tif, corners, conversion, heights.data(), size, note, threads);
    TIFFClose(tif);
    out.bits.resize(heights.size());
    // memcpy is the defined way to look at a float's bits; reading them through a cast pointer
    // would break the aliasing rules.
    std::memcpy(out.bits.data(), heights.data(), heights.size() * sizeof(float));
    return out;
}

// Takes the single-threaded run in mode "r" as the reference and compares eight runs with it, two
// modes times four thread counts. Mapped and unmapped access must therefore agree as well. It does
// not check that the reference is right, only that the others equal it.
void expectSameAsOneThread(const std::string& path, const std::string& name, PixelCorners corners)
{
    const Copy expected = copyWith(path, "r", corners, 1);
    for (const char* mode : {"r", "rm"}) {
        for (const unsigned threads : kThreadCounts) {
            const Copy actual = copyWith(path, mode, corners, threads);
            const std::string where = name + " " + mode + " threads " + std::to_string(threads) + " rectangle " +
                                      std::to_string(corners.x1) + "," + std::to_string(corners.y1) + " " +
                                      std::to_string(corners.x2) + "," + std::to_string(corners.y2);
            // EXPECT lets the remaining comparisons run, so a failure shows which modes and thread
            // counts are affected. It also lets callers reach the line that restores the error
            // handler.
            EXPECT_EQ(actual.result, expected.result) << where;
            EXPECT_EQ(actual.bits, expected.bits) << where;
            EXPECT_EQ(actual.undecoded, expected.undecoded) << where;
        }
    }
}

// The shape and encoding of one test image, copied field by field into a TiffImage by imageOf.
struct Layout {
    const char* name;
    std::uint32_t width, height;
    std::uint32_t tileWidth, tileLength; // 0: strips
    std::uint32_t rowsPerStrip;          // 0: one strip
    std::uint16_t bits, format, compression, predictor;
};

// Later tests pick entries by index and name block numbers in them, so new layouts belong at the
// end. Entry 1 has 7 x 5 = 35 tiles, entry 2 has 3 x 3 = 9, entry 5 has 47 rows in 16 strips, the
// last of 2 rows, and entry 7 has one strip.
const Layout kLayouts[] = {
    {"float32 3 x 2 tiles", 40, 24, 16, 16, 0, 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE, 0},
    {"float32 deflate 7 x 5 tiles", 100, 70, 16, 16, 0, 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_ADOBE_DEFLATE,
     PREDICTOR_FLOATINGPOINT},
    {"int16 deflate tall tiles", 90, 130, 32, 48, 0, 16, SAMPLEFORMAT_INT, COMPRESSION_ADOBE_DEFLATE,
     PREDICTOR_HORIZONTAL},
    {"float64 one tile", 20, 20, 32, 32, 0, 64, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE, 0},
    {"float32 strips of one row", 37, 29, 0, 0, 1, 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE, 0},
    {"float32 deflate strips of 3 rows", 61, 47, 0, 0, 3, 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_ADOBE_DEFLATE,
     PREDICTOR_FLOATINGPOINT},
    {"uint16 LZW strips of 16 rows", 50, 100, 0, 0, 16, 16, SAMPLEFORMAT_UINT, COMPRESSION_LZW, PREDICTOR_NONE},
    {"float32 deflate one strip", 45, 33, 0, 0, 0, 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_ADOBE_DEFLATE,
     PREDICTOR_FLOATINGPOINT},
};

TiffImage imageOf(const Layout& layout)
{
    TiffImage image;
    image.width = layout.width;
    image.height = layout.height;
    image.tileWidth = layout.tileWidth;
    image.tileLength = layout.tileLength;
    image.rowsPerStrip = layout.rowsPerStrip;
    image.bitsPerSample = layout.bits;
    image.sampleFormat = layout.format;
    image.compression = layout.compression;
    image.predictor = layout.predictor;
    // Whole numbers from 0 to 100 fit all the sample types used and are exact as floats.
    // Neighbours differ, by 7 across and 13 down before the remainder is taken, so a misplaced run
    // is visible.
    image.value = [](std::uint32_t x, std::uint32_t y, std::uint16_t) { return (x * 7 + y * 13) % 101; };
    return image;
}

// The whole image, a rectangle that cuts blocks on all sides, the last pixel alone and a single
// row. For 100 x 70 the second is (5, 3) to (97, 68). A layout needs at least 8 columns and 5
// rows, or that rectangle turns inside out.
std::vector<PixelCorners> rectanglesOf(const Layout& layout)
{
    const std::int32_t right = static_cast<std::int32_t>(layout.width) - 1;
    const std::int32_t bottom = static_cast<std::int32_t>(layout.height) - 1;
    return {{0, 0, right, bottom}, {5, 3, right - 2, bottom - 1}, {right, bottom, right, bottom}, {1, 2, right, 2}};
}

TEST(BlockWorkers, SameHeightsForEveryThreadCount)
{
    for (const Layout& layout : kLayouts) {
        // The same name serves all layouts, so the file has to be written again before its
        // rectangles are copied.
        const std::string path = tempPath("workers.tif");
        ASSERT_TRUE(writeTiff(path, imageOf(layout)));
        for (const PixelCorners& corners : rectanglesOf(layout))
            expectSameAsOneThread(path, layout.name, corners);
    }
}

// Blocks left out of the file (sparse) take the replacement, on whichever worker.
TEST(BlockWorkers, SparseBlocksAsWithOneThread)
{
    for (const Layout& layout : kLayouts) {
        TiffImage image = imageOf(layout);
        // Leaves out blocks 1, 4, 7 and so on. In the 3 x 2 layout that is the middle column. In a
        // layout with one block, block 0 is kept and nothing is missing.
        image.writeBlock = [](std::uint32_t b) { return b % 3 != 1; };
        const std::string path = tempPath("sparse_workers.tif");
        ASSERT_TRUE(writeTiff(path, image));
        for (const PixelCorners& corners : rectanglesOf(layout))
            expectSameAsOneThread(path, std::string("sparse ") + layout.name, corners);
    }
}

// A block that does not decode in one worker is reported as with one thread, in walk order
// among the others, and no other worker's cells are lost.
TEST(BlockWorkers, UndecodableBlocksAsWithOneThread)
{
    struct Case {
        const char* name;
        std::size_t layout; // into kLayouts
        // The order in which blocks are damaged, not the order of the reports. Damaging 30, 9, 10,
        // 34 must still give reports for 9, 10, 30, 34, as a single thread walking the tiles
        // would.
        std::vector<std::uint32_t> corrupt;
    } cases[] = {
        {"first tile", 1, {0}},
        {"middle tile", 1, {17}},
        {"tiles out of walk order", 1, {30, 9, 10, 34}},
        {"every tile", 1, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                           18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34}},
        {"tall tiles", 2, {4, 1}},
        {"strips", 5, {15, 0, 7}},
        {"last strip", 5, {15}},
        {"the one strip", 7, {0}},
    };
    for (const Case& c : cases) {
        const Layout& layout = kLayouts[c.layout];
        const std::string path = tempPath("corrupt_workers.tif");
        ASSERT_TRUE(writeTiff(path, imageOf(layout)));
        for (const std::uint32_t block : c.corrupt)
            corruptBlock(path, block);
        // The handler is global to libtiff, so this silences the workers' handles too. It stays
        // off until the comparisons are done, and quiet holds the previous handler for the
        // restore.
        const TIFFErrorHandler quiet = TIFFSetErrorHandler(nullptr);
        const PixelCorners whole{0, 0, static_cast<std::int32_t>(layout.width) - 1,
                                 static_cast<std::int32_t>(layout.height) - 1};
        // Run once more outside the comparison so that its reports can be looked at.
        const Copy one = copyWith(path, "r", whole, 1);
        expectSameAsOneThread(path, c.name, whole);
        TIFFSetErrorHandler(quiet);
        // Guards the test itself: if the damage had no effect, all runs would agree and the
        // comparison would prove nothing.
        EXPECT_FALSE(one.undecoded.empty()) << c.name;
    }
}

} // namespace

// A file cut short (its directory kept, as GDAL writes it first): the blocks past the end are
// undecodable on every worker as on one thread, and nothing is written outside a buffer.
TEST(BlockWorkers, CutShortFileAsWithOneThread)
{
    const std::size_t layouts[] = {1, 2, 5, 6, 7}; // compressed tiles and strips, into kLayouts
    for (const std::size_t index : layouts) {
        const Layout& layout = kLayouts[index];
        TiffImage image = imageOf(layout);
        // With the directory ahead of the blocks, cutting the end removes block data and the file
        // still opens. With the directory last, the cut would take it away instead.
        image.directoryFirst = true;
        const std::string full = tempPath("cut_full.tif");
        ASSERT_TRUE(writeTiff(full, image));
        // The full file is kept in memory, so each cut starts from the whole of it and not from
        // the cut before.
        const std::vector<unsigned char> bytes = readBytes(full);
        const std::string path = tempPath("cut_workers.tif");
        // The whole image, so that the blocks lost from the end are certain to be visited.
        const PixelCorners whole{0, 0, static_cast<std::int32_t>(layout.width) - 1,
                                 static_cast<std::int32_t>(layout.height) - 1};
        const TIFFErrorHandler quiet = TIFFSetErrorHandler(nullptr);
        // A file of 1000 bytes would be cut to 750, 500 and 999. The last cut takes a single byte,
        // so a block that is almost complete must count as undecodable too.
        for (const std::size_t keep : {bytes.size() * 3 / 4, bytes.size() / 2, bytes.size() - 1}) {
            writeBytes(path, bytes.data(), keep);
            const Copy one = copyWith(path, "r", whole, 1);
            expectSameAsOneThread(path, std::string("cut ") + layout.name + " to " + std::to_string(keep), whole);
            // Each cut, even the one-byte one, has to cost at least one block, or the comparison
            // above would have tested nothing new.
            EXPECT_FALSE(one.undecoded.empty()) << layout.name << " cut to " << keep;
        }
        TIFFSetErrorHandler(quiet);
    }
}
