// processSection: log lines, result codes, the MapParameters record, the window, the
// overlap warning and the reference offer.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "asc_test_support.h"
#include "job/import_job.h"
#include "model/model_context.h"
#include "tests/support/section_run.h"

namespace {

using asctest::makeSection;

// 4 x 3 values 1 ... 12; lower-left cell centre (1005, 2005), cells of 10.
const char* const kSmallGrid = "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\n"
                               "1 2 3 4\n5 6 7 8\n9 10 11 12\n";

// The lines of a grid that names no system: zone 33 North assumed, and the system named.
std::string assumedZone(int index)
{
    const std::string i = std::to_string(index);
    return "WARNING: No coordinate system for file section " + i + "; assuming UTM zone 33 North.\n"
           "UTM Zone: 33 North\n"
           "INFO: Coordinate system of file section " + i + ": WGS 84 / UTM zone 33N.\n";
}

// The mesh builder's own line may follow the reader's lines.
void expectLog(const std::string& output, const std::string& expected)
{
    ASSERT_GE(output.size(), expected.size()) << output;
    EXPECT_EQ(output.substr(0, expected.size()), expected);
    const std::string rest = output.substr(expected.size());
    EXPECT_TRUE(std::regex_match(rest, std::regex("(Mesh created after [0-9]+\\.[0-9]{6} sec\n)?"))) << rest;
}

class AscSection : public ::testing::Test {
protected:
    void SetUp() override
    {
        job.debugFlag = true;
        context = new ModelContext(&job.progress);
        context->createModel("");
    }

    void TearDown() override
    {
        releaseRecords();
        context->saveAndClose();
        delete context;
    }

    void releaseRecords()
    {
        while (ListLinks* links = job.mapParameters.popFront())
            releaseMapParameters(reinterpret_cast<MapParameters*>(links));
    }

    MapParameters* lastRecord()
    {
        return job.mapParameters.empty() ? nullptr : reinterpret_cast<MapParameters*>(job.mapParameters.head.prev);
    }

    // processSection with the job's flag and the section pipeline, as the import job runs
    // them; what it printed in *output. The pipeline takes the section.
    int process(AscImporter& reader, SectionRecord* section, std::int32_t index, std::string* output)
    {
        ::testing::internal::CaptureStdout();
        lastRun = testsupport::runSection(reader, job, context, section, index, true);
        *output = ::testing::internal::GetCapturedStdout();
        return lastRun.status;
    }

    ImportJob job;
    ModelContext* context = nullptr;
    testsupport::SectionRun lastRun; // of the last process
    asctest::TempFolder folder;
};

TEST_F(AscSection, RecordLogLinesAndWindow)
{
    const std::string path = folder.write("small.asc", kSmallGrid);
    SectionRecord* section = makeSection(path, PixelCorners{1, 1, 2, 2});
    AscImporter reader(&job.debugFlag, &job.systems);
    std::string output;
    EXPECT_EQ(process(reader, section, 0, &output), ASC_OK);
    expectLog(output, "Processing ASC file section ---> 0.\n"
                      "Width=4 Height=3\n"
                      "Bounding rectangle:(1,1),(2,2)\n" +
                          assumedZone(0));

    ASSERT_EQ(job.mapParameters.count, 1);
    const MapParameters* record = lastRecord();
    EXPECT_EQ(record->section, section);
    EXPECT_STREQ(record->country, "") << "no place the configuration does not name";
    EXPECT_STREQ(record->city, "");
    // Tie point on the window's upper-left cell; Z is the file's first value.
    EXPECT_EQ(record->tiePoint.I, 1.0);
    EXPECT_EQ(record->tiePoint.J, 1.0);
    EXPECT_EQ(record->tiePoint.K, 0.0);
    EXPECT_EQ(record->tiePoint.X, 1015.0);
    EXPECT_EQ(record->tiePoint.Y, 2015.0);
    EXPECT_EQ(record->tiePoint.Z, 1.0);
    EXPECT_EQ(record->scale.x, 10.0);
    EXPECT_EQ(record->scale.y, 10.0);
    EXPECT_EQ(record->scale.z, 1.0);
    EXPECT_EQ(record->utmZone.zone, 33);
    EXPECT_EQ(record->utmZone.south, 0);
    EXPECT_EQ(record->ellipseId, 0);
    EXPECT_EQ(record->ellipseRadius, 0.0);
    EXPECT_EQ(record->ellipseFlatteningInv, 0.0);
    EXPECT_FALSE(record->hasNoData);
    EXPECT_EQ(record->noDataReplacement, 0.0);

    // The grid is gone once the window is copied; the window goes with the raster.
    EXPECT_EQ(reader.grid, nullptr);
    EXPECT_EQ(reader.extracted, nullptr);
    EXPECT_EQ(lastRun.heights, (std::vector<float>{6, 7, 10, 11}));

    // The section became the model's reference.
    ASSERT_TRUE(job.reference.isSet);
    const TiePoint reference = job.reference.tiePoint;
    EXPECT_EQ(reference.X, 1015.0);
    EXPECT_EQ(reference.Y, 2015.0);
    EXPECT_EQ(reference.Z, 1.0);
    EXPECT_EQ(job.reference.country, "") << "no place the configuration does not name";
    EXPECT_EQ(job.reference.city, "");
    EXPECT_EQ(job.reference.utmZone.zone, 33);
}

TEST_F(AscSection, NoDebugLinesWithoutTheFlag)
{
    job.debugFlag = false;
    SectionRecord* section = makeSection(folder.write("small.asc", kSmallGrid), PixelCorners{0, 0, 3, 2});
    AscImporter reader(&job.debugFlag, &job.systems);
    std::string output;
    EXPECT_EQ(process(reader, section, 4, &output), ASC_OK);
    EXPECT_EQ(output, "");
    EXPECT_EQ(job.mapParameters.count, 1);
}

TEST_F(AscSection, MissingFileIsReportedWhateverTheFlag)
{
    job.debugFlag = false;
    SectionRecord* section = makeSection(folder.path() + "/absent.asc", PixelCorners{0, 0, 3, 2});
    AscImporter reader(&job.debugFlag, &job.systems);
    std::string output;
    EXPECT_EQ(process(reader, section, 3, &output), ASC_FILE_UNUSABLE);
    EXPECT_EQ(output, "ERROR: Input file not found or unknown file type. Ignoring file section 3.\n");
    EXPECT_EQ(job.mapParameters.count, 0);
    EXPECT_FALSE(job.reference.isSet);
}

TEST_F(AscSection, GridTooLargeEndsTheSection)
{
    job.debugFlag = false;
    SectionRecord* section =
        makeSection(folder.write("huge.asc", "ncols 70000\nnrows 70000\n1 2 3\n"), PixelCorners{0, 0, 3, 2});
    AscImporter reader(&job.debugFlag, &job.systems);
    std::string output;
    EXPECT_EQ(process(reader, section, 2, &output), ASC_FILE_UNUSABLE);
    EXPECT_EQ(output, "ERROR: The grid size in the header is too large. Ignoring file section 2.\n");
    EXPECT_EQ(job.mapParameters.count, 0);
    EXPECT_FALSE(job.reference.isSet);
}

// The section's CORNERS against the grid: clamped into it for the cut, normalised (only) in
// the section record, and nothing cut or built when no pixel of the grid is inside.
TEST_F(AscSection, SectionWindows)
{
    std::string large = "ncols 100\nnrows 50\ncellsize 1\n";
    std::vector<float> allLarge;
    for (int r = 0; r < 50; ++r) {
        for (int c = 0; c < 100; ++c) {
            large += std::to_string(r * 100 + c) + " ";
            allLarge.push_back(static_cast<float>(r * 100 + c));
        }
        large += "\n";
    }
    struct Case {
        const char* what;
        const std::string& grid;
        PixelCorners given;
        const char* boundingLine;
        PixelCorners clamped;      // the reader's window (checked when values is not empty)
        PixelCorners inSection;    // the section's corners afterwards
        std::vector<float> values; // the cut; empty: nothing cut and no mesh
    };
    const std::string small = kSmallGrid;
    const Case cases[] = {
        {"clamped to the grid", large, {-10, -10, 500, 500}, "Bounding rectangle:(-10,-10),(500,500)\n",
         {0, 0, 99, 49}, {-10, -10, 500, 500}, allLarge},
        {"reversed corners", small, {3, 2, 1, 0}, "Bounding rectangle:(1,0),(3,2)\n", {1, 0, 3, 2}, {1, 0, 3, 2},
         {2, 3, 4, 6, 7, 8, 10, 11, 12}},
        {"outside the grid", small, {10, 10, 20, 20}, "Bounding rectangle:(10,10),(20,20)\n", {}, {10, 10, 20, 20},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        releaseRecords();
        SectionRecord* section = makeSection(folder.write("grid.asc", c.grid), c.given);
        AscImporter reader(&job.debugFlag, &job.systems);
        std::string output;
        EXPECT_EQ(process(reader, section, 0, &output), ASC_OK);
        EXPECT_NE(output.find(c.boundingLine), std::string::npos) << output;
        ASSERT_EQ(job.mapParameters.count, 1);
        const MapParameters* record = lastRecord();
        EXPECT_EQ(record->section->corners.x1, c.inSection.x1);
        EXPECT_EQ(record->section->corners.y1, c.inSection.y1);
        EXPECT_EQ(record->section->corners.x2, c.inSection.x2);
        EXPECT_EQ(record->section->corners.y2, c.inSection.y2);
        EXPECT_EQ(record->tiePoint.Z, c.grid == small ? 1.0 : 0.0); // the file's first value, wherever the window lies
        EXPECT_TRUE(job.reference.isSet);
        if (c.values.empty()) {
            EXPECT_TRUE(lastRun.heights.empty());
            EXPECT_EQ(output.find("Mesh created"), std::string::npos);
            continue;
        }
        EXPECT_EQ(reader.corners.x1, c.clamped.x1);
        EXPECT_EQ(reader.corners.y1, c.clamped.y1);
        EXPECT_EQ(reader.corners.x2, c.clamped.x2);
        EXPECT_EQ(reader.corners.y2, c.clamped.y2);
        EXPECT_EQ(lastRun.heights, c.values);
    }
}

TEST_F(AscSection, ClampedWindowLogLines)
{
    SectionRecord* section = makeSection(folder.write("small.asc", kSmallGrid), PixelCorners{-10, -10, 500, 500});
    AscImporter reader(&job.debugFlag, &job.systems);
    std::string output;
    EXPECT_EQ(process(reader, section, 0, &output), ASC_OK);
    expectLog(output, "Processing ASC file section ---> 0.\n"
                      "Width=4 Height=3\n"
                      "Bounding rectangle:(-10,-10),(500,500)\n" +
                          assumedZone(0));
}

TEST_F(AscSection, NoValuesStillMakeTheRecord)
{
    SectionRecord* section = makeSection(folder.write("empty.asc", "ncols 4\nnrows 3\ncellsize 10\n"),
                                         PixelCorners{0, 0, 3, 2});
    AscImporter reader(&job.debugFlag, &job.systems);
    std::string output;
    EXPECT_EQ(process(reader, section, 1, &output), ASC_OK);
    expectLog(output, "Processing ASC file section ---> 1.\n"
                      "WARNING: The file holds 0 of the grid's 12 values; the missing values are 0.\n"
                      "Width=4 Height=3\n"
                      "Bounding rectangle:(0,0),(3,2)\n" +
                          assumedZone(1));
    EXPECT_EQ(output.find("Mesh created"), std::string::npos);
    EXPECT_TRUE(lastRun.heights.empty());
    ASSERT_EQ(job.mapParameters.count, 1);
    EXPECT_EQ(lastRecord()->tiePoint.Z, 0.0);
    // A section that builds no terrain is no reference for the model.
    EXPECT_FALSE(job.reference.isSet);
}

TEST_F(AscSection, UtmZoneFromTheSection)
{
    struct Case {
        std::int32_t count, zone, south;
        const char* line;
        std::int32_t recordZone, recordSouth;
    } cases[] = {
        {0, 0, 0, "UTM Zone: 33 North\n", 33, 0},
        {0, 34, 1, "UTM Zone: 33 North\n", 33, 0}, // not given: the values do not count
        {2, 0, 1, "UTM Zone: 33 North\n", 33, 0},  // zone 0
        {2, 34, 1, "UTM Zone: 34 South\n", 34, 1},
        {2, 32, 0, "UTM Zone: 32 North\n", 32, 0},
    };
    const std::string path = folder.write("small.asc", kSmallGrid);
    for (const Case& c : cases) {
        SectionRecord* section = makeSection(path, PixelCorners{0, 0, 3, 2});
        section->utmZoneCount = c.count;
        section->utmZone = UtmZone{c.zone, c.south};
        AscImporter reader(&job.debugFlag, &job.systems);
        std::string output;
        EXPECT_EQ(process(reader, section, 0, &output), ASC_OK);
        EXPECT_NE(output.find(c.line), std::string::npos) << output;
        ASSERT_NE(lastRecord(), nullptr);
        EXPECT_EQ(lastRecord()->utmZone.zone, c.recordZone);
        EXPECT_EQ(lastRecord()->utmZone.south, c.recordSouth);
        releaseRecords();
    }
}

TEST_F(AscSection, NoDataSettingsInTheRecord)
{
    SectionRecord* section =
        makeSection(folder.write("nodata.asc", "ncols 2\nnrows 1\nNODATA_value -9999\n-9999 4\n"), PixelCorners{0, 0, 1, 0});
    AscImporter reader(&job.debugFlag, &job.systems);
    std::string output;
    EXPECT_EQ(process(reader, section, 0, &output), ASC_OK);
    const MapParameters* record = lastRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->hasNoData);
    EXPECT_EQ(record->noData, -9999.0);
    EXPECT_EQ(record->noDataReplacement, 0.0);
    EXPECT_EQ(record->tiePoint.Z, 0.0); // the first value was no-data
    releaseRecords();

    // The section's NODATA key gives the value no-data cells take, as for a GeoTIFF section.
    SectionRecord* lake = makeSection(folder.write("lake.asc", "ncols 2\nnrows 1\nNODATA_value -9999\n-9999 4\n"),
                                      PixelCorners{0, 0, 1, 0});
    lake->noDataValue = 680.0;
    AscImporter lakeReader(&job.debugFlag, &job.systems);
    EXPECT_EQ(process(lakeReader, lake, 0, &output), ASC_OK);
    ASSERT_NE(lastRecord(), nullptr);
    EXPECT_EQ(lastRecord()->noDataReplacement, 680.0);
    EXPECT_EQ(lastRecord()->tiePoint.Z, 680.0);
}

// Two windows of one file: the second is checked against the first, and only the first
// becomes the reference.
TEST_F(AscSection, OverlapWarningBetweenWindowsOfOneFile)
{
    const std::string path = folder.write("small.asc", kSmallGrid);
    std::string output;
    {
        AscImporter reader(&job.debugFlag, &job.systems);
        EXPECT_EQ(process(reader, makeSection(path, PixelCorners{0, 0, 2, 2}), 0, &output), ASC_OK);
        EXPECT_EQ(output.find("WARNING: This map section"), std::string::npos);
    }
    {
        AscImporter reader(&job.debugFlag, &job.systems);
        EXPECT_EQ(process(reader, makeSection(path, PixelCorners{1, 1, 3, 2}), 1, &output), ASC_OK);
        expectLog(output, "Processing ASC file section ---> 1.\n"
                          "Width=4 Height=3\n"
                          "Bounding rectangle:(1,1),(3,2)\n"
                          "WARNING: This map section is overlapping section 0!\n" +
                              assumedZone(1));
    }
    {
        // Sharing only the column edge in model space is no overlap.
        AscImporter reader(&job.debugFlag, &job.systems);
        EXPECT_EQ(process(reader, makeSection(path, PixelCorners{2, 0, 3, 2}), 2, &output), ASC_OK);
        EXPECT_EQ(output.find("overlapping section 0"), std::string::npos) << output;
        EXPECT_NE(output.find("WARNING: This map section is overlapping section 1!\n"), std::string::npos) << output;
    }
    EXPECT_EQ(job.mapParameters.count, 3);
    ASSERT_TRUE(job.reference.isSet);
    const TiePoint reference = job.reference.tiePoint;
    EXPECT_EQ(reference.X, 1005.0);
    EXPECT_EQ(reference.Y, 2025.0);
}

// Every prefix of a valid file goes through the whole section safely.
TEST_F(AscSection, EveryTruncationIsSafe)
{
    job.debugFlag = false;
    const std::string text = std::string("NCOLS 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\n") +
                             "NODATA_value -1\n 1 2 -1 4\r\n 5 6 7 8\r\n 9 10 11 12";
    for (std::size_t length = 0; length <= text.size(); ++length) {
        const std::string path = folder.write("cut.asc", text.substr(0, length));
        SectionRecord* section = makeSection(path, PixelCorners{0, 0, 3, 2});
        AscImporter reader(&job.debugFlag, &job.systems);
        std::string output;
        EXPECT_EQ(process(reader, section, 0, &output), ASC_OK) << length;
        // Cut inside the values: damage, said as such and without a record.
        const bool damaged = output.find("ERROR: File section 0 is damaged: the file ends after ") != std::string::npos;
        EXPECT_EQ(job.mapParameters.count, damaged ? 0 : 1) << length << output;
        if (length == text.size()) {
            EXPECT_FALSE(damaged);
        }
        releaseRecords();
    }
}


// A grid cut short fails its section, saying how far the file goes, whatever the debug flag;
// with DAMAGED = NODATA the missing values take the NODATA value and the section is built.
TEST_F(AscSection, GridCutShortIsDamage)
{
    const std::string path = folder.write("cut.asc", "ncols 3\nnrows 10\ncellsize 10\n1 2 3 4 5 6 7 8 9 10\n");
    for (const bool debug : {false, true}) {
        job.debugFlag = debug;
        AscImporter reader(&job.debugFlag, &job.systems);
        std::string output;
        process(reader, makeSection(path, PixelCorners{0, 0, 2, 9}), 2, &output);
        EXPECT_EQ(lastRun.outcome.terrain, SectionTerrain::incomplete) << debug;
        EXPECT_NE(output.find("ERROR: File section 2 is damaged: the file ends after 10 of 30 values.\n"),
                  std::string::npos)
            << output;
        EXPECT_EQ(job.mapParameters.count, 0);
    }
    job.debugFlag = false;
    SectionRecord* section = makeSection(path, PixelCorners{0, 0, 2, 9});
    section->damagedNoData = 1;
    section->noDataValue = -5.0;
    AscImporter reader(&job.debugFlag, &job.systems);
    std::string output;
    process(reader, section, 2, &output);
    EXPECT_EQ(output.find("WARNING: File section 2 ends after 10 of 30 values; rows 3 to 9 take the NODATA value.\n"),
              0u)
        << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    ASSERT_EQ(job.mapParameters.count, 1);
    ASSERT_EQ(lastRun.heights.size(), 30u);
    EXPECT_EQ(lastRun.heights[9], 10.0f);
    // The missing rows are no-data as read; the pipeline gives them the NODATA height.
    EXPECT_TRUE(std::isnan(lastRun.heights[10]));
    EXPECT_TRUE(std::isnan(lastRun.heights[29]));
}

} // namespace
