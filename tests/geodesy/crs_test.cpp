/*
 * Checks how coordinate systems are built from text, UTM zone numbers, GeoKey directories and .prj
 * files, how a model frame is chosen, and how positions are moved between systems. The transform
 * tests follow one path: ModelFrame::choose turns a reference system and a point in it into a
 * frame, and FrameTransform::between links a source system to that frame. Expected values come
 * from tables of cs2cs output, from system names, or from a second route through the same
 * interface, such as single points against whole rows. The .prj tests work in a temporary folder
 * that is made afresh before each of them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "geodesy/crs.h"
#include "geodesy/utm.h"

namespace {

// The path starts at the source folder given by the build, so the tests do not depend on the
// working directory. File names are appended directly, which needs the closing slash.
const std::string kData = std::string(VENDRAL_SOURCE_DIR) + "/tests/geodesy/data/";

// Expected values: PROJ's cs2cs (tests/geodesy/make_crs_table.py), offline.
TEST(CoordinateSystem, Wgs84PositionsAgreeWithCs2cs)
{
    std::ifstream in(kData + "crs_wgs84.txt");
    ASSERT_TRUE(in);
    // One ten-millionth of a degree is about a centimetre on the ground.
    constexpr double kTolerance = 1e-7; // degrees
    int rows = 0;
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and comment lines are skipped and not counted in rows.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream row(line);
        std::string system;
        double x = 0, y = 0, latitude = 0, longitude = 0;
        // The system is read as one word, so it cannot contain spaces. The position is easting
        // first, but the expected result is latitude first.
        ASSERT_TRUE(row >> system >> x >> y >> latitude >> longitude) << line;
        SCOPED_TRACE(line);
        std::string error;
        CoordinateSystem crs = CoordinateSystem::fromText(system.c_str(), &error);
        ASSERT_TRUE(crs) << error;
        double lat = 0, lon = 0;
        ASSERT_TRUE(crs.toWgs84(x, y, &lat, &lon));
        EXPECT_NEAR(lat, latitude, kTolerance);
        EXPECT_NEAR(lon, longitude, kTolerance);
        ++rows;
    }
    // Without a minimum, a table that held no data rows would pass, because the loop would have
    // checked nothing.
    EXPECT_GE(rows, 12);
}

// Each target is a UTM zone, which the frame takes as it is; the expected positions are
// cs2cs's (tests/geodesy/make_crs_table.py).
TEST(FrameTransform, PositionsAgreeWithCs2cs)
{
    std::ifstream in(kData + "crs_transform.txt");
    ASSERT_TRUE(in);
    // This tolerance is in metres because the targets are UTM zones, unlike the tolerance in
    // degrees used for latitudes and longitudes.
    constexpr double kTolerance = 1e-3; // metres
    int rows = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream row(line);
        std::string source, target;
        double x = 0, y = 0, tx = 0, ty = 0;
        ASSERT_TRUE(row >> source >> target >> x >> y >> tx >> ty) << line;
        SCOPED_TRACE(line);
        CoordinateSystem from = CoordinateSystem::fromText(source.c_str());
        CoordinateSystem to = CoordinateSystem::fromText(target.c_str());
        ASSERT_TRUE(from && to);
        // The expected position serves as the reference point, as it is already in the target
        // system. If the frame were not that system itself, tx and ty could not be compared with
        // the result, hence the check of isReferenceSystem below.
        ModelFrame frame = ModelFrame::choose(to, tx, ty);
        ASSERT_TRUE(frame);
        ASSERT_TRUE(frame.isReferenceSystem());
        FrameTransform transform = FrameTransform::between(from, frame);
        ASSERT_TRUE(transform);
        EXPECT_FALSE(transform.isIdentity());
        // Through the row interface with a stride, as a reader hands over interleaved points.
        double points[4] = {x, y, 0.0, 0.0};
        // The point is overwritten in place. The stride counts doubles, so 2 steps from one x, y
        // pair to the next, and the return value is the number of points that could not be
        // transformed.
        EXPECT_EQ(transform.transform(&points[0], &points[1], 1, 2), 0u);
        EXPECT_NEAR(points[0], tx, kTolerance);
        EXPECT_NEAR(points[1], ty, kTolerance);
        ++rows;
    }
    EXPECT_GE(rows, 8);
}

TEST(CoordinateSystem, TextsPROJTakes)
{
    struct Case {
        const char* text;
        const char* name; // null: any
        bool projected;
    };
    // The authority name may be in lower case, a PROJ string may come with or without +type=crs,
    // and ESRI's WKT is taken too. Where the name is null it is not checked, only the kind of
    // system.
    const Case cases[] = {
        {"EPSG:25833", "ETRS89 / UTM zone 33N", true},
        {"epsg:2056", "CH1903+ / LV95", true},
        {"+proj=utm +zone=32 +datum=WGS84", nullptr, true},
        {"+proj=longlat +datum=WGS84 +type=crs", nullptr, false},
        {"EPSG:4326", "WGS 84", false},
        // A compound system keeps its horizontal part.
        {"EPSG:7405", "OSGB36 / British National Grid", true},
        {"EPSG:27700+5701", "OSGB36 / British National Grid", true},
        {"PROJCS[\"WGS_1984_UTM_Zone_32N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
         "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
         "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\","
         "0.0],PARAMETER[\"Central_Meridian\",9.0],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_"
         "Origin\",0.0],UNIT[\"Meter\",1.0]]",
         nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        CoordinateSystem crs = CoordinateSystem::fromText(c.text, &error);
        ASSERT_TRUE(crs) << error;
        if (c.name) {
            EXPECT_EQ(crs.name(), c.name);
        }
        EXPECT_EQ(crs.isProjected(), c.projected);
        // In these cases projected and geographic exclude each other, so one column of the table
        // decides both answers.
        EXPECT_EQ(crs.isGeographic(), !c.projected);
    }
}

TEST(CoordinateSystem, TextsThatNameNoHorizontalSystemFail)
{
    // The failures differ in kind: no text, an unknown code, plain words, a system for heights
    // alone, an operation in place of a system, and WKT that breaks off. In each case an empty
    // system comes back and the error text is filled.
    for (const char* text : {"", "EPSG:99999999", "not a crs", "EPSG:5703" /* a height */,
                             "+proj=pipeline +step +proj=axisswap +order=2,1", "GEOGCS[\"broken\""}) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(CoordinateSystem::fromText(text, &error));
        EXPECT_FALSE(error.empty());
    }
    // A null text fails in the same way, and the error pointer may be left out.
    EXPECT_FALSE(CoordinateSystem::fromText(nullptr));
}

// A cached system is a holder of its own, the same system as a fresh one; a failure is
// reported each time and a later good text still works.
TEST(SystemCache, GivesIndependentHoldersOfTheSameSystem)
{
    SystemCache cache;
    struct Case {
        const char* what;
        std::function<CoordinateSystem()> make;
        std::function<CoordinateSystem()> fresh;
    };
    // make goes through the shared cache and fresh goes round it, so the two can be compared. The
    // arguments of fromUtmZone are the zone, whether it is the southern half, and the ellipsoid
    // number.
    const std::vector<Case> cases = {
        {"EPSG text", [&] { return cache.fromText("EPSG:2056"); }, [] { return CoordinateSystem::fromText("EPSG:2056"); }},
        {"PROJ string", [&] { return cache.fromText("+proj=utm +zone=32"); },
         [] { return CoordinateSystem::fromText("+proj=utm +zone=32"); }},
        {"WGS84 zone", [&] { return cache.fromUtmZone(33, true, 0); }, [] { return CoordinateSystem::fromUtmZone(33, true, 0); }},
        {"other ellipsoid", [&] { return cache.fromUtmZone(33, false, 4); },
         [] { return CoordinateSystem::fromUtmZone(33, false, 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CoordinateSystem fresh = c.fresh();
        ASSERT_TRUE(fresh);
        CoordinateSystem first = c.make();
        // The same request is made twice, so the second one can be answered from what the cache
        // kept of the first.
        const CoordinateSystem second = c.make();
        ASSERT_TRUE(first);
        ASSERT_TRUE(second);
        EXPECT_EQ(second.name(), fresh.name());
        EXPECT_TRUE(second.sameAs(fresh));
        first = CoordinateSystem(); // one holder let go leaves the other and the cache whole
        EXPECT_EQ(c.make().name(), fresh.name());
    }
    // The failing text is asked for twice with a new error string each time. A failure remembered
    // without its message would leave the second string empty.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string error;
        EXPECT_FALSE(cache.fromText("EPSG:99999999", &error));
        EXPECT_FALSE(error.empty());
    }
    // UTM zones run from 1 to 60, so 61 gives an empty system here as it does without the cache.
    EXPECT_FALSE(cache.fromUtmZone(61, false, 0));
    // Clearing drops what was kept but leaves the cache usable, so the next request has to build
    // its system again.
    cache.clear();
    EXPECT_TRUE(cache.fromText("EPSG:2056"));
}

TEST(CoordinateSystem, HorizontalUnits)
{
    EXPECT_EQ(CoordinateSystem::fromText("EPSG:32633").metresPerUnit(), 1.0);
    // The US survey foot is defined as 1200/3937 m, about 0.3048006 m. That differs from the
    // international foot of 0.3048 m by two parts in a million, which EXPECT_DOUBLE_EQ tells
    // apart.
    EXPECT_DOUBLE_EQ(CoordinateSystem::fromText("EPSG:2263").metresPerUnit(), 1200.0 / 3937.0); // US survey foot
    EXPECT_DOUBLE_EQ(CoordinateSystem::fromText("EPSG:2230").metresPerUnit(), 1200.0 / 3937.0);
    EXPECT_DOUBLE_EQ(CoordinateSystem::fromText("EPSG:27700").metresPerUnit(), 1.0);
    // Zero means that no length unit applies: the axes are in degrees here, and the next line has
    // no system at all. A caller must not divide by this value unchecked.
    EXPECT_EQ(CoordinateSystem::fromText("EPSG:4326").metresPerUnit(), 0.0);
    EXPECT_EQ(CoordinateSystem().metresPerUnit(), 0.0);
}

TEST(CoordinateSystem, UtmZones)
{
    // Ellipsoid numbers 22 and 0 both lead to the WGS 84 system, so they equal the EPSG zone.
    // Number 19 further down names an ellipsoid without a datum and gets a system of its own.
    EXPECT_TRUE(CoordinateSystem::fromUtmZone(33, false, 22).sameAs(CoordinateSystem::fromText("EPSG:32633")));
    EXPECT_TRUE(CoordinateSystem::fromUtmZone(33, false, 0).sameAs(CoordinateSystem::fromText("EPSG:32633")));
    // With the flag set the same call gives the southern zone, EPSG 327xx in place of 326xx.
    EXPECT_TRUE(CoordinateSystem::fromUtmZone(23, true, 22).sameAs(CoordinateSystem::fromText("EPSG:32723")));
    EXPECT_EQ(CoordinateSystem::fromUtmZone(23, true, 22).name(), "WGS 84 / UTM zone 23S");
    EXPECT_FALSE(CoordinateSystem::fromUtmZone(33, false, 22).sameAs(CoordinateSystem::fromText("EPSG:32632")));
    EXPECT_FALSE(CoordinateSystem::fromUtmZone(33, false, 22).sameAs(CoordinateSystem::fromText("EPSG:32733")));

    CoordinateSystem grs80 = CoordinateSystem::fromUtmZone(33, false, 19);
    ASSERT_TRUE(grs80);
    EXPECT_EQ(grs80.name(), "GRS80 / UTM zone 33N");
    EXPECT_TRUE(grs80.isProjected());
    // On the ellipsoid alone it agrees with the importer's own series.
    double lat = 0, lon = 0, seriesLat = 0, seriesLon = 0;
    // The argument orders differ: toWgs84 takes the easting first, while utmToGeographic takes the
    // ellipsoid number, then the northing and then the easting.
    ASSERT_TRUE(grs80.toWgs84(395005, 5272195, &lat, &lon));
    ASSERT_TRUE(utmToGeographic(19, 5272195, 395005, 33, &seriesLat, &seriesLon));
    EXPECT_NEAR(lat, seriesLat, 1e-7);
    EXPECT_NEAR(lon, seriesLon, 1e-7);

    // Zones 0, 61 and -3 lie outside 1 to 60, and ellipsoid numbers 23 and -1 are refused with a
    // valid zone. The result is an empty system.
    for (auto [zone, id] : {std::pair{0, 22}, {61, 22}, {-3, 22}, {33, 23}, {33, -1}})
        EXPECT_FALSE(CoordinateSystem::fromUtmZone(zone, false, id)) << zone << " " << id;
}

TEST(CoordinateSystem, EmptyIsHarmless)
{
    CoordinateSystem none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.name(), "");
    EXPECT_FALSE(none.isProjected());
    EXPECT_FALSE(none.isGeographic());
    // An empty system equals nothing, not even itself, so sameAs cannot be used to find out
    // whether two holders are both empty.
    EXPECT_FALSE(none.sameAs(none));
    double lat = 1, lon = 2;
    EXPECT_FALSE(none.toWgs84(0, 0, &lat, &lon));
    // A failed conversion leaves the outputs as they were, so lat still holds the 1 it was given.
    EXPECT_EQ(lat, 1);
    // Emptiness is passed on: an empty reference gives an empty frame, and empty inputs give an
    // empty transform.
    EXPECT_FALSE(ModelFrame::choose(none, 0, 0));
    EXPECT_FALSE(FrameTransform::between(none, ModelFrame()));
}

// Where the reference system is true to scale it is the frame; otherwise the WGS 84 UTM zone
// of the reference point.
TEST(ModelFrame, Choice)
{
    struct Case {
        const char* system;
        double x, y;
        const char* frame;
        bool reference;
        double metresPerUnit;
    };
    // Zones are six degrees wide and counted from 180 degrees west, so longitude 13.6 gives
    // floor(193.6 / 6) + 1 = 33 and -77 gives floor(103 / 6) + 1 = 18. Longitude 179.99 falls in
    // zone 60 and -180 in zone 1. A negative latitude picks the southern half, as for zone 23S.
    const Case cases[] = {
        {"EPSG:32633", 395005, 5272195, "WGS 84 / UTM zone 33N", true, 1.0},
        {"EPSG:25833", 389000, 5819000, "ETRS89 / UTM zone 33N", true, 1.0},
        {"EPSG:2056", 2600000, 1200000, "CH1903+ / LV95", true, 1.0},
        {"EPSG:27700", 530000, 180000, "OSGB36 / British National Grid", true, 1.0},
        {"EPSG:2263", 984000, 204000, "NAD83 / New York Long Island (ftUS)", true, 1200.0 / 3937.0},
        {"EPSG:3035", 4321000, 3210000, "ETRS89-extended / LAEA Europe", true, 1.0},
        // Web Mercator draws 48 degrees north 1.5 times too large.
        {"EPSG:3857", 1113194.9, 6106854.8, "WGS 84 / UTM zone 32N", false, 1.0},
        {"EPSG:4326", 13.6, 47.6, "WGS 84 / UTM zone 33N", false, 1.0},
        {"EPSG:4326", -46.6, -23.5, "WGS 84 / UTM zone 23S", false, 1.0},
        {"EPSG:4269", -77.0, 38.9, "WGS 84 / UTM zone 18N", false, 1.0},
        {"EPSG:4326", 179.99, 10.0, "WGS 84 / UTM zone 60N", false, 1.0},
        {"EPSG:4326", -180.0, 10.0, "WGS 84 / UTM zone 1N", false, 1.0},
        // 700 km east of zone 33's meridian the scale is 1.006 (passes); 1000 km out, 1.013.
        {"EPSG:32633", 1200000, 5272195, "WGS 84 / UTM zone 33N", true, 1.0},
        {"EPSG:32633", 1500000, 5272195, "WGS 84 / UTM zone 35N", false, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " " + std::to_string(c.x) + " " + std::to_string(c.y));
        CoordinateSystem reference = CoordinateSystem::fromText(c.system);
        ASSERT_TRUE(reference);
        ModelFrame frame = ModelFrame::choose(reference, c.x, c.y);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame.system().name(), c.frame);
        EXPECT_EQ(frame.isReferenceSystem(), c.reference);
        // A kept reference system brings its own unit, as with the New York system in feet. A UTM
        // frame is in metres even where the reference is in degrees and has no metres per unit.
        EXPECT_DOUBLE_EQ(frame.metresPerUnit(), c.metresPerUnit);
        // Positions need no change exactly where the frame is the reference system itself; in the
        // other cases they have to go through PROJ.
        EXPECT_EQ(FrameTransform::between(reference, frame).isIdentity(), c.reference);
    }
}

TEST(ModelFrame, AnyScaleKeepsAProjectedReference)
{
    CoordinateSystem utm = CoordinateSystem::fromUtmZone(33, false, 22);
    // The last argument lifts the scale limit. The same point without it gets zone 35N in the
    // Choice table, because the scale at 1000 km from the meridian is 1.013.
    ModelFrame far = ModelFrame::choose(utm, 1500000, 5272195, true);
    EXPECT_TRUE(far.isReferenceSystem());
    EXPECT_EQ(far.system().name(), "WGS 84 / UTM zone 33N");
    // Even where PROJ cannot place the point at all.
    EXPECT_TRUE(ModelFrame::choose(utm, 1e12, 1e12, true).isReferenceSystem());
    // Without the flag the scale has to be judged at the point. PROJ cannot place this one, so no
    // frame is chosen and the result is empty.
    EXPECT_FALSE(ModelFrame::choose(utm, 1e12, 1e12));
    // A geographic reference still gets its UTM zone.
    EXPECT_FALSE(ModelFrame::choose(CoordinateSystem::fromText("EPSG:4326"), 13.6, 47.6, true).isReferenceSystem());
}

TEST(ModelFrame, ScaleOfTheReferenceSystem)
{
    ModelFrame mercator = ModelFrame::choose(CoordinateSystem::fromText("EPSG:3857"), 1113194.9, 6106854.8);
    // Web Mercator stretches by 1/cos(latitude), which is about 1.494 at 48 degrees. Its formulas
    // are those of a sphere, so the scale measured on the ellipsoid differs a little, and the
    // tolerance leaves room for that.
    EXPECT_NEAR(mercator.meridionalScale(), 1.0 / std::cos(48.0 * M_PI / 180.0), 0.01);
    ModelFrame utm = ModelFrame::choose(CoordinateSystem::fromText("EPSG:32633"), 500000, 5272195);
    // Easting 500000 is the central meridian of a UTM zone, where the scale is 0.9996 by
    // definition.
    EXPECT_NEAR(utm.parallelScale(), 0.9996, 1e-9);
}

TEST(FrameTransform, SameSystemIsTheIdentity)
{
    CoordinateSystem utm = CoordinateSystem::fromUtmZone(33, false, 22);
    // One system is built from a zone number and the other from an EPSG code, so the identity has
    // to be found by comparing the systems and not by sharing an object.
    ModelFrame frame = ModelFrame::choose(CoordinateSystem::fromText("EPSG:32633"), 395005, 5272195);
    FrameTransform t = FrameTransform::between(utm, frame);
    ASSERT_TRUE(t.isIdentity());
    double x = 395005.25, y = 5272195.75;
    EXPECT_EQ(t.transform(&x, &y, 1), 0u);
    // The comparison is exact: going through PROJ and back could change the last digits, but the
    // identity must not touch the values.
    EXPECT_EQ(x, 395005.25);
    EXPECT_EQ(y, 5272195.75);
}

// Whether positions carry over unchanged: the importer has always placed ETRS89 and WGS 84
// UTM sections of one zone side by side by subtraction, and PROJ shifts between them by nothing.
TEST(CoordinateSystem, SameGrid)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // ETRS89, and GRS80 without a datum, count as the WGS 84 grid of the same zone. Another datum,
    // zone, hemisphere or unit does not, even where the projection is otherwise the same. A GRS80
    // system that carries an explicit zero datum shift is also expected to differ.
    const Case cases[] = {
        {"EPSG:32633", "EPSG:32633", true},
        {"EPSG:25833", "EPSG:32633", true},
        {"+proj=utm +zone=33 +ellps=GRS80 +units=m +type=crs", "EPSG:32633", true},
        {"EPSG:23033", "EPSG:32633", false}, // ED50: some 200 m
        {"EPSG:32632", "EPSG:32633", false},
        {"EPSG:32733", "EPSG:32633", false},
        {"EPSG:4326", "EPSG:32633", false},
        {"EPSG:2056", "EPSG:2056", true},
        {"+proj=utm +zone=33 +datum=WGS84 +units=ft +type=crs", "EPSG:32633", false},
        {"+proj=utm +zone=33 +ellps=GRS80 +towgs84=0,0,0 +type=crs", "EPSG:32633", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        CoordinateSystem a = CoordinateSystem::fromText(c.a), b = CoordinateSystem::fromText(c.b);
        ASSERT_TRUE(a && b);
        // The point is given as longitude, then latitude, and lies in zone 33. Both directions are
        // tested because the answer must not depend on which system is asked.
        EXPECT_EQ(a.sameGrid(b, 13.6, 47.6), c.same);
        EXPECT_EQ(b.sameGrid(a, 13.6, 47.6), c.same);
    }
    // A frame in WGS 84 UTM takes an ETRS89 section as it is.
    ModelFrame frame = ModelFrame::choose(CoordinateSystem::fromUtmZone(33, false, 22), 395005, 5272195);
    EXPECT_TRUE(FrameTransform::between(CoordinateSystem::fromText("EPSG:25833"), frame).isIdentity());
    // The frame accepts the ETRS89 zone unchanged, but ED50 in the same zone has shifted
    // coordinates and needs a real transform.
    EXPECT_FALSE(FrameTransform::between(CoordinateSystem::fromText("EPSG:23033"), frame).isIdentity());
    // The frame also keeps the geographic position of its reference point, in degrees; these are
    // the coordinates of (395005, 5272195) in zone 33N.
    EXPECT_NEAR(frame.latitude(), 47.594660417986, 1e-9);
    EXPECT_NEAR(frame.longitude(), 13.603368113070, 1e-9);
}

TEST(CoordinateSystem, CloneIsTheSameSystem)
{
    CoordinateSystem a = CoordinateSystem::fromText("EPSG:2056");
    CoordinateSystem b = a.clone();
    // The original is let go before the clone is used, so a clone that merely borrowed its system
    // would fail below.
    a = CoordinateSystem();
    ASSERT_TRUE(b);
    EXPECT_EQ(b.name(), "CH1903+ / LV95");
    EXPECT_FALSE(CoordinateSystem().clone());
}

TEST(FrameTransform, PointsPROJCannotTransformAreCounted)
{
    ModelFrame frame = ModelFrame::choose(CoordinateSystem::fromText("EPSG:32633"), 395005, 5272195);
    FrameTransform t = FrameTransform::between(CoordinateSystem::fromText("EPSG:4326"), frame);
    ASSERT_TRUE(t);
    // The first point is valid, the second has a latitude beyond the pole and the third has no
    // longitude, so two failures are expected.
    std::vector<double> x = {13.6, 13.6, std::nan("")}, y = {47.6, 95.0, 47.6};
    EXPECT_EQ(t.transform(x.data(), y.data(), x.size()), 2u);
    EXPECT_TRUE(std::isfinite(x[0]));
    EXPECT_EQ(x[1], HUGE_VAL);
    // A failed point is marked with HUGE_VAL in both coordinates. Here the latitude 47.6 was
    // valid, but it is overwritten too because the longitude was not a number.
    EXPECT_EQ(y[2], HUGE_VAL);
}

// A row of 10000 points in one call gives the same as one point at a time.
TEST(FrameTransform, WholeRowsMatchSinglePoints)
{
    ModelFrame frame = ModelFrame::choose(CoordinateSystem::fromText("EPSG:32633"), 395005, 5272195);
    FrameTransform t = FrameTransform::between(CoordinateSystem::fromText("EPSG:4326"), frame);
    std::vector<double> x(10000), y(10000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = 13.0 + 0.0001 * static_cast<double>(i);
        y[i] = 47.6 - 0.00005 * static_cast<double>(i);
    }
    // transform works in place, so the row gets copies and x and y keep the input for the single
    // calls.
    std::vector<double> rowX = x, rowY = y;
    ASSERT_EQ(t.transform(rowX.data(), rowY.data(), rowX.size()), 0u);
    // Steps of 997 pick eleven points, from index 0 to 9970, spread over the row.
    for (std::size_t i = 0; i < x.size(); i += 997) {
        double px = x[i], py = y[i];
        ASSERT_EQ(t.transform(&px, &py, 1), 0u);
        // The values have to be equal to the last bit, so the result for a point must not depend
        // on how many points share the call.
        EXPECT_EQ(px, rowX[i]);
        EXPECT_EQ(py, rowY[i]);
    }
}

// Rows by spans: within the tolerance of PROJ's own answer everywhere, far fewer calls.
TEST(FrameTransform, RowsBySpansStayWithinTheTolerance)
{
    struct Case {
        const char* source;
        const char* frame;
        double x0, dx, y, frameX, frameY;
        std::size_t count;
    };
    // Each case is a row of count positions from x0 in steps of dx at constant y, given in the
    // source system. The second row runs from 9 to 18 degrees east at latitude 70. The last two
    // rows, of two points and one, have no room for a point between two ends.
    const Case cases[] = {
        {"EPSG:4326", "EPSG:32633", 13.0, 0.0001, 47.6, 395005, 5272195, 4000},
        {"EPSG:4326", "EPSG:32633", 9.0, 0.001, 70.0, 395005, 5272195, 9000},  // far off the zone
        {"EPSG:32632", "EPSG:32633", 700000, 10, 5272195, 395005, 5272195, 2500},
        {"EPSG:3857", "EPSG:32632", 1000000, 30, 6106854.8, 574595, 5316784, 3000},
        {"EPSG:4326", "EPSG:32633", 13.0, 0.0001, 47.6, 395005, 5272195, 2},
        {"EPSG:4326", "EPSG:32633", 13.0, 0.0001, 47.6, 395005, 5272195, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.x0));
        ModelFrame frame = ModelFrame::choose(CoordinateSystem::fromText(c.frame), c.frameX, c.frameY);
        FrameTransform t = FrameTransform::between(CoordinateSystem::fromText(c.source), frame);
        ASSERT_TRUE(t);
        std::vector<double> x(c.count), y(c.count), ex(c.count), ey(c.count, c.y);
        for (std::size_t i = 0; i < c.count; ++i)
            ex[i] = c.x0 + static_cast<double>(i) * c.dx;
        // Transforming every position through PROJ gives the reference that the row by spans is
        // measured against.
        ASSERT_EQ(t.transform(ex.data(), ey.data(), c.count), 0u);
        // The last argument is the largest error allowed, in the units of the frame, so 0.001 is
        // one millimetre. The start, the step and y are in the source system.
        ASSERT_EQ(t.transformRow(c.x0, c.dx, c.y, c.count, x.data(), y.data(), 0.001), 0u);
        double worst = 0;
        for (std::size_t i = 0; i < c.count; ++i)
            worst = std::max(worst, std::hypot(x[i] - ex[i], y[i] - ey[i]));
        // The error is the distance in the plane at the worst point of the row, so a single bad
        // span is enough to fail.
        EXPECT_LE(worst, 0.001);
        // The ends of the row must be exact and not just within the tolerance. The check reads x
        // at the first point and y at the last.
        EXPECT_EQ(x.front(), ex.front());
        EXPECT_EQ(y.back(), ey.back());
    }
}

// A copy used on other threads, all at once and beside the original, answers bit for bit
// as the original does, positions it cannot transform too; the identity and an empty
// transform copy as what they are.
TEST(FrameTransform, CopiesOnOtherThreadsGiveTheSameBits)
{
    ModelFrame frame = ModelFrame::choose(CoordinateSystem::fromText("EPSG:32633"), 395005, 5272195);
    struct Case {
        const char* source;
        double x0, dx, y;
    };
    // Besides ordinary rows there is one at latitude 89.99, which runs through 30 degrees of
    // longitude close to the pole.
    const Case cases[] = {{"EPSG:4326", 13.0, 0.0001, 47.6}, {"EPSG:32632", 700000, 10, 5272195},
                          {"EPSG:4326", 13.0, 0.01, 89.99}, {"EPSG:3857", 1000000, 30, 6106854.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        FrameTransform t = FrameTransform::between(CoordinateSystem::fromText(c.source), frame);
        ASSERT_TRUE(t);
        constexpr std::size_t kCount = 3000;
        std::vector<double> x(kCount), y(kCount);
        // The returned count of failures is not checked, because what matters here is that the
        // copies give the same values as this row.
        t.transformRow(c.x0, c.dx, c.y, kCount, x.data(), y.data(), 0.001);
        std::vector<double> px(kCount), py(kCount, c.y);
        for (std::size_t i = 0; i < kCount; ++i)
            px[i] = c.x0 + double(i) * c.dx;
        // The untouched input is kept, because transform overwrites px and py wherever it is used
        // and each thread needs the same start values.
        const std::vector<double> ex = px, ey = py;
        std::vector<double> tx = ex, ty = ey;
        t.transform(tx.data(), ty.data(), kCount);

        std::vector<FrameTransform> copies;
        for (int i = 0; i < 4; ++i) {
            // The copies are made on this thread before the others start, so copying itself never
            // runs beside a transform.
            copies.push_back(t.copy());
            ASSERT_TRUE(copies.back());
        }
        // Each copy has four vectors: the row's x and y at 4i and 4i + 1, and the single points' x
        // and y at 4i + 2 and 4i + 3. The outer vector gets its full size before the threads
        // start, because growing it later would move entries they are using.
        std::vector<std::vector<double>> rows(copies.size() * 4);
        std::vector<std::thread> threads;
        // The index is captured by value since the loop changes it, and the rest by reference.
        // Each thread uses its own copy of the transform and its own four vectors; the inputs they
        // share are only read.
        for (std::size_t i = 0; i < copies.size(); ++i)
            threads.emplace_back([&, i] {
                for (int round = 0; round < 20; ++round) {
                    std::vector<double>& rx = rows[4 * i];
                    std::vector<double>& ry = rows[4 * i + 1];
                    // The results of the previous round are wiped, so a call that wrote nothing
                    // could not pass with old values.
                    rx.assign(kCount, 0.0);
                    ry.assign(kCount, 0.0);
                    copies[i].transformRow(c.x0, c.dx, c.y, kCount, rx.data(), ry.data(), 0.001);
                    rows[4 * i + 2] = ex;
                    rows[4 * i + 3] = ey;
                    copies[i].transform(rows[4 * i + 2].data(), rows[4 * i + 3].data(), kCount);
                }
            });
        // The original goes on meanwhile.
        std::vector<double> again(kCount), againY(kCount);
        // The original works at the same time as its copies. The repeated rounds make it likely
        // that the calls really overlap.
        for (int round = 0; round < 20; ++round)
            t.transformRow(c.x0, c.dx, c.y, kCount, again.data(), againY.data(), 0.001);
        // The threads must be joined before their results are read, and before the vectors and
        // copies they refer to go out of scope.
        for (std::thread& th : threads)
            th.join();
        // Vectors are compared value by value without a tolerance. Failed positions hold HUGE_VAL,
        // which equals itself, so they have to be at the same places too.
        EXPECT_TRUE(again == x && againY == y);
        for (std::size_t i = 0; i < copies.size(); ++i) {
            EXPECT_TRUE(rows[4 * i] == x && rows[4 * i + 1] == y) << "row of copy " << i;
            EXPECT_TRUE(rows[4 * i + 2] == tx && rows[4 * i + 3] == ty) << "points of copy " << i;
        }
    }
    EXPECT_TRUE(FrameTransform::identity().copy().isIdentity());
    EXPECT_FALSE(FrameTransform().copy());
}

TEST(FrameTransform, RowsBySpansAcrossPositionsPROJRejects)
{
    ModelFrame frame = ModelFrame::choose(CoordinateSystem::fromText("EPSG:32633"), 395005, 5272195);
    FrameTransform t = FrameTransform::between(CoordinateSystem::fromText("EPSG:4326"), frame);
    // Zone 33's inverse has no answer for eastings thousands of kilometres out.
    ModelFrame zone32 = ModelFrame::choose(CoordinateSystem::fromText("EPSG:32632"), 500000, 5000000);
    FrameTransform far = FrameTransform::between(CoordinateSystem::fromText("EPSG:32633"), zone32);
    std::vector<double> x(101), y(101), ex(101), ey(101, 5000000.0);
    // The eastings run from 500000 to 20500000 in steps of 200 km, so the row starts on the
    // meridian and ends far outside what the projection covers.
    for (std::size_t i = 0; i < ex.size(); ++i)
        ex[i] = 500000.0 + 200000.0 * static_cast<double>(i);
    const std::size_t expected = far.transform(ex.data(), ey.data(), ex.size());
    // The row is of use only if it mixes positions that work with some that fail. If PROJ accepted
    // or rejected them all, no span would cross the border between the two.
    ASSERT_GT(expected, 0u);
    ASSERT_LT(expected, ex.size());
    // Although rows are done in spans, the number of failures has to match the point by point
    // count. The loop below also checks that they sit at the same indices, since nothing may be
    // interpolated between a good and a failed end.
    EXPECT_EQ(far.transformRow(500000, 200000, 5000000, x.size(), x.data(), y.data(), 0.001), expected);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (ex[i] == HUGE_VAL) {
            EXPECT_EQ(x[i], HUGE_VAL) << i;
        } else {
            EXPECT_NEAR(x[i], ex[i], 0.001) << i;
            EXPECT_NEAR(y[i], ey[i], 0.001) << i;
        }
    }
    // The identity copies the positions.
    FrameTransform same = FrameTransform::between(CoordinateSystem::fromText("EPSG:32633"), frame);
    ASSERT_TRUE(same.isIdentity());
    EXPECT_EQ(same.transformRow(100, 10, 5, 3, x.data(), y.data(), 0.001), 0u);
    // The identity still has to write the positions out: the third is 100 + 2 * 10 = 120, with y
    // constant at 5.
    EXPECT_EQ(x[2], 120.0);
    EXPECT_EQ(y[2], 5.0);
    // An empty row is allowed and reports no failures.
    EXPECT_EQ(t.transformRow(0, 1, 0, 0, x.data(), y.data(), 0.001), 0u);
}

// GeoKey directories as GeoTIFF writers store them: header (1, 1, 0, count), then
// (key, location, count, value) per key; location 34736 points into the doubles.
std::vector<std::uint16_t> geoKeys(std::vector<std::vector<std::uint16_t>> keys)
{
    // The count in the header is taken from the list, and the keys are then laid flat behind it.
    // Each inner list must have four numbers, since the lengths are not checked here.
    std::vector<std::uint16_t> dir = {1, 1, 0, static_cast<std::uint16_t>(keys.size())};
    for (const auto& k : keys)
        dir.insert(dir.end(), k.begin(), k.end());
    return dir;
}

constexpr std::uint16_t kModelType = 1024, kRasterType = 1025, kGeographicType = 2048, kProjectedType = 3072,
                        kProjection = 3074, kCoordTrans = 3075, kLinearUnits = 3076, kNatOriginLong = 3080,
                        kNatOriginLat = 3081, kFalseEasting = 3082, kFalseNorthing = 3083, kScaleAtNatOrigin = 3092;
// When a key gives this as its location, its value is an index into the array of doubles and not
// the value itself.
constexpr std::uint16_t kDoubles = 34736;

TEST(CoordinateSystem, GeoKeys)
{
    struct Case {
        const char* what;
        std::vector<std::uint16_t> directory;
        std::vector<double> doubles;
        const char* sameAs; // null: empty expected
    };
    // Code 32767 stands for user-defined, so the system has to be put together from other keys.
    // Projection code 16033 is UTM zone 33 north without a datum, and the geographic code supplies
    // that: 4326 leads to EPSG:32633 and 4258 to EPSG:25833.
    const Case cases[] = {
        {"EPSG projected system",
         geoKeys({{kModelType, 0, 1, 1}, {kRasterType, 0, 1, 1}, {kProjectedType, 0, 1, 2056}}),
         {},
         "EPSG:2056"},
        {"EPSG geographic system",
         geoKeys({{kModelType, 0, 1, 2}, {kRasterType, 0, 1, 1}, {kGeographicType, 0, 1, 4269}}),
         {},
         "EPSG:4269"},
        {"UTM only by ProjectionGeoKey, on WGS 84",
         geoKeys({{kModelType, 0, 1, 1},
                  {kGeographicType, 0, 1, 4326},
                  {kProjectedType, 0, 1, 32767},
                  {kProjection, 0, 1, 16033},
                  {kLinearUnits, 0, 1, 9001}}),
         {},
         "EPSG:32633"},
        {"UTM only by ProjectionGeoKey, on ETRS89",
         geoKeys({{kModelType, 0, 1, 1},
                  {kGeographicType, 0, 1, 4258},
                  {kProjectedType, 0, 1, 32767},
                  {kProjection, 0, 1, 16033},
                  {kLinearUnits, 0, 1, 9001}}),
         {},
         "EPSG:25833"},
        // GDAL's ESRI flavour marks the model type user-defined and still gives the codes.
        {"EPSG projected code under a user-defined model type",
         geoKeys({{kModelType, 0, 1, 32767}, {kRasterType, 0, 1, 1}, {kProjectedType, 0, 1, 2056}}),
         {},
         "EPSG:2056"},
        {"EPSG geographic code under a user-defined model type",
         geoKeys({{kModelType, 0, 1, 32767}, {kRasterType, 0, 1, 1}, {kGeographicType, 0, 1, 4269}}),
         {},
         "EPSG:4269"},
        {"no keys", geoKeys({}), {}, nullptr},
        {"raster type alone", geoKeys({{kRasterType, 0, 1, 1}}), {}, nullptr},
        {"unknown EPSG code", geoKeys({{kModelType, 0, 1, 1}, {kProjectedType, 0, 1, 1234}}), {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoordinateSystem crs = CoordinateSystem::fromGeoKeys(c.directory.data(), c.directory.size(),
                                                             c.doubles.data(), c.doubles.size(), nullptr, 0);
        // Without usable keys the result must be an empty system and not a guess; a raster type
        // says nothing about position.
        if (!c.sameAs) {
            EXPECT_FALSE(crs) << crs.name();
            continue;
        }
        ASSERT_TRUE(crs);
        CoordinateSystem expected = CoordinateSystem::fromText(c.sameAs);
        // Same positions on the ground, whatever PROJ calls a system built from keys.
        double lat = 0, lon = 0, expLat = 0, expLon = 0;
        const bool geographic = expected.isGeographic();
        // Each kind of system gets a test point in its own area: degrees with the longitude first,
        // Swiss coordinates for EPSG:2056, and a point of zone 33 for the UTM cases.
        const double x = geographic ? -77.0 : (std::string(c.sameAs) == "EPSG:2056" ? 2600000 : 395005);
        const double y = geographic ? 38.9 : (std::string(c.sameAs) == "EPSG:2056" ? 1200000 : 5272195);
        ASSERT_TRUE(crs.toWgs84(x, y, &lat, &lon));
        ASSERT_TRUE(expected.toWgs84(x, y, &expLat, &expLon));
        EXPECT_NEAR(lat, expLat, 1e-7);
        EXPECT_NEAR(lon, expLon, 1e-7);
        EXPECT_EQ(crs.isGeographic(), geographic);
    }
}

// Amersfoort / RD New (EPSG:28992) written as user-defined keys: an oblique stereographic
// projection with its parameters in GeoDoubleParams.
TEST(CoordinateSystem, UserDefinedObliqueStereographic)
{
    // The last five keys hold indices 0 to 4 into the doubles: the longitude and latitude of the
    // origin, the false easting and northing, and the scale.
    const std::vector<std::uint16_t> directory = geoKeys({{kModelType, 0, 1, 1},
                                                          {kRasterType, 0, 1, 1},
                                                          {kGeographicType, 0, 1, 4289},
                                                          {kProjectedType, 0, 1, 32767},
                                                          {kProjection, 0, 1, 32767},
                                                          {kCoordTrans, 0, 1, 16},
                                                          {kLinearUnits, 0, 1, 9001},
                                                          {kNatOriginLong, kDoubles, 1, 0},
                                                          {kNatOriginLat, kDoubles, 1, 1},
                                                          {kFalseEasting, kDoubles, 1, 2},
                                                          {kFalseNorthing, kDoubles, 1, 3},
                                                          {kScaleAtNatOrigin, kDoubles, 1, 4}});
    const std::vector<double> doubles = {5.38763888888889, 52.1561605555556, 155000, 463000, 0.9999079};
    CoordinateSystem crs =
        CoordinateSystem::fromGeoKeys(directory.data(), directory.size(), doubles.data(), doubles.size(), nullptr, 0);
    ASSERT_TRUE(crs);
    EXPECT_TRUE(crs.isProjected());
    double lat = 0, lon = 0, expLat = 0, expLon = 0;
    ASSERT_TRUE(crs.toWgs84(121000, 487000, &lat, &lon));
    // The EPSG definition of the same system gives the expected position, so both results include
    // the same change of datum.
    ASSERT_TRUE(CoordinateSystem::fromText("EPSG:28992").toWgs84(121000, 487000, &expLat, &expLon));
    // The double stereographic at the keys' full precision: the same point to a millimetre.
    EXPECT_NEAR(lat, expLat, 1e-8);
    EXPECT_NEAR(lon, expLon, 1e-8);
}

TEST(CoordinateSystem, BrokenGeoKeyDirectoriesAreSafe)
{
    // The header promises more keys than there are; counts past the arrays; no doubles.
    const std::vector<std::uint16_t> shortDir = {1, 1, 0, 9, kModelType, 0, 1, 1, kProjectedType, 0, 1, 32633};
    // The header promises nine keys, but after its four numbers there are only eight more, which
    // makes two keys. Reading has to stop at the given length and still use the two it found.
    CoordinateSystem crs = CoordinateSystem::fromGeoKeys(shortDir.data(), shortDir.size(), nullptr, 0, nullptr, 0);
    EXPECT_TRUE(crs.sameAs(CoordinateSystem::fromText("EPSG:32633")));
    const std::vector<std::uint16_t> pastDoubles =
        geoKeys({{kModelType, 0, 1, 1}, {kProjectedType, 0, 1, 32767}, {kCoordTrans, 0, 1, 16},
                 {kNatOriginLong, kDoubles, 5, 40000}});
    // The key asks for five doubles from index 40000 while the array is null with size 0. The
    // result is not checked; what counts is that the call returns without reading there.
    CoordinateSystem::fromGeoKeys(pastDoubles.data(), pastDoubles.size(), nullptr, 0, nullptr, 0);
    const std::uint16_t tiny[3] = {1, 1, 0};
    // Three numbers are fewer than the four of a header, so there is not even a key count to read.
    EXPECT_FALSE(CoordinateSystem::fromGeoKeys(tiny, 3, nullptr, 0, nullptr, 0));
    EXPECT_FALSE(CoordinateSystem::fromGeoKeys(nullptr, 0, nullptr, 0, nullptr, 0));
    const char ascii[4] = {'a', 'b', 'c', 'd'}; // not terminated
    const std::vector<std::uint16_t> citation = geoKeys({{kModelType, 0, 1, 1}, {1026, 34737, 4, 0}});
    // The four characters have no terminating zero, so the length must come from the size that is
    // passed and not from a search for the end.
    CoordinateSystem::fromGeoKeys(citation.data(), citation.size(), nullptr, 0, ascii, sizeof ascii);
}

class PrjFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the folder's name, so tests of this class do not see each
        // other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("vendral_prj_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left over from an interrupted run is removed first, as an old .prj in it would
        // change what findPrjBeside finds.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = (dir_ / name).string();
        // Binary mode keeps line ends such as \r\n as they are given. The stream is a temporary,
        // so the file is closed and complete before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(PrjFiles, FoundBesideTheGridInAnyCase)
{
    const std::string grid = write("dem.asc", "");
    EXPECT_EQ(findPrjBeside(grid), "");
    // Neither a longer name nor a shorter one that begins alike may match; the whole name before
    // the extension has to be the same.
    write("dem2.prj", "");
    write("de.prj", "");
    EXPECT_EQ(findPrjBeside(grid), "");
    write("dem.PRJ", "");
    EXPECT_EQ(findPrjBeside(grid), (dir_ / "dem.PRJ").string());
    // Now both spellings exist, and the lower-case one is preferred.
    write("dem.prj", "");
    EXPECT_EQ(findPrjBeside(grid), (dir_ / "dem.prj").string());
    // A directory called x.prj is no projection file and must be passed over.
    std::filesystem::create_directory(dir_ / "x.prj");
    EXPECT_EQ(findPrjBeside((dir_ / "x.asc").string()), "");
    // A folder that does not exist gives an empty path, just like a folder without a .prj.
    EXPECT_EQ(findPrjBeside((dir_ / "missing" / "dem.asc").string()), "");
}

TEST_F(PrjFiles, EsriAndOgcWkt)
{
    // As GDAL writes them beside a grid: ESRI WKT (one line, no line break) and OGC WKT 1.
    const std::string esri =
        "PROJCS[\"ETRS_1989_UTM_Zone_32N\",GEOGCS[\"GCS_ETRS_1989\",DATUM[\"D_ETRS_1989\",SPHEROID[\"GRS_1980\","
        "6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION["
        "\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],"
        "PARAMETER[\"Central_Meridian\",9.0],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\","
        "0.0],UNIT[\"Meter\",1.0]]";
    const std::string ogc =
        "PROJCS[\"ED50 / UTM zone 33N\",GEOGCS[\"ED50\",DATUM[\"European_Datum_1950\",SPHEROID[\"International "
        "1924\",6378388,297,AUTHORITY[\"EPSG\",\"7022\"]],AUTHORITY[\"EPSG\",\"6230\"]],PRIMEM[\"Greenwich\",0],"
        "UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4230\"]],PROJECTION[\"Transverse_Mercator\"],"
        "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",15],PARAMETER[\"scale_factor\",0.9996],"
        "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],AXIS[\"Easting\","
        "EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\"EPSG\",\"23033\"]]\r\n";
    struct Case {
        std::string text;
        const char* sameAs;
        double x, y;
    };
    // The second case puts a UTF-8 byte order mark before the same WKT and a line break after it,
    // and neither may disturb the parser. The OGC text ends in \r\n.
    const Case cases[] = {{esri, "EPSG:25832", 500000, 5500000},
                          {"\xEF\xBB\xBF" + esri + "\n", "EPSG:25832", 500000, 5500000},
                          {ogc, "EPSG:23033", 389100, 5819200},
#ifdef VENDRAL_WITH_GDAL
                          // ArcInfo's lines before WKT, which GDAL reads.
                          {"Projection    UTM\nZone          32\nDatum         WGS84\nZunits        NO\n"
                           "Units         METERS\nSpheroid      WGS84\nXshift        0.0000000000\n"
                           "Yshift        0.0000000000\nParameters\n",
                           "EPSG:32632", 500000, 5500000},
                          {"projection utm\r\nzone 33\r\ndatum etrs89\r\nunits meters\r\n", "EPSG:25833", 400000, 5300000},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sameAs);
        std::string error;
        // Every case overwrites the same file, since opening it for writing discards the old
        // content.
        CoordinateSystem crs = readPrjFile(write("grid.prj", c.text), &error);
        ASSERT_TRUE(crs) << error;
        double lat = 0, lon = 0, expLat = 0, expLon = 0;
        ASSERT_TRUE(crs.toWgs84(c.x, c.y, &lat, &lon));
        ASSERT_TRUE(CoordinateSystem::fromText(c.sameAs).toWgs84(c.x, c.y, &expLat, &expLon));
        // Positions are compared and not names, because ESRI's WKT names its systems differently.
        // In the ED50 case, losing the datum would move the point by far more than this tolerance.
        EXPECT_NEAR(lat, expLat, 1e-7);
        EXPECT_NEAR(lon, expLon, 1e-7);
    }
    std::string error;
    // The brackets are never closed, so parsing fails, and the reason has to reach the caller.
    EXPECT_FALSE(readPrjFile(write("bad.prj", "PROJCS[\"broken\",\n"), &error));
    EXPECT_FALSE(error.empty());
#ifndef VENDRAL_WITH_GDAL
    // The string still holds the message of the failure before, so it is emptied first.
    error.clear();
    EXPECT_FALSE(readPrjFile(write("old.prj", "Projection UTM\nZone 33\n"), &error));
    EXPECT_EQ(error, "an ArcInfo .prj is read only by a build with GDAL");
#endif
    // A file that cannot be opened gives an empty system, as unreadable content does.
    EXPECT_FALSE(readPrjFile((dir_ / "none.prj").string(), &error));
}

} // namespace
