// Progress tracker: the share of the work done, the reports to the host, and those the
// terrain driver makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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
    EXPECT_EQ(t.sectionsPassed, 0);
    EXPECT_EQ(t.sectionCount, 1);
    EXPECT_EQ(t.callback, nullptr);
    EXPECT_EQ(t.lastPercent, 0.0);
    EXPECT_EQ(t.segmentIndex, 1);
    EXPECT_EQ(t.segmentCount, 1);
}

// The share of the work: each section's reading (a quarter of it) and building, then the
// save's share.
constexpr double kBuilt = 100.0 * (1.0 - ProgressTracker::kSaveShare);

TEST(ProgressTrackerTest, PercentDoneIsTheShareOfTheWork)
{
    const struct {
        int passed, sectionCount, segmentIndex, segmentCount;
        double percent;
    } rows[] = {
        {0, 1, 0, 4, kBuilt * 0.25},     {0, 1, 2, 4, kBuilt * 0.625}, {0, 1, 4, 4, kBuilt},
        {1, 2, 0, 3, kBuilt * 1.25 / 2}, {1, 2, 3, 3, kBuilt},         {3, 3, 9, 1, kBuilt},
        {0, 1, 1, 0, kBuilt}, // no segment count: counts as one instead of dividing by zero
    };
    for (const auto& row : rows) {
        ProgressTracker t;
        t.sectionsPassed = row.passed;
        t.sectionCount = row.sectionCount;
        t.setSegmentCount(row.segmentCount);
        t.setSegmentIndex(row.segmentIndex);
        EXPECT_DOUBLE_EQ(t.percentDone(), row.percent) << row.passed << " " << row.segmentIndex;
    }
}

// A whole import's reports, recorded: rising, each whole number once, the save's share after
// it, and 100 at the end, whatever the segments and the skipped sections.
TEST(ProgressTrackerTest, ReportsRiseToTheWorkDoneAndEndAtOneHundred)
{
    struct Recording : HostProgressCallback {
        bool CancelRequested() override { return false; }
        void ReportPercent(double p) override { percents.push_back(p); }
        void SetStepCount(int) override {}
        void StepDone() override {}
        void ReportMessage(const std::string& m) override { messages.push_back(m); }
        std::vector<double> percents;
        std::vector<std::string> messages;
    };
    const std::vector<std::vector<int>> imports = {{1}, {400}, {3, 0, 1000}, {0, 0}, {7, 7, 7, 7, 7, 7, 7}};
    for (const std::vector<int>& segments : imports) {
        Recording host;
        ProgressTracker t;
        t.setCallback(&host);
        t.sectionCount = static_cast<std::int32_t>(segments.size());
        for (int n : segments) {
            if (n > 0) { // 0: a section skipped before any reading
                t.setSegmentCount(n);
                for (int k = 1; k <= n; ++k) {
                    t.setSegmentIndex(k);
                    t.update();
                }
            }
            t.sectionDone();
        }
        ASSERT_FALSE(host.percents.empty() && !segments.empty());
        EXPECT_EQ(host.percents.back(), kBuilt) << "built: all but the save";
        t.finish();
        ASSERT_EQ(host.percents.back(), 100.0);
        for (std::size_t i = 1; i < host.percents.size(); ++i)
            EXPECT_GT(host.percents[i], host.percents[i - 1]);
        for (double p : host.percents)
            EXPECT_EQ(p, std::floor(p));
        EXPECT_EQ(host.messages, std::vector<std::string>(host.percents.size(), "Vendral Processing..."));
    }
}

// The save's share: from the building's end up to 99 however far the save says it is; only
// the finished save reports 100. A share that falls back reports nothing.
TEST(ProgressTrackerTest, TheSaveFillsItsShareShortOfOneHundred)
{
    ProgressTracker t;
    t.sectionDone();
    ASSERT_EQ(t.lastPercent, kBuilt);
    const struct {
        double share, percent;
    } steps[] = {{0.0, kBuilt}, {0.5, std::floor(kBuilt + 50.0 * ProgressTracker::kSaveShare)}, {0.25,
        std::floor(kBuilt + 50.0 * ProgressTracker::kSaveShare)}, {0.999, 99.0}, {1.0, 99.0}, {2.0, 99.0}};
    for (const auto& step : steps) {
        t.saveProgress(step.share);
        EXPECT_EQ(t.lastPercent, step.percent) << step.share;
    }
    t.finish();
    EXPECT_EQ(t.lastPercent, 100.0);
}

TEST(ProgressTrackerTest, WithoutACallbackThePercentStillAdvances)
{
    ProgressTracker t;
    t.sectionsPassed = 0;
    t.setSegmentCount(4);
    t.setSegmentIndex(2);
    t.update();
    EXPECT_EQ(t.lastPercent, std::floor(kBuilt * 0.625));
    t.update();
    EXPECT_EQ(t.lastPercent, std::floor(kBuilt * 0.625));
}

using TerrainProgressTest = ModelFixture;

TEST_F(TerrainProgressTest, ReportedAfterEverySegment)
{
    testing::StrictMock<HostCallback> host;
    tracker.setCallback(&host);
    tracker.sectionsPassed = 0;
    tracker.sectionCount = 1;
    // 3 x 2 segments: a report after each, with the index i * sx + j + 1.
    std::vector<double> percents;
    EXPECT_CALL(host, ReportPercent(testing::_)).WillRepeatedly([&](double p) { percents.push_back(p); });
    EXPECT_CALL(host, ReportMessage("Vendral Processing...")).Times(6);
    MapParameters* m = newMap(0, 0, 3, 2);
    ASSERT_TRUE(build(m, 7, 5));
    EXPECT_EQ(tracker.segmentCount, 6);
    std::vector<double> expected;
    for (int i = 1; i <= 6; ++i)
        expected.push_back(std::floor(kBuilt * (0.25 + 0.75 * (i / 6.0))));
    EXPECT_EQ(percents, expected);
    EXPECT_EQ(tracker.segmentIndex, 6);
    EXPECT_EQ(readGroups(context->model).size(), 6u);
}

} // namespace
