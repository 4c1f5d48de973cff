// What the section pipeline makes of a reader's raster: built, built in part, or no terrain
// with the reason; where the reader's placed lines go; who releases what.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "job/section_pipeline.h"
#include "model/model_context.h"
#include "platform/suapi/test_hooks.h"

namespace {

SectionRaster rasterOf(std::int32_t width, std::int32_t height, std::size_t stored, RasterHeights state)
{
    SectionRaster raster;
    raster.status = RasterStatus::read;
    raster.heightsState = state;
    raster.scale = PixelScale{1, 1, 1};
    if (stored > 0) {
        // Room for all the heights claimed, as the pipeline reads every one (for no-data);
        // past those stored the pages stay the system's zero page.
        const std::size_t claimed = std::size_t(width) * std::size_t(height);
        raster.heights.reset(static_cast<float*>(std::calloc(std::max(stored, claimed), sizeof(float))));
        for (std::size_t i = 0; i < stored; ++i)
            raster.heights.get()[i] = 1.0f;
        raster.width = width;
        raster.height = height;
        raster.window = PixelCorners{0, 0, width - 1, height - 1};
    }
    return raster;
}

SectionPtr sectionOf(std::int32_t segments)
{
    SectionPtr section(allocSectionRecord());
    section->segmentsX = section->segmentsY = segments;
    return section;
}

struct PipelineCase {
    const char* what;
    RasterStatus status;
    RasterHeights state;
    std::int32_t width, height; // of the heights; 0: none
    const char* readerReason;   // the raster's reason, or null
    const char* failCall;       // armed to fail once, or null
    SectionTerrain terrain;
    const char* reason; // "" when terrain was built
    std::int32_t listed; // records on the job's list afterwards
    SUResult failWith = SU_ERROR_TEST_FAILURE; // what the armed call answers
};

TEST(SectionPipeline, TerrainOutcomeAndReason)
{
    const PipelineCase cases[] = {
        {"built", RasterStatus::read, RasterHeights::read, 3, 3, nullptr, nullptr, SectionTerrain::built, "", 1},
        {"heights not read", RasterStatus::read, RasterHeights::unreadable, 0, 0, nullptr, nullptr,
         SectionTerrain::none, "its heights could not be read", 1},
        {"the reader's reason", RasterStatus::read, RasterHeights::unreadable, 0, 0, "sample layout not handled",
         nullptr, SectionTerrain::none, "sample layout not handled", 1},
        {"no buffer", RasterStatus::read, RasterHeights::missing, 0, 0, nullptr, nullptr, SectionTerrain::none,
         "no heights were read in its window", 1},
        {"one column", RasterStatus::read, RasterHeights::read, 1, 4, nullptr, nullptr, SectionTerrain::none,
         "its window is too small to build a mesh", 1},
        {"group refused", RasterStatus::read, RasterHeights::read, 3, 3, nullptr, "SUGroupCreate",
         SectionTerrain::incomplete, "", 1},
        // Memory running short in the model is said as such.
        {"group refused for memory", RasterStatus::read, RasterHeights::read, 3, 3, nullptr, "SUGroupCreate",
         SectionTerrain::incomplete, "out of memory", 1, SU_ERROR_OUT_OF_MEMORY},
        {"vertex refused for memory", RasterStatus::read, RasterHeights::read, 3, 3, nullptr,
         "SUGeometryInputAddVertex", SectionTerrain::incomplete, "out of memory", 1, SU_ERROR_OUT_OF_MEMORY},
        {"fill refused", RasterStatus::read, RasterHeights::read, 3, 3, nullptr, "SUEntitiesFill",
         SectionTerrain::incomplete, "", 1},
        {"fill refused for memory", RasterStatus::read, RasterHeights::read, 3, 3, nullptr, "SUEntitiesFill",
         SectionTerrain::incomplete, "out of memory", 1, SU_ERROR_OUT_OF_MEMORY},
        // 11000 x 11000: refused on its size before the mesh.
        {"past what a .glb holds", RasterStatus::read, RasterHeights::read, 11000, 11000, nullptr, nullptr,
         SectionTerrain::none, "the model would be larger than a .glb file can hold", 1},
        {"refused by the reader", RasterStatus::refused, RasterHeights::missing, 0, 0, "file not found", nullptr,
         SectionTerrain::none, "file not found", 0},
        {"refused without a reason", RasterStatus::refused, RasterHeights::missing, 0, 0, nullptr, nullptr,
         SectionTerrain::none, "the file or its window cannot be used", 0},
        // Memory running short in the reader leaves the model without the section.
        {"no memory for the grid", RasterStatus::noMemory, RasterHeights::missing, 0, 0, nullptr, nullptr,
         SectionTerrain::incomplete, "out of memory", 0},
    };
    for (const PipelineCase& c : cases) {
        SCOPED_TRACE(c.what);
        SUTestReset();
        if (c.failCall) {
            ASSERT_EQ(SUTestFailCallWith(c.failCall, 1, c.failWith), SU_ERROR_NONE);
        }
        SectionJob job;
        ProgressTracker tracker;
        ModelContext context(&tracker);
        ASSERT_TRUE(context.createModel((::testing::TempDir() + "model.glb").c_str()));
        SectionRaster raster = rasterOf(c.width, c.height, c.width ? 11000 * 4 : 0, c.state);
        raster.status = c.status;
        if (c.readerReason)
            raster.reason = c.readerReason;
        testing::internal::CaptureStdout();
        const SectionOutcome outcome = placeAndBuildSection(job, &context, sectionOf(1), 0, std::move(raster));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(outcome.terrain, c.terrain) << sectionOutcomeText(outcome);
        EXPECT_EQ(outcome.reason, c.reason) << sectionOutcomeText(outcome);
        EXPECT_EQ(job.mapParameters.count, c.listed);
        context.discardOutput();
        context.saveAndClose();
    }
    SUTestReset();
}

TEST(SectionPipeline, OutcomeText)
{
    EXPECT_EQ(sectionOutcomeText(SectionOutcome{SectionTerrain::none, "file not found"}), "no terrain: file not found");
    EXPECT_EQ(sectionOutcomeText(SectionOutcome{SectionTerrain::incomplete, {}}), "terrain incomplete");
    EXPECT_EQ(sectionOutcomeText(SectionOutcome{SectionTerrain::incomplete, "out of memory"}),
              "terrain incomplete: out of memory");
    EXPECT_EQ(sectionOutcomeText(SectionOutcome{SectionTerrain::built, {}}), "terrain built");
}

// The reader's placed lines follow the overlap warnings; a section whose heights could not
// be read is listed (later sections are checked against it) but neither checked nor the reference.
TEST(SectionPipeline, PlacedLinesFollowTheOverlapWarningsAndOnlyPlacedSectionsAreTheReference)
{
    SectionJob job;
    job.debugFlag = true;
    ProgressTracker tracker;
    ModelContext context(&tracker);
    ASSERT_TRUE(context.createModel((::testing::TempDir() + "placed.glb").c_str()));

    SectionRaster unread = rasterOf(4, 4, 0, RasterHeights::unreadable);
    unread.window = PixelCorners{0, 0, 3, 3};
    unread.tiePoint = TiePoint{0, 0, 0, 1000, 2000, 0};
    unread.placedLines = L"never\n";
    testing::internal::CaptureStdout();
    placeAndBuildSection(job, &context, sectionOf(1), 0, std::move(unread));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(job.reference.isSet);

    SectionRaster placed = rasterOf(4, 4, 16, RasterHeights::read);
    placed.tiePoint = TiePoint{0, 0, 0, 1001, 2001, 0};
    placed.placedLines = L"placed\n";
    testing::internal::CaptureStdout();
    const SectionOutcome outcome = placeAndBuildSection(job, &context, sectionOf(1), 1, std::move(placed));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome.terrain, SectionTerrain::built);
    EXPECT_EQ(log.rfind("WARNING: This map section is overlapping section 0!\nplaced\n", 0), 0u) << log;
    ASSERT_TRUE(job.reference.isSet);
    EXPECT_EQ(job.reference.tiePoint.X, 1001);
    EXPECT_EQ(job.mapParameters.count, 2);
    context.discardOutput();
    context.saveAndClose();
}

} // namespace
