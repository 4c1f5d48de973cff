// DEMs written by gdal_translate the ways a GIS user writes them (default options, BigTIFF,
// sparse, ArcGIS's no-data text), imported and compared with GDAL's own reading: the same
// heights, and vertices at the pixel centres of GDAL's geotransform. GDAL writes and reads
// them in tests/geotiff/gdal_reference.py.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geotiff/tiff_sniff.h"
#include "section_import.h"
#include "tests/support/temp_folder.h"
#include "tiff_fixture.h"

namespace {

// Both parts are needed: the Python bindings for the script and the gdal_translate program. The
// interpreter is named by its full path because the test runs the script with that same one, which
// may not be the first python3 on the PATH.
bool gdalAvailable()
{
    return std::system("/usr/bin/python3 -c 'import osgeo.gdal' >/dev/null 2>&1") == 0 &&
           std::system("gdal_translate --version >/dev/null 2>&1") == 0;
}

// GDAL's reading of one file: size, geotransform, heights row by row (NaN: masked).
struct GdalRead {
    int width = 0;
    int height = 0;
    // GDAL's order: [0] and [3] are the outer corner of the top-left pixel, [1] is the pixel width
    // and [5] the row step, negative when north is up.
    double geoTransform[6] = {};
    std::vector<double> heights;
    // Row by row, counted from the image's top left. The position is not checked, so callers must
    // stay within width and height.
    bool masked(int x, int y) const { return std::isnan(heights[static_cast<std::size_t>(y) * width + x]); }
    // Gives NaN for a masked pixel, so ask masked first.
    double at(int x, int y) const { return heights[static_cast<std::size_t>(y) * width + x]; }
};

// Expects width and height, six geotransform numbers, then one token a pixel, all separated by
// white space. Heights are appended, so out must be a fresh GdalRead.
bool readReference(const std::string& path, GdalRead* out)
{
    std::ifstream in(path);
    if (!(in >> out->width >> out->height))
        return false;
    for (double& g : out->geoTransform)
        if (!(in >> g))
            return false;
    std::string token;
    // Tokens are read as text because extracting a double would stop the stream at the first
    // "nodata".
    while (in >> token)
        out->heights.push_back(token == "nodata" ? std::nan("") : std::strtod(token.c_str(), nullptr));
    // The count must match exactly, so a file that was cut short or has surplus values is refused.
    return out->heights.size() == static_cast<std::size_t>(out->width) * out->height;
}

TEST(GdalReference, GdalTranslateOutputsImportAsGdalReadsThem)
{
    if (!gdalAvailable())
        GTEST_SKIP() << "GDAL is not installed (gdal_translate and /usr/bin/python3 with osgeo); scripts/setup.sh "
                        "installs gdal-bin and python3-gdal";
    const testsupport::TempFolder temp("vendral_geotiff");
    const std::string folder = temp.path();
    const std::string script = std::string(VENDRAL_SOURCE_DIR) + "/tests/geotiff/gdal_reference.py";
    // The quotes keep paths with spaces in one piece for the shell. Nothing below can work without
    // the script's output, so a failure ends the test.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + folder + "'").c_str()), 0);

    // Each name stands for a pair: the .tif to import and the .txt with GDAL's reading of it.
    const char* const names[] = {"default", "bigtiff", "sparse", "arcgis_nodata"};
    // Inclusive, so 29 columns by 23 rows. It starts away from (0, 0) so that a lost rectangle
    // offset shows in the positions.
    const PixelCorners corners{2, 3, 30, 25};
    const double noDataValue = -100.0;
    for (const char* name : names) {
        GdalRead gdal;
        ASSERT_TRUE(readReference(folder + "/" + name + ".txt", &gdal)) << name;
        const std::string tif = folder + "/" + name + ".tif";
        // Keeps what the check prints out of the test's own output.
        testing::internal::CaptureStdout();
        const int sniffed = isTiffFile(tif.c_str());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(sniffed, 1) << name;

        // A new import for each file, so record(0) and the vertices belong to this one alone.
        Import import;
        int result = -1;
        SectionRecord* s = import.section(tif, corners);
        // Has to be set before run, which produces the heights compared below.
        s->noDataValue = noDataValue;
        const std::string log = import.run(s, 0, &result);
        ASSERT_EQ(result, 0) << name << "\n" << log;
        EXPECT_NE(log.find("RowsPerStrip="), std::string::npos) << name << "\n" << log;
        // A sparse file's absent blocks are no decoding failure, so they must not cause this
        // warning either.
        EXPECT_EQ(log.find("WARNING: Block"), std::string::npos) << name << "\n" << log;

        // The rectangle's first pixel's centre in GDAL's geotransform (north-up).
        const double* gt = gdal.geoTransform;
        const MapParameters* r = import.record(0);
        ASSERT_NE(r, nullptr) << name;
        // The geotransform gives the pixel's outer corner, so the centre of column 2 is 2.5 pixel
        // widths from gt[0], and that of row 3 is 3.5 row steps from gt[3].
        EXPECT_DOUBLE_EQ(r->tiePoint.X, gt[0] + (corners.x1 + 0.5) * gt[1]) << name;
        EXPECT_DOUBLE_EQ(r->tiePoint.Y, gt[3] + (corners.y1 + 0.5) * gt[5]) << name;
        EXPECT_EQ(r->scale.x, gt[1]) << name;
        // The importer keeps the vertical scale positive, while GDAL's row step is negative.
        EXPECT_EQ(r->scale.y, -gt[5]) << name;

        const std::vector<Vertex> vertices = import.vertices();
        ASSERT_EQ(vertices.size(), static_cast<std::size_t>(corners.x2 - corners.x1 + 1) * (corners.y2 - corners.y1 + 1))
            << name;
        // Vertices are in scaled units, so positions and heights are divided by this factor before
        // they are compared with GDAL's.
        const double f = import.context.unitFactor;
        int masked = 0;
        for (const Vertex& v : vertices) {
            // Recovers column and row from the position itself, so the test does not depend on the
            // order of the vertices. Going south, v.y and gt[5] are both negative, which makes j
            // count upwards from 0.
            const long k = std::lround(v.x / (gt[1] * f));
            const long j = std::lround(v.y / (gt[5] * f));
            // lround would hide a vertex that lies off the grid, so the distance to the rounded
            // position is checked as well.
            ASSERT_NEAR(v.x / f, k * gt[1], 1e-6) << name;
            ASSERT_NEAR(v.y / f, j * gt[5], 1e-6) << name;
            const int x = corners.x1 + static_cast<int>(k);
            const int y = corners.y1 + static_cast<int>(j);
            // Must come before the lookup, because GdalRead does not check its indices.
            ASSERT_TRUE(x >= corners.x1 && x <= corners.x2 && y >= corners.y1 && y <= corners.y2) << name;
            const double expected = gdal.masked(x, y) ? noDataValue : gdal.at(x, y);
            masked += gdal.masked(x, y);
            // The tolerance is relative, 1e-7 for the -100 replacement, and leaves room for
            // rounding by the unit factor.
            ASSERT_NEAR(v.z / f, expected, 1e-9 * std::fabs(expected)) << name << " at " << x << "," << y;
        }
        // The lake and the rows of no data are in the rectangle.
        EXPECT_GT(masked, 4 * 29) << name;
    }
}

} // namespace
