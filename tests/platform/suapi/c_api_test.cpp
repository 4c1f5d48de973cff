/*
 * Runs a triangle build through a C-linkage function, expecting zero.
 */
#include <gtest/gtest.h>

extern "C" int suapiBuildTriangleFromC(void);

TEST(SuapiFromC, ATriangleRoundTrips) { EXPECT_EQ(suapiBuildTriangleFromC(), 0); }
