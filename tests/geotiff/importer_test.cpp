// One section through the reader: log lines, the MapParameters record, the reference offer
// and the terrain that reaches the model.
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "geotiff/tif_importer.h"
#include "geotiff/tiff_sniff.h"
#include "job/import_job.h"
#include "model/model_context.h"
#include "platform/suapi/suapi.h"
#include "section_import.h"
#include "tests/support/temp_folder.h"
#include "tiff_fixture.h"

namespace {

// Citation text written into the test images, as fields separated by '|'. The first field gives
// the zone, and the numbers in SPHEROID are the radius and inverse flattening that the record must
// hold exactly; the log prints them with six decimals only.
constexpr const char* kEsriCitations =
    "PCS Name = ETRS_1989_UTM_Zone_33N|Ellipsoid = GRS_1980|ESRI PE String = "
    "PROJCS[\"x\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]]|";


// The log of a section up to the mesh builder's own lines, which carry a time.
std::string withoutMeshLines(const std::string& log)
{
    // Every mesh line is taken out, wherever it stands, and the rest is left byte for byte, so the
    // tests can compare whole logs with ==.
    return std::regex_replace(log, std::regex("Mesh created after [0-9.]+ sec\n"), "");
}

// The base image that the tests copy and then change field by field. What is not set here comes
// from TiffImage itself: the first test's log shows 32-bit samples, no compression and tiles of 16
// x 16. A change to these numbers moves expected positions and log lines all through the tests.
TiffImage esriImage()
{
    TiffImage image;
    image.width = 40;
    image.height = 24;
    // X and Y scales differ, so a reader that swaps the axes gives wrong positions instead of
    // passing by chance.
    image.pixelScale = {2.0, 3.0, 0.0};
    // In the order I, J, K, X, Y, Z: raster point (0, 0) lies at model point (500000, 7000000).
    image.tiePoints = {0, 0, 0, 500000.0, 7000000.0, 0};
    image.asciiParams = kEsriCitations;
    // Stored as text, as the no-data tag is; the record must hold it as the number -9999.0.
    image.noData = "-9999";
    return image;
}

// Runs one tiled section with debug lines on and checks the complete log in order, then each field
// of the record, then the reference, which takes its position and zone from this first section.
TEST(Importer, TiledSectionLogsRecordsAndBuilds)
{
    const std::string path = tempPath("esri.tif");
    ASSERT_TRUE(writeTiff(path, esriImage()));
    Import import;
    // The corners are x1, y1, x2, y2 and are given here in the wrong order. The log must show them
    // sorted, as (2,3),(30,20), and the tie point must belong to pixel (2, 3).
    SectionRecord* s = import.section(path, {30, 20, 2, 3});
    s->noDataValue = -1.0;
    // Starts at a value that is neither success (0) nor failure (1), so a run that leaves it alone
    // cannot pass.
    int result = -1;
    const std::string log = import.run(s, 4, &result);
    EXPECT_EQ(result, 0);
    // The tile count is 3 columns (40 / 16 rounded up) times 2 rows (24 / 16 rounded up). The tie
    // point is 500000 + 2.5 * 2 = 500005 and 7000000 - 3.5 * 3 = 6999989.5, at the centre of pixel
    // (2, 3).
    EXPECT_EQ(withoutMeshLines(log), "Processing TIFF file section ---> 4.\n"
                                     "Image width=40 Image length=24\n"
                                     "BitsPerSample=32 Compression=1 SamplesPerPixel=1\n"
                                     "UTM Zone: 33 North\n"
                                     "UTM Ellipse id: 19 R0 = 6378137.000000 R1 = 298.257222\n"
                                     "INFO: Coordinate system of file section 4: GRS80 / UTM zone 33N.\n"
                                     "TileWidth=16 TileHeight=16 Number of tiles=6\n"
                                     "Bounding rectangle:(2,3),(30,20)\n"
                                     "Relative tiepoint x=500005.000000 y=6999989.500000\n");

    // Fatal, because the lines below read through the record that this count promises.
    ASSERT_EQ(import.job.mapParameters.count, 1);
    const MapParameters* r = import.record(0);
    // Compares pointers: the record refers to the caller's section itself and not to a copy of it.
    EXPECT_EQ(r->section, s);
    EXPECT_STREQ(r->country, "") << "no place the configuration does not name";
    EXPECT_STREQ(r->city, "");
    EXPECT_EQ(r->scale.x, 2.0);
    EXPECT_EQ(r->scale.y, 3.0);
    EXPECT_EQ(r->scale.z, 0.0);
    EXPECT_EQ(r->utmZone.zone, 33);
    EXPECT_EQ(r->utmZone.south, 0);
    EXPECT_EQ(r->ellipseId, 19);
    EXPECT_EQ(r->ellipseRadius, 6378137.0);
    // Compared with the full value from the citation; the log's 298.257222 is only its rounded
    // print.
    EXPECT_EQ(r->ellipseFlatteningInv, 298.257222101);
    EXPECT_TRUE(r->hasNoData);
    EXPECT_EQ(r->noData, -9999.0);
    EXPECT_EQ(r->noDataReplacement, -1.0);
    EXPECT_EQ(r->tiePoint.I, 2.0);
    EXPECT_EQ(r->tiePoint.J, 3.0);
    // The centre of pixel (2, 3): the tie point is pixel (0, 0)'s upper-left corner.
    EXPECT_EQ(r->tiePoint.X, 500000.0 + 2.5 * 2.0);
    // Rows run south, so Y falls as the row number grows.
    EXPECT_EQ(r->tiePoint.Y, 7000000.0 - 3.5 * 3.0);
    // The image's scale is the record's; the section keeps the configuration's.
    EXPECT_EQ(s->scaleXY[0], 1.0f);
    EXPECT_EQ(s->scaleXY[1], 1.0f);

    // The section reached the mesh stage, so it offered itself as the job's reference; sections
    // that build nothing leave isSet false in the tests below.
    ASSERT_TRUE(import.job.reference.isSet);
    EXPECT_EQ(import.job.reference.tiePoint.X, 500005.0);
    EXPECT_EQ(import.job.reference.utmZone.zone, 33);
    EXPECT_EQ(import.job.reference.ellipseId, 19);
    EXPECT_EQ(import.job.reference.country, "");
    EXPECT_EQ(import.job.reference.city, "");
    // A section that is built adds one group to the model.
    EXPECT_EQ(import.groups(), 1u);
}

// Every vertex of the built terrain carries the image's pixel at its place.
TEST(Importer, TerrainHoldsTheRectanglesPixels)
{
    TiffImage image = esriImage();
    // Pixel (5, 6) holds the file's no-data number and (6, 6) a nan. The others encode their own
    // place, so (7, 8) gives 87 and a shift by a row or a column shows in the height.
    image.value = [](std::uint32_t x, std::uint32_t y, std::uint16_t) {
        return x == 5 && y == 6 ? -9999.0 : x == 6 && y == 6 ? std::numeric_limits<double>::quiet_NaN() : y * 10.0 + x;
    };
    const std::string path = tempPath("terrain.tif");
    ASSERT_TRUE(writeTiff(path, image));
    Import import;
    // Both corners are included: columns 3 to 20 are 18 pixels and rows 4 to 17 are 14, hence 18 *
    // 14 = 252 vertices.
    SectionRecord* s = import.section(path, {3, 4, 20, 17});
    // No ordinary pixel has a fractional value, so 0.5 can only be the replacement.
    s->noDataValue = 0.5;
    int result = -1;
    import.run(s, 0, &result);
    ASSERT_EQ(result, 0);

    SUEntitiesRef root{};
    ASSERT_EQ(SUModelGetEntities(import.context.model, &root), SU_ERROR_NONE);
    SUGroupRef group{};
    size_t n = 0;
    ASSERT_EQ(SUEntitiesGetGroups(root, 1, &group, &n), SU_ERROR_NONE);
    ASSERT_EQ(n, 1u);
    SUEntitiesRef entities{};
    ASSERT_EQ(SUGroupGetEntities(group, &entities), SU_ERROR_NONE);
    size_t vertices = 0;
    ASSERT_EQ(SUEntitiesGetNumVertices(entities, &vertices), SU_ERROR_NONE);
    ASSERT_EQ(vertices, 18u * 14u);
    // Model units per metre. Dividing a model coordinate by it gives metres, in which the expected
    // values are written.
    const double f = import.context.unitFactor;
    for (size_t i = 0; i < vertices; ++i) {
        double xyz[3];
        ASSERT_EQ(SUEntitiesGetVertex(entities, i, xyz), SU_ERROR_NONE);
        // The reference section sits at the origin: column k at k * 2 m, row j at -j * 3 m.
        const long k = std::lround(xyz[0] / (2.0 * f));
        // The position is turned back into a column and row, so the check does not depend on the
        // order in which the model stores its vertices. A vertex at 4 m east and 6 m south gives k
        // = 2, j = 2 and so pixel (5, 6).
        const long j = std::lround(-xyz[1] / (3.0 * f));
        const long x = 3 + k;
        const long y = 4 + j;
        // A nan counts as no-data just like the declared number, so both take the section's
        // replacement value.
        const double expected = (x == 5 || x == 6) && y == 6 ? 0.5 : y * 10.0 + x;
        EXPECT_NEAR(xyz[2] / f, expected, 1e-9) << x << "," << y;
    }
}

// With HOLES the no-data and nan pixels (5, 6) and (6, 6) leave out the six cells that have
// either as a corner, and the pixels themselves are no vertices.
TEST(Importer, HolesLeaveNoDataPixelsOut)
{
    TiffImage image = esriImage();
    image.value = [](std::uint32_t x, std::uint32_t y, std::uint16_t) {
        return x == 5 && y == 6 ? -9999.0 : x == 6 && y == 6 ? std::numeric_limits<double>::quiet_NaN() : y * 10.0 + x;
    };
    const std::string path = tempPath("holes.tif");
    ASSERT_TRUE(writeTiff(path, image));
    Import import;
    SectionRecord* s = import.section(path, {3, 4, 20, 17});
    // Must have no effect with holes on: a vertex at height 0.5 would fail the loop at the end of
    // this test.
    s->noDataValue = 0.5;
    // The only setting that differs from the test before; image and rectangle are the same.
    s->holes = 1;
    int result = -1;
    import.run(s, 0, &result);
    ASSERT_EQ(result, 0);

    SUEntitiesRef root{};
    ASSERT_EQ(SUModelGetEntities(import.context.model, &root), SU_ERROR_NONE);
    SUGroupRef group{};
    size_t n = 0;
    ASSERT_EQ(SUEntitiesGetGroups(root, 1, &group, &n), SU_ERROR_NONE);
    ASSERT_EQ(n, 1u);
    SUEntitiesRef entities{};
    ASSERT_EQ(SUGroupGetEntities(group, &entities), SU_ERROR_NONE);
    size_t vertices = 0, faces = 0;
    ASSERT_EQ(SUEntitiesGetNumVertices(entities, &vertices), SU_ERROR_NONE);
    ASSERT_EQ(SUEntitiesGetNumFaces(entities, &faces), SU_ERROR_NONE);
    // The 252 pixels of the rectangle less the two that are left out.
    EXPECT_EQ(vertices, 18u * 14u - 2);
    // The grid has 17 * 13 = 221 cells between its 18 * 14 pixels. Two neighbouring pixels in one
    // row touch three cells above and three below, so 221 - 6 = 215 cells remain, each of two
    // triangles: 430 faces.
    EXPECT_EQ(faces, 2u * (17 * 13 - 6));
    const double f = import.context.unitFactor;
    for (size_t i = 0; i < vertices; ++i) {
        double xyz[3];
        ASSERT_EQ(SUEntitiesGetVertex(entities, i, xyz), SU_ERROR_NONE);
        const long x = 3 + std::lround(xyz[0] / (2.0 * f));
        const long y = 4 + std::lround(-xyz[1] / (3.0 * f));
        // No exception for the two pixels is needed here, since neither of them may appear as a
        // vertex.
        EXPECT_NEAR(xyz[2] / f, y * 10.0 + x, 1e-9) << x << "," << y;
    }
}

// A stripped image is read like a tiled one, with its strips in the log.
TEST(Importer, StrippedImageIsRead)
{
    TiffImage image = esriImage();
    // A tile size of zero makes the fixture write strips instead of tiles.
    image.tileWidth = image.tileLength = 0;
    // 24 rows in strips of 5 make 5 strips, the last with 4 rows. Rows 2 to 9 of the section below
    // cross the border between strips 0 and 1.
    image.rowsPerStrip = 5;
    image.bigEndian = true;
    image.compression = COMPRESSION_ADOBE_DEFLATE;
    // One no-data pixel inside the rectangle; the log must count exactly this one.
    image.value = [](std::uint32_t x, std::uint32_t y, std::uint16_t) { return x == 4 && y == 6 ? -9999.0 : y * 10.0 + x; };
    const std::string stripped = tempPath("stripped.tif");
    ASSERT_TRUE(writeTiff(stripped, image));
    const std::string tiled = tempPath("tiled.tif");
    ASSERT_TRUE(writeTiff(tiled, esriImage()));

    Import import;
    int result = -1;
    SectionRecord* s = import.section(stripped, {1, 2, 9, 9});
    s->noDataValue = 0.5;
    const std::string log = import.run(s, 0, &result);
    EXPECT_EQ(result, 0);
    // Besides the strip line, the log ends with the no-data warning, which gives the count and the
    // height used instead. The tie point is the centre of pixel (1, 2): 500000 + 1.5 * 2 and
    // 7000000 - 2.5 * 3.
    EXPECT_EQ(withoutMeshLines(log), "Processing TIFF file section ---> 0.\n"
                                     "Image width=40 Image length=24\n"
                                     "BitsPerSample=32 Compression=8 SamplesPerPixel=1\n"
                                     "UTM Zone: 33 North\n"
                                     "UTM Ellipse id: 19 R0 = 6378137.000000 R1 = 298.257222\n"
                                     "INFO: Coordinate system of file section 0: GRS80 / UTM zone 33N.\n"
                                     "RowsPerStrip=5 Number of strips=5\n"
                                     "Bounding rectangle:(1,2),(9,9)\n"
                                     "Relative tiepoint x=500003.000000 y=6999992.500000\n"
                                     "WARNING: File section 0 has 1 no-data cells; they take the height 0.500000. "
                                     "Set HOLES = YES to leave them out or FILL = YES to fill them from their "
                                     "neighbours.\n");
    ASSERT_EQ(import.job.mapParameters.count, 1);
    EXPECT_TRUE(import.record(0)->hasNoData);
    EXPECT_TRUE(import.job.reference.isSet);
    ASSERT_EQ(import.groups(), 1u);
    const std::vector<Vertex> vertices = import.vertices();
    // Columns 1 to 9 and rows 2 to 9, both ends included.
    ASSERT_EQ(vertices.size(), 9u * 8u);
    const double f = import.context.unitFactor;
    for (const Vertex& v : vertices) {
        // This section is the reference, so the model's origin stands for its own pixel (1, 2) and
        // not for pixel (0, 0) of the image.
        const long x = 1 + std::lround(v.x / (2.0 * f));
        const long y = 2 + std::lround(-v.y / (3.0 * f));
        EXPECT_NEAR(v.z / f, x == 4 && y == 6 ? 0.5 : y * 10.0 + x, 1e-9) << x << "," << y;
    }

    // A later section over the same pixels is warned about the stripped one.
    const std::string second = import.run(import.section(tiled, {5, 5, 12, 12}), 1, &result);
    // Both files carry the same georeference, so columns 5 to 12 and rows 5 to 12 share ground
    // with the first section's 1 to 9 and 2 to 9. The message names the earlier section by its
    // number, 0.
    EXPECT_NE(second.find("WARNING: This map section is overlapping section 0!\n"), std::string::npos) << second;
    // An overlap is only warned about; the second section still gets its record.
    EXPECT_EQ(import.job.mapParameters.count, 2);
}

// With the debug flag off, warnings and errors still appear and the informational lines do not.
// Both runs compare the whole output, so one extra line fails the test.
TEST(Importer, WithoutDebugOnlyAlwaysLinesAppear)
{
    TiffImage image = esriImage();
    // Zero scales send the reader to the section's own scaleXY. That is 1 for X by default, so X
    // recovers with a warning.
    image.pixelScale = {0.0, 0.0, 0.0};
    const std::string path = tempPath("quiet.tif");
    ASSERT_TRUE(writeTiff(path, image));
    Import import;
    import.job.debugFlag = false;
    int result = -1;
    SectionRecord* s = import.section(path, {0, 0, 9, 9});
    // With the image's Y scale zero as well, no usable value is left and the section fails.
    s->scaleXY[1] = 0.0f;
    EXPECT_EQ(import.run(s, 0, &result),
              "WARNING: GEOTIFF tag X-scale value is zero. Using value from configuration file!\n"
              "ERROR: Y-scale value is zero!\n");
    EXPECT_EQ(result, 1);
    // The scale is checked before the record is added, so a failed section leaves none behind.
    EXPECT_EQ(import.job.mapParameters.count, 0);

    // A normal section says nothing at all.
    ASSERT_TRUE(writeTiff(path, esriImage()));
    // The same path now holds a good image. The earlier failure must not affect this second
    // section of the same job.
    EXPECT_EQ(import.run(import.section(path, {0, 0, 9, 9}), 1, &result), "");
    EXPECT_EQ(result, 0);
}

// Without a tie point the image has a size but no place, so positions are counted from the image's
// own corner. The X scale comes from the configuration and the Y scale from the file, which shows
// that each axis falls back by itself.
TEST(Importer, ZeroTiePointAndConfiguredScale)
{
    TiffImage image = esriImage();
    image.tiePoints.clear();
    image.pixelScale = {0.0, 3.0, 0.0};
    const std::string path = tempPath("notie.tif");
    ASSERT_TRUE(writeTiff(path, image));
    Import import;
    SectionRecord* s = import.section(path, {10, 20, 30, 23});
    // Differs from the default of 1, so the record's 2.0 can only have come from here.
    s->scaleXY[0] = 2.0f;
    int result = -1;
    const std::string log = import.run(s, 0, &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(log.find("WARNING: GEOTIFF tag X-scale value is zero. Using value from configuration file!\n"),
              std::string::npos);
    const MapParameters* r = import.record(0);
    // The record holds the scale really used, not the zero found in the file.
    EXPECT_EQ(r->scale.x, 2.0);
    // Placed nowhere: pixel (10, 20) at x1 * sx, -y1 * sy, with no move to its centre.
    EXPECT_EQ(r->tiePoint.X, 10 * 2.0);
    EXPECT_EQ(r->tiePoint.Y, -20 * 3.0);
    EXPECT_NE(log.find("Relative tiepoint x=20.000000 y=-60.000000\n"), std::string::npos);
}

// A rectangle with no pixel in the image is an error, while one that sticks out is cut to the
// image and read.
TEST(Importer, RectangleOutsideTheImage)
{
    const std::string path = tempPath("outside.tif");
    ASSERT_TRUE(writeTiff(path, esriImage()));
    Import import;
    import.job.debugFlag = false;
    int result = -1;
    // Column 50 lies beyond the last column, 39, so nothing is left after clipping.
    EXPECT_EQ(import.run(import.section(path, {50, 0, 60, 5}), 0, &result),
              "ERROR: Bounding rectangle (50,0),(60,5) lies outside the image of 40 x 24 pixels!\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(import.job.mapParameters.count, 0);

    // A negative corner is clipped and the section is read from pixel 0.
    import.job.debugFlag = true;
    // The failed section added no record, so record(0) below belongs to this one.
    const std::string log = import.run(import.section(path, {-4, -2, 5, 5}), 1, &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(log.find("Bounding rectangle:(0,0),(5,5)\n"), std::string::npos);
    // The centre of pixel (0, 0), 500000 + 0.5 * 2. The position follows the clipped corner, not
    // the -4 that was asked for.
    EXPECT_EQ(import.record(0)->tiePoint.X, 500001.0);
}

// Integer and double samples are converted and built. Several samples per pixel, separate planes
// and 16-bit floats are refused with a line that lists the layout.
TEST(Importer, SampleLayoutsRefusedOrConverted)
{
    struct Case {
        const char* name;
        std::uint16_t bits, format, samples, planar;
        const char* refusal; // null: read and built
    };
    const Case cases[] = {
        {"int16", 16, SAMPLEFORMAT_INT, 1, PLANARCONFIG_CONTIG, nullptr},
        {"float64", 64, SAMPLEFORMAT_IEEEFP, 1, PLANARCONFIG_CONTIG, nullptr},
        {"uint8", 8, SAMPLEFORMAT_UINT, 1, 0, nullptr},
        {"two samples", 32, SAMPLEFORMAT_IEEEFP, 2, PLANARCONFIG_CONTIG,
         "ERROR: Sample layout not handled: BitsPerSample=32 SampleFormat=3 SamplesPerPixel=2 "
         "PlanarConfiguration=1 TileWidth=16 TileHeight=16\n"},
        {"separate planes", 16, SAMPLEFORMAT_INT, 1, PLANARCONFIG_SEPARATE,
         "ERROR: Sample layout not handled: BitsPerSample=16 SampleFormat=2 SamplesPerPixel=1 "
         "PlanarConfiguration=2 TileWidth=16 TileHeight=16\n"},
        {"half floats", 16, SAMPLEFORMAT_IEEEFP, 1, PLANARCONFIG_CONTIG,
         "ERROR: Sample layout not handled: BitsPerSample=16 SampleFormat=3 SamplesPerPixel=1 "
         "PlanarConfiguration=1 TileWidth=16 TileHeight=16\n"},
    };
    for (const Case& c : cases) {
        TiffImage image = esriImage();
        image.bitsPerSample = c.bits;
        image.sampleFormat = c.format;
        image.samplesPerPixel = c.samples;
        image.planarConfig = c.planar;
        const std::string path = tempPath("layout.tif");
        ASSERT_TRUE(writeTiff(path, image)) << c.name;
        Import import;
        int result = -1;
        const std::string log = import.run(import.section(path, {0, 0, 20, 20}), 0, &result);
        // A refused layout is no failure of the run: the result is 0 and the record stays, because
        // it was added before the layout was looked at. Only the reference and the group are
        // absent.
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(import.job.mapParameters.count, 1) << c.name;
        if (c.refusal) {
            // The refusal must follow directly after the tile line, that is, before the rectangle
            // is logged or any block is read.
            EXPECT_NE(log.find(std::string("Number of tiles=6\n") + c.refusal), std::string::npos) << c.name << log;
            EXPECT_EQ(log.find("Bounding rectangle:"), std::string::npos) << c.name;
            EXPECT_FALSE(import.job.reference.isSet) << c.name;
            EXPECT_EQ(import.groups(), 0u) << c.name;
        } else {
            // The converted layouts must go all the way to a built group and an accepted
            // reference.
            EXPECT_TRUE(import.job.reference.isSet) << c.name;
            EXPECT_EQ(import.groups(), 1u) << c.name;
        }
    }
}

// With DAMAGED = NODATA a tile that does not decode takes the NODATA value; the rest of the
// section is built. When no tile decodes there is nothing to build.
TEST(Importer, UndecodableTilesTakeTheNodataValue)
{
    TiffImage image = esriImage();
    image.compression = COMPRESSION_ADOBE_DEFLATE;
    const std::string one = tempPath("one_undecodable.tif");
    ASSERT_TRUE(writeTiff(one, image));
    // Blocks are numbered row by row. With three tiles across, block 4 is column 1 of row 1 and
    // starts at pixel (16, 16).
    corruptBlock(one, 4);
    const std::string all = tempPath("undecodable.tif");
    ASSERT_TRUE(writeTiff(all, image));
    for (std::uint32_t b = 0; b < 6; ++b)
        corruptBlock(all, b);

    // The handler is global to libtiff. Null silences its own output, and the previous one, kept
    // here, must be put back after the last run.
    const TIFFErrorHandler quiet = TIFFSetErrorHandler(nullptr);
    Import import;
    int result = -1;
    SectionRecord* s = import.section(one, {0, 0, 39, 23});
    // The value given to the cells of a tile that does not decode.
    s->noDataValue = -3.0;
    s->damagedNoData = 1;
    const std::string log = import.run(s, 0, &result);
    EXPECT_EQ(result, 0);
    // The order matters: the rectangle, then the reader's warning, then libtiff's reason for it,
    // then the tie point, which shows that the section went on to be built.
    EXPECT_NE(log.find("Bounding rectangle:(0,0),(39,23)\n"
                       "WARNING: Block at pixel (16,16) could not be decoded; its cells take the NODATA value.\n"
                       "ERROR: libtiff: tile at pixel (16,16): ZIPDecode: Decoding error at scanline 16.\n"
                       "Relative tiepoint"),
              std::string::npos)
        << log;
    EXPECT_TRUE(import.job.reference.isSet);
    EXPECT_EQ(import.groups(), 1u);

    Import none;
    SectionRecord* allDamaged = none.section(all, {0, 0, 39, 23});
    // Even with damage allowed, a rectangle without a single decoded block must not become a flat
    // sheet of replacement values.
    allDamaged->damagedNoData = 1;
    const std::string nothing = none.run(allDamaged, 0, &result);
    TIFFSetErrorHandler(quiet);
    EXPECT_EQ(result, 0);
    // libtiff's reasons follow the blocks' warnings, each block's with its pixel, in walk order.
    EXPECT_NE(nothing.find("WARNING: Block at pixel (32,16) could not be decoded; its cells take the NODATA value.\n"
                           "ERROR: libtiff: tile at pixel (0,0): ZIPDecode: Decoding error at scanline 0.\n"
                           "ERROR: libtiff: tile at pixel (16,0): ZIPDecode: Decoding error at scanline 16.\n"
                           "ERROR: libtiff: tile at pixel (32,0): ZIPDecode: Decoding error at scanline 32.\n"
                           "ERROR: libtiff: tile at pixel (0,16): ZIPDecode: Decoding error at scanline 0.\n"
                           "ERROR: libtiff: tile at pixel (16,16): ZIPDecode: Decoding error at scanline 16.\n"
                           "ERROR: libtiff: tile at pixel (32,16): ZIPDecode: Decoding error at scanline 32.\n"
                           "ERROR: No block of the rectangle could be decoded. No mesh for this section.\n"),
              std::string::npos)
        << nothing;
    // The record is added before the blocks are read, so it remains, but the section must not
    // become the reference for later ones.
    EXPECT_EQ(none.job.mapParameters.count, 1);
    EXPECT_FALSE(none.job.reference.isSet);
    EXPECT_EQ(none.groups(), 0u);
}

// With blocks shared among threads, blocks that do not decode give the log, the record and
// the model of one thread, their warnings in walk order.
TEST(Importer, UndecodableBlocksAlikeForEveryThreadCount)
{
    // The blocks to corrupt are listed last one first, so the expected order of the log cannot
    // come from the order of corruption.
    struct Case {
        const char* name;
        bool tiled;
        std::vector<std::uint32_t> corrupt;
        const char* firstLine;
        const char* secondLine;
        // libtiff's lines, one per block, after the warnings.
        const char* firstLibtiff;
        const char* secondLibtiff;
    } cases[] = {
        {"tiles", true, {17, 5}, "pixel (80,0)", "pixel (48,32)", "\nERROR: libtiff: tile at pixel (80,0): ZIPDecode: ",
         "\nERROR: libtiff: tile at pixel (48,32): ZIPDecode: "},
        {"strips", false, {9, 2}, "pixel (0,8)", "pixel (0,36)", "\nERROR: libtiff: strip at pixel (0,8): ZIPDecode: ",
         "\nERROR: libtiff: strip at pixel (0,36): ZIPDecode: "},
    };
    for (const Case& c : cases) {
        const std::string path = tempPath("undecodable_blocks.tif");
        TiffImage image = esriImage();
        // At 100 x 70 there are 7 x 5 tiles, so several threads have work. Tile 17 is row 2,
        // column 3, at pixel (48, 32), and tile 5 is row 0, column 5, at (80, 0). Strip 9 at row
        // 36 and strip 2 at row 8 mean 4 rows per strip.
        image.width = 100;
        image.height = 70;
        image.compression = COMPRESSION_ADOBE_DEFLATE;
        if (!c.tiled)
            image.tileWidth = image.tileLength = 0;
        ASSERT_TRUE(writeTiff(path, image));
        for (const std::uint32_t block : c.corrupt)
            corruptBlock(path, block);

        struct Outcome {
            std::string log;
            int result;
            std::size_t groups;
        };
        const TIFFErrorHandler quiet = TIFFSetErrorHandler(nullptr);
        std::vector<Outcome> outcomes;
        // The reader takes its thread count from this variable; it is unset after the loop so that
        // later tests run with the default.
        for (const char* threads : {"1", "2", "3", "8"}) {
            ::setenv("VENDRAL_THREADS", threads, 1);
            Import import;
            Outcome outcome{};
            SectionRecord* section = import.section(path, {0, 0, 99, 69});
            section->damagedNoData = 1;
            // The mesh line holds a duration that differs from run to run and would make equal
            // logs look different.
            outcome.log = withoutMeshLines(import.run(section, 0, &outcome.result));
            outcome.groups = import.groups();
            outcomes.push_back(outcome);
        }
        ::unsetenv("VENDRAL_THREADS");
        TIFFSetErrorHandler(quiet);
        // Outcome 0 is the run with one thread, the standard for the others.
        for (std::size_t i = 1; i < outcomes.size(); ++i) {
            EXPECT_EQ(outcomes[i].log, outcomes[0].log) << c.name << " " << i;
            EXPECT_EQ(outcomes[i].result, outcomes[0].result) << c.name << " " << i;
            EXPECT_EQ(outcomes[i].groups, outcomes[0].groups) << c.name << " " << i;
        }
        // Each search starts where the one before it matched, so the four checks also prove the
        // order: both warnings in walk order, then both libtiff lines in walk order.
        const std::size_t first = outcomes[0].log.find(c.firstLine);
        EXPECT_NE(first, std::string::npos) << outcomes[0].log;
        const std::size_t second = outcomes[0].log.find(c.secondLine, first);
        EXPECT_NE(second, std::string::npos) << outcomes[0].log;
        const std::size_t libtiff = outcomes[0].log.find(c.firstLibtiff, second);
        EXPECT_NE(libtiff, std::string::npos) << outcomes[0].log;
        EXPECT_NE(outcomes[0].log.find(c.secondLibtiff, libtiff), std::string::npos) << outcomes[0].log;
    }
}

// A block the file holds but that cannot be read whole (corrupt, or cut off with the file)
// fails the section whatever the debug flag, naming the first such block in walk order, for
// every thread count; no terrain is built from it.
TEST(Importer, DamagedBlocksFailTheSection)
{
    // One row per kind of damage. Corrupt blocks are named exactly. For a file cut short, the
    // first lost block depends on how well the data compressed, so the expected text stops before
    // its position.
    struct Case {
        const char* name;
        bool tiled;
        std::vector<std::uint32_t> corrupt;
        double keep; // the part of the file kept, 1: all
        const char* line;
    } cases[] = {
        {"corrupt tiles", true, {17, 5}, 1.0, "ERROR: File section 3 is damaged: tile at pixel (80,0) cannot be decoded.\n"},
        {"corrupt strips", false, {9, 2}, 1.0, "ERROR: File section 3 is damaged: strip at pixel (0,8) cannot be decoded.\n"},
        {"tiles cut off", true, {}, 0.6, "ERROR: File section 3 is damaged: tile at pixel ("},
        {"strips cut off", false, {}, 0.6, "ERROR: File section 3 is damaged: strip at pixel (0,"},
    };
    const TIFFErrorHandler quiet = TIFFSetErrorHandler(nullptr);
    for (const Case& c : cases) {
        TiffImage image = esriImage();
        image.width = 100;
        image.height = 70;
        image.compression = COMPRESSION_ADOBE_DEFLATE;
        // The directory comes ahead of the pixel data, so cutting off the end of the file loses
        // blocks but leaves a file that still opens.
        image.directoryFirst = true;
        if (!c.tiled)
            image.tileWidth = image.tileLength = 0;
        const std::string path = tempPath("damaged_blocks.tif");
        ASSERT_TRUE(writeTiff(path, image));
        for (const std::uint32_t block : c.corrupt)
            corruptBlock(path, block);
        if (c.keep < 1.0) {
            // Keeps the first 60 percent of the bytes and writes them back over the same path.
            const std::vector<unsigned char> bytes = readBytes(path);
            writeBytes(path, bytes.data(), static_cast<std::size_t>(bytes.size() * c.keep));
        }
        // The empty string stands for leaving the variable unset, which gives the reader's own
        // choice of thread count.
        for (const char* threads : {"1", ""}) {
            if (*threads)
                ::setenv("VENDRAL_THREADS", threads, 1);
            for (const bool debug : {false, true}) {
                Import import;
                import.job.debugFlag = debug;
                SectionRecord* section = import.section(path, {0, 0, 99, 69});
                testing::internal::CaptureStdout();
                // Called directly instead of through import.run, because the test needs the
                // terrain outcome. Standard output is therefore captured by hand around the call.
                const testsupport::SectionRun run =
                    testsupport::runSection(import.importer, import.job, &import.context, section, 3);
                const std::string log = testing::internal::GetCapturedStdout();
                const std::string where = std::string(c.name) + " threads " + threads + (debug ? " debug" : "");
                EXPECT_EQ(run.outcome.terrain, SectionTerrain::incomplete) << where;
                EXPECT_NE(log.find(c.line), std::string::npos) << where << "\n" << log;
                // The section does not set damagedNoData, so the warning that belongs to replaced
                // blocks must not appear.
                EXPECT_EQ(log.find("WARNING: Block at pixel"), std::string::npos) << where;
                EXPECT_EQ(import.groups(), 0u) << where;
            }
            ::unsetenv("VENDRAL_THREADS");
        }
    }
    TIFFSetErrorHandler(quiet);
}

// A file that declares far more cells than its bytes could hold (sparse, most blocks left
// out) is said to be mostly no-data, whatever the debug flag; a dense one is not.
TEST(Importer, MostlyAbsentRasterIsWarnedOf)
{
    const char* const warning = "WARNING: File section 4 declares 16777216 cells in a file of ";
    for (const bool sparse : {true, false}) {
        TiffImage image = esriImage();
        // 4096 * 4096 is the 16777216 in the warning. The dense image has 64 x 64 cells, every
        // block of them written.
        image.width = image.height = sparse ? 4096 : 64;
        image.tileWidth = image.tileLength = sparse ? 256 : 16;
        image.compression = COMPRESSION_ADOBE_DEFLATE;
        image.value = [](std::uint32_t, std::uint32_t, std::uint16_t) { return 5.0; };
        // Of the 16 x 16 tiles only the first is stored, which keeps the file tiny beside what it
        // declares.
        if (sparse)
            image.writeBlock = [](std::uint32_t b) { return b == 0; };
        const std::string path = tempPath("mostly_absent.tif");
        ASSERT_TRUE(writeTiff(path, image));
        for (const bool debug : {false, true}) {
            Import import;
            import.job.debugFlag = debug;
            int result = -1;
            // Pixels 0 to 15 lie within the one stored tile, so the terrain is built in both cases
            // and the warning stops nothing.
            const std::string log = import.run(import.section(path, {0, 0, 15, 15}), 4, &result);
            EXPECT_EQ(log.find(warning) != std::string::npos, sparse) << sparse << debug << "\n" << log;
            EXPECT_EQ(import.groups(), 1u) << log;
        }
    }
}

// Declares a tiled image of 50000 x 50000 pixels whose tiles are never read.
void writeHugeImage(const std::string& path)
{
    // Must run before the file is opened: libtiff has to know the GeoTIFF tags before TIFFSetField
    // accepts the pixel scale below.
    installGeoTiffTagExtender();
    TIFF* tif = TIFFOpen(path.c_str(), "wl");
    // A fatal check leaves only this function, not the test that called it, and needs a function
    // that returns void.
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 50000u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 50000u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // TIFF wants tile sizes in multiples of 16, and 25008 = 1563 * 16. Two tiles each way give
    // 50016 and cover the 50000 pixels.
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 25008u);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 25008u);
    const double scale[3] = {1.0, 1.0, 0.0};
    TIFFSetField(tif, kTagModelPixelScale, 3, scale);
    // Sixteen raw bytes per tile are enough to give every tile an offset and a length, so
    // gigabytes of samples need not be written.
    unsigned char raw[16] = {};
    for (ttile_t t = 0; t < 4; ++t)
        TIFFWriteRawTile(tif, t, raw, sizeof raw);
    TIFFClose(tif);
}

// 50000 * 50000 = 2500000000 cells is more than the 2147483647 a signed 32-bit count can hold. The
// reader must give up before it reads a tile, with the result 0 and the record kept, but with no
// reference.
TEST(Importer, ElementCountBeyondInt32IsRefused)
{
    const std::string path = tempPath("huge.tif");
    writeHugeImage(path);
    Import import;
    int result = -1;
    const std::string log = import.run(import.section(path, {0, 0, 49999, 49999}), 0, &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(log.find("Bounding rectangle:(0,0),(49999,49999)\nERROR: Destination buffer could not be allocated.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(import.job.mapParameters.count, 1);
    EXPECT_FALSE(import.job.reference.isSet);
}

// A file that cannot be opened leaves no log line, even with debug lines on, and no record; only
// the result tells.
TEST(Importer, MissingFileDoesNothing)
{
    Import import;
    int result = -1;
    // Keeps libtiff's own message about the failed open out of the test output.
    const TIFFErrorHandler quiet = TIFFSetErrorHandler(nullptr);
    EXPECT_EQ(import.run(import.section(tempPath("absent.tif"), {0, 0, 1, 1}), 0, &result), "");
    TIFFSetErrorHandler(quiet);
    EXPECT_EQ(result, static_cast<int>(RasterStatus::refused)); // as the ASCII grid reader says it
    EXPECT_EQ(import.job.mapParameters.count, 0);
}

// One place the UTM zone can come from, with the log lines it must produce.
struct ZoneLogCase {
    const char* name;
    // Pairs of GeoKey number and value; when empty, the image gets no GeoKey directory.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> keys;
    std::int32_t configuredZone; // 0: no UTMZONE key
    const char* lines;
};

// Checks the order of the sources: the projected system's key, then the projection key, then the
// configuration, then zone 0 with a warning. In the second case 32767 means user-defined and names
// no zone, so the projection key decides.
TEST(Importer, ZoneSourceIsLogged)
{
    const ZoneLogCase cases[] = {
        {"projected CS", {{3072, 32733}}, 0, "INFO: UTM zone taken from ProjectedCSTypeGeoKey 32733.\nUTM Zone: 33 South\n"
                                              "UTM Ellipse id: 22 R0 = 0.000000 R1 = 0.000000\n"},
        {"projection", {{3072, 32767}, {3074, 16032}}, 0,
         "INFO: UTM zone taken from ProjectionGeoKey 16032.\nUTM Zone: 32 North\n"
         "UTM Ellipse id: 0 R0 = 0.000000 R1 = 0.000000\n"},
        {"configuration", {}, 31, "INFO: UTM zone taken from the UTMZONE key of the configuration.\nUTM Zone: 31 North\n"},
        {"nowhere", {}, 0, "WARNING: No UTM zone in the image or the configuration, using zone 0.\nUTM Zone: 0 North\n"},
    };
    for (const ZoneLogCase& c : cases) {
        TiffImage image = esriImage();
        // This text also mentions zone 33N, yet the last case must end with zone 0: a citation of
        // this form is not a source for the zone.
        image.asciiParams = "WGS 84 / UTM zone 33N|WGS 84|";
        if (!c.keys.empty())
            image.geoKeys = geoKeyDirectory(c.keys);
        const std::string path = tempPath("zonelog.tif");
        ASSERT_TRUE(writeTiff(path, image));
        Import import;
        SectionRecord* s = import.section(path, {0, 0, 9, 9});
        // The count marks the zone as given in the configuration; the value 0 alone would not tell
        // a missing key from a zone.
        if (c.configuredZone) {
            s->utmZone = {c.configuredZone, 0};
            s->utmZoneCount = 1;
        }
        int result = -1;
        const std::string log = import.run(s, 0, &result);
        // The expected lines must follow directly after the image's sample line, so no other zone
        // message can stand in between.
        EXPECT_NE(log.find(std::string("SamplesPerPixel=1\n") + c.lines), std::string::npos) << c.name << "\n" << log;
        EXPECT_EQ(import.record(0)->utmZone.zone, import.job.reference.utmZone.zone) << c.name;
    }
}


// Where the section lies and what its vertices carry, for each way an image gives its
// placement. Expected positions are those of pixel (3, 2)'s centre, worked out here from the
// numbers written into the file.
TEST(Importer, PlacementFromEveryGeoreference)
{
    struct Case {
        const char* name;
        std::vector<double> pixelScale;
        std::vector<double> tiePoints;
        // A 4 x 4 matrix, row by row: X = 10 * column + 1000 and Y = -20 * row + 5000 in the case
        // below.
        std::vector<double> transformation;
        // Six lines: X scale, two rotation terms, negative Y scale, then X and Y of the centre of
        // the upper-left pixel.
        const char* worldFile; // written beside the image, null: none
        std::uint16_t rasterType; // GTRasterTypeGeoKey; 0: no GeoKey directory
        // With the tie point at a pixel corner, pixel (3, 2) has its centre at 1000 + 3.5 * 10 =
        // 1035 and 5000 - 2.5 * 20 = 4950. With PixelIsPoint the tie point is already a centre,
        // which gives 1030 and 4960.
        double x, y;           // model position of pixel (3, 2)'s centre
        double sx, sy;
    };
    // Most rows describe the same ground in different ways. The tie point at (4, 6) leads back to
    // the same origin, as 1040 - 4 * 10 = 1000 and 4880 + 6 * 20 = 5000, and the world file's 1005
    // + 3 * 10 is again 1035.
    const Case cases[] = {
        {"tie point at the corner", {10, 20, 0}, {0, 0, 0, 1000, 5000, 0}, {}, nullptr, 0, 1000 + 3.5 * 10, 5000 - 2.5 * 20, 10, 20},
        {"PixelIsArea", {10, 20, 0}, {0, 0, 0, 1000, 5000, 0}, {}, nullptr, 1, 1000 + 3.5 * 10, 5000 - 2.5 * 20, 10, 20},
        {"PixelIsPoint", {10, 20, 0}, {0, 0, 0, 1000, 5000, 0}, {}, nullptr, 2, 1000 + 3 * 10, 5000 - 2 * 20, 10, 20},
        {"tie point at (4, 6)", {10, 20, 0}, {4, 6, 0, 1040, 4880, 0}, {}, nullptr, 1, 1000 + 3.5 * 10, 5000 - 2.5 * 20, 10, 20},
        {"ModelTransformation", {}, {}, {10, 0, 0, 1000, 0, -20, 0, 5000, 0, 0, 0, 0, 0, 0, 0, 1}, nullptr, 0,
         1000 + 3.5 * 10, 5000 - 2.5 * 20, 10, 20},
        {"world file", {}, {}, {}, "10\n0\n0\n-20\n1005\n4990\n", 0, 1005 + 3 * 10, 4990 - 2 * 20, 10, 20},
        // The image's own tags win over a world file beside it.
        {"tags beside a world file", {10, 20, 0}, {0, 0, 0, 1000, 5000, 0}, {}, "1\n0\n0\n-1\n0\n0\n", 0,
         1000 + 3.5 * 10, 5000 - 2.5 * 20, 10, 20},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder for each case, so that a world file written for one is not found beside the
        // image of another.
        const testsupport::TempFolder temp("vendral_geotiff");
        const std::string folder = temp.path();
        const std::string path = folder + "/dem" + std::to_string(n++) + ".TIF";
        TiffImage image = esriImage();
        image.pixelScale = c.pixelScale;
        image.tiePoints = c.tiePoints;
        image.modelTransformation = c.transformation;
        if (c.rasterType)
            image.geoKeys = geoKeyDirectory({{1024, 1}, {1025, c.rasterType}});
        ASSERT_TRUE(writeTiff(path, image)) << c.name;
        if (c.worldFile) {
            // Drops the four characters of ".TIF". The image's extension is in upper case and the
            // world file's in lower case, and the two must still be matched.
            const std::string tfw = path.substr(0, path.size() - 4) + ".tfw";
            writeBytes(tfw, reinterpret_cast<const unsigned char*>(c.worldFile), std::strlen(c.worldFile));
        }
        Import import;
        int result = -1;
        const std::string log = import.run(import.section(path, {3, 2, 12, 9}), 0, &result);
        ASSERT_EQ(result, 0) << c.name << "\n" << log;
        const MapParameters* r = import.record(0);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->scale.x, c.sx) << c.name;
        EXPECT_EQ(r->scale.y, c.sy) << c.name;
        EXPECT_DOUBLE_EQ(r->tiePoint.X, c.x) << c.name;
        EXPECT_DOUBLE_EQ(r->tiePoint.Y, c.y) << c.name;
        // The last case has a world file too, but its pixel scale comes from the tags, so the
        // message is expected only where the tags are absent.
        if (c.worldFile && c.pixelScale.empty()) {
            EXPECT_NE(log.find("INFO: Pixel scale and position taken from the world file "), std::string::npos) << log;
        }
        ASSERT_EQ(import.groups(), 1u) << c.name;
        // Vertex (k, j) sits k columns east and j rows south of the reference, pixel (3, 2).
        const double f = import.context.unitFactor;
        for (const Vertex& v : import.vertices()) {
            const long k = std::lround(v.x / (c.sx * f));
            const long j = std::lround(-v.y / (c.sy * f));
            // Rounding to a column would hide a small shift, so the exact position is checked as
            // well as the height.
            ASSERT_NEAR(v.x, k * c.sx * f, 1e-6) << c.name;
            ASSERT_NEAR(v.y, -j * c.sy * f, 1e-6) << c.name;
            // The image sets no value function, so these are the fixture's own samples, row * 1000
            // + column; the first vertex, pixel (3, 2), is 2003.
            ASSERT_NEAR(v.z / f, (2 + j) * 1000.0 + (3 + k), 1e-9) << c.name;
        }
    }
}

// A rotated image would be built skewed; it is refused whatever the debug flag.
TEST(Importer, RotatedPlacementIsRefused)
{
    const testsupport::TempFolder temp("vendral_geotiff");
    const std::string folder = temp.path();
    TiffImage image = esriImage();
    image.pixelScale.clear();
    image.tiePoints.clear();
    // The two 0.5 entries off the diagonal make X depend on the row and Y on the column, which is
    // a rotation or shear.
    image.modelTransformation = {10, 0.5, 0, 1000, 0.5, -20, 0, 5000, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::string rotated = folder + "/rotated.tif";
    ASSERT_TRUE(writeTiff(rotated, image));
    // With no placement tags left in the image, the reader turns to the world file beside it.
    image.modelTransformation.clear();
    const std::string beside = folder + "/beside.tif";
    ASSERT_TRUE(writeTiff(beside, image));
    // The second line, 0.1, is a rotation term; one that is not zero is enough for refusal.
    const char* wld = "10\n0.1\n0\n-10\n1000\n5000\n";
    // The extension .wld is accepted as well as .tfw.
    writeBytes(folder + "/beside.wld", reinterpret_cast<const unsigned char*>(wld), std::strlen(wld));

    Import import;
    import.job.debugFlag = false;
    int result = -1;
    EXPECT_EQ(import.run(import.section(rotated, {0, 0, 9, 9}), 3, &result),
              "ERROR: The image's ModelTransformation rotates it, which is not handled. Ignoring file section 3.\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(import.run(import.section(beside, {0, 0, 9, 9}), 4, &result),
              "ERROR: The world file " + folder + "/beside.wld rotates the image, which is not handled. Ignoring file "
              "section 4.\n");
    EXPECT_EQ(result, 1);
    // Both images are refused before a record is added, so the job stays as it was.
    EXPECT_EQ(import.job.mapParameters.count, 0);
    EXPECT_EQ(import.groups(), 0u);
}

// An Int16 DEM in decimetres with GDAL's scale: heights in metres, the no-data test on the
// raw samples.
TEST(Importer, GdalScaleAndOffset)
{
    TiffImage image = esriImage();
    image.bitsPerSample = 16;
    image.sampleFormat = SAMPLEFORMAT_INT;
    // Compared with the stored sample. After scaling it would be -32768 * 0.1 + 10 = -3266.8 and
    // would no longer match.
    image.noData = "-32768";
    // Height = sample * 0.1 + 10, so the sample 8848 at pixel (0, 0) becomes 894.8.
    image.metadata = "<GDALMetadata>\n  <Item name=\"OFFSET\" sample=\"0\" role=\"offset\">10</Item>\n"
                     "  <Item name=\"SCALE\" sample=\"0\" role=\"scale\">0.1</Item>\n</GDALMetadata>\n";
    image.value = [](std::uint32_t x, std::uint32_t y, std::uint16_t) {
        return x == 5 && y == 5 ? -32768.0 : 8848.0 - 10.0 * y + x;
    };
    const std::string path = tempPath("decimetres.tif");
    ASSERT_TRUE(writeTiff(path, image));
    Import import;
    int result = -1;
    SectionRecord* s = import.section(path, {0, 0, 15, 15});
    s->noDataValue = -1.0;
    import.run(s, 0, &result);
    ASSERT_EQ(import.groups(), 1u);
    const double f = import.context.unitFactor;
    const std::vector<Vertex> vertices = import.vertices();
    ASSERT_EQ(vertices.size(), 16u * 16u);
    for (const Vertex& v : vertices) {
        const long x = std::lround(v.x / (2.0 * f));
        const long y = std::lround(-v.y / (3.0 * f));
        // The replacement is already a height and is not scaled; otherwise -1 would come out as
        // 9.9.
        const double expected = x == 5 && y == 5 ? -1.0 : (8848.0 - 10.0 * y + x) * 0.1 + 10.0;
        // Wider than the 1e-9 used elsewhere, since 0.1 has no exact binary form and the heights
        // are no longer whole numbers.
        EXPECT_NEAR(v.z / f, expected, 1e-4) << x << "," << y;
    }
}

} // namespace

// libtiff's warnings reach the log once per file and text, however many handles the workers
// open on it.
TEST(Importer, LibtiffWarningsOncePerFile)
{
    TiffImage image = esriImage();
    image.width = 64;
    image.height = 48;
    image.metadata = "<GDALMetadata></GDALMetadata>";
    const std::string path = tempPath("unknown_tag.tif");
    ASSERT_TRUE(writeTiff(path, image));
    // GDAL_METADATA (42112, ASCII) becomes a tag libtiff does not know, 42120.
    std::vector<unsigned char> bytes = readBytes(path);
    // The start of a little-endian directory entry: tag 0xA480 with its low byte first, then type
    // 2, ASCII. Searching for the type as well makes a chance match elsewhere in the file less
    // likely.
    const unsigned char entry[4] = {0x80, 0xA4, 0x02, 0x00};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(entry), std::end(entry));
    ASSERT_NE(at, bytes.end());
    // Only the low byte changes, from 0xA480 to 0xA488; the entry's type, count and value stay
    // valid.
    at[0] = 0x88;
    writeBytes(path, bytes.data(), bytes.size());

    const std::string warning = "WARNING: libtiff: TIFFReadDirectory: Unknown field with tag 42120 (0xa488) encountered.\n";
    // The image has 4 x 3 = 12 tiles, so the last run can give each tile a thread of its own.
    for (const char* threads : {"1", "3", "12"}) {
        ::setenv("VENDRAL_THREADS", threads, 1);
        Import import;
        int result = -1;
        // Standard error is captured separately, to show that the warning goes to the log and not
        // there as well.
        testing::internal::CaptureStderr();
        const std::string log = import.run(import.section(path, {0, 0, 63, 47}), 0, &result);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0);
        const std::size_t first = log.find(warning);
        EXPECT_NE(first, std::string::npos) << threads << "\n" << log;
        // Searches on from just after the first match, so a second copy of the warning would be
        // found.
        EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << threads << "\n" << log;
        EXPECT_EQ(errors, "") << "libtiff's own handler stays silent";
    }
    ::unsetenv("VENDRAL_THREADS");
}
