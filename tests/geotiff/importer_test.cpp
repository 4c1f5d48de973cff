// One section through the reader: log lines, the MapParameters record, the reference offer
// and the terrain that reaches the model.
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>

#include <gtest/gtest.h>

#include "geotiff/tif_importer.h"
#include "geotiff/tiff_sniff.h"
#include "job/import_job.h"
#include "model/model_context.h"
#include "platform/suapi/suapi.h"
#include "tiff_fixture.h"

namespace {

constexpr const char* kEsriCitations =
    "PCS Name = ETRS_1989_UTM_Zone_33N|Ellipsoid = GRS_1980|ESRI PE String = "
    "PROJCS[\"x\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]]|";

// An import job with its model context, a created model and the records it collects.
struct Import {
    Import()
    {
        job.debugFlag = true;
        context.createModel(tempPath("out.glb").c_str());
    }
    ~Import()
    {
        while (ListLinks* e = job.mapParameters.popFront())
            releaseMapParameters(reinterpret_cast<MapParameters*>(e));
        context.saveAndClose();
    }

    SectionRecord* section(const std::string& path, PixelCorners corners)
    {
        SectionRecord* s = allocSectionRecord();
        std::snprintf(s->path, sizeof s->path, "%s", path.c_str());
        s->corners = corners;
        s->cornersCount = 4;
        s->scaleXY[0] = s->scaleXY[1] = 1.0f;
        s->segmentsX = s->segmentsY = 1;
        return s;
    }

    // Runs the section and returns what it logged; the section is the job's when no record
    // took it.
    std::string run(SectionRecord* s, std::int32_t index, int* result)
    {
        const std::int32_t before = job.mapParameters.count;
        testing::internal::CaptureStdout();
        *result = importer.processSection(s, index).status;
        std::string log = testing::internal::GetCapturedStdout();
        if (job.mapParameters.count == before)
            releaseSectionRecord(s);
        return log;
    }

    MapParameters* record(int i)
    {
        ListLinks* e = job.mapParameters.first();
        while (e && i-- > 0)
            e = job.mapParameters.next(e);
        return reinterpret_cast<MapParameters*>(e);
    }

    std::size_t groups()
    {
        SUEntitiesRef entities{};
        size_t n = 0;
        if (SUModelGetEntities(context.model, &entities) == SU_ERROR_NONE)
            SUEntitiesGetNumGroups(entities, &n);
        return n;
    }

    ImportJob job;
    ModelContext context{&job.progress};
    TifImporter importer{&job.debugFlag, &job, &context};
};

// The log of a section up to the mesh builder's own lines, which carry a time.
std::string withoutMeshLines(const std::string& log)
{
    return std::regex_replace(log, std::regex("Mesh created after [0-9.]+ sec\n"), "");
}

TiffImage esriImage()
{
    TiffImage image;
    image.width = 40;
    image.height = 24;
    image.pixelScale = {2.0, 3.0, 0.0};
    image.tiePoints = {0, 0, 0, 500000.0, 7000000.0, 0};
    image.asciiParams = kEsriCitations;
    image.noData = "-9999";
    return image;
}

TEST(Importer, TiledSectionLogsRecordsAndBuilds)
{
    const std::string path = tempPath("esri.tif");
    ASSERT_TRUE(writeTiff(path, esriImage()));
    Import import;
    SectionRecord* s = import.section(path, {30, 20, 2, 3});
    s->noDataValue = -1.0;
    int result = -1;
    const std::string log = import.run(s, 4, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(withoutMeshLines(log), "Processing TIFF file section ---> 4.\n"
                                     "Image width=40 Image length=24\n"
                                     "BitsPerSample=32 Compression=1 SamplesPerPixel=1\n"
                                     "UTM Zone: 33 North\n"
                                     "UTM Ellipse id: 19 R0 = 6378137.000000 R1 = 298.257222\n"
                                     "TileWidth=16 TileHeight=16 Number of tiles=6\n"
                                     "Bounding rectangle:(2,3),(30,20)\n"
                                     "Relative tiepoint x=500004.000000 y=6999991.000000\n");

    ASSERT_EQ(import.job.mapParameters.count, 1);
    const MapParameters* r = import.record(0);
    EXPECT_EQ(r->section, s);
    EXPECT_STREQ(r->country, "Norway");
    EXPECT_STREQ(r->city, "Somewhere");
    EXPECT_EQ(r->scale.x, 2.0);
    EXPECT_EQ(r->scale.y, 3.0);
    EXPECT_EQ(r->scale.z, 0.0);
    EXPECT_EQ(r->utmZone.zone, 33);
    EXPECT_EQ(r->utmZone.south, 0);
    EXPECT_EQ(r->ellipseId, 19);
    EXPECT_EQ(r->ellipseRadius, 6378137.0);
    EXPECT_EQ(r->ellipseFlatteningInv, 298.257222101);
    EXPECT_TRUE(r->hasNoData);
    EXPECT_EQ(r->noData, -9999.0);
    EXPECT_EQ(r->noDataReplacement, -1.0);
    EXPECT_EQ(r->tiePoint.I, 2.0);
    EXPECT_EQ(r->tiePoint.J, 3.0);
    EXPECT_EQ(r->tiePoint.X, 500004.0);
    EXPECT_EQ(r->tiePoint.Y, 6999991.0);
    EXPECT_EQ(s->scaleXY[0], 2.0f);
    EXPECT_EQ(s->scaleXY[1], 3.0f);

    ASSERT_TRUE(import.context.reference.isSet);
    EXPECT_EQ(import.context.reference.tiePoint.X, 500004.0);
    EXPECT_EQ(import.context.reference.utmZone.zone, 33);
    EXPECT_EQ(import.context.reference.ellipseId, 19);
    EXPECT_EQ(import.context.reference.country, "Norway");
    EXPECT_EQ(import.context.reference.city, "Somewhere");
    EXPECT_EQ(import.groups(), 1u);
}

// Every vertex of the built terrain carries the image's pixel at its place.
TEST(Importer, TerrainHoldsTheRectanglesPixels)
{
    TiffImage image = esriImage();
    image.value = [](std::uint32_t x, std::uint32_t y, std::uint16_t) {
        return x == 5 && y == 6 ? -9999.0 : x == 6 && y == 6 ? std::numeric_limits<double>::quiet_NaN() : y * 10.0 + x;
    };
    const std::string path = tempPath("terrain.tif");
    ASSERT_TRUE(writeTiff(path, image));
    Import import;
    SectionRecord* s = import.section(path, {3, 4, 20, 17});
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
    const double f = import.context.unitFactor;
    for (size_t i = 0; i < vertices; ++i) {
        double xyz[3];
        ASSERT_EQ(SUEntitiesGetVertex(entities, i, xyz), SU_ERROR_NONE);
        // The reference section sits at the origin: column k at k * 2 m, row j at -j * 3 m.
        const long k = std::lround(xyz[0] / (2.0 * f));
        const long j = std::lround(-xyz[1] / (3.0 * f));
        const long x = 3 + k;
        const long y = 4 + j;
        const double expected = (x == 5 || x == 6) && y == 6 ? 0.5 : y * 10.0 + x;
        EXPECT_NEAR(xyz[2] / f, expected, 1e-9) << x << "," << y;
    }
}

TEST(Importer, StrippedImageKeepsItsRecordOnly)
{
    TiffImage image = esriImage();
    image.tileWidth = image.tileLength = 0;
    image.bigEndian = true;
    const std::string stripped = tempPath("stripped.tif");
    ASSERT_TRUE(writeTiff(stripped, image));
    const std::string tiled = tempPath("tiled.tif");
    ASSERT_TRUE(writeTiff(tiled, esriImage()));

    Import import;
    int result = -1;
    const std::string log = import.run(import.section(stripped, {0, 0, 9, 9}), 0, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(log, "Processing TIFF file section ---> 0.\n"
                   "Image width=40 Image length=24\n"
                   "BitsPerSample=32 Compression=1 SamplesPerPixel=1\n"
                   "UTM Zone: 33 North\n"
                   "UTM Ellipse id: 19 R0 = 6378137.000000 R1 = 298.257222\n"
                   "ERROR: TIFF file is not tiled, this is not handled yet!! Sorry!!\n");
    ASSERT_EQ(import.job.mapParameters.count, 1);
    EXPECT_EQ(import.record(0)->tiePoint.X, 500000.0); // raw tie point
    EXPECT_FALSE(import.record(0)->hasNoData);
    EXPECT_FALSE(import.context.reference.isSet);
    EXPECT_EQ(import.groups(), 0u);

    // A later section over the same pixels is warned about the stripped one.
    const std::string second = import.run(import.section(tiled, {5, 5, 12, 12}), 1, &result);
    EXPECT_NE(second.find("WARNING: This map section is overlapping section 0!\n"), std::string::npos) << second;
    EXPECT_TRUE(import.context.reference.isSet);
    EXPECT_EQ(import.job.mapParameters.count, 2);
}

TEST(Importer, WithoutDebugOnlyAlwaysLinesAppear)
{
    TiffImage image = esriImage();
    image.pixelScale = {0.0, 0.0, 0.0};
    const std::string path = tempPath("quiet.tif");
    ASSERT_TRUE(writeTiff(path, image));
    Import import;
    import.job.debugFlag = false;
    int result = -1;
    SectionRecord* s = import.section(path, {0, 0, 9, 9});
    s->scaleXY[1] = 0.0f;
    EXPECT_EQ(import.run(s, 0, &result),
              "WARNING: GEOTIFF tag X-scale value is zero. Using value from configuration file!\n"
              "ERROR: Y-scale value is zero!\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(import.job.mapParameters.count, 0);

    // A normal section says nothing at all.
    ASSERT_TRUE(writeTiff(path, esriImage()));
    EXPECT_EQ(import.run(import.section(path, {0, 0, 9, 9}), 1, &result), "");
    EXPECT_EQ(result, 0);
}

TEST(Importer, ZeroTiePointAndConfiguredScale)
{
    TiffImage image = esriImage();
    image.tiePoints.clear();
    image.pixelScale = {0.0, 3.0, 0.0};
    const std::string path = tempPath("notie.tif");
    ASSERT_TRUE(writeTiff(path, image));
    Import import;
    SectionRecord* s = import.section(path, {10, 20, 30, 23});
    s->scaleXY[0] = 2.0f;
    int result = -1;
    const std::string log = import.run(s, 0, &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(log.find("WARNING: GEOTIFF tag X-scale value is zero. Using value from configuration file!\n"),
              std::string::npos);
    const MapParameters* r = import.record(0);
    EXPECT_EQ(r->scale.x, 2.0);
    EXPECT_EQ(r->tiePoint.X, 20.0);
    EXPECT_EQ(r->tiePoint.Y, -60.0);
    EXPECT_NE(log.find("Relative tiepoint x=20.000000 y=-60.000000\n"), std::string::npos);
}

TEST(Importer, RectangleOutsideTheImage)
{
    const std::string path = tempPath("outside.tif");
    ASSERT_TRUE(writeTiff(path, esriImage()));
    Import import;
    import.job.debugFlag = false;
    int result = -1;
    EXPECT_EQ(import.run(import.section(path, {50, 0, 60, 5}), 0, &result),
              "ERROR: Bounding rectangle (50,0),(60,5) lies outside the image of 40 x 24 pixels!\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(import.job.mapParameters.count, 0);

    // A negative corner is clipped and the section is read from pixel 0.
    import.job.debugFlag = true;
    const std::string log = import.run(import.section(path, {-4, -2, 5, 5}), 1, &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(log.find("Bounding rectangle:(0,0),(5,5)\n"), std::string::npos);
    EXPECT_EQ(import.record(0)->tiePoint.X, 500000.0);
}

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
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(import.job.mapParameters.count, 1) << c.name;
        if (c.refusal) {
            EXPECT_NE(log.find(std::string("Number of tiles=6\n") + c.refusal), std::string::npos) << c.name << log;
            EXPECT_EQ(log.find("Bounding rectangle:"), std::string::npos) << c.name;
            EXPECT_FALSE(import.context.reference.isSet) << c.name;
            EXPECT_EQ(import.groups(), 0u) << c.name;
        } else {
            EXPECT_TRUE(import.context.reference.isSet) << c.name;
            EXPECT_EQ(import.groups(), 1u) << c.name;
        }
    }
}

TEST(Importer, UndecodableTileBuildsNothing)
{
    const std::string path = tempPath("undecodable.tif");
    TiffImage image = esriImage();
    image.compression = COMPRESSION_ADOBE_DEFLATE;
    ASSERT_TRUE(writeTiff(path, image));
    // Garble the compressed data of every tile.
    std::vector<unsigned char> bytes = readBytes(path);
    for (std::size_t i = 8; i < 400 && i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 37);
    writeBytes(path, bytes.data(), bytes.size());

    Import import;
    int result = -1;
    const TIFFErrorHandler quiet = TIFFSetErrorHandler(nullptr);
    const std::string log = import.run(import.section(path, {0, 0, 39, 23}), 0, &result);
    TIFFSetErrorHandler(quiet);
    EXPECT_EQ(result, 0);
    EXPECT_NE(log.find("ERROR: Tile at pixel (0,0) could not be decoded. No mesh for this section.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(import.job.mapParameters.count, 1);
    EXPECT_FALSE(import.context.reference.isSet);
    EXPECT_EQ(import.groups(), 0u);
}

// With tiles shared among threads, a tile in the middle that does not decode gives the log,
// the record and the model of one thread.
TEST(Importer, UndecodableTileAlikeForEveryThreadCount)
{
    const std::string path = tempPath("undecodable_middle.tif");
    TiffImage image = esriImage();
    image.width = 100;
    image.height = 70;
    image.compression = COMPRESSION_ADOBE_DEFLATE;
    ASSERT_TRUE(writeTiff(path, image));
    std::uint64_t offset = 0;
    {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        offset = TIFFGetStrileOffset(tif, 17);
        TIFFClose(tif);
    }
    std::vector<unsigned char> bytes = readBytes(path);
    ASSERT_LT(offset + 8, bytes.size());
    std::memset(bytes.data() + offset, 0xFF, 8);
    writeBytes(path, bytes.data(), bytes.size());

    struct Outcome {
        std::string log;
        int result;
        std::size_t groups;
    };
    const TIFFErrorHandler quiet = TIFFSetErrorHandler(nullptr);
    std::vector<Outcome> outcomes;
    for (const char* threads : {"1", "2", "3", "8"}) {
        ::setenv("VENDRAL_THREADS", threads, 1);
        Import import;
        Outcome outcome{};
        outcome.log = withoutMeshLines(import.run(import.section(path, {0, 0, 99, 69}), 0, &outcome.result));
        outcome.groups = import.groups();
        outcomes.push_back(outcome);
    }
    ::unsetenv("VENDRAL_THREADS");
    TIFFSetErrorHandler(quiet);
    for (std::size_t i = 1; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i].log, outcomes[0].log) << i;
        EXPECT_EQ(outcomes[i].result, outcomes[0].result) << i;
        EXPECT_EQ(outcomes[i].groups, outcomes[0].groups) << i;
    }
    EXPECT_NE(outcomes[0].log.find("pixel (48,32)"), std::string::npos) << outcomes[0].log;
}

// Declares a tiled image of 50000 x 50000 pixels whose tiles are never read.
void writeHugeImage(const std::string& path)
{
    installGeoTiffTagExtender();
    TIFF* tif = TIFFOpen(path.c_str(), "wl");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 50000u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 50000u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 25008u);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 25008u);
    const double scale[3] = {1.0, 1.0, 0.0};
    TIFFSetField(tif, kTagModelPixelScale, 3, scale);
    unsigned char raw[16] = {};
    for (ttile_t t = 0; t < 4; ++t)
        TIFFWriteRawTile(tif, t, raw, sizeof raw);
    TIFFClose(tif);
}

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
    EXPECT_FALSE(import.context.reference.isSet);
}

TEST(Importer, MissingFileDoesNothing)
{
    Import import;
    int result = -1;
    const TIFFErrorHandler quiet = TIFFSetErrorHandler(nullptr);
    EXPECT_EQ(import.run(import.section(tempPath("absent.tif"), {0, 0, 1, 1}), 0, &result), "");
    TIFFSetErrorHandler(quiet);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(import.job.mapParameters.count, 0);
}

struct ZoneLogCase {
    const char* name;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> keys;
    std::int32_t configuredZone; // 0: no UTMZONE key
    const char* lines;
};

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
        image.asciiParams = "WGS 84 / UTM zone 33N|WGS 84|";
        if (!c.keys.empty())
            image.geoKeys = geoKeyDirectory(c.keys);
        const std::string path = tempPath("zonelog.tif");
        ASSERT_TRUE(writeTiff(path, image));
        Import import;
        SectionRecord* s = import.section(path, {0, 0, 9, 9});
        if (c.configuredZone) {
            s->utmZone = {c.configuredZone, 0};
            s->utmZoneCount = 1;
        }
        int result = -1;
        const std::string log = import.run(s, 0, &result);
        EXPECT_NE(log.find(std::string("SamplesPerPixel=1\n") + c.lines), std::string::npos) << c.name << "\n" << log;
        EXPECT_EQ(import.record(0)->utmZone.zone, import.context.reference.utmZone.zone) << c.name;
    }
}

} // namespace
