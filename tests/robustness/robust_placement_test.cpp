// Positions and heights no terrain can hold are refused before anything is built, each with
// its cause, and no model is written: an overflowing pixel scale or tie point gave a .glb
// with "inf" in its JSON, a height of 3.4e38 a model without a word.
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <string>

#include "robust_support.h"
#include "tests/geotiff/tiff_fixture.h"

namespace {

using Folder = testsupport::TempFolder;

// Feeds the import rasters whose heights or georeference cannot be used and expects one warning
// line with the exact cause and no model file. The first test covers values that are readable but
// far too large, in ASCII grids and TIFFs; the second covers georeferencing that is malformed or
// unreadable, and contrasts it with an image that has none, which is built. Each case writes its
// raster and configuration into a new folder, imports in the test process and searches the log.
// The new folder matters: a world file or model left by one case would change the outcome of the
// next.
struct PlacementCase {
    const char* name;
    const char* file;        // in the folder
    std::string bytes;       // the raster; empty: made with a TiffImage
    // Left empty by the ASCII cases. A TIFF case fills either the scale with its tie point or the
    // 16 values of the matrix, so just one way of placing the image is in play.
    std::vector<double> pixelScale, tiePoints, modelTransformation;
    const char* reason;      // after "built no terrain: "
};

// The size is fixed at 3 columns and 2 rows, so values must hold six numbers, and header must end
// with a line break because the values follow it directly.
std::string asc(const char* header, const char* values)
{
    return std::string("ncols 3\nnrows 2\n") + header + values;
}

TEST(RobustPlacement, UnplaceableSectionsAreRefusedWithTheirCause)
{
    // Pixels are named (column, row) from 0: in "1 1e29 3" the large height is at (1,0). 1e29
    // stays below the 1e30 from which heights count as no-data in a grid without such a value, so
    // it reaches the height check. A cell size of 1e37 puts the middle of the first pixel at
    // 500000 + 0.5 * 1e37, which a double rounds to 5e+36. With 1e308 the second pixel is already
    // at 1.5e308 and the third overflows, as a double ends near 1.8e308; hence the other message.
    const PlacementCase cases[] = {
        {"ascii height 1e29", "max.asc", asc("xllcorner 500000\nyllcorner 5200000\ncellsize 10\n", "1 1e29 3\n4 5 6\n"),
         {}, {}, {}, "a height of 1e+29 at pixel (1,0) is beyond 1e7 m"},
        {"ascii height 1e15", "big.asc", asc("xllcorner 500000\nyllcorner 5200000\ncellsize 10\n", "1 2 3\n4 5 1e15\n"),
         {}, {}, {}, "a height of 1e+15 at pixel (2,1) is beyond 1e7 m"},
        {"ascii cell size 1e37", "cell.asc", asc("xllcorner 500000\nyllcorner 5200000\ncellsize 1e37\n", "1 2 3\n4 5 6\n"),
         {}, {}, {}, "its georeference places it at 5e+36, beyond 1e9 m"},
        {"tiff pixel scale 1e37", "scale.tif", "", {1e37, 1e37, 0}, {0, 0, 0, 500000, 5200000, 0}, {},
         "its georeference places it at 5e+36, beyond 1e9 m"},
        {"tiff pixel scale 1e308", "huge.tif", "", {1e308, 1e308, 0}, {0, 0, 0, 500000, 5200000, 0}, {},
         "its georeference gives positions that are not finite"},
        {"tiff tie point 1e300", "tie.tif", "", {10, 10, 0}, {0, 0, 0, 1e300, 5200000, 0}, {},
         "its georeference places it at 1e+300, beyond 1e9 m"},
        {"tiff transformation 1e37", "matrix.tif", "", {}, {},
         {1e37, 0, 0, 500000, 0, -1e37, 0, 5200000, 0, 0, 0, 0, 0, 0, 0, 1},
         "its georeference places it at 5e+36, beyond 1e9 m"},
    };
    for (const PlacementCase& c : cases) {
        Folder folder;
        if (c.bytes.empty()) {
            TiffImage image;
            // All three are assigned even when empty, so nothing a TiffImage starts with can place
            // the image in the matrix case.
            image.pixelScale = c.pixelScale;
            image.tiePoints = c.tiePoints;
            image.modelTransformation = c.modelTransformation;
            ASSERT_TRUE(writeTiff(folder.at(c.file), image)) << c.name;
        } else {
            folder.write(c.file, c.bytes);
        }
        const std::string out = folder.at("out.glb");
        const std::string cfg = folder.write(
            "import.cfg", robust::cfgSection(folder.path(), c.file, "(0, 0) (15, 15)", "UTMZONE = 33N\n"));
        const robust::Import r = robust::importInProcess(cfg, out);
        // One loaded section shows that the configuration was accepted, so the failure below
        // belongs to the raster.
        ASSERT_EQ(r.sections, 1) << c.name << r.log;
        EXPECT_FALSE(r.result) << c.name;
        // The full stop and line break are part of the search, so a cause that goes on with
        // further text does not match.
        EXPECT_NE(r.log.find(std::string("WARNING: File section 0 built no terrain: ") + c.reason + ".\n"),
                  std::string::npos)
            << c.name << "\n" << r.log;
        EXPECT_FALSE(robust::fileExists(out)) << c.name;
    }
}

} // namespace

namespace {

// Georeferencing an image has but that cannot be used refuses the section, whatever the debug
// flag, instead of placing it at the origin at 1 m a pixel; none at all is warned of.
TEST(RobustPlacement, UnusableGeoreferencingIsRefused)
{
    // The six lines are x scale, two rotation terms, y scale, then x and y of the first pixel's
    // centre. The cases below break one thing each: "nan" and "inf" can be scanned as numbers and
    // so need a check of their own, and a zero x scale would put all columns in one place.
    const char* const worldFile = "its world file is not six finite numbers with a non-zero scale";
    struct Case {
        const char* name;
        const char* world; // the world file's text; null: none
        std::vector<double> tiePoints, modelTransformation;
        const char* line;
    } cases[] = {
        {"world file NaN", "10\n0\n0\n-10\nnan\n5200000\n", {}, {}, worldFile},
        {"world file inf", "10\n0\n0\n-10\n500000\ninf\n", {}, {}, worldFile},
        {"world file text", "ten\n0\n0\n-10\n500000\n5200000\n", {}, {}, worldFile},
        {"world file of five lines", "10\n0\n0\n-10\n500000\n", {}, {}, worldFile},
        {"world file empty", "", {}, {}, worldFile},
        {"world file zero scale", "0\n0\n0\n-10\n500000\n5200000\n", {}, {}, worldFile},
        {"transformation NaN", nullptr, {},
         {10, 0, 0, 500000, 0, -10, 0, std::nan(""), 0, 0, 0, 0, 0, 0, 0, 1},
         "its ModelTransformation is not 16 finite values"},
        {"transformation of 15 values", nullptr, {},
         {10, 0, 0, 500000, 0, -10, 0, 5200000, 0, 0, 0, 0, 0, 0, 0},
         "its ModelTransformation is not 16 finite values"},
        {"tie point of 5 values", nullptr, {0, 0, 0, 500000, 5200000}, {},
         "its ModelTiePoints are not whole sets of six values"},
    };
    for (const Case& c : cases) {
        for (const bool debug : {false, true}) {
            Folder folder;
            TiffImage image;
            // Without a scale, tie points alone do not place the image, which leaves the world
            // file or the matrix of the case as its georeference.
            image.pixelScale.clear();
            if (!c.tiePoints.empty()) {
                // The scale comes back for the tie point case, so that the missing sixth value is
                // the only thing wrong with it.
                image.pixelScale = {10, 10, 0};
                image.tiePoints = c.tiePoints;
            }
            image.modelTransformation = c.modelTransformation;
            ASSERT_TRUE(writeTiff(folder.at("image.tif"), image)) << c.name;
            // Tests the pointer, not the text: the empty string of "world file empty" still
            // creates a file of no bytes, while null creates none.
            if (c.world)
                folder.write("image.tfw", c.world);
            const std::string out = folder.at("out.glb");
            // SCALEXY offers the placement used for an image without georeference, as the last
            // loop shows. A refusal here therefore means that the broken data was noticed and not
            // passed over in favour of the configuration.
            const std::string cfg = folder.write(
                "import.cfg", robust::cfgSection(folder.path(), "image.tif", "(0, 0) (15, 15)",
                                                 "UTMZONE = 33N\nSCALEXY = 1, 1\n"));
            const robust::Import r = robust::importInProcess(cfg, out, debug);
            EXPECT_FALSE(r.result) << c.name;
            EXPECT_NE(r.log.find(std::string("WARNING: File section 0 built no terrain: ") + c.line + ".\n"),
                      std::string::npos)
                << c.name << " debug " << debug << "\n" << r.log;
            EXPECT_FALSE(robust::fileExists(out)) << c.name;
        }
    }
    // A folder or FIFO by the world file's name is no world file the import could read.
    for (const char* kind : {"folder", "fifo"}) {
        for (const bool debug : {false, true}) {
            Folder folder;
            TiffImage image;
            image.pixelScale.clear();
            ASSERT_TRUE(writeTiff(folder.at("image.tif"), image));
            const std::string world = folder.at("image.tfw");
            // The modes give the owner access, so the refusal must come from the kind of file.
            // Nobody writes to the FIFO: an import that opened it and waited would hang this test.
            ASSERT_EQ(std::string(kind) == "folder" ? ::mkdir(world.c_str(), 0700) : ::mkfifo(world.c_str(), 0600), 0);
            const std::string out = folder.at("out.glb");
            const std::string cfg = folder.write(
                "import.cfg",
                robust::cfgSection(folder.path(), "image.tif", "(0, 0) (15, 15)", "UTMZONE = 33N\nSCALEXY = 1, 1\n"));
            const robust::Import r = robust::importInProcess(cfg, out, debug);
            EXPECT_FALSE(r.result) << kind;
            EXPECT_NE(r.log.find("WARNING: File section 0 built no terrain: its world file is not a regular file that "
                                 "can be read.\n"),
                      std::string::npos)
                << kind << " debug " << debug << "\n" << r.log;
            EXPECT_FALSE(robust::fileExists(out)) << kind;
        }
    }
    // No georeference at all: placed by the configuration, and said so.
    for (const bool debug : {false, true}) {
        Folder folder;
        TiffImage image;
        image.pixelScale.clear();
        ASSERT_TRUE(writeTiff(folder.at("image.tif"), image));
        const std::string cfg = folder.write(
            "import.cfg",
            robust::cfgSection(folder.path(), "image.tif", "(0, 0) (15, 15)", "UTMZONE = 33N\nSCALEXY = 1, 1\n"));
        // The same image and SCALEXY as above, only without a world file, now build a model; this
        // separates absent georeferencing from broken.
        const robust::Import r = robust::importInProcess(cfg, folder.at("out.glb"), debug);
        EXPECT_TRUE(r.result) << r.log;
        EXPECT_NE(r.log.find("WARNING: File section 0 has no georeference; it is placed at the origin with the "
                             "configuration's SCALEXY.\n"),
                  std::string::npos)
            << r.log;
    }
}

} // namespace
