// The GeoTIFF and ASCII grid readers with their side files, against GDAL's reading of each
// (tests/gdalraster/gdal_formats.py): GDAL's .aux.xml with GDAL's precedence over the file's
// own tags and keys, a .prj beside a world-file TIFF, ArcInfo's .prj before WKT.
#include "tests/gdalraster/gdal_reference.h"

namespace {

using namespace gdalref;
using SideFiles = GdalFixtures;

// Degrees between the model's geolocation and PROJ's position of the window's north-west
// pixel centre in the system GDAL reads.
void checkGeolocation(const Reference& ref, const std::string& srs, const ObjModel& model)
{
    ASSERT_TRUE(model.hasGeolocation) << ref.file;
    double lon = ref.gt[0] + 0.5 * ref.gt[1], lat = ref.gt[3] + 0.5 * ref.gt[5];
    ASSERT_TRUE(projTransform(srs.c_str(), "EPSG:4326", &lon, &lat)) << srs;
    EXPECT_NEAR(model.latitude, lat, 1e-6) << ref.file;
    EXPECT_NEAR(model.longitude, lon, 1e-6) << ref.file;
}

struct SideCase {
    const char* name;  // the script's variant
    const char* extra; // section keys
    const char* srs;   // the system the import must use, when GDAL names none
    const char* line;  // a line of the debug log, or ""
};

const SideCase kSideCases[] = {
    // The side file's no-data value over the GDAL_NODATA tag: -9999 stays a height, as in GDAL.
    {"pam_nodata", "HOLES = YES\n", nullptr, "INFO: GDAL side file "},
    {"pam_scale", "", nullptr, ""},
    {"pam_tag_scale", "", nullptr, ""},
    {"pam_srs", "", nullptr, "INFO: Coordinate system of file section 0: WGS 84 / UTM zone 32N.\n"},
    // The grid keeps its header's no-data value and its .prj; the scale and offset apply.
    {"pam_grid", "HOLES = YES\n", nullptr, "INFO: Coordinate system of file section 0: WGS 84 / UTM zone 33N.\n"},
    {"world", "", "EPSG:32633", "INFO: Coordinate system of file section 0: WGS 84 / UTM zone 33N.\n"},
    {"arcinfo", "", nullptr, "INFO: Coordinate system of file section 0: "},
    {"comma", "UTMZONE = 33N\n", "EPSG:32633", "Width=9 Height=7\n"},
#ifdef VENDRAL_WITH_GDAL
    {"rgb_dem", "", nullptr, "WARNING: File section 0 has 3 bands; band 1 of 3 is imported as heights.\n"},
#endif
};

TEST_F(SideFiles, ReadAsGdalReadsThem)
{
    for (const SideCase& c : kSideCases) {
        SCOPED_TRACE(c.name);
        const Reference ref = readReference(path(std::string(c.name) + ".txt"));
        ASSERT_GT(ref.width, 0);
        bool saved = false;
        const std::string log = import(section(ref.file, c.extra), &saved);
        ASSERT_TRUE(saved) << log;
        EXPECT_TRUE(contains(log, c.line)) << log;
        const ObjModel model = readObj(path("model.obj"));
        checkAgainstGdal(ref, model, "EPSG:32633", "EPSG:32633", 0, 0, ref.width - 1, ref.height - 1);
        checkGeolocation(ref, c.srs ? c.srs : ref.srs, model);
    }
}

} // namespace

namespace {

using namespace gdalref;
using TiffOrientations = GdalFixtures;

// Every orientation a GeoTIFF's georeference can give: read north-up and west-left, faces up
// (two per cell, counter-clockwise seen from above), each vertex at GDAL's pixel centre.
TEST_F(TiffOrientations, EachIsReadNorthUpWithItsFacesUp)
{
    const struct {
        const char* name;
        const char* line; // of the debug log, or ""
    } cases[] = {
        {"tif_south_up", "INFO: The rows of file section 0 run north; they are read in reverse.\n"},
        {"tif_east_left", "INFO: The columns of file section 0 run west; they are read in reverse.\n"},
        {"tif_both_flipped", "INFO: The columns of file section 0 run west; they are read in reverse.\n"},
        {"tif_shear", ""},
        {"tif_negative_scale", ""},
        {"tif_world_south_up", "INFO: The rows of file section 0 run north; they are read in reverse.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reference ref = readReference(path(std::string(c.name) + ".txt"));
        ASSERT_GT(ref.width, 0);
        bool saved = false;
        const std::string log = import(section(ref.file, "UTMZONE = 33N\n"), &saved);
        ASSERT_TRUE(saved) << log;
        EXPECT_TRUE(contains(log, c.line)) << log;
        const ObjModel model = readObj(path("model.obj"));
        checkAgainstGdal(ref, model, "EPSG:32633", "EPSG:32633", 0, 0, ref.width - 1, ref.height - 1);
        EXPECT_EQ(model.faces, static_cast<std::size_t>(2 * (ref.width - 1) * (ref.height - 1)));
        EXPECT_TRUE(facesUp(model)) << c.name;
    }
}

} // namespace
