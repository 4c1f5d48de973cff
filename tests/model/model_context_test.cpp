// Model context: creation, unit factor, saving and closing.
#include <gtest/gtest.h>

#include "model/model_context.h"
#include "platform/suapi/suapi.h"
#include "platform/suapi/test_hooks.h"
#include "tests/model/model_test_support.h"
#include "tests/support/temp_folder.h"

namespace {

using testsupport::fileExists;
using testsupport::listFolder;

TEST(ModelContextTest, ConstructionLeavesEverythingEmpty)
{
    // The context keeps the tracker's address, so the tracker is declared first and outlives it.
    ProgressTracker tracker;
    ModelContext context(&tracker);
    EXPECT_EQ(context.model.ptr, nullptr);
    EXPECT_TRUE(context.outputPath.empty());
    EXPECT_EQ(context.unitFactor, 1.0);
    EXPECT_EQ(context.progress, &tracker);
    EXPECT_FALSE(context.saveAndClose()); // no model: only the API ends
}

TEST(ModelContextTest, UnitCodesGiveUnitsPerMetre)
{
    // Each factor is one metre divided by the unit's length: 1 / 0.0254 for inches (code 0), 1 /
    // 0.3048 for feet (code 1), then millimetres, centimetres and metres. The comparison is exact,
    // so a rounded constant would fail.
    const struct {
        std::int32_t code;
        double factor;
    } rows[] = {
        {0, 39.37007874015748}, {1, 3.280839895013124}, {2, 1000.0}, {3, 100.0}, {4, 1.0},
    };
    for (const auto& row : rows) {
        ProgressTracker tracker;
        ModelContext context(&tracker);
        ASSERT_TRUE(context.createModel("out.glb"));
        ASSERT_EQ(SUModelSetUnits(context.model, row.code), SU_ERROR_NONE);
        // Changing the model's units does not touch the stored factor; it has to be read again.
        EXPECT_TRUE(context.updateUnitFactor());
        EXPECT_EQ(context.unitFactor, row.factor) << row.code;
        // With an empty path saveAndClose skips the save, so no out.glb is left in the working
        // directory.
        context.outputPath.clear();
        context.saveAndClose();
    }
}

TEST(ModelContextTest, ANewModelIsInInchesAndAFailedUnitReadGivesInchesToo)
{
    SUTestReset();
    ProgressTracker tracker;
    ModelContext context(&tracker);
    ASSERT_TRUE(context.createModel(""));
    // createModel has already read the units, without a call to updateUnitFactor.
    EXPECT_EQ(context.unitFactor, 39.37007874015748);

    // Goes to metres first, which makes the factor 1.0. The inch factor after the failed read is
    // then a true fallback and not a value left over from creation.
    ASSERT_EQ(SUModelSetUnits(context.model, SUModelUnits_Meters), SU_ERROR_NONE);
    ASSERT_TRUE(context.updateUnitFactor());
    ASSERT_EQ(SUTestFailCall("SUModelGetUnits", 1), SU_ERROR_NONE);
    EXPECT_FALSE(context.updateUnitFactor());
    EXPECT_EQ(context.unitFactor, 39.37007874015748);
    context.saveAndClose();
    // The hooks' state is shared by the whole process and these tests have no fixture to clear it,
    // so they reset it themselves.
    SUTestReset();
}

TEST(ModelContextTest, AFailedCreationKeepsNoPathAndReadsNoUnits)
{
    SUTestReset();
    ProgressTracker tracker;
    ModelContext context(&tracker);
    ASSERT_EQ(SUTestFailCall("SUModelCreate", 1), SU_ERROR_NONE);
    EXPECT_FALSE(context.createModel("/tmp/never.glb"));
    EXPECT_EQ(context.model.ptr, nullptr);
    EXPECT_TRUE(context.outputPath.empty());
    // Still the constructor's 1.0, not the inch fallback, because the units are not asked for
    // without a model.
    EXPECT_EQ(context.unitFactor, 1.0);
    EXPECT_EQ(SUTestCallCount("SUModelGetUnits"), 0);
    // Still called after a failed creation, because it also ends the API. It returns false and
    // attempts no save.
    EXPECT_FALSE(context.saveAndClose());
    EXPECT_EQ(SUTestCallCount("SUModelSaveToFile"), 0);
    SUTestReset();
}

// A failed save is logged with its reason whatever the debug flag.
TEST(ModelContextTest, SaveAndCloseTellsWhetherTheFileWasWritten)
{
    testsupport::TempFolder folder("model_context");
    const std::string dir = folder.path();
    // The log is compared as a whole, so a successful save must print nothing. The .skp row fails
    // on its file type and the last row on a folder that doesn't exist.
    struct Row {
        std::string path;
        bool written;
        std::string log;
    } rows[] = {
        {dir + "/model.glb", true, ""},
        {dir + "/model.obj", true, ""},
        {"", false, ""}, // nothing to write to
        {dir + "/model.skp", false, "ERROR: The model could not be saved: unsupported request.\n"},
        {dir + "/no/such/dir.glb", false, "ERROR: The model could not be saved: No such file or directory.\n"},
    };
    for (const Row& row : rows) {
        SUTestReset();
        ProgressTracker tracker;
        ModelContext context(&tracker);
        ASSERT_TRUE(context.createModel(row.path.c_str()));
        // createModel accepts even a path that cannot be written; the failure shows at the save.
        EXPECT_EQ(context.outputPath, row.path);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(context.saveAndClose(), row.written) << row.path;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), row.log) << row.path;
        // The model is released exactly once and the reference cleared whether or not the save
        // worked.
        EXPECT_EQ(context.model.ptr, nullptr);
        EXPECT_EQ(SUTestCallCount("SUModelRelease"), 1);
        EXPECT_EQ(SUTestCallCount("SUModelSaveToFile"), row.path.empty() ? 0 : 1);
        if (!row.path.empty()) {
            EXPECT_EQ(fileExists(row.path), row.written);
        }
    }
    // Just model.glb and model.obj: the failed saves leave no partial file behind.
    EXPECT_EQ(listFolder(dir).size(), 2u);
    SUTestReset();
}

} // namespace
