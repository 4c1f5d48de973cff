// Positions and heights no terrain can hold are refused before anything is built, each with
// its cause, and no model is written: an overflowing pixel scale or tie point gave a .glb
// with "inf" in its JSON, a height of 3.4e38 a model without a word.
#include <gtest/gtest.h>

#include <string>

#include "robust_support.h"
#include "tests/geotiff/tiff_fixture.h"

namespace {

using Folder = testsupport::TempFolder;

struct PlacementCase {
    const char* name;
    const char* file;        // in the folder
    std::string bytes;       // the raster; empty: made with a TiffImage
    std::vector<double> pixelScale, tiePoints, modelTransformation;
    const char* reason;      // after "built no terrain: "
};

std::string asc(const char* header, const char* values)
{
    return std::string("ncols 3\nnrows 2\n") + header + values;
}

TEST(RobustPlacement, UnplaceableSectionsAreRefusedWithTheirCause)
{
    const PlacementCase cases[] = {
        {"ascii height 3.4e38", "max.asc", asc("xllcorner 500000\nyllcorner 5200000\ncellsize 10\n", "1 3.4028235e38 3\n4 5 6\n"),
         {}, {}, {}, "a height of 3.40282e+38 at pixel (1,0) is beyond 1e7 m"},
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
        ASSERT_EQ(r.sections, 1) << c.name << r.log;
        EXPECT_FALSE(r.result) << c.name;
        EXPECT_NE(r.log.find(std::string("WARNING: File section 0 built no terrain: ") + c.reason + ".\n"),
                  std::string::npos)
            << c.name << "\n" << r.log;
        EXPECT_FALSE(robust::fileExists(out)) << c.name;
    }
}

} // namespace
