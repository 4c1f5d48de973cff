// Where the model goes: a folder that does not exist or cannot be written, and an existing
// model file, which is replaced whole only by a complete new one and kept intact otherwise.
// Through the real host program, as a user runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/suapi/suapi.h"
#include "platform/suapi/test_hooks.h"
#include "tests/robustness/robust_support.h"

namespace {

using robust::Folder;

// Imports one small valid grid towards output paths that cannot be written and over model files
// that already exist, then checks the result, the message and what is left on disk. SetUp gives
// each test a fresh folder holding the grid and its configuration, and outputs() shows whatever
// the test or the import added to it. The tests start the host program, except the failing save,
// which runs in the test process because the fault is set there. Without a built host all of them
// are skipped, that one included.
class RobustOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!robust::hostAvailable())
            GTEST_SKIP() << "vendral-import and its plug-in are not built in " VENDRAL_BIN_DIR;
        folder.write("grid.asc", robust::ascGrid(6, 5));
        // Corners count from 0 and are inclusive, so (5, 4) takes in the whole 6 x 5 grid.
        cfg = folder.write("import.cfg", robust::cfgSection(folder.path(), "grid.asc", "(0, 0) (5, 4)", "UTMZONE = 33N\n"));
    }

    // The folder's names besides the inputs.
    std::vector<std::string> outputs() const
    {
        std::vector<std::string> names;
        // Only the two inputs of SetUp are left out. A file that a test writes itself is listed
        // too, so the expectation has to name it, as FolderBelowAFile does with "plain".
        for (const std::string& name : robust::listFolder(folder.path()))
            if (name != "grid.asc" && name != "import.cfg")
                names.push_back(name);
        return names;
    }

    Folder folder;
    std::string cfg;
};

TEST_F(RobustOutput, FolderThatDoesNotExist)
{
    const std::string out = folder.at("missing/deeper/out.glb");
    const robust::HostRun run = robust::runHost({"--quiet", cfg, out});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("cannot write the model " + out + ": folder " + folder.at("missing/deeper") +
                              ": No such file or directory"),
              std::string::npos)
        << run.output;
    // Looks for the upper of the two missing folders, so a path created only in part is noticed as
    // well.
    EXPECT_FALSE(robust::fileExists(folder.at("missing")));
    EXPECT_TRUE(outputs().empty());
}

TEST_F(RobustOutput, FolderBelowAFile)
{
    folder.write("plain", "not a folder");
    // A path below a regular file fails for root too, which permissions alone would not ensure.
    const robust::HostRun run = robust::runHost({"--quiet", cfg, folder.at("plain/out.glb")});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(robust::readFile(folder.at("plain")), "not a folder");
    EXPECT_EQ(outputs(), std::vector<std::string>{"plain"});
}

TEST_F(RobustOutput, ReadOnlyFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; FolderBelowAFile covers an unwritable path";
    const std::string locked = folder.at("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
    const robust::HostRun run = robust::runHost({"--quiet", cfg, locked + "/out.glb"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(robust::listFolder(locked).empty());
}

TEST_F(RobustOutput, ExistingFileIsReplacedWholeByACompleteModel)
{
    const std::string out = folder.write("out.glb", "the previous model, which is longer than nothing at all");
    const robust::HostRun run = robust::runHost({"--quiet", cfg, out});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string model = robust::readFile(out);
    ASSERT_GE(model.size(), 12u);
    EXPECT_EQ(model.substr(0, 4), "glTF");
    const auto* b = reinterpret_cast<const unsigned char*>(model.data());
    // Bytes 8 to 11 of a .glb hold the length of the whole file, lowest byte first. A truncated
    // model, or a tail of the old text after it, would make the two sizes differ. Widening to
    // size_t before the shifts keeps b[11] << 24 out of the sign bit of an int.
    EXPECT_EQ(std::size_t{b[8]} | std::size_t{b[9]} << 8 | std::size_t{b[10]} << 16 | std::size_t{b[11]} << 24,
              model.size());
    EXPECT_EQ(outputs(), std::vector<std::string>{"out.glb"}); // no temporary file left behind
}

TEST_F(RobustOutput, ExistingFileIsKeptWhenTheConfigurationFails)
{
    const std::string previous = "the previous model";
    const std::string out = folder.write("out.glb", previous);
    // The section has neither FILE nor CORNERS, so the load fails before there is anything to
    // save.
    const std::string broken = folder.write("broken.cfg", "[NEW]\nDIR = /m\n");
    const robust::HostRun run = robust::runHost({"--quiet", broken, out});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(robust::readFile(out), previous);
}

// A save that fails part way (a write refused by the file system) leaves the old file as it
// was and no partial file beside it.
TEST_F(RobustOutput, ExistingFileIsKeptWhenTheSaveFails)
{
    const std::string previous = "the previous model";
    for (const char* name : {"out.glb", "out.obj"}) {
        const std::string out = folder.write(name, previous);
        SUTestReset();
        ASSERT_EQ(SUTestFailCall("fileWrite", 1), SU_ERROR_NONE);
        const robust::Import r = robust::importInProcess(cfg, out);
        // Reset before the checks, so that the fault cannot reach the next pass or a later test.
        SUTestReset();
        EXPECT_EQ(r.sections, 1);
        EXPECT_FALSE(r.result) << name;
        EXPECT_EQ(robust::readFile(out), previous) << name;
        // Holds in the second pass only because each pass removes its file at the end; otherwise
        // out.glb would be listed beside out.obj.
        EXPECT_EQ(outputs(), std::vector<std::string>{name});
        ::unlink(out.c_str());
    }
}

} // namespace
