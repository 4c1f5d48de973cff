// Progress tracker: the percentage, the one-step rise, the host callback, and the reports
// the terrain driver makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/progress_tracker.h"
#include "platform/host/progress_callback.h"
#include "tests/model/model_test_support.h"

namespace {

class HostCallback : public HostProgressCallback {
public:
    MOCK_METHOD(bool, CancelRequested, (), (override));
    MOCK_METHOD(void, ReportPercent, (double), (override));
    MOCK_METHOD(void, SetStepCount, (int), (override));
    MOCK_METHOD(void, StepDone, (), (override));
    MOCK_METHOD(void, ReportMessage, (const std::string&), (override));
};

TEST(ProgressTrackerTest, StartsAtOneOfOne)
{
    ProgressTracker t;
    EXPECT_EQ(t.sectionIndex, 1);
    EXPECT_EQ(t.sectionCount, 1);
    EXPECT_EQ(t.callback, nullptr);
    EXPECT_EQ(t.lastPercent, 0.0);
    EXPECT_EQ(t.segmentIndex, 1);
    EXPECT_EQ(t.segmentCount, 1);
}

TEST(ProgressTrackerTest, PercentDoneCountsSectionsAndSegments)
{
    const struct {
        int sectionIndex, sectionCount, segmentIndex, segmentCount;
        double percent;
    } rows[] = {
        {0, 1, 0, 4, 0.0}, {0, 1, 1, 4, 25.0}, {0, 2, 2, 4, 25.0}, {1, 2, 1, 2, 75.0}, {1, 1, 1, 1, 200.0},
        {0, 3, 1, 3, 100.0 / 9.0},
        {0, 1, 1, 0, 100.0}, // no segment count: counts as one instead of dividing by zero
    };
    for (const auto& row : rows) {
        ProgressTracker t;
        t.sectionIndex = row.sectionIndex;
        t.sectionCount = row.sectionCount;
        t.setSegmentIndex(row.segmentIndex);
        t.setSegmentCount(row.segmentCount);
        EXPECT_DOUBLE_EQ(t.percentDone(), row.percent);
    }
}

TEST(ProgressTrackerTest, UpdateRisesOneStepAndTellsTheHost)
{
    testing::StrictMock<HostCallback> host;
    ProgressTracker t;
    t.setCallback(&host);
    t.sectionIndex = 0;
    t.setSegmentCount(10);
    {
        testing::InSequence order;
        EXPECT_CALL(host, ReportPercent(1.0));
        EXPECT_CALL(host, ReportMessage("Vendral Processing..."));
        EXPECT_CALL(host, ReportPercent(2.0));
        EXPECT_CALL(host, ReportMessage("Vendral Processing..."));
    }
    t.setSegmentIndex(5); // 50 %: far ahead, yet only one step
    t.update();
    EXPECT_EQ(t.lastPercent, 1.0);
    t.update();
    EXPECT_EQ(t.lastPercent, 2.0);
    // Not more than one ahead: nothing.
    t.setSegmentIndex(0);
    t.sectionIndex = 0;
    t.lastPercent = 49.5;
    t.setSegmentIndex(5);
    t.update();
    EXPECT_EQ(t.lastPercent, 49.5);
}

TEST(ProgressTrackerTest, WithoutACallbackThePercentStillAdvances)
{
    ProgressTracker t;
    t.sectionIndex = 0;
    t.setSegmentCount(4);
    t.setSegmentIndex(2);
    t.update();
    t.update();
    EXPECT_EQ(t.lastPercent, 2.0);
}

using TerrainProgressTest = ModelFixture;

TEST_F(TerrainProgressTest, ReportedAfterEverySegmentButTheLastOfEachRow)
{
    testing::StrictMock<HostCallback> host;
    tracker.setCallback(&host);
    tracker.sectionIndex = 0;
    tracker.sectionCount = 1;
    // 3 x 2 segments: reports after segments 1 and 2 of each row, with the index i * sx + j.
    std::vector<double> percents;
    EXPECT_CALL(host, ReportPercent(testing::_)).WillRepeatedly([&](double p) { percents.push_back(p); });
    EXPECT_CALL(host, ReportMessage("Vendral Processing...")).Times(4);
    MapParameters* m = newMap(0, 0, 3, 2);
    ASSERT_TRUE(build(m, 7, 5));
    EXPECT_EQ(tracker.segmentCount, 6);
    EXPECT_EQ(percents, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(tracker.segmentIndex, 5); // the last report: row 1, segment 2
    EXPECT_EQ(readGroups(context->model).size(), 6u);
}

} // namespace
