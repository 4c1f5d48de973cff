// Signals that reach the host during an import: a stop (SIGINT, SIGTERM, SIGHUP) during the
// save leaves no temporary file and the old model untouched; a log reader that goes away
// costs only the log; a stop while the options dialog is up gives the terminal back.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <termios.h>
#include <unistd.h>

#include "examples/dem_writer.h"
#include "tests/support/process.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_folder.h"

namespace {

using testsupport::listFolder;
using testsupport::readFile;

// Fixture for the signal tests. Each test writes its own grid and configuration into the temporary
// folder, runs the real host program as a child process and judges it from outside: by exit
// status, output, folder contents or terminal modes.
class HostSignals : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::hostAvailable())
            GTEST_SKIP() << "vendral-import and its plug-in are not built in " VENDRAL_BIN_DIR;
    }

    // A raster big enough that its save takes a while, and its configuration.
    std::string bigImport(int size)
    {
        demwriter::AsciiGridHeader header;
        header.ncols = size;
        header.nrows = size;
        header.xllcenter = 500000;
        header.yllcenter = 5200000;
        header.cellsize = 10;
        std::string error;
        // The heights repeat in steps from 0 to 49: x = 10, y = 5 gives 85 % 50 = 35. EXPECT is
        // needed here because the fatal ASSERT macros only compile in functions that return void.
        EXPECT_TRUE(demwriter::writeAsciiGrid(folder.at("big.asc"), header,
                                              [](std::int32_t x, std::int32_t y) { return float((x * 7 + y * 3) % 50); },
                                              1, &error))
            << error;
        // CORNERS takes sample indices, so the far corner is size - 1: a 900 grid ends at (899,
        // 899). The 4, 4 segments give the 16 groups that the log reader test looks for.
        return folder.write("big.cfg", "[NEW]\nDIR = " + folder.path() + "\nFILE = big.asc\nCORNERS = (0, 0) (" +
                                           std::to_string(size - 1) + ", " + std::to_string(size - 1) +
                                           ")\nUTMZONE = 33N\nSEGMENTS = 4, 4\n");
    }

    testsupport::TempFolder folder{"host_signals"};
};

TEST_F(HostSignals, StopDuringTheSaveLeavesNoTemporaryFileAndKeepsTheOldModel)
{
    const std::string cfg = bigImport(900);
    const std::string model = folder.at("model.glb");
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        bool stopped = false;
        // The callback writes the old model afresh for each signal, so the comparison below has a
        // known text to look for.
        const testsupport::ProcessResult run = testsupport::runHostStoppedDuringSave(
            {"--quiet", cfg, model}, folder.path(), sig, [&] { folder.write("model.glb", "the previous model"); },
            &stopped);
        ASSERT_TRUE(stopped) << strsignal(sig) << ": the save was never seen; " << run.err;
        // With the usual signal numbers this is 143 for SIGTERM, 130 for SIGINT and 129 for
        // SIGHUP.
        EXPECT_EQ(run.status, 128 + sig) << strsignal(sig) << "\n" << run.out << run.err;
        EXPECT_FALSE(run.signaled) << "the host exits with the status itself";
        EXPECT_EQ(readFile(model), "the previous model") << strsignal(sig);
        // The whole listing is compared, in order, so a leftover under whatever name fails the
        // test.
        EXPECT_EQ(listFolder(folder.path()), (std::vector<std::string>{"big.asc", "big.cfg", "model.glb"}))
            << strsignal(sig);
    }
}

// "vendral-import --debug ... | head -c 0": the log has nowhere to go, the model is still
// written and the import reports success.
TEST_F(HostSignals, LogReaderThatGoesAwayCostsOnlyTheLog)
{
    const std::string cfg = bigImport(60);
    // Zero closes the log before a byte is taken, ten closes it after the log has begun.
    for (std::size_t keep : {std::size_t{0}, std::size_t{10}}) {
        const std::string model = folder.at("piped" + std::to_string(keep) + ".glb");
        testsupport::ProcessOptions options;
        options.closeOutputAfter = keep;
        const testsupport::ProcessResult run = testsupport::runHost({"--debug", cfg, model}, options);
        EXPECT_EQ(run.status, 0) << keep << "\n" << run.err;
        EXPECT_EQ(run.out.size(), keep);
        EXPECT_TRUE(testsupport::fileExists(model)) << keep;
        // The summary goes to stderr, which stays open, so it must still arrive in full.
        EXPECT_NE(run.err.find(model + ": 16 groups"), std::string::npos) << run.err;
    }
}

TEST_F(HostSignals, StopWhileTheDialogIsUpRestoresTheTerminal)
{
    const std::string cfg = bigImport(20);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        testpty::PtySession session;
        ASSERT_TRUE(session.startProgram({testsupport::hostProgram(), "--options", cfg, folder.at("dialog.glb")},
                                         {"VENDRAL_OPTIONS_ANSWER"}));
        termios before;
        ASSERT_EQ(::tcgetattr(session.master(), &before), 0);
        // Echo has to be on at the start, or finding it on at the end would prove nothing.
        ASSERT_TRUE(before.c_lflag & ECHO);
        // The button text shows that the dialog is drawn; only then does the signal test the way
        // back out of it.
        ASSERT_TRUE(session.waitFor("[ Cancel ]")) << session.output();
        termios during;
        ASSERT_EQ(::tcgetattr(session.master(), &during), 0);
        EXPECT_FALSE(during.c_lflag & ECHO) << "the dialog reads keys one by one";
        ::kill(session.pid(), sig);
        EXPECT_EQ(session.finish(), 128 + sig) << strsignal(sig);
        termios after;
        // The master side still answers after the host has ended, so this reads what the host left
        // behind.
        ASSERT_EQ(::tcgetattr(session.master(), &after), 0);
        // Echo, line editing and the signal keys are what a shell user would miss first if the
        // modes were not put back.
        EXPECT_TRUE(after.c_lflag & ECHO) << strsignal(sig);
        EXPECT_TRUE(after.c_lflag & ICANON) << strsignal(sig);
        EXPECT_TRUE(after.c_lflag & ISIG) << strsignal(sig);
        EXPECT_FALSE(testsupport::fileExists(folder.at("dialog.glb")));
    }
}

} // namespace
