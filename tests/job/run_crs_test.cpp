// Whole imports of DEMs in the coordinate systems their users have: the geolocation and every
// vertex against PROJ's own answers, computed here through PROJ's C API directly.
#include <gtest/gtest.h>

#include <proj.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "examples/dem_writer.h"
#include "job/import_job.h"
#include "platform/suapi/suapi.h"
#include "platform/suapi/test_hooks.h"
#include "tests/support/obj_mesh.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// PROJ on its own: a context, CRS-to-CRS transforms in (east, north) order, WKT.
class Proj {
public:
    Proj() : ctx_(proj_context_create()) { proj_context_set_enable_network(ctx_, 0); }
    ~Proj()
    {
        for (PJ* p : objects_)
            proj_destroy(p);
        proj_context_destroy(ctx_);
    }
    Proj(const Proj&) = delete;
    Proj& operator=(const Proj&) = delete;

    // (x, y) of from into to.
    bool transform(const std::string& from, const std::string& to, double* x, double* y)
    {
        PJ* raw = proj_create_crs_to_crs(ctx_, from.c_str(), to.c_str(), nullptr);
        if (!raw)
            return false;
        PJ* p = proj_normalize_for_visualization(ctx_, raw);
        proj_destroy(raw);
        if (!p)
            return false;
        objects_.push_back(p);
        const PJ_COORD out = proj_trans(p, PJ_FWD, proj_coord(*x, *y, 0, 0));
        *x = out.xy.x;
        *y = out.xy.y;
        return std::isfinite(*x) && std::isfinite(*y) && *x != HUGE_VAL;
    }

    std::string wkt(const std::string& code, PJ_WKT_TYPE type = PJ_WKT1_GDAL)
    {
        PJ* crs = proj_create(ctx_, code.c_str());
        if (!crs)
            return "";
        objects_.push_back(crs);
        const char* const options[] = {"MULTILINE=NO", nullptr};
        const char* text = proj_as_wkt(ctx_, crs, type, options);
        return text ? text : "";
    }

private:
    PJ_CONTEXT* ctx_;
    std::vector<PJ*> objects_;
};

using ObjModel = testsupport::ObjMesh;

ObjModel readObj(const std::string& path) { return testsupport::readObjMesh(path); }

// Metres between two WGS 84 positions, good enough for a few centimetres.
double groundMetres(double lat1, double lon1, double lat2, double lon2)
{
    const double kPerDegree = 111320.0;
    const double dy = (lat2 - lat1) * kPerDegree;
    const double dx = (lon2 - lon1) * kPerDegree * std::cos(lat1 * M_PI / 180.0);
    return std::hypot(dx, dy);
}

constexpr std::int32_t kColumns = 6, kRows = 5;

// Heights tell the pixel of a vertex: 100 + column + 10 * row.
float heightOf(std::int32_t c, std::int32_t r) { return 100.0f + static_cast<float>(c) + 10.0f * static_cast<float>(r); }

class RunCrs : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "run_crs_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        SUTestReset();
    }
    void TearDown() override
    {
        SUTestReset();
        const std::string command = "rm -rf '" + folder_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    void writeText(const std::string& name, const std::string& text)
    {
        std::ofstream(path(name), std::ios::binary) << text;
    }

    // An ASCII grid whose upper-left cell centre sits at (x, y).
    void writeAsc(const std::string& name, double x, double y, double sx, double sy)
    {
        demwriter::AsciiGridHeader h;
        h.ncols = kColumns;
        h.nrows = kRows;
        h.xllcenter = x;
        h.yllcenter = y - (kRows - 1) * sy;
        h.cellsize = sx;
        std::string error;
        ASSERT_TRUE(demwriter::writeAsciiGrid(path(name), h, heightOf, 3, &error)) << error;
        if (sx != sy) {
            // The writer knows one cell size; dx and dy say both.
            std::ifstream in(path(name));
            std::stringstream all;
            all << in.rdbuf();
            std::string text = all.str();
            const std::size_t at = text.find("cellsize");
            const std::size_t end = text.find('\n', at);
            char sizes[128];
            std::snprintf(sizes, sizeof sizes, "dx %.17g\ndy %.17g", sx, sy);
            text.replace(at, end - at, sizes);
            writeText(name, text);
        }
    }

    // A tiled GeoTIFF whose first pixel's tie point sits at (x, y), with GeoKeys naming code
    // (projected or geographic).
    void writeTif(const std::string& name, int code, bool geographic, double x, double y, double sx, double sy)
    {
        demwriter::GeoTiffOptions o;
        o.width = kColumns;
        o.height = kRows;
        o.tileWidth = 16;
        o.tileHeight = 16;
        o.pixelScale[0] = sx;
        o.pixelScale[1] = sy;
        o.tiePoint[3] = x;
        o.tiePoint[4] = y;
        const auto c = static_cast<std::uint16_t>(code);
        o.geoKeys = {1, 1, 0, 3, 1024, 0, 1, static_cast<std::uint16_t>(geographic ? 2 : 1), 1025, 0, 1, 1,
                     static_cast<std::uint16_t>(geographic ? 2048 : 3072), 0, 1, c};
        std::string error;
        ASSERT_TRUE(demwriter::writeGeoTiff(path(name), o, heightOf, &error)) << error;
    }

    std::string section(const std::string& file, const std::string& extra = "") const
    {
        return "[NEW]\nDIR = " + folder_ + "\nFILE = " + file + "\nCORNERS = (0, 0) (999, 999)\nUNIT = METER\n" +
               extra + "\n";
    }

    // Log of the import (the debug log unless debug is false); the model is written to model.obj.
    std::string import(const std::string& cfg, bool debug = true)
    {
        writeText("import.cfg", cfg);
        ImportJob job;
        job.setDebugFlag(debug);
        testing::internal::CaptureStdout();
        if (job.loadConfiguration(path("import.cfg").c_str()) > 0)
            job.run(path("model.obj").c_str(), nullptr);
        return testing::internal::GetCapturedStdout();
    }

    std::string folder_;
};

struct SystemCase {
    const char* code;
    double x, y;   // the first vertex (the upper-left pixel's centre), in the system
    double sx, sy; // pixel size in the system's units
    const char* frame;
    double frameMetresPerUnit;
};

// The table of systems; the frame is the reference's own system when it is true to scale
// there, else the WGS 84 UTM zone of the reference point.
const SystemCase kSystems[] = {
    {"EPSG:32633", 395005, 5272195, 10, 10, "EPSG:32633", 1},
    {"EPSG:32723", 333005, 7395005, 10, 10, "EPSG:32723", 1},
    {"EPSG:25833", 389005, 5819005, 10, 10, "EPSG:25833", 1},
    {"EPSG:23033", 389105, 5819205, 10, 10, "EPSG:23033", 1},
    {"EPSG:26717", 630005, 4833005, 10, 10, "EPSG:26717", 1},
    {"EPSG:31983", 333005, 7395005, 10, 10, "EPSG:31983", 1},
    {"EPSG:2056", 2600005, 1200005, 10, 10, "EPSG:2056", 1},
    {"EPSG:27700", 530005, 180005, 10, 10, "EPSG:27700", 1},
    {"EPSG:3857", 1113194.9, 6106854.8, 15, 15, "EPSG:32632", 1},
    {"EPSG:2263", 984015, 204015, 30, 30, "EPSG:2263", 1200.0 / 3937.0},
    {"EPSG:4326", 13.60005, 47.60005, 0.0001, 0.0001, "EPSG:32633", 1},
    {"EPSG:4269", -76.99995, 38.89995, 0.0001, 0.0001, "EPSG:32618", 1},
};

// The position of pixel (c, r)'s centre in its own system.
void pixelCentre(const SystemCase& s, std::int32_t c, std::int32_t r, double* x, double* y)
{
    *x = s.x + c * s.sx;
    *y = s.y - r * s.sy;
}

// geoX, geoY: the reference point the reader geolocates, in the system.
void checkAgainstProj(const SystemCase& s, const ObjModel& model, double geoX, double geoY)
{
    Proj proj;
    // Geolocation: the reference point in WGS 84.
    double lon = geoX, lat = geoY;
    ASSERT_TRUE(proj.transform(s.code, "EPSG:4326", &lon, &lat));
    ASSERT_TRUE(model.hasGeolocation);
    EXPECT_LT(groundMetres(lat, lon, model.latitude, model.longitude), 0.01)
        << "PROJ " << lat << " " << lon << ", model " << model.latitude << " " << model.longitude;

    // Vertices: PROJ's transform of the pixel centres into the frame, less the reference's.
    double ox = s.x, oy = s.y;
    ASSERT_TRUE(proj.transform(s.code, s.frame, &ox, &oy));
    std::map<std::pair<int, int>, int> seen;
    for (const auto& v : model.vertices) {
        const int r = static_cast<int>(std::floor((v[2] - 100.0 + 0.5) / 10.0));
        const int c = static_cast<int>(std::lround(v[2] - 100.0 - 10.0 * r));
        ASSERT_TRUE(c >= 0 && c < kColumns && r >= 0 && r < kRows) << v[2];
        EXPECT_NEAR(v[2], heightOf(c, r), 1e-9) << "heights stay the DEM's samples";
        double x = 0, y = 0;
        pixelCentre(s, c, r, &x, &y);
        ASSERT_TRUE(proj.transform(s.code, s.frame, &x, &y));
        EXPECT_NEAR(v[0], (x - ox) * s.frameMetresPerUnit, 0.01) << "column " << c << " row " << r;
        EXPECT_NEAR(v[1], (y - oy) * s.frameMetresPerUnit, 0.01) << "column " << c << " row " << r;
        ++seen[{c, r}];
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kColumns * kRows));
}

TEST_F(RunCrs, AsciiGridsWithAPrjAgreeWithProj)
{
    Proj proj;
    for (const SystemCase& s : kSystems) {
        SCOPED_TRACE(s.code);
        writeAsc("dem.asc", s.x, s.y, s.sx, s.sy);
        const std::string wkt = proj.wkt(s.code);
        writeText("dem.prj", wkt);
        const std::string log = import(section("dem.asc"));
        EXPECT_TRUE(contains(log, "INFO: Coordinate system of file section 0: ")) << log;
        EXPECT_FALSE(contains(log, "WARNING: No coordinate system")) << log;
        // A UTM system logs its zone and ellipsoid as the importer's own zones do; others do not.
        const bool utm = wkt.find("UTM zone") != std::string::npos;
        EXPECT_EQ(contains(log, "UTM Zone:"), utm) << log;
        EXPECT_EQ(contains(log, "Ellipse Id:"), utm) << log;
        checkAgainstProj(s, readObj(path("model.obj")), s.x, s.y);
    }
}

TEST_F(RunCrs, GeoTiffsWithGeoKeysAgreeWithProj)
{
    for (const SystemCase& s : kSystems) {
        SCOPED_TRACE(s.code);
        const bool geographic = std::string(s.code) == "EPSG:4326" || std::string(s.code) == "EPSG:4269";
        // The tie point names the first pixel's outer corner.
        const double tieX = s.x - s.sx / 2, tieY = s.y + s.sy / 2;
        writeTif("dem.tif", std::atoi(s.code + 5), geographic, tieX, tieY, s.sx, s.sy);
        const std::string log = import(section("dem.tif"));
        EXPECT_TRUE(contains(log, "INFO: Coordinate system of file section 0: ")) << log;
        const bool utm = Proj().wkt(s.code).find("UTM zone") != std::string::npos;
        EXPECT_EQ(contains(log, "UTM Zone:"), utm) << log;
        EXPECT_EQ(contains(log, "Ellipse Id:"), utm) << log;
        // PixelIsArea: the reader moves the tie point to the first pixel's centre.
        checkAgainstProj(s, readObj(path("model.obj")), s.x, s.y);
    }
}

TEST_F(RunCrs, LogNamesTheSystemAndTheTransformedSection)
{
    writeAsc("a.asc", 13.60005, 47.60005, 0.0001, 0.0001);
    writeText("a.prj", Proj().wkt("EPSG:4326"));
    writeAsc("b.asc", 395005, 5272195, 10, 10);
    const std::string log = import(section("a.asc") + section("b.asc", "UTMZONE = 33N\n"));
    EXPECT_TRUE(contains(log, "INFO: Coordinate system of file section 0: WGS 84.\n")) << log;
    EXPECT_TRUE(contains(log, "INFO: File section 0 is transformed into the model's frame.\n")) << log;
    // The second grid is in the frame (WGS 84 / UTM zone 33N) already: placed by subtraction.
    EXPECT_TRUE(contains(log, "INFO: Coordinate system of file section 1: WGS 84 / UTM zone 33N.\n")) << log;
    EXPECT_FALSE(contains(log, "INFO: File section 1 is transformed")) << log;
    EXPECT_TRUE(contains(log, "Reference tie point (WGS 84) E: 13.600050 N: 47.600050\n")) << log;
}

// The seed's own steps stay for a grid without any system: zone 33 North, now with a warning.
TEST_F(RunCrs, AsciiGridWithoutPrjAssumesZone33)
{
    writeAsc("dem.asc", 395005, 5272195, 10, 10);
    const std::string log = import(section("dem.asc"));
    EXPECT_TRUE(contains(log, "WARNING: No coordinate system for file section 0; assuming UTM zone 33 North.\n"
                              "UTM Zone: 33 North\n"
                              "INFO: Coordinate system of file section 0: WGS 84 / UTM zone 33N.\n"))
        << log;
    EXPECT_TRUE(contains(log, "Reference tie point (UTM) E: 395005.000000 N: 5272195.000000\n"
                              "Ellipse Id: 22\n"
                              "Reference tie point (deg) latitude: 47.594660 longitude: 13.603368\n"))
        << log;
}

TEST_F(RunCrs, WhichSourceWinsForAnAsciiGrid)
{
    Proj proj;
    writeAsc("dem.asc", 500005, 5272195, 10, 10);
    writeText("dem.PRJ", proj.wkt("EPSG:32632"));
    struct Case {
        const char* what;
        std::string extra;
        const char* name;
    };
    const Case cases[] = {
        {".prj in upper case", "", "WGS 84 / UTM zone 32N"},
        {"UTMZONE over the .prj", "UTMZONE = 33N\n", "WGS 84 / UTM zone 33N"},
        {"CRS over UTMZONE", "CRS = EPSG:25832\nUTMZONE = 33N\n", "ETRS89 / UTM zone 32N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = import(section("dem.asc", c.extra));
        EXPECT_TRUE(contains(log, std::string("INFO: Coordinate system of file section 0: ") + c.name + ".\n")) << log;
    }
    writeText("dem.PRJ", "this is no WKT");
    const std::string log = import(section("dem.asc"));
    EXPECT_TRUE(contains(log, "WARNING: The .prj file of file section 0 names no coordinate system")) << log;
    EXPECT_TRUE(contains(log, "assuming UTM zone 33 North")) << log;
}

TEST_F(RunCrs, UtmZoneKeyThatContradictsTheGeoKeysIsIgnored)
{
    writeTif("dem.tif", 2056, false, 2600000, 1200000, 10, 10);
    const std::string log = import(section("dem.tif", "UTMZONE = 32N\n"));
    EXPECT_TRUE(contains(log, "WARNING: UTMZONE 32 North of file section 0 contradicts the image's coordinate "
                              "system; the key is ignored.\n"))
        << log;
    EXPECT_TRUE(contains(log, "INFO: Coordinate system of file section 0: CH1903+ / LV95.\n")) << log;
    const ObjModel model = readObj(path("model.obj"));
    ASSERT_TRUE(model.hasGeolocation);
    EXPECT_NEAR(model.latitude, 46.95, 0.01);
    EXPECT_NEAR(model.longitude, 7.44, 0.01);

    // A key that says what the keys say is no contradiction.
    writeTif("utm.tif", 25833, false, 395000, 5272200, 10, 10);
    const std::string agreeing = import(section("utm.tif", "UTMZONE = 33N\n"));
    EXPECT_FALSE(contains(agreeing, "contradicts")) << agreeing;
}

// Warnings that a system does not fit the file are given whatever the debug flag.
TEST_F(RunCrs, SystemsThatDoNotFitTheFileWarnWithoutDebug)
{
    writeTif("utm.tif", 25833, false, 395000, 5272200, 10, 10);
    writeTif("swiss.tif", 2056, false, 2600000, 1200000, 10, 10);
    // LV95 keys on UTM positions: a place by Baffin Bay, far from Switzerland.
    writeTif("lv95.tif", 2056, false, 395000, 5272200, 10, 10);
    // East of the antimeridian, inside the Fiji grid's area that crosses it.
    writeTif("fiji.tif", 3460, false, 2079000, 3944000, 10, 10);
    struct Case {
        const char* what;
        std::string cfg;
        const char* warning; // the line the log must hold, or null for none of either kind
    };
    const Case cases[] = {
        {"degrees key on a UTM raster", section("utm.tif", "CRS = EPSG:4326\n"),
         "WARNING: File section 0 lies outside the area of use of WGS 84 (longitude -180 to 180, latitude -90 to "
         "90); check its coordinate system.\n"},
        {"GeoKeys whose area the positions miss", section("lv95.tif"),
         "WARNING: File section 0 lies outside the area of use of CH1903+ / LV95 (longitude 5.96 to 10.49, latitude "
         "45.82 to 47.81); check its coordinate system.\n"},
        {"UTMZONE against the GeoKeys", section("swiss.tif", "UTMZONE = 32N\n"),
         "WARNING: UTMZONE 32 North of file section 0 contradicts the image's coordinate system; the key is "
         "ignored.\n"},
        {"a raster inside its system's area", section("utm.tif"), nullptr},
        {"UTMZONE that agrees", section("utm.tif", "UTMZONE = 33N\n"), nullptr},
        {"an area across the antimeridian", section("fiji.tif"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = import(c.cfg, false);
        if (c.warning) {
            EXPECT_TRUE(contains(log, c.warning)) << log;
            // Once per section.
            EXPECT_EQ(log.find(c.warning), log.rfind(c.warning)) << log;
        } else {
            EXPECT_FALSE(contains(log, "area of use")) << log;
            EXPECT_FALSE(contains(log, "contradicts")) << log;
        }
    }
}

// Tiles of one DEM in neighbouring zones: the 33N tile's first pixel is the 32N tile's last
// column, so both must put a vertex on the same spot of the model.
TEST_F(RunCrs, SectionsIn32NAnd33NShareTheirEdge)
{
    Proj proj;
    const double x32 = 760005, y32 = 5272195; // east of 12 degrees, still written in 32N
    double x33 = x32 + (kColumns - 1) * 10.0, y33 = y32;
    ASSERT_TRUE(proj.transform("EPSG:32632", "EPSG:32633", &x33, &y33));
    writeAsc("west.asc", x32, y32, 10, 10);
    writeAsc("east.asc", x33, y33, 10, 10);
    const std::string log = import(section("west.asc", "UTMZONE = 32N\n") + section("east.asc", "UTMZONE = 33N\n"));
    EXPECT_TRUE(contains(log, "INFO: File section 1 is transformed into the model's frame.\n")) << log;
    const ObjModel model = readObj(path("model.obj"));
    // The west grid's vertex (5, 0) lies 50 m east of the origin; the east grid's (0, 0) has
    // the height of the west grid's origin vertex, but lies away from the origin.
    const std::array<double, 3>* westEdge = nullptr;
    const std::array<double, 3>* eastFirst = nullptr;
    for (const auto& v : model.vertices) {
        if (std::fabs(v[2] - heightOf(kColumns - 1, 0)) < 1e-9 && std::fabs(v[0] - (kColumns - 1) * 10.0) < 1.0 &&
            std::fabs(v[1]) < 1.0)
            westEdge = &v;
        if (std::fabs(v[2] - heightOf(0, 0)) < 1e-9 && std::hypot(v[0], v[1]) > 1.0)
            eastFirst = &v;
    }
    ASSERT_NE(westEdge, nullptr);
    ASSERT_NE(eastFirst, nullptr);
    EXPECT_NEAR((*eastFirst)[0], (*westEdge)[0], 0.01);
    EXPECT_NEAR((*eastFirst)[1], (*westEdge)[1], 0.01);
}

} // namespace

// Systems that GeoTIFF writers describe with more than an EPSG code, written and placed by GDAL
// (tests/job/gdal_systems.py): user-defined projections, ESRI PE citations, a datum shift, a
// deprecated code, a south-oriented system.
bool gdalAvailable()
{
    return std::system("/usr/bin/python3 -c 'import osgeo.gdal' >/dev/null 2>&1") == 0;
}

// GDAL's placement of one file: its size, geotransform and the WGS 84 (longitude, latitude)
// of each pixel's centre, row by row.
struct GdalPlacement {
    int width = 0, height = 0;
    double geoTransform[6] = {};
    std::vector<std::array<double, 2>> lonLat;
};

bool readGdalPlacement(const std::string& path, GdalPlacement* out)
{
    std::ifstream in(path);
    if (!(in >> out->width >> out->height))
        return false;
    for (double& g : out->geoTransform)
        if (!(in >> g))
            return false;
    std::array<double, 2> p{};
    while (in >> p[0] >> p[1])
        out->lonLat.push_back(p);
    return out->lonLat.size() == static_cast<std::size_t>(out->width) * out->height;
}

struct GdalCase {
    const char* name;
    // null: the frame is the file's own system, where GDAL's geotransform places the pixels;
    // else the WGS 84 UTM zone the model is built in.
    const char* frame;
    double metresPerUnit;
    const char* logLine; // a line the debug log must hold, or null
};

const GdalCase kGdalCases[] = {
    {"rd_like", nullptr, 1, "INFO: Coordinate system of file section 0: unknown.\n"},
    {"esri_4326", "EPSG:32633", 1, "INFO: Coordinate system of file section 0: WGS 84.\n"},
    {"esri_2056", nullptr, 1, "INFO: Coordinate system of file section 0: CH1903+ / LV95.\n"},
    {"esri_27700", nullptr, 1, "INFO: Coordinate system of file section 0: OSGB36 / British National Grid.\n"},
    {"esri_3857", "EPSG:32632", 1, "INFO: File section 0 is transformed into the model's frame.\n"},
    {"bessel_towgs84", nullptr, 1, nullptr},
    {"pcs_29183", nullptr, 1,
     "INFO: EPSG:29183 of the GeoKeys of file section 0 is deprecated; its successor EPSG:29193 is used.\n"},
    {"epsg_2048", "EPSG:32734", 1, "INFO: File section 0 is transformed into the model's frame.\n"},
    {"epsg_3006", nullptr, 1, "INFO: Coordinate system of file section 0: SWEREF99 TM.\n"},
    {"tmerc", nullptr, 1, nullptr},
    {"lcc_1sp", nullptr, 1, nullptr},
    {"lcc_2sp", nullptr, 1, nullptr},
    {"aea", nullptr, 1, nullptr},
    {"merc_a", nullptr, 1, nullptr},
    {"merc_b", nullptr, 1, nullptr},
    {"cass", nullptr, 1, nullptr},
    {"omerc_a", nullptr, 1, nullptr},
    {"omerc_b", nullptr, 1, nullptr},
    {"laea", nullptr, 1, nullptr},
    {"stere_polar_a", nullptr, 1, nullptr},
    {"stere_polar_b", nullptr, 1, nullptr},
    {"eqc", nullptr, 1, nullptr},
    {"krovak", nullptr, 1, nullptr},
    {"tmerc_south", "EPSG:32735", 1, "INFO: File section 0 is transformed into the model's frame.\n"},
    {"tmerc_feet", nullptr, 1200.0 / 3937.0, nullptr},
};

TEST_F(RunCrs, GdalWrittenSystemsArePlacedAndGeolocatedAsGdalDoes)
{
    if (!gdalAvailable())
        GTEST_SKIP() << "GDAL is not installed (/usr/bin/python3 with osgeo); scripts/setup.sh installs python3-gdal";
    const std::string script = std::string(VENDRAL_SOURCE_DIR) + "/tests/job/gdal_systems.py";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + folder_ + "' 2>/dev/null").c_str()), 0);
    Proj proj;
    for (const GdalCase& c : kGdalCases) {
        SCOPED_TRACE(c.name);
        GdalPlacement gdal;
        ASSERT_TRUE(readGdalPlacement(path(std::string(c.name) + ".txt"), &gdal));
        const std::string log = import(section(std::string(c.name) + ".tif"));
        if (c.logLine) {
            EXPECT_TRUE(contains(log, c.logLine)) << log;
        }
        const ObjModel model = readObj(path("model.obj"));
        ASSERT_TRUE(model.hasGeolocation) << log;
        // The reference is the first pixel's centre.
        EXPECT_NEAR(model.longitude, gdal.lonLat[0][0], 1e-7);
        EXPECT_NEAR(model.latitude, gdal.lonLat[0][1], 1e-7);

        double ox = gdal.lonLat[0][0], oy = gdal.lonLat[0][1];
        if (c.frame) {
            ASSERT_TRUE(proj.transform("EPSG:4326", c.frame, &ox, &oy));
        }
        // Groups share their edge vertices, so a pixel may come more than once.
        std::vector<bool> seen(gdal.lonLat.size(), false);
        double worst = 0;
        for (const auto& v : model.vertices) {
            const long k = std::lround(v[2]);
            ASSERT_TRUE(k >= 0 && k < static_cast<long>(gdal.lonLat.size())) << v[2];
            const int col = static_cast<int>(k % gdal.width), row = static_cast<int>(k / gdal.width);
            double x = 0, y = 0;
            if (c.frame) {
                x = gdal.lonLat[std::size_t(k)][0];
                y = gdal.lonLat[std::size_t(k)][1];
                ASSERT_TRUE(proj.transform("EPSG:4326", c.frame, &x, &y));
                x -= ox;
                y -= oy;
            } else {
                x = (col * gdal.geoTransform[1] + row * gdal.geoTransform[2]) * c.metresPerUnit;
                y = (col * gdal.geoTransform[4] + row * gdal.geoTransform[5]) * c.metresPerUnit;
            }
            worst = std::max(worst, std::hypot(v[0] - x, v[1] - y));
            seen[std::size_t(k)] = true;
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(seen.size()));
        EXPECT_LT(worst, 0.01) << "farthest vertex from GDAL's placement, metres";
    }
}

// Extent of a model's vertices, metres.
double widestSpan(const ObjModel& model)
{
    double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
    for (const auto& v : model.vertices) {
        minX = std::min(minX, v[0]);
        maxX = std::max(maxX, v[0]);
        minY = std::min(minY, v[1]);
        maxY = std::max(maxY, v[1]);
    }
    return std::max(maxX - minX, maxY - minY);
}

// A grid that states no system lies on the reference's grid, whatever zone the reference
// states; only the reference's geolocation takes a zone.
TEST_F(RunCrs, UnstatedSystemIsPlacedOnTheReferencesGrid)
{
    writeAsc("dem.asc", 395005, 5272195, 10, 10);
    for (const char* key : {"UTMZONE = 32N\n", "UTMZONE = 33S\n", "CRS = EPSG:25833\n"}) {
        SCOPED_TRACE(key);
        const std::string log = import(section("dem.asc", key) + section("dem.asc"));
        const ObjModel model = readObj(path("model.obj"));
        ASSERT_FALSE(model.vertices.empty()) << log;
        // Both windows are the same 50 x 40 m grid, one on the other.
        EXPECT_LT(widestSpan(model), 60.0) << log;
        EXPECT_TRUE(contains(log, "WARNING: This map section is overlapping section 0!\n")) << log;
        EXPECT_FALSE(contains(log, "File section 1 is transformed")) << log;
    }
    // Where the zone-33 default would have moved it, the log says why it did not.
    const std::string log = import(section("dem.asc", "UTMZONE = 32N\n") + section("dem.asc"));
    EXPECT_TRUE(contains(log, "INFO: File section 1 states no coordinate system; it is placed on the reference's "
                              "grid.\n"))
        << log;
    // A reference that states nothing keeps zone 33 North for its geolocation.
    const std::string alone = import(section("dem.asc"));
    const ObjModel model = readObj(path("model.obj"));
    double lon = 395005, lat = 5272195;
    ASSERT_TRUE(Proj().transform("EPSG:32633", "EPSG:4326", &lon, &lat));
    EXPECT_LT(groundMetres(lat, lon, model.latitude, model.longitude), 0.01) << alone;
}

// The model's origin and geolocation come from the first section that builds terrain.
TEST_F(RunCrs, ReferenceIsTheFirstSectionWithTerrain)
{
    writeText("noheader.asc", "xllcenter 100000\nyllcenter 1000000\ncellsize 10\n1 2 3\n");
    writeAsc("dem.asc", 395005, 5272195, 10, 10);
    const std::string log =
        import(section("noheader.asc", "UTMZONE = 33N\n") + section("dem.asc", "UTMZONE = 33N\n"));
    const ObjModel model = readObj(path("model.obj"));
    ASSERT_TRUE(model.hasGeolocation) << log;
    double lon = 395005, lat = 5272195;
    ASSERT_TRUE(Proj().transform("EPSG:32633", "EPSG:4326", &lon, &lat));
    EXPECT_LT(groundMetres(lat, lon, model.latitude, model.longitude), 0.01) << log;
    EXPECT_TRUE(contains(log, "Reference tie point (UTM) E: 395005.000000 N: 5272195.000000\n")) << log;
    // The terrain starts at the model's origin.
    double nearest = HUGE_VAL;
    for (const auto& v : model.vertices)
        nearest = std::min(nearest, std::hypot(v[0], v[1]));
    EXPECT_LT(nearest, 1e-6) << log;
}

// Overlaps are judged where the sections lie in the model's frame, and name the sections by
// configuration index.
TEST_F(RunCrs, OverlapWarningsInTheFrameByConfigurationIndex)
{
    writeAsc("dem.asc", 395005, 5272195, 10, 10);
    // The same numbers in zones 33 and 34 are 392 km apart: no overlap.
    std::string log = import(section("dem.asc", "UTMZONE = 33N\n") + section("dem.asc", "UTMZONE = 34N\n"));
    EXPECT_FALSE(contains(log, "overlapping")) << log;

    // The same place in zone 34's numbers: an overlap.
    double x = 395005, y = 5272195;
    ASSERT_TRUE(Proj().transform("EPSG:32633", "EPSG:32634", &x, &y));
    writeAsc("dem34.asc", x, y, 10, 10);
    log = import(section("dem.asc", "UTMZONE = 33N\n") + section("dem34.asc", "UTMZONE = 34N\n"));
    EXPECT_TRUE(contains(log, "WARNING: This map section is overlapping section 0!\n")) << log;

    // A section that never reached the list keeps its number all the same.
    log = import(section("missing.asc") + section("dem.asc", "UTMZONE = 33N\n") +
                 section("dem.asc", "UTMZONE = 33N\n"));
    EXPECT_TRUE(contains(log, "WARNING: This map section is overlapping section 1!\n")) << log;
    EXPECT_FALSE(contains(log, "overlapping section 0")) << log;
}

// Citations alone, no GeoKeys: the ESRI PE string is the system, datum shift included, and the
// citations' zone and ellipsoid numbers stay in the log.
TEST_F(RunCrs, EsriCitationsWithoutGeoKeysUseThePeString)
{
    Proj proj;
    demwriter::GeoTiffOptions o;
    o.width = kColumns;
    o.height = kRows;
    o.tileWidth = 16;
    o.tileHeight = 16;
    o.pixelScale[0] = o.pixelScale[1] = 10;
    o.tiePoint[3] = 389100;
    o.tiePoint[4] = 5819210;
    o.citations = "PCS Name = ED_1950_UTM_Zone_33N|GCS Name = GCS_European_1950|Ellipsoid = International_1924|"
                  "ESRI PE String = " + proj.wkt("EPSG:23033", PJ_WKT1_ESRI) + "|";
    std::string error;
    ASSERT_TRUE(demwriter::writeGeoTiff(path("ed50.tif"), o, heightOf, &error)) << error;
    const std::string log = import(section("ed50.tif"));
    EXPECT_TRUE(contains(log, "UTM Zone: 33 North\nUTM Ellipse id: 22 R0 = 6378388.000000 R1 = 297.000000\n")) << log;
    EXPECT_TRUE(contains(log, "Ellipse Id: 22\n")) << log;
    const ObjModel model = readObj(path("model.obj"));
    double lon = 389105, lat = 5819205; // the first pixel's centre
    ASSERT_TRUE(proj.transform("EPSG:23033", "EPSG:4326", &lon, &lat));
    EXPECT_LT(groundMetres(lat, lon, model.latitude, model.longitude), 0.01) << log;
}
