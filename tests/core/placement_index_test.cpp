// The overlap index gives the warnings the pairwise scan gives, in the same order, on
// layouts made to hit its edges: shared edges and corners, windows of zero width, scales of
// every size and sign, coordinates that are not finite, records without a section.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/overlap_index.h"
#include "core/placement.h"

namespace {

class OverlapIndexTest : public ::testing::Test {
protected:
    OverlapIndexTest() { list.init(); }
    ~OverlapIndexTest() override { clearList(); }

    void clearList()
    {
        while (ListLinks* e = list.popFront())
            releaseMapParameters(reinterpret_cast<MapParameters*>(e));
    }

    MapParameters* append(PixelCorners corners, PixelScale scale, TiePoint tiePoint, bool withSection = true)
    {
        MapParameters* record = allocMapParameters();
        EXPECT_NE(record, nullptr);
        if (withSection) {
            record->section = allocSectionRecord();
            record->section->corners = corners;
        }
        record->scale = scale;
        record->tiePoint = tiePoint;
        list.pushBack(&record->links);
        return record;
    }

    // What reportOverlaps and the index log for the last record.
    std::pair<std::string, std::string> bothReports(MapParameters* record)
    {
        testing::internal::CaptureStdout();
        reportOverlaps(list, &debug, record);
        std::string scan = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        index.report(list, &debug, record);
        return {scan, testing::internal::GetCapturedStdout()};
    }

    IntrusiveList list;
    OverlapIndex index;
    bool debug = true;
};

TEST_F(OverlapIndexTest, SameWarningsAsThePairwiseScanOnRandomLayouts)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double scales[] = {1, 10, 0.5, 3, 0, -2, 1e-9, 1e6, 1e300, inf, nan, 0.1};
    const double origins[] = {0, 500000, -7.5, 1e15, -1e308, inf, nan, 0.1 * 3};
    std::mt19937 random(20261230);
    auto pick = [&](auto& values) { return values[random() % std::size(values)]; };
    std::size_t warnings = 0;
    for (int layout = 0; layout < 40; ++layout) {
        clearList();
        index.clear();
        // Most layouts on one grid, where shared edges and repeats are frequent.
        const bool oneGrid = layout % 4 != 3;
        for (int n = 0; n < 120; ++n) {
            const std::int32_t x = static_cast<std::int32_t>(random() % 40);
            const std::int32_t y = static_cast<std::int32_t>(random() % 40);
            const PixelCorners corners{x, y, x + static_cast<std::int32_t>(random() % 8) - 2,
                                       y + static_cast<std::int32_t>(random() % 8) - 2};
            const PixelScale scale = oneGrid ? PixelScale{2, 2, 1} : PixelScale{pick(scales), pick(scales), 1};
            const TiePoint tiePoint = oneGrid ? TiePoint{0, 0, 0, 100, 200, 0}
                                              : TiePoint{0.5 * (random() % 3), 0, 0, pick(origins), pick(origins), 0};
            MapParameters* record = append(corners, scale, tiePoint, random() % 50 != 0);
            const auto [scan, indexed] = bothReports(record);
            ASSERT_EQ(indexed, scan) << "layout " << layout << ", record " << n;
            for (std::size_t at = scan.find('\n'); at != std::string::npos; at = scan.find('\n', at + 1))
                ++warnings;
        }
    }
    EXPECT_GT(warnings, 1000u) << "the layouts overlap often";
}

TEST_F(OverlapIndexTest, RecordsAreTakenAsTheyAreWhenTheNextOneIsChecked)
{
    // A reader may leave its record on the list before its own check (its heights could
    // not be read); the record counts with the tie point it holds when the next one comes.
    MapParameters* first = append({0, 0, 10, 10}, {1, 1, 1}, {0, 0, 0, 0, 0, 0});
    first->tiePoint.X = 1000;
    MapParameters* second = append({0, 0, 10, 10}, {1, 1, 1}, {0, 0, 0, 1005, 0, 0});
    const auto [scan, indexed] = bothReports(second);
    EXPECT_EQ(scan, "WARNING: This map section is overlapping section 0!\n");
    EXPECT_EQ(indexed, scan);
}

TEST_F(OverlapIndexTest, NothingWithoutTheDebugFlagAndAFreshStartOnANewList)
{
    debug = false;
    append({0, 0, 10, 10}, {1, 1, 1}, {0, 0, 0, 0, 0, 0});
    MapParameters* second = append({0, 0, 10, 10}, {1, 1, 1}, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(bothReports(second).second, "");

    debug = true;
    clearList();
    index.clear();
    append({0, 0, 10, 10}, {1, 1, 1}, {0, 0, 0, 500, 0, 0});
    MapParameters* first = append({0, 0, 10, 10}, {1, 1, 1}, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(bothReports(first).second, "");
    // Emptied without telling the index: the new list is indexed afresh, never the freed one.
    clearList();
    append({0, 0, 10, 10}, {1, 1, 1}, {0, 0, 0, 50, 0, 0});
    MapParameters* again = append({0, 0, 10, 10}, {1, 1, 1}, {0, 0, 0, 55, 0, 0});
    EXPECT_EQ(bothReports(again).second, "WARNING: This map section is overlapping section 0!\n");
}

} // namespace
