// What the host's exit status says about the model: 0 only when a model with all of its
// terrain was written. Failures inside the model are armed in the plug-in's copy of the API
// stand-in through VENDRAL_SUAPI_FAIL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "examples/dem_writer.h"
#include "tests/support/process.h"
#include "tests/support/limit_raster.h"
#include "tests/support/temp_folder.h"
#include "tests/support/other_raster.h"

namespace {

using testsupport::readFile;

// An empty part is found in every text, so a case whose expected line is "" asks nothing of the
// output.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// googletest builds this fixture anew for each test, so each starts from a folder holding just
// a.asc. The tests put configurations beside it with section and writeText, start the host through
// run, then judge the exit status, the two output streams and what is left in the folder.
class HostOutcome : public ::testing::Test {
protected:
    void SetUp() override
    {
        demwriter::AsciiGridHeader h;
        h.ncols = 20;
        h.nrows = 10;
        h.xllcenter = 395005;
        h.yllcenter = 5272105;
        h.cellsize = 10;
        std::string error;
        // The heights are 500 + column + row, so they run from 500 to 528 over the 20 x 10
        // samples. If the grid cannot be written, the fatal failure here keeps the test body from
        // running.
        ASSERT_TRUE(demwriter::writeAsciiGrid(
            path("a.asc"), h, [](std::int32_t c, std::int32_t r) { return 500.0f + c + r; }, 2, &error))
            << error;
    }

    std::string path(const std::string& name) const { return folder_.at(name); }
    void writeText(const std::string& name, const std::string& text) const { folder_.write(name, text); }

    // The text opens with its own [NEW] line and ends in a newline, so sections can be joined with
    // +, and the host's messages number them from 0 in that order. The corners reach to sample 99
    // although a.asc has only 20 x 10, and the cases built on it still expect success.
    std::string section(const std::string& file) const
    {
        return "[NEW]\nDIR = " + folder_.path() + "\nFILE = " + file + "\nCORNERS = (0, 0) (99, 99)\nSEGMENTS = 2, 2\n";
    }

    // The host with standard input from input and failArmed (if not empty) as VENDRAL_SUAPI_FAIL.
    testsupport::ProcessResult run(const std::vector<std::string>& args, const std::string& failArmed = "",
                                   const std::string& input = "/dev/null") const
    {
        testsupport::ProcessOptions options;
        options.input = input;
        // With nothing armed the entry is the variable's bare name, with no equals sign and no
        // value.
        options.env.push_back(failArmed.empty() ? "VENDRAL_SUAPI_FAIL" : "VENDRAL_SUAPI_FAIL=" + failArmed);
        options.timeoutMs = 60000;
        return testsupport::runHost(args, options);
    }

    testsupport::TempFolder folder_{"host_outcome"};
};

TEST_F(HostOutcome, ExitStatusFollowsTheTerrainBuilt)
{
    writeText("text.txt", "text\n");
    writeText("one.cfg", section("a.asc"));
    // missing.asc is never written, and text.txt exists but is no raster, so the two sections fail
    // for different reasons. Joined in this order, the missing file is section 1, which is the
    // number the expected lines carry.
    writeText("skipped.cfg", section("text.txt") + section("missing.asc"));
    writeText("partly.cfg", section("text.txt") + section("a.asc"));
    // The full stop and newline right after "completely" keep this line from matching the
    // out-of-memory one, which goes on with a colon there. A case therefore tells the two failures
    // apart.
    const char* const incomplete = "ERROR: The terrain of file section 0 could not be built completely.\n";
    const char* const outOfMemory =
        "ERROR: The terrain of file section 0 could not be built completely: out of memory.\n";
    struct Case {
        const char* what;
        const char* cfg;
        std::vector<std::string> options;
        const char* failArmed;
        int status;
        std::string line; // on standard output
    };
    // Several failures come once plain and once with --debug, because the flag may add lines but
    // must not change the status. A line that stops short of its newline, as in "one skipped,
    // strict", is matched as a beginning, whatever reason follows it.
    const Case cases[] = {
        {"built", "one.cfg", {}, "", 0, ""},
        {"all skipped", "skipped.cfg", {}, "", 1, "WARNING: File section 1 built no terrain: file not found.\n"},
        {"all skipped, debug", "skipped.cfg", {"--debug"}, "", 1,
         "ERROR: Input file not found or unknown file type. Ignoring file section 1.\n"
         "WARNING: File section 1 built no terrain: file not found.\n"},
        {"one skipped", "partly.cfg", {}, "", 0, testsupport::otherFileLines(path("text.txt"), 0, "unknown file type")},
        {"group refused at a segment", "one.cfg", {}, "SUGroupCreate:3", 1, incomplete},
        {"group refused at a segment, debug", "one.cfg", {"--debug"}, "SUGroupCreate:3", 1, incomplete},
        {"fill refused", "one.cfg", {}, "SUEntitiesFill:2", 1, incomplete},
        // Memory running short in the model is named whatever the debug flag.
        {"fill out of memory", "one.cfg", {}, "SUEntitiesFill:2:memory", 1, outOfMemory},
        {"group out of memory, debug", "one.cfg", {"--debug"}, "SUGroupCreate:3:memory", 1, outOfMemory},
        {"save out of memory", "one.cfg", {}, "SUModelSaveToFile:1:memory", 1,
         "ERROR: The model could not be saved: out of memory.\n"},
        {"save refused", "one.cfg", {}, "SUModelSaveToFile:1", 1, ""},
        // --strict: any section without terrain fails the import, and the old model stays.
        {"built, strict", "one.cfg", {"--strict"}, "", 0, ""},
        {"one skipped, strict", "partly.cfg", {"--strict"}, "", 1, "WARNING: File section 0 built no terrain: "},
        {"save refused, strict", "one.cfg", {"--strict"}, "SUModelSaveToFile:1", 1, ""},
    };
    for (const Case& c : cases) {
        // Written afresh for each case, since a successful one replaces it. The text is no valid
        // model, so finding it unchanged afterwards proves that the host did not touch the file.
        writeText("model.glb", "an older model\n");
        std::vector<std::string> args = c.options;
        args.push_back(path(c.cfg));
        args.push_back(path("model.glb"));
        const testsupport::ProcessResult o = run(args, c.failArmed);
        EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.out << o.err;
        EXPECT_TRUE(contains(o.out, c.line)) << c.what << "\n" << o.out;
        const bool kept = readFile(path("model.glb")) == "an older model\n";
        // One comparison covers both directions: with status 0 the old text must be gone, and with
        // any other status it must still be there.
        EXPECT_EQ(kept, c.status != 0) << c.what;
        if (c.status != 0) {
            EXPECT_TRUE(contains(o.err, "no model written")) << c.what << "\n" << o.err;
        } else {
            // The summary counts the sections that built terrain.
            EXPECT_TRUE(contains(o.err, std::string("; ") + (std::string(c.cfg) == "one.cfg" ? "1 of 1" : "1 of 2") +
                                            " file sections built terrain\n"))
                << c.what << "\n" << o.err;
        }
        // The cases share one folder, so the listing has to match name for name. A temporary file
        // left by a failed save would appear here as an extra entry.
        EXPECT_EQ(testsupport::listFolder(folder_.path()),
                  (std::vector<std::string>{"a.asc", "model.glb", "one.cfg", "partly.cfg", "skipped.cfg", "text.txt"}))
            << c.what << ": nothing left beside the model";
    }
    // The loop checks only "no model written" for a failure; this run pins the whole --strict
    // message, with its count of the sections that built nothing.
    EXPECT_TRUE(contains(run({"--strict", path("partly.cfg"), path("model.glb")}).err,
                         "vendral-import: --strict: 1 of 2 file sections built no terrain; no model written\n"));
}

TEST_F(HostOutcome, ConfigurationFromStandardInput)
{
    writeText("one.cfg", section("a.asc"));
    // The "-" stands for standard input, which run connects to one.cfg, so the configuration's
    // name never appears among the arguments.
    const testsupport::ProcessResult o = run({"--quiet", "-", path("model.glb")}, "", path("one.cfg"));
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(testsupport::fileExists(path("model.glb")));

    writeText("empty.cfg", "");
    const testsupport::ProcessResult empty = run({"--quiet", "-", path("empty.glb")}, "", path("empty.cfg"));
    // Status 1, not the 2 of a usage error: the command is well formed and the stream can be read,
    // but there is nothing in it to build.
    EXPECT_EQ(empty.status, 1) << "an empty stream holds no section";
    EXPECT_TRUE(contains(empty.out, "ERROR: No configuration parameters found.\n")) << empty.out;

    // A device other than a terminal is no configuration; the host says so whatever the debug
    // flag, by the path it was given.
    struct DeviceCase {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string device = ": a device is no configuration (a file, a pipe or a terminal is)\n";
    // The first case passes "-" while run leaves standard input at its default, /dev/null, so the
    // message names /dev/stdin. The other two name their device on the command line.
    const DeviceCase devices[] = {
        {{"--quiet", "--debug", "-", path("null.glb")}, "vendral-import: cannot open the configuration /dev/stdin" + device},
        {{"/dev/zero", path("zero.glb")}, "vendral-import: cannot open the configuration /dev/zero" + device},
        {{"--debug", "/dev/null", path("zero.glb")}, "vendral-import: cannot open the configuration /dev/null" + device},
    };
    for (const DeviceCase& c : devices) {
        const testsupport::ProcessResult o = run(c.args);
        // The arguments end with the configuration and the output, so the last but one names the
        // device in a failure message.
        EXPECT_EQ(o.status, 1) << c.args[c.args.size() - 2];
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.err);
    }
}

// Every thread the variable allows under 1.5 GB of address space, which 1024 threads' stacks
// and allocator arenas alone would fill: the import takes the threads the limit leaves room
// for, and writes the file one thread writes.
TEST(HostUnderALimit, ManyThreadsUnderALimitWriteTheFileOfOne)
{
#ifdef VENDRAL_SANITIZED
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#else
    // This test has no fixture, so it makes these checks and its folder itself.
    if (!testsupport::hostAvailable())
        GTEST_SKIP() << "vendral-import is not built";
    const std::string prlimit = "/usr/bin/prlimit"; // util-linux
    if (!testsupport::fileExists(prlimit))
        GTEST_SKIP() << "prlimit is needed to set the limit";
    testsupport::TempFolder folder("host_limit");
    std::string error;
    ASSERT_TRUE(testsupport::writeLimitTerrain(folder.at("dem.tif"), 2048, &error)) << error;
    const std::string one = folder.at("one.glb");
    const std::string many = folder.at("many.glb");
    testsupport::ProcessOptions single;
    // The reference run has one thread and no limit on its address space.
    single.env = {"VENDRAL_THREADS=1"};
    const testsupport::ProcessResult r1 = testsupport::runHost({"--quiet", folder.at("dem.tif"), one}, single);
    ASSERT_EQ(r1.status, 0) << r1.out << r1.err;
    testsupport::ProcessOptions options;
    options.env = {"VENDRAL_THREADS=1024"};
    // prlimit sets the limit, in bytes, and then runs the host in its place, so the status is the
    // host's own. The "--" ends prlimit's options; --quiet after it goes to the host.
    const testsupport::ProcessResult r = testsupport::runProcess(
        {prlimit, "--as=1500000000", "--", testsupport::hostProgram(), "--quiet", folder.at("dem.tif"), many}, options);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The files are compared inside EXPECT_TRUE so that a difference does not print two binary
    // models.
    EXPECT_TRUE(readFile(many) == readFile(one)) << "the file differs from the one thread's";
#endif
}

} // namespace
