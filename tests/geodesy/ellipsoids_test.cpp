/*
 * Looks up rows of the ellipsoid table with findEllipsoid and checks them. The rows behind
 * kEllipsoidGrs80 and kEllipsoidWgs84 are compared exactly, then each id below kEllipsoidCount is
 * held to plausible ranges, and ids just outside the table must give a null pointer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "geodesy/ellipsoids.h"

namespace {

TEST(Ellipsoids, Grs80AndWgs84DifferOnlyInFlattening)
{
    struct Case {
        std::int32_t id;
        const char* name;
        double a, e2;
    };
    // The two rows share the same a; their e2 values part only at about 3.3e-11, so a tolerance
    // would hide a swap.
    const Case cases[] = {
        {22, "WGS84", 6378137.0, 0.0066943799901413165},
        {19, "GRS80", 6378137.0, 0.006694380022900787},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ellipsoid* row = findEllipsoid(c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ(row->a, c.a);
        EXPECT_EQ(row->e2, c.e2); // e2 = 2/(1/f) - 1/(1/f)^2 in double, bit for bit
    }
    EXPECT_EQ(kEllipsoidGrs80, 19);
    EXPECT_EQ(kEllipsoidWgs84, 22);
}

TEST(Ellipsoids, EveryRowIsPlausibleAndNamed)
{
    for (std::int32_t id = 0; id < kEllipsoidCount; ++id) {
        const Ellipsoid* row = findEllipsoid(id);
        ASSERT_NE(row, nullptr);
        // Compares addresses: an id must be the row's own index in kEllipsoids.
        EXPECT_EQ(row, &kEllipsoids[id]);
        EXPECT_GT(std::strlen(row->name), 0u);
        EXPECT_GT(row->a, 6377000.0);
        EXPECT_LT(row->a, 6378400.0);
        EXPECT_GT(row->e2, 0.0066);
        EXPECT_LT(row->e2, 0.0069);
    }
    EXPECT_STREQ(findEllipsoid(0)->name, "Airy1830");
    EXPECT_STREQ(findEllipsoid(17)->name, "International1924");
    EXPECT_EQ(findEllipsoid(17)->e2, 2.0 / 297.0 - 1.0 / (297.0 * 297.0));
}

TEST(Ellipsoids, LookupOutsideTheTableFindsNothing)
{
    for (std::int32_t id : {-1, 23, 255, INT32_MIN, INT32_MAX})
        EXPECT_EQ(findEllipsoid(id), nullptr) << id;
}

} // namespace
