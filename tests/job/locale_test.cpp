// Numbers under a host that sets a German locale (decimal comma): the configuration's values,
// an ASCII grid's header and values and the log's "%f" read and print as under "C".
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/section_run.h"
#include "ascgrid/asc_importer.h"
#include "config/configuration.h"
#include "core/log.h"
#include "job/import_job.h"
#include "tests/support/temp_folder.h"

namespace {

// Takes the same readings twice, first under "C" and then under the German locale, and compares
// them. The fixture writes the configuration and the grid before either pass, so both read() calls
// see the same files and differ in the process-wide locale. The "C" readings are first checked
// against literal values, so two equally wrong passes cannot agree unnoticed. If the German locale
// cannot be set, the test skips after those checks.
constexpr const char* kGerman = "de_DE.UTF-8";

// What the three readings give; compared field by field between the two locales.
struct Readings {
    float scaleXY[2] = {0, 0};
    double noDataValue = 0;
    PixelScale ascScale{};
    TiePoint ascTiePoint{};
    std::vector<float> ascHeights;
    std::string timingLine;
};

class GermanLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each fraction here is a sum of powers of two, so float and double hold it exactly and
        // the test can compare with ==. A parser that expects a decimal comma would stop at the
        // point and turn 1.25 into 1.
        grid_ = write("grid.asc", "ncols 3\nnrows 2\nxllcorner 1000.5\nyllcorner 2000.25\ncellsize 0.5\n"
                                  "NODATA_value -9999.5\n1.25 2.5 -9999.5\n4.75 5.125 6.0625\n");
        config_ = write("map.cfg", "[NEW]\nDIR = .\nFILE = grid.asc\nCORNERS = (0, 0) (2, 1)\n"
                                   "SCALEXY = 1.5, 2.25\nNODATA = -3.75\n");
    }

    void TearDown() override
    {
        // The locale belongs to the whole process; without this, tests that run later would
        // inherit the German one, also after a failed assertion.
        std::setlocale(LC_ALL, "C");
    }

    std::string write(const std::string& name, const std::string& text) { return folder_.write(name, text); }

    // The configuration load, the grid section and a timing line, all in the current locale.
    Readings read()
    {
        Readings r;
        ImportJob job;
        testing::internal::CaptureStdout();
        const int sections = job.loadConfiguration(config_.c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(sections, 1);
        // With an empty list the readings stay zero, which the literal checks on the "C" pass then
        // report.
        if (auto* s = reinterpret_cast<SectionRecord*>(SectionList.first())) {
            r.scaleXY[0] = s->scaleXY[0];
            r.scaleXY[1] = s->scaleXY[1];
            r.noDataValue = s->noDataValue;
        }
        job.discardSections();

        SectionRecord* section = allocSectionRecord();
        std::snprintf(section->path, sizeof section->path, "%s", grid_.c_str());
        // Both corners are included: columns 0 to 2 and rows 0 to 1 give the 3 * 2 = 6 heights the
        // test expects.
        section->corners = PixelCorners{0, 0, 2, 1};
        AscImporter reader(&job.debugFlag, &job.systems);
        testing::internal::CaptureStdout();
        const testsupport::SectionRun run = testsupport::runSection(reader, job, nullptr, section, 0, true);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(job.mapParameters.count, 1) << sectionOutcomeText(run.outcome);
        r.ascScale = reader.imgScale;
        r.ascTiePoint = reader.mdlTiePnt;
        r.ascHeights = run.heights;
        job.releaseMapParameters();

        testing::internal::CaptureStdout();
        // Under a decimal comma a plain "%f" would print 0,003000 here.
        logPrint(L"Mesh created after %f sec\n", 0.003);
        r.timingLine = testing::internal::GetCapturedStdout();
        return r;
    }

    testsupport::TempFolder folder_{"locale_test"};
    std::string grid_;
    std::string config_;
};

TEST_F(GermanLocale, NumbersReadAndPrintAsUnderC)
{
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    const Readings c = read();
    EXPECT_EQ(c.scaleXY[0], 1.5f);
    EXPECT_EQ(c.scaleXY[1], 2.25f);
    EXPECT_EQ(c.noDataValue, -3.75);
    EXPECT_EQ(c.ascScale.x, 0.5);
    EXPECT_EQ(c.timingLine, "Mesh created after 0.003000 sec\n");
    // Stops the test before the index below could reach into an empty vector.
    ASSERT_EQ(c.ascHeights.size(), 6u);
    EXPECT_EQ(c.ascHeights[0], 1.25f);

    // On failure setlocale returns null and leaves the "C" locale in place.
    if (!std::setlocale(LC_ALL, kGerman))
        GTEST_SKIP() << "The locale " << kGerman << " is not installed here (scripts/setup.sh generates it); "
                     << "the German reading was not compared.";
    const Readings de = read();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(de.scaleXY[i], c.scaleXY[i]) << "SCALEXY member " << i;
    EXPECT_EQ(de.noDataValue, c.noDataValue);
    EXPECT_EQ(de.ascScale.x, c.ascScale.x);
    EXPECT_EQ(de.ascScale.y, c.ascScale.y);
    EXPECT_EQ(de.ascTiePoint.X, c.ascTiePoint.X);
    EXPECT_EQ(de.ascTiePoint.Y, c.ascTiePoint.Y);
    EXPECT_EQ(de.ascHeights, c.ascHeights);
    EXPECT_EQ(de.timingLine, c.timingLine);
}

} // namespace
