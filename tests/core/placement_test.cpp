// Placement geometry: corner normalisation, tie point moves, model rectangles and the
// overlap warnings of the import job.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/placement.h"
#include "core/section_record.h"

namespace {

// The two axes are sorted independently: {90, 5, 10, 40} swaps x alone and {10, 40, 90, 5} swaps y
// alone. Signed order counts, so -3 and -8 become -8 and -3, and a single-pixel window keeps its
// equal corners.
TEST(NormalizeCorners, SwapsEachAxisOnItsOwn)
{
    struct Case {
        PixelCorners in, out;
    };
    const Case cases[] = {
        {{90, 40, 10, 5}, {10, 5, 90, 40}},
        {{10, 5, 90, 40}, {10, 5, 90, 40}},
        {{90, 5, 10, 40}, {10, 5, 90, 40}},
        {{10, 40, 90, 5}, {10, 5, 90, 40}},
        {{7, 7, 7, 7}, {7, 7, 7, 7}},
        {{-3, 2, -8, 2}, {-8, 2, -3, 2}},
    };
    for (const Case& c : cases) {
        PixelCorners corners = c.in;
        normalizeCorners(&corners);
        EXPECT_EQ(corners.x1, c.out.x1);
        EXPECT_EQ(corners.y1, c.out.y1);
        EXPECT_EQ(corners.x2, c.out.x2);
        EXPECT_EQ(corners.y2, c.out.y2);
    }
}

TEST(ToModelRect, NormalizesInPlaceAndGivesNonNegativeExtents)
{
    // Here x is reversed and y already ascends. The sorted corners are written back through the
    // pointer and the rectangle is built from them, with width 5.5 - 1.5 = 4 and height 7.25 - 3 =
    // 4.25, so argument and result are both checked.
    ModelCorners corners{5.5, 3.0, 1.5, 7.25};
    const ModelRect rect = toModelRect(&corners);
    EXPECT_DOUBLE_EQ(corners.x1, 1.5);
    EXPECT_DOUBLE_EQ(corners.x2, 5.5);
    EXPECT_DOUBLE_EQ(corners.y1, 3.0);
    EXPECT_DOUBLE_EQ(corners.y2, 7.25);
    EXPECT_DOUBLE_EQ(rect.x, 1.5);
    EXPECT_DOUBLE_EQ(rect.y, 3.0);
    EXPECT_DOUBLE_EQ(rect.w, 4.0);
    EXPECT_DOUBLE_EQ(rect.h, 4.25);
}

TEST(MoveTiePoint, MovesByWholePixelsAndKeepsFractions)
{
    struct Case {
        const char* what;
        TiePoint in;
        PixelScale scale;
        std::int32_t px, py;
        TiePoint out;
    };
    // The step on each axis is the target pixel minus the truncated old one. In "whole pixel" J
    // goes from 99 to 20, a step of -79 at scale 2, and because rows run south Y rises by 158 to
    // 2158. In "fractional J" the step is 1 - 3 = -2, so J becomes 1.25 and Y rises by 4.
    const Case cases[] = {
        {"whole pixel", {0, 99, 0, 1000, 2000, 0}, {2, 2, 1}, 10, 20, {10, 20, 0, 1020, 2158, 0}},
        {"fractional I", {0.5, 0, 0, 1000, 2000, 0}, {2, 3, 1}, 10, 0, {10.5, 0, 0, 1020, 2000, 0}},
        {"fractional J", {4, 3.25, 0, 0, 0, 0}, {1, 2, 1}, 4, 1, {4, 1.25, 0, 0, 4, 0}},
        // trunc rounds toward zero, so -0.5 counts as pixel 0
        {"negative fraction", {-0.5, 0, 0, 0, 0, 0}, {1, 1, 1}, 10, 0, {9.5, 0, 0, 10, 0, 0}},
        {"K and Z carried", {1, 1, 7, 10, 10, 42}, {5, 5, 1}, 0, 3, {0, 3, 7, 5, 0, 42}},
        // a tie point far outside the 32-bit range (a broken file) still moves exactly
        {"huge I", {1e12, 0, 0, 0, 0, 0}, {1, 1, 1}, 10, 0, {10, 0, 0, 10 - 1e12, 0, 0}},
    };
    for (const Case& c : cases) {
        // The case label goes into the message of an expectation that fails, as the loop alone
        // would not tell which row it was.
        SCOPED_TRACE(c.what);
        TiePoint t = c.in;
        moveTiePoint(&t, c.px, c.py, c.scale);
        EXPECT_DOUBLE_EQ(t.I, c.out.I);
        EXPECT_DOUBLE_EQ(t.J, c.out.J);
        EXPECT_DOUBLE_EQ(t.K, c.out.K);
        EXPECT_DOUBLE_EQ(t.X, c.out.X);
        EXPECT_DOUBLE_EQ(t.Y, c.out.Y);
        EXPECT_DOUBLE_EQ(t.Z, c.out.Z);
    }
}

TEST(CornersToModel, SpansFromFirstToLastPixelWithoutItsSize)
{
    const TiePoint t{0, 0, 0, 500000, 6600000, 0};
    // With the tie point at pixel (0, 0), x2 is 500000 + 9 * 10 and y2 is 6600000 - 4 * 20. The
    // result is left unsorted, with y1 above y2; toModelRect is what orders such corners.
    const ModelCorners m = cornersToModel(PixelCorners{0, 0, 9, 4}, PixelScale{10, 20, 1}, t);
    EXPECT_DOUBLE_EQ(m.x1, 500000);
    EXPECT_DOUBLE_EQ(m.y1, 6600000);
    EXPECT_DOUBLE_EQ(m.x2, 500090); // 10 columns, 9 steps
    EXPECT_DOUBLE_EQ(m.y2, 6599920); // rows run south
}

TEST(RectsOverlap, StrictOnBothAxes)
{
    struct Case {
        const char* what;
        ModelRect a, b;
        bool overlap;
    };
    // Rectangles are {x, y, w, h}, and sharing an edge or a corner is no overlap. A zero-width
    // first rectangle at x 5 still overlaps one that spans 5 to 15, because 5 lies before the far
    // edge at 15.
    const Case cases[] = {
        {"overlapping", {0, 0, 10, 10}, {5, 5, 10, 10}, true},
        {"overlapping, other order", {5, 5, 10, 10}, {0, 0, 10, 10}, true},
        {"contained", {2, 2, 1, 1}, {0, 0, 10, 10}, true},
        {"shared east edge", {0, 0, 10, 10}, {10, 0, 10, 10}, false},
        {"shared west edge", {10, 0, 10, 10}, {0, 0, 10, 10}, false},
        {"shared corner", {0, 0, 10, 10}, {10, 10, 5, 5}, false},
        {"apart in y only", {0, 0, 10, 10}, {0, 20, 10, 10}, false},
        {"zero width, other starts east", {5, 0, 0, 10}, {6, 0, 10, 10}, false},
        {"zero width at the other's start", {5, 0, 0, 10}, {5, 0, 10, 10}, true},
        {"zero width inside the other", {7, 0, 0, 10}, {5, 0, 10, 10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rectsOverlap(c.a, c.b), c.overlap);
    }
}

// A mapParameters list the test fills, as the import job's; everything is released at the end.
class OverlapTest : public ::testing::Test {
protected:
    // The list is initialised here because the destructor pops from it even in a test that appends
    // nothing, such as WindowPairs.
    OverlapTest() { job.mapParameters.init(); }
    ~OverlapTest() override
    {
        // popFront gives back the address of the links, and the cast takes it for the address of
        // the record. That holds while links is the first member of MapParameters. A null result
        // ends the loop.
        while (ListLinks* e = job.mapParameters.popFront())
            releaseMapParameters(reinterpret_cast<MapParameters*>(e));
    }

    // A section cut from one shared raster: 10 m cells, upper-left pixel at (500000, 6600000).
    MapParameters* makeRecord(PixelCorners corners)
    {
        // The caller owns the returned record until it releases it or puts it in the list; the
        // section goes with the record.
        MapParameters* record = allocMapParameters();
        EXPECT_NE(record, nullptr);
        record->section = allocSectionRecord();
        EXPECT_NE(record->section, nullptr);
        record->section->corners = corners;
        // Pixel column c lies at x = 500000 + 10c and row r at y = 6600000 - 10r, so corners {0,
        // 0, 100, 50} cover 1000 m by 500 m.
        record->scale = PixelScale{10, 10, 1};
        record->tiePoint = TiePoint{0, 0, 0, 500000, 6600000, 0};
        return record;
    }

    // Appends the record as a reader does and returns what reportOverlaps logged.
    std::string append(PixelCorners corners)
    {
        MapParameters* record = makeRecord(corners);
        // The record joins the list before the report runs, so reportOverlaps meets it there and
        // has to leave it out. From here on the destructor frees it.
        job.mapParameters.pushBack(&record->links);
        // Capturing starts after the push and ends with GetCapturedStdout, so the returned text is
        // the output of this one call.
        testing::internal::CaptureStdout();
        reportOverlaps(job.mapParameters, &job.debugFlag, record);
        return testing::internal::GetCapturedStdout();
    }

    struct {
        IntrusiveList mapParameters;
        bool debugFlag = false;
    } job;
};

TEST_F(OverlapTest, WindowPairs)
{
    struct Case {
        const char* what;
        PixelCorners a, b;
        bool overlap; // sectionsOverlap(a, b)
    };
    // Extents run from the first corner pixel to the last without the last pixel's size, so
    // windows that share column 100 both have an edge at x = 501000 and merely touch. Starting at
    // column 99 puts the edge at 500990, inside the other window.
    const Case cases[] = {
        {"touching east of a", {100, 0, 200, 50}, {0, 0, 100, 50}, false},
        {"touching, other order", {0, 0, 100, 50}, {100, 0, 200, 50}, false},
        {"one column into a", {99, 0, 200, 50}, {0, 0, 100, 50}, true},
        {"one column into a, other order", {0, 0, 100, 50}, {99, 0, 200, 50}, true},
        {"touching below a", {0, 50, 100, 80}, {0, 0, 100, 50}, false},
        // Corners given in reverse order describe the same window.
        {"inside a reversed window", {50, 10, 60, 20}, {100, 50, 0, 0}, true},
        {"reversed, touching a reversed window", {200, 50, 100, 0}, {100, 50, 0, 0}, false},
        {"one column window, east neighbour", {50, 0, 50, 40}, {51, 0, 90, 40}, false},
        {"one column window at the other's start", {50, 0, 50, 40}, {50, 10, 90, 30}, true},
        {"one column window, only the row 40 edge shared", {50, 0, 50, 40}, {50, 40, 90, 60}, false},
        // The rule is strict on the other window's far edge, so the wider window does not see
        // the zero-width one that starts where it starts.
        {"wider window against the one column one", {50, 10, 90, 30}, {50, 0, 50, 40}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These two records never enter the job's list, so the loop body releases them itself.
        MapParameters* a = makeRecord(c.a);
        MapParameters* b = makeRecord(c.b);
        EXPECT_EQ(sectionsOverlap(*a, *b), c.overlap);
        releaseMapParameters(a);
        releaseMapParameters(b);
    }
}

TEST_F(OverlapTest, FirstSectionIsComparedWithNothing)
{
    // The flag is on, so an empty log means that nothing overlapped and not that warnings were
    // switched off.
    job.debugFlag = true;
    EXPECT_EQ(append({0, 0, 100, 50}), "");
}

TEST_F(OverlapTest, NewRecordIsNotComparedWithItself)
{
    job.debugFlag = true;
    // A window of non-zero size overlaps itself, so a comparison of the new record with itself
    // would show up as a warning here.
    EXPECT_EQ(append({0, 0, 100, 50}), "");
    EXPECT_EQ(append({200, 0, 300, 50}), "");
    EXPECT_EQ(append({400, 0, 500, 50}), "");
}

TEST_F(OverlapTest, SectionListedTwiceNamesTheEarlierCopy)
{
    job.debugFlag = true;
    EXPECT_EQ(append({0, 0, 100, 50}), "");
    EXPECT_EQ(append({200, 0, 300, 50}), "");
    // Sections are numbered by list position from 0. This record is number 2 and equals number 1;
    // the next one is number 3 and equals number 0.
    EXPECT_EQ(append({200, 0, 300, 50}), "WARNING: This map section is overlapping section 1!\n");
    EXPECT_EQ(append({0, 0, 100, 50}), "WARNING: This map section is overlapping section 0!\n");
}

TEST_F(OverlapTest, OneLinePerOverlappedSectionInListOrder)
{
    job.debugFlag = true;
    append({0, 0, 100, 50});
    append({200, 0, 300, 50});
    append({400, 0, 500, 50});
    // Columns 50 to 450 reach into 0 to 100, 200 to 300 and 400 to 500, and rows 10 to 20 lie
    // within rows 0 to 50.
    EXPECT_EQ(append({50, 10, 450, 20}),
              "WARNING: This map section is overlapping section 0!\n"
              "WARNING: This map section is overlapping section 1!\n"
              "WARNING: This map section is overlapping section 2!\n");
    // Columns 250 to 450 start past section 0, which ends at 100, but meet sections 1 and 2 and
    // the wide section 3 appended just before.
    EXPECT_EQ(append({250, 0, 450, 50}),
              "WARNING: This map section is overlapping section 1!\n"
              "WARNING: This map section is overlapping section 2!\n"
              "WARNING: This map section is overlapping section 3!\n");
}

TEST_F(OverlapTest, WarningNeedsTheDebugFlag)
{
    job.debugFlag = false;
    append({0, 0, 100, 50});
    // The two windows are identical, so with the flag set this append would warn about section 0.
    EXPECT_EQ(append({0, 0, 100, 50}), "");
}

TEST(MapParametersRecord, OwnsItsTexts)
{
    MapParameters* record = allocMapParameters();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->section, nullptr);
    EXPECT_EQ(record->ellipseId, 0);
    ASSERT_TRUE(setMapText(&record->country, "Sweden"));
    ASSERT_TRUE(setMapText(&record->country, "Norway")); // the first copy is freed
    // A null text is accepted and stored as an empty string, so the field can be read without a
    // null check.
    ASSERT_TRUE(setMapText(&record->city, nullptr));
    EXPECT_STREQ(record->country, "Norway");
    EXPECT_STREQ(record->city, "");
    record->section = allocSectionRecord();
    releaseMapParameters(record); // sanitizer build reports anything left behind
    // Releasing null has to be accepted and do nothing.
    releaseMapParameters(nullptr);
}

} // namespace
