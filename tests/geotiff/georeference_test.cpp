// World files, ModelTransformation, GDAL's height scale, and the first pixel's centre.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "geotiff/georeference.h"
#include "tests/support/temp_folder.h"
#include "tiff_fixture.h"

namespace {

TEST(WorldFile, SixNumbersOneALine)
{
    AffinePlacement p{};
    // The order is x scale, two rotation terms, y scale, then x and y. The y scale is negative in
    // a north-up file and is returned as a positive size.
    ASSERT_TRUE(parseWorldFile("10.0\n0.0\n0.0\n-10.0\n500005.0\n6999995.0\n", &p));
    EXPECT_EQ(p.scaleX, 10.0);
    EXPECT_EQ(p.scaleY, 10.0);
    EXPECT_EQ(p.x, 500005.0);
    EXPECT_EQ(p.y, 6999995.0);
    EXPECT_FALSE(p.rotated);

    // CR LF, blanks, a plus sign, an exponent and trailing text after the six.
    ASSERT_TRUE(parseWorldFile("  2.5\r\n+0\r\n0\r\n-2.5E0\r\n1e3\r\n-20\r\nextra\r\n", &p));
    EXPECT_EQ(p.scaleX, 2.5);
    EXPECT_EQ(p.scaleY, 2.5);
    EXPECT_EQ(p.x, 1000.0);
    EXPECT_EQ(p.y, -20.0);

    // Either rotation term alone sets the flag. Parsing still succeeds, so it is up to the caller
    // to look at rotated.
    ASSERT_TRUE(parseWorldFile("1\n0.01\n0\n-1\n0\n0\n", &p));
    EXPECT_TRUE(p.rotated);
    ASSERT_TRUE(parseWorldFile("1\n0\n-0.2\n-1\n0\n0\n", &p));
    EXPECT_TRUE(p.rotated);

    // Refused are an empty text, five numbers, a word, a number that is not finite and a decimal
    // comma.
    for (const char* bad : {"", "1\n0\n0\n-1\n0\n", "1\n0\n0\nminus one\n0\n0\n", "1\n0\n0\n-1\n0\nnan\n",
                            "1,5\n0\n0\n-1\n0\n0\n"})
        EXPECT_FALSE(parseWorldFile(bad, &p)) << bad;
}

TEST(WorldFile, FoundBesideTheImageInAnyCase)
{
    const testsupport::TempFolder temp("vendral_geotiff");
    const std::string folder = temp.path();
    // Gives every file the same text, images included, since the search goes by name. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // search.
    const auto touch = [&](const std::string& name) { std::ofstream(folder + "/" + name) << "1\n0\n0\n-1\n0\n0\n"; };
    touch("dem.tif");
    EXPECT_EQ(findWorldFile(folder + "/dem.tif"), "");
    // Letter case is ignored in the extension but not in the base name.
    touch("DEM.TFW"); // another name: not this image's
    touch("dem.TFW");
    // The result carries the name as it is spelled on disk, not the spelling that was looked for.
    EXPECT_EQ(findWorldFile(folder + "/dem.tif"), folder + "/dem.TFW");
    touch("map.TIF");
    touch("map.Wld");
    EXPECT_EQ(findWorldFile(folder + "/map.TIF"), folder + "/map.Wld");
    // map.Wld is still there, so this also fixes the precedence: the image's full extension plus w
    // comes before wld.
    touch("map.tifw");
    EXPECT_EQ(findWorldFile(folder + "/map.TIF"), folder + "/map.tifw");
    touch("big.tiff");
    touch("big.TIFFW");
    EXPECT_EQ(findWorldFile(folder + "/big.tiff"), folder + "/big.TIFFW");
    // A folder that does not exist gives an empty result, as if no world file had been found.
    EXPECT_EQ(findWorldFile(folder + "/missing/dem.tif"), "");
}

TEST(ModelTransformation, ScaleAndCornerWithoutRotation)
{
    // A 4 x 4 matrix, row by row: X = m[0] * column + m[1] * row + m[3] and Y = m[4] * column +
    // m[5] * row + m[7]. The -20 in m[5] is returned as a scale of 20.
    const double north[16] = {10, 0, 0, 500000, 0, -20, 0, 7000000, 0, 0, 0, 0, 0, 0, 0, 1};
    AffinePlacement p{};
    ASSERT_TRUE(placementFromTransformation(north, 16, &p));
    EXPECT_EQ(p.scaleX, 10.0);
    EXPECT_EQ(p.scaleY, 20.0);
    EXPECT_EQ(p.x, 500000.0);
    EXPECT_EQ(p.y, 7000000.0);
    EXPECT_FALSE(p.rotated);

    // A non-zero m[1] alone, and below a non-zero m[4] alone, must set the flag.
    const double rotated[16] = {10, 0.5, 0, 500000, 0, -20, 0, 7000000, 0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_TRUE(placementFromTransformation(rotated, 16, &p));
    EXPECT_TRUE(p.rotated);
    const double sheared[16] = {10, 0, 0, 500000, -0.5, -20, 0, 7000000, 0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_TRUE(placementFromTransformation(sheared, 16, &p));
    EXPECT_TRUE(p.rotated);

    // All 16 numbers are required, and a null array is refused rather than read.
    EXPECT_FALSE(placementFromTransformation(north, 15, &p));
    EXPECT_FALSE(placementFromTransformation(nullptr, 16, &p));
}

TEST(GdalMetadata, ScaleAndOffsetOfTheFirstSample)
{
    struct Case {
        const char* xml;
        double scale;
        double offset;
    };
    // A part that is absent or unusable falls back to scale 1 or offset 0 without affecting the
    // other: an empty SCALE item still lets the OFFSET after it be read as 5. A value that is no
    // number or whose closing tag is missing counts as unusable.
    const Case cases[] = {
        {nullptr, 1.0, 0.0},
        {"", 1.0, 0.0},
        {"<GDALMetadata>\n  <Item name=\"SCALE\" sample=\"0\" role=\"scale\">0.1</Item>\n</GDALMetadata>\n", 0.1, 0.0},
        {"<GDALMetadata><Item name=\"OFFSET\" sample=\"0\" role=\"offset\">-100.5</Item>"
         "<Item name=\"SCALE\" sample=\"0\" role=\"scale\"> 0.01 </Item></GDALMetadata>",
         0.01, -100.5},
        // Attributes in another order and quoted with ' .
        {"<GDALMetadata><Item role='scale' sample='0' name='SCALE'>2</Item></GDALMetadata>", 2.0, 0.0},
        // Another band's, the dataset's, and other items are not the first band's scale.
        {"<GDALMetadata><Item name=\"SCALE\" sample=\"1\" role=\"scale\">0.1</Item>"
         "<Item name=\"SCALE\" role=\"scale\">0.2</Item>"
         "<Item name=\"STATISTICS_MEAN\" sample=\"0\">12</Item></GDALMetadata>",
         1.0, 0.0},
        {"<GDALMetadata><Item name=\"SCALE\" sample=\"0\" role=\"scale\"/>"
         "<Item name=\"OFFSET\" sample=\"0\" role=\"offset\">5</Item></GDALMetadata>",
         1.0, 5.0},
        {"<GDALMetadata><Item name=\"SCALE\" sample=\"0\" role=\"scale\">tenth</Item>", 1.0, 0.0},
        {"<GDALMetadata><Item name=\"SCALE\" sample=\"0\" role=\"scale\">0.1", 1.0, 0.0},
    };
    for (const Case& c : cases) {
        const HeightScale h = heightScaleFromMetadata(c.xml);
        // Exact equality is right here: the text 0.1 and the literal 0.1 both give the nearest
        // double.
        EXPECT_EQ(h.scale, c.scale) << (c.xml ? c.xml : "null");
        EXPECT_EQ(h.offset, c.offset) << (c.xml ? c.xml : "null");
    }
}

TEST(FirstPixelCentre, HalfAPixelInsideTheCornerOfAnArea)
{
    const PixelScale scale{10.0, 20.0, 0.0};
    const TiePoint corner{0, 0, 0, 500000.0, 7000000.0, 3.0};
    // For an area the tie point is the pixel's outer corner, so half a pixel is added: 500000 + 10
    // / 2 = 500005 east and 7000000 - 20 / 2 = 6999990, since y falls going down the image.
    const TiePoint area = firstPixelCentre(corner, scale, false);
    EXPECT_EQ(area.I, 0.0);
    EXPECT_EQ(area.J, 0.0);
    EXPECT_EQ(area.X, 500005.0);
    EXPECT_EQ(area.Y, 6999990.0);
    EXPECT_EQ(area.Z, 3.0);
    // With the last argument true the raster position already means the centre, so no half pixel
    // is added.
    const TiePoint point = firstPixelCentre(corner, scale, true);
    EXPECT_EQ(point.X, 500000.0);
    EXPECT_EQ(point.Y, 7000000.0);

    // A tie point at raster position (4, 3) (or a fraction of a pixel) is taken back to (0, 0).
    const TiePoint inside{4, 3, 0, 500040.0, 6999940.0, 0};
    // Going back 4 * 10 east and 3 * 20 north gives the corner (500000, 7000000). The half pixel
    // then leads to the same centre as before.
    const TiePoint moved = firstPixelCentre(inside, scale, false);
    EXPECT_EQ(moved.X, 500005.0);
    EXPECT_EQ(moved.Y, 6999990.0);
    const TiePoint half{0.5, 0.5, 0, 500005.0, 6999990.0, 0};
    // Half a pixel back is 5 and 10 units, giving (500000, 7000000), and nothing is added after
    // that.
    const TiePoint fromCentre = firstPixelCentre(half, scale, true);
    EXPECT_EQ(fromCentre.X, 500000.0);
    EXPECT_EQ(fromCentre.Y, 7000000.0);
}

} // namespace
