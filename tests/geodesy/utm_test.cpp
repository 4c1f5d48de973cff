/*
 * Checks utmToGeographic, which turns a northing, easting and zone on a numbered ellipsoid into
 * latitude and longitude in degrees. Fixed positions and edge cases come first: the central
 * meridian, southern northings, unknown ellipsoids and extreme zones. The last test reads a table
 * of PROJ results and compares it row by row. Throughout, a zone's central meridian is 6 * zone -
 * 183 degrees.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "geodesy/ellipsoids.h"
#include "geodesy/utm.h"

namespace {

// Positions the importer's users know; expected values to six decimals unless exact.
TEST(UtmToGeographic, KnownPositions)
{
    struct Case {
        const char* what;
        std::int32_t ellipseId;
        double northing, easting;
        std::int32_t zone;
        double latitude, longitude, tolerance;
    };
    // A tolerance of 0.0 demands equality; 5e-7 is half a unit in the sixth decimal given. Zone 33
    // has its meridian at 6 * 33 - 183 = 15, and zone 0 must give -183, not the wrapped 177.
    const Case cases[] = {
        {"equator on the central meridian", 22, 0, 500000, 33, 0.0, 15.0, 0.0},
        {"Stockholm", 22, 6580000, 674000, 33, 59.322873, 18.057965, 5e-7},
        {"central meridian, far north", 22, 6650000, 500000, 33, 59.987329, 15.0, 5e-7},
        {"south is a negative northing", 22, -1000000, 500000, 33, -9.046562, 15.0, 5e-7},
        {"zone 32", 22, 0, 500000, 32, 0.0, 9.0, 0.0},
        {"zone 0", 22, 0, 500000, 0, 0.0, -183.0, 0.0},
        {"zone 60", 19, 0, 500000, 60, 0.0, 177.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double latitude = 0, longitude = 0;
        ASSERT_TRUE(utmToGeographic(c.ellipseId, c.northing, c.easting, c.zone, &latitude, &longitude));
        EXPECT_NEAR(latitude, c.latitude, c.tolerance);
        EXPECT_NEAR(longitude, c.longitude, c.tolerance);
    }
}

// Easting 500000 means no distance from the central meridian, so the longitude must be exactly 15
// at any northing, with no rounding left over.
TEST(UtmToGeographic, CentralMeridianKeepsItsLongitudeExactly)
{
    for (double northing : {-9000000.0, -1234567.0, 6650000.0, 9000000.0}) {
        double latitude = 0, longitude = 0;
        ASSERT_TRUE(utmToGeographic(22, northing, 500000, 33, &latitude, &longitude));
        EXPECT_EQ(longitude, 15.0) << northing;
    }
}

// There is no hemisphere argument. A point 1000 km south, written with the southern 10000000
// offset, arrives as 9000000 and is read as far north; callers must pass -1000000 instead, as in
// KnownPositions.
TEST(UtmToGeographic, SouthernOffsetIsTakenForTheFarNorth)
{
    double latitude = 0, longitude = 0;
    ASSERT_TRUE(utmToGeographic(22, 10000000 - 1000000, 500000, 33, &latitude, &longitude));
    EXPECT_GT(latitude, 80.0);
}

TEST(UtmToGeographic, Grs80AgreesWithWgs84ToAMicroDegree)
{
    for (double northing : {-5000000.0, 0.0, 6580000.0, 8500000.0}) {
        for (double easting : {300000.0, 500000.0, 700000.0}) {
            double lat22 = 0, lon22 = 0, lat19 = 0, lon19 = 0;
            ASSERT_TRUE(utmToGeographic(22, northing, easting, 33, &lat22, &lon22));
            ASSERT_TRUE(utmToGeographic(19, northing, easting, 33, &lat19, &lon19));
            EXPECT_NEAR(lat19, lat22, 1e-6);
            EXPECT_NEAR(lon19, lon22, 1e-6);
        }
    }
}

TEST(UtmToGeographic, UnknownEllipsoidFailsAndLeavesOutputsAlone)
{
    for (std::int32_t id : {-1, 23, 1000, INT32_MIN}) {
        // Neither value can be a real result here, so any write before the ellipsoid check would
        // show.
        double latitude = 123.0, longitude = 456.0;
        EXPECT_FALSE(utmToGeographic(id, 6580000, 674000, 33, &latitude, &longitude)) << id;
        EXPECT_EQ(latitude, 123.0);
        EXPECT_EQ(longitude, 456.0);
    }
}

TEST(UtmToGeographic, AnyZoneNumberIsSafe)
{
    double latitude = 0, longitude = 0;
    ASSERT_TRUE(utmToGeographic(22, 0, 500000, INT32_MAX, &latitude, &longitude));
    // The factor 6.0 keeps the product in double, where 6 * 2147483647 - 183 = 12884901699 is
    // exact; 32-bit integer arithmetic would overflow.
    EXPECT_EQ(longitude, 6.0 * INT32_MAX - 183.0);
    ASSERT_TRUE(utmToGeographic(22, 0, 500000, INT32_MIN, &latitude, &longitude));
    EXPECT_EQ(longitude, 6.0 * INT32_MIN - 183.0);
}

// Longitude difference folded into [-180, 180): PROJ wraps at the antimeridian, the series
// does not.
double longitudeDifference(double a, double b)
{
    // Adding 540 (360 + 180) keeps the fmod argument positive for ordinary longitudes. For 179.5
    // and -179.5: 359 + 540 = 899, the remainder is 179, and the result is -1.
    return std::fmod(a - b + 540.0, 360.0) - 180.0;
}

// Expected values from PROJ's UTM inverse (tests/geodesy/make_proj_table.sh); the series is
// required to agree to 1e-6 degrees within 3.5 degrees of the central meridian.
TEST(UtmToGeographic, AgreesWithProjNearTheCentralMeridian)
{
    const std::string path = std::string(VENDRAL_SOURCE_DIR) + "/tests/geodesy/data/proj_utm_inverse.txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;

    constexpr double kTolerance = 1e-6; // degrees
    constexpr double kBand = 3.5;       // degrees from the central meridian
    int compared = 0, skipped = 0;
    bool southSeen = false;
    double worst = 0, worstOutside = 0;
    std::string worstRow;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream row(line);
        std::int32_t id = 0, zone = 0;
        double northing = 0, easting = 0, expectedLat = 0, expectedLon = 0;
        // Column order matters: id, zone, northing, easting, latitude, longitude. A row that does
        // not parse ends the test instead of being skipped.
        ASSERT_TRUE(row >> id >> zone >> northing >> easting >> expectedLat >> expectedLon) << line;

        double latitude = 0, longitude = 0;
        ASSERT_TRUE(utmToGeographic(id, northing, easting, zone, &latitude, &longitude)) << line;
        // Measured from PROJ's longitude, not ours, so a wrong result cannot move its own row out
        // of the band.
        const double fromMeridian = std::fabs(longitudeDifference(expectedLon, 6.0 * zone - 183.0));
        const double difference =
            std::max(std::fabs(latitude - expectedLat), std::fabs(longitudeDifference(longitude, expectedLon)));
        if (fromMeridian > kBand) {
            ++skipped;
            // Rows outside the band are only summed up in the printout; a result that is not
            // finite is left out of that maximum.
            if (std::isfinite(difference))
                worstOutside = std::max(worstOutside, difference);
            continue;
        }
        ++compared;
        southSeen = southSeen || northing < 0;
        EXPECT_NEAR(latitude, expectedLat, kTolerance) << line;
        EXPECT_NEAR(longitudeDifference(longitude, expectedLon), 0.0, kTolerance) << line;
        if (difference > worst) {
            worst = difference;
            worstRow = line;
        }
    }
    // Without these two checks an empty or one-sided table would pass with little or nothing
    // compared.
    EXPECT_GT(compared, 1000);
    EXPECT_TRUE(southSeen);
    std::printf("compared %d positions within %.1f degrees of the central meridian (%d further out)\n", compared,
                kBand, skipped);
    std::printf("largest difference %.3g degrees at: %s\n", worst, worstRow.c_str());
    std::printf("largest difference further out %.3g degrees\n", worstOutside);
}

} // namespace
