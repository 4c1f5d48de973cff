// Whole imports of the DEM formats read through GDAL, each against GDAL's own reading of the
// file (tests/gdalraster/gdal_formats.py, run with the system's python3 and its osgeo): every
// vertex at GDAL's pixel centre (through PROJ where the frame is another system), carrying
// GDAL's height, and every valid pixel present.
#include "tests/gdalraster/gdal_reference.h"

namespace {

using namespace gdalref;
using GdalFormats = GdalFixtures;

struct FormatCase {
    const char* name;  // the script's variant: <name>.txt
    const char* extra; // keys of the section
    const char* line;  // a line the log holds, or ""
};

// Each format and each thing GDAL applies on reading: band 1 of several, no-data from the
// file, scale and offset (from its .aux.xml), the orientations a geotransform can have, and
// voids without a no-data value.
const FormatCase kFormats[] = {
    {"img", "", "Driver=HFA Width=9 Height=7 Bands=1\n"},
    {"nc", "", "Driver=netCDF Width=9 Height=7 Bands=1\n"},
    {"bil", "", "Driver=EHdr Width=9 Height=7 Bands=1\n"},
    {"xyz", "", "Driver=XYZ Width=9 Height=7 Bands=1\n"},
    {"grd", "UTMZONE = 33N\n", "Driver=GSBG Width=9 Height=7 Bands=1\n"},
    {"bands", "", "WARNING: File section 0 has 3 bands; band 1 of 3 is imported as heights.\n"},
    {"nodata", "HOLES = YES\n", ""},
    {"scaled", "", ""},
    {"mosaic", "", "Driver=VRT Width=12 Height=7 Bands=1\n"},
    {"south_up", "", "INFO: The rows of file section 0 run north; they are read in reverse.\n"},
    {"east_left", "", "INFO: The columns of file section 0 run west; they are read in reverse.\n"},
    {"both_flipped", "", "INFO: The columns of file section 0 run west; they are read in reverse.\n"},
    {"voids", "HOLES = YES\n",
     "WARNING: File section 0 has 3 heights beyond 1e30 in magnitude and no no-data value; they are taken as "
     "no-data.\n"},
};

TEST_F(GdalFormats, EachFormatImportsAsGdalReadsIt)
{
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        Reference ref = readReference(path(std::string(f.name) + ".txt"));
        ASSERT_GT(ref.width, 0);
        // GDAL keeps the voids as heights; the importer takes them as no-data.
        for (double& v : ref.values)
            if (std::fabs(v) > 1e30)
                v = std::numeric_limits<double>::quiet_NaN();
        bool saved = false;
        const std::string log = import(section(ref.file, f.extra), &saved);
        ASSERT_TRUE(saved) << log;
        EXPECT_TRUE(contains(log, "Processing GDAL file section ---> 0.\n")) << log;
        EXPECT_TRUE(contains(log, f.line)) << log;
        const ObjModel model = readObj(path("model.obj"));
        checkAgainstGdal(ref, model, "EPSG:32633", "EPSG:32633", 0, 0, ref.width - 1, ref.height - 1);
        // Faces up: each cell's two triangles, whatever the file's orientation.
        if (std::string(f.extra).empty()) {
            EXPECT_EQ(model.faces, static_cast<std::size_t>(2 * (ref.width - 1) * (ref.height - 1)));
        }
    }
}

// SRTM names its tiles by their south-west corner; the file holds no other georeference. A
// window of it, transformed from degrees into the UTM zone that holds it.
TEST_F(GdalFormats, SrtmTileWindowIsPlacedThroughProj)
{
    const Reference ref = readReference(path("hgt.txt"));
    ASSERT_EQ(ref.width, 1201);
    bool saved = false;
    const std::string log = import("[NEW]\nDIR = " + folder_->path() + "\nFILE = " + ref.file +
                                       "\nCORNERS = (600, 600) (610, 606)\n\n",
                                   &saved);
    ASSERT_TRUE(saved) << log;
    EXPECT_TRUE(contains(log, "Driver=SRTMHGT Width=1201 Height=1201 Bands=1\n")) << log;
    EXPECT_TRUE(contains(log, "INFO: File section 0 is transformed into the model's frame.\n")) << log;
    checkAgainstGdal(ref, readObj(path("model.obj")), "EPSG:4326", "EPSG:32633", 600, 600, 610, 606);
}

// A VRT mosaic is how a folder of tiles is kept as one raster: its import equals the import of
// its two tiles joined, vertex for vertex and face for face.
TEST_F(GdalFormats, MosaicEqualsItsTilesJoined)
{
    bool saved = false;
    std::string log = import(section("mosaic.vrt"), &saved);
    ASSERT_TRUE(saved) << log;
    const ObjModel mosaic = readObj(path("model.obj"));
    log = import(section("tile_w.tif") + section("tile_e.tif"), &saved);
    ASSERT_TRUE(saved) << log;
    EXPECT_TRUE(contains(log, "INFO: Joined file sections 0 and 1 along 6 cells.\n")) << log;
    const ObjModel tiles = readObj(path("model.obj"));
    auto points = [](const ObjModel& m) {
        std::set<std::array<long long, 3>> set;
        for (const auto& v : m.vertices)
            set.insert({std::llround(v[0] * 1000), std::llround(v[1] * 1000), std::llround(v[2] * 1000)});
        return set;
    };
    EXPECT_EQ(points(mosaic), points(tiles));
    EXPECT_EQ(mosaic.faces, tiles.faces);
}

// Without a no-data value in the file, VOID declares one; the file's own wins over it.
TEST_F(GdalFormats, VoidKeyMarksNoDataOnlyWhereTheFileSaysNothing)
{
    Reference ref = readReference(path("img.txt"));
    // 123 is the height of column 3, row 2.
    std::string log = import(section(ref.file, "HOLES = YES\nVOID = 123\n"));
    ObjModel model = readObj(path("model.obj"));
    ref.values[2 * 9 + 3] = std::numeric_limits<double>::quiet_NaN();
    checkAgainstGdal(ref, model, "EPSG:32633", "EPSG:32633", 0, 0, 8, 6);
    EXPECT_EQ(model.faces, static_cast<std::size_t>(2 * (8 * 6 - 4))) << "the four cells around the void go";

    const Reference holed = readReference(path("nodata.txt"));
    log = import(section(holed.file, "HOLES = YES\nVOID = 123\n"));
    checkAgainstGdal(holed, readObj(path("model.obj")), "EPSG:32633", "EPSG:32633", 0, 0, 8, 6);
}

} // namespace

#include "tests/support/process.h"

namespace {

using namespace gdalref;
using GdalHost = GdalFixtures;

// The host takes these formats on the command line as it takes .tif and .asc: one section
// over the whole raster.
TEST_F(GdalHost, TakesTheOtherFormatsOnTheCommandLine)
{
    if (!testsupport::hostAvailable())
        GTEST_SKIP() << "vendral-import and its plug-in are not built in " VENDRAL_BIN_DIR;
    for (const char* name : {"img", "bil", "nc", "mosaic", "east_left"}) {
        const Reference ref = readReference(path(std::string(name) + ".txt"));
        const testsupport::ProcessResult run = testsupport::runHost({path(ref.file), path("model.obj")}, {});
        EXPECT_EQ(run.status, 0) << name << "\n" << run.out << run.err;
        checkAgainstGdal(ref, readObj(path("model.obj")), "EPSG:32633", "EPSG:32633", 0, 0, ref.width - 1,
                         ref.height - 1);
    }
}

} // namespace
