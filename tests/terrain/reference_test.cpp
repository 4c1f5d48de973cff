// The model's reference: the first offer stays, and sections are placed against it.
#include <gtest/gtest.h>

#include "terrain/reference.h"

namespace {

// Checks the point that a model's sections are measured from: it starts empty, the first offer
// fixes it and a later one is refused. Placing a section then gives its tie point unchanged when
// nothing was offered, or its offset from the reference once something was. The offer therefore
// has to come before the placement.
TEST(ModelReference, EmptyUntilOffered)
{
    const ModelReference reference;
    EXPECT_FALSE(reference.isSet);
    EXPECT_EQ(reference.tiePoint.X, 0.0);
    EXPECT_EQ(reference.ellipseId, 0);
    EXPECT_TRUE(reference.country.empty());
    EXPECT_FALSE(reference.frame);
}

TEST(ModelReference, TheFirstOfferStays)
{
    ModelReference reference;
    const TiePoint first{0, 0, 0, 500000.0, 6600000.0, 12.5};
    EXPECT_TRUE(reference.offer(first, UtmZone{33, 0}, 22, 6378137.0, 298.257223563, "Sweden", "Somewhere"));
    // Differs from the first offer in each value checked below, so even a partial overwrite by the
    // refused offer would show.
    const TiePoint later{1, 1, 0, 1.0, 2.0, 3.0};
    EXPECT_FALSE(reference.offer(later, UtmZone{32, 1}, 19, 1.0, 2.0, "Norway", "Elsewhere"));

    ASSERT_TRUE(reference.isSet);
    EXPECT_EQ(reference.tiePoint.X, 500000.0);
    EXPECT_EQ(reference.tiePoint.Y, 6600000.0);
    EXPECT_EQ(reference.tiePoint.Z, 12.5);
    EXPECT_EQ(reference.utmZone.zone, 33);
    EXPECT_EQ(reference.utmZone.south, 0);
    EXPECT_EQ(reference.ellipseId, 22);
    EXPECT_EQ(reference.ellipseRadius, 6378137.0);
    EXPECT_EQ(reference.ellipseFlatteningInv, 298.257223563);
    EXPECT_EQ(reference.country, "Sweden");
    EXPECT_EQ(reference.city, "Somewhere");
}

// Without a system a section is placed by subtraction of the reference tie point; with the
// reference's own system as the frame, by subtraction of the frame origin (the same point).
TEST(ModelReference, PlacementAgainstTheReference)
{
    const TiePoint tie{0, 0, 0, 500100.0, 6600050.0, 30.0};
    // With no reference set there is nothing to subtract, and the tie point itself becomes the
    // origin.
    const SectionPlacement loose = ModelReference().place(tie, nullptr);
    EXPECT_EQ(loose.origin[0], 500100.0);
    EXPECT_EQ(loose.origin[2], 30.0);

    ModelReference plain;
    plain.offer(TiePoint{0, 0, 0, 500000.0, 6600000.0, 0}, UtmZone{33, 0}, 0, 0, 0, "", "");
    const SectionPlacement placed = plain.place(tie, nullptr);
    // 500100 - 500000 = 100 east and 6600050 - 6600000 = 50 north; the height stays 30 because the
    // reference height is 0.
    EXPECT_EQ(placed.origin[0], 100.0);
    EXPECT_EQ(placed.origin[1], 50.0);
    EXPECT_EQ(placed.origin[2], 30.0);
    EXPECT_EQ(placed.placement.transform, nullptr);

    MapParameters record{};
    record.tiePoint = TiePoint{0, 0, 0, 500000.0, 6600000.0, 0};
    SectionSystem utm33;
    utm33.crs = CoordinateSystem::fromText("EPSG:32633");
    utm33.named = true;
    ModelReference framed;
    ASSERT_TRUE(framed.offer(record, &utm33));
    ASSERT_TRUE(framed.frame);
    // Can only be built after the offer, which is what gives the reference its frame.
    const FrameTransform same = FrameTransform::between(utm33.crs, framed.frame);
    const SectionPlacement inFrame = framed.place(tie, &same);
    // The same 100 and 50 as by plain subtraction, here within a tolerance because the placement
    // is given a transform.
    EXPECT_NEAR(inFrame.origin[0], 100.0, 1e-9);
    EXPECT_NEAR(inFrame.origin[1], 50.0, 1e-9);
    EXPECT_EQ(inFrame.placement.transform, nullptr) << "the frame's own system needs no transform";
    EXPECT_EQ(inFrame.placement.metresPerUnit, 1.0);
}

} // namespace
