// What the hand-over tells the job about a section's terrain: built, built in part, or none
// with the reason, and how settleSectionResult completes a reader's result with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <string>
#include <vector>

#include "model/model_context.h"
#include "model/section_reader.h"
#include "platform/suapi/test_hooks.h"

namespace {

struct HandOverCase {
    const char* what;
    std::int32_t width, height; // of the buffer handed to the mesh; 0: no buffer
    bool heightsRead;           // afterAppend's answer
    const char* readerReason;   // set by the reader in afterAppend, or null
    const char* failCall;       // armed to fail once, or null
    const char* output;
    SectionTerrain terrain;
    const char* reason; // "" when terrain was built
};

TEST(HandOver, TerrainOutcomeAndReason)
{
    // Big enough for the largest case, whose pages stay the system's zero page: the no-data
    // count reads every height, the refusal comes before the mesh.
    std::unique_ptr<float, decltype(&std::free)> heights(static_cast<float*>(std::calloc(11000 * 11000, 4)), &std::free);
    ASSERT_TRUE(heights);
    std::fill(heights.get(), heights.get() + 11000 * 4, 1.0f);
    const HandOverCase cases[] = {
        {"built", 3, 3, true, nullptr, nullptr, "model.glb", kTerrainBuilt, ""},
        {"heights not read", 3, 3, false, nullptr, nullptr, "model.glb", kTerrainNone, "its heights could not be read"},
        {"the reader's reason", 3, 3, false, "sample layout not handled", nullptr, "model.glb", kTerrainNone,
         "sample layout not handled"},
        {"no buffer", 0, 0, true, nullptr, nullptr, "model.glb", kTerrainNone, "no heights were read in its window"},
        {"one column", 1, 4, true, nullptr, nullptr, "model.glb", kTerrainNone,
         "its window is too small to build a mesh"},
        {"group refused", 3, 3, true, nullptr, "SUGroupCreate", "model.glb", kTerrainIncomplete, ""},
        {"fill refused", 3, 3, true, nullptr, "SUEntitiesFill", "model.glb", kTerrainIncomplete, ""},
        // 11000 x 11000: refused on its size before the mesh.
        {"past what a .glb holds", 11000, 11000, true, nullptr, nullptr, "model.glb", kTerrainNone,
         "the model would be larger than a .glb file can hold"},
    };
    for (const HandOverCase& c : cases) {
        SCOPED_TRACE(c.what);
        SUTestReset();
        if (c.failCall) {
            ASSERT_EQ(SUTestFailCall(c.failCall, 1), SU_ERROR_NONE);
        }
        ReaderJob job;
        ProgressTracker tracker;
        ModelContext context(&tracker);
        ASSERT_TRUE(context.createModel((::testing::TempDir() + c.output).c_str()));
        bool debug = false;
        SectionRecord* section = allocSectionRecord();
        section->segmentsX = section->segmentsY = 1;
        SectionHandOver handOver;
        handOver.section = section;
        handOver.fill = [](MapParameters& record) { record.scale = PixelScale{1, 1, 1}; };
        handOver.afterAppend = [&](MapParameters&) {
            if (c.readerReason)
                job.noTerrainReason = c.readerReason;
            return c.heightsRead;
        };
        handOver.heights = [&](MapParameters&) {
            return c.width ? HeightBuffer{heights.get(), c.width, c.height} : HeightBuffer{};
        };
        testing::internal::CaptureStdout();
        MapParameters* record = handOverSection(job, &context, &debug, handOver);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(record, nullptr);
        SectionResult result{kSectionRead, true};
        settleSectionResult(job, &result);
        EXPECT_EQ(result.terrain, c.terrain) << sectionResultText(result);
        EXPECT_EQ(result.reason, c.reason) << sectionResultText(result);
        while (ListLinks* e = job.mapParameters.popFront())
            releaseMapParameters(reinterpret_cast<MapParameters*>(e));
        context.outputPath.clear();
        context.saveAndClose();
    }
    SUTestReset();
}

TEST(HandOver, ResultTextAndTheReasonsTakenFirst)
{
    ReaderJob job;
    SectionResult own{kSectionRefused, false, kTerrainNone, "file not found"};
    job.noTerrainReason = "its heights could not be read";
    settleSectionResult(job, &own);
    EXPECT_EQ(sectionResultText(own), "refused, section not taken, no terrain: file not found");

    job.noTerrainReason.clear();
    SectionResult memory{kSectionNoMemory, false};
    settleSectionResult(job, &memory);
    EXPECT_EQ(sectionResultText(memory), "no memory, section not taken, no terrain: out of memory");

    job.terrain = kTerrainIncomplete;
    SectionResult partial{kSectionRead, true};
    settleSectionResult(job, &partial);
    EXPECT_EQ(sectionResultText(partial), "read, section taken, terrain incomplete");
}

} // namespace
