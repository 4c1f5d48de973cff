// The configuration load of the import job: whole or nothing, and its messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/configuration.h"
#include "job/import_job.h"
#include "tests/support/temp_folder.h"

namespace {

// Loads small configuration files through an import job and compares three things: the returned
// number of sections, the exact text on standard output, and the global section list. A good file
// yields its sections in file order; a faulty one yields 0 and an empty list, whichever section is
// at fault. The configuration's own messages appear regardless of the debug flag, while the job's
// closing line needs it. A fault found during the parse and one found after the end of the file
// differ in that closing line. Tests that pop a record from the list must release it themselves.
class Load : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early. The list is global and outlives job_, so
    // sections a test leaves behind would otherwise still be there for the next one.
    void TearDown() override
    {
        job_.discardSections();
    }

    // Returns the full path because the expected messages quote it exactly as it was passed to the
    // load.
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = folder_ + "/" + name;
        testsupport::writeFile(path, text);
        return path;
    }

    // Replaces *out with only what this load printed, so one string can serve several loads. The
    // result is held in n because the capture has to be ended before returning: googletest allows
    // only one capture of standard output at a time.
    int load(const std::string& path, std::string* out)
    {
        testing::internal::CaptureStdout();
        const int n = job_.loadConfiguration(path.c_str());
        *out = testing::internal::GetCapturedStdout();
        return n;
    }

    // Declared first because folder_ is initialised from it. Members are destroyed in reverse
    // order, so the folder also outlasts the job.
    testsupport::TempFolder tempFolder_{"load_test"};
    const std::string folder_ = tempFolder_.path();
    ImportJob job_;
};

// A section with the three keys these tests treat as sufficient. The extra lines follow CORNERS
// and so belong to this section, which lets a test put a fault in exactly one of several.
std::string section(const char* file, const char* extra = "")
{
    return std::string("[NEW]\nDIR = maps\nFILE = ") + file + "\nCORNERS = (0, 0) (9, 9)\n" + extra;
}

std::string parseFailed(const std::string& path)
{
    return "ERROR: Parsing of configuration file \"" + path + "\" failed :-(\n";
}

// The job's closing line when the parse reached the end of the file and the fault showed only
// then; parseFailed gives the line for a parse that stopped earlier.
const char kPostFailed[] = "ERROR: post_process_ini_configuration() failed :-(\n";
// Sections are numbered from 0 in this message, so the first section of a file is section 0.
const std::string kOneSegmentCount =
    "ERROR: Too few values for Key \"SEGMENTS\" in file section 0: it takes two numbers.\n";

TEST_F(Load, ValidSectionsInFileOrderWithPathsUnderTheCfgFolder)
{
    // The file starts with a UTF-8 byte order mark directly before the first [NEW] and has an
    // empty line ending in CR LF before the third section; neither may cost a section or print a
    // message.
    const std::string cfg = write("three.cfg", "\xEF\xBB\xBF" + section("a.asc") + section("b.tif") + "\r\n" +
                                                   section("c.txt"));
    std::string out;
    EXPECT_EQ(load(cfg, &out), 3);
    EXPECT_EQ(out, "");
    ASSERT_EQ(SectionList.count, 3);
    const char* names[] = {"a.asc", "b.tif", "c.txt"};
    for (const char* name : names) {
        // Popping takes the record off the list, so the test now owns it and has to release it.
        SectionRecord* s = reinterpret_cast<SectionRecord*>(SectionList.popFront());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string(s->path), folder_ + "/maps/" + name);
        releaseSectionRecord(s);
    }
}

// A configuration through a pipe (as <(...) hands it over): read as a file is, but with no
// folder of its own, so a relative DIR stays relative to the working folder.
TEST_F(Load, ConfigurationFromAPipeKeepsRelativeFoldersAsTheyAre)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string text = section("a.asc") + section("b.tif");
    // Nobody reads yet, so the text has to fit the pipe's buffer or this call would block; two
    // short sections do. The write end is then closed, as the reader would otherwise never meet
    // the end of the data.
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    std::string out;
    // The path names the read end by its descriptor, so that end stays open until the load has
    // returned.
    EXPECT_EQ(load("/dev/fd/" + std::to_string(ends[0]), &out), 2);
    ::close(ends[0]);
    EXPECT_EQ(out, "");
    for (const char* name : {"a.asc", "b.tif"}) {
        SectionRecord* s = reinterpret_cast<SectionRecord*>(SectionList.popFront());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string(s->path), std::string("maps/") + name);
        releaseSectionRecord(s);
    }
}

TEST_F(Load, FaultySecondOfFiveLeavesNothing)
{
    // The fault sits between good sections: the first, already read, must be dropped, and the
    // three after it must not be listed either.
    const std::string text = section("1.asc") + section("2.asc", "UNIT = yard\n") + section("3.asc") +
                             section("4.asc") + section("5.asc");
    const std::string cfg = write("five.cfg", text);
    // The message gives key and section in lower case although the file spells them UNIT and
    // [NEW].
    const std::string configMessage = "ERROR: Parse error for Key \"unit\" in Section \"new\".\n";
    std::string out;
    job_.setDebugFlag(true);
    EXPECT_EQ(load(cfg, &out), 0);
    EXPECT_EQ(out, configMessage + parseFailed(cfg));
    EXPECT_EQ(SectionList.count, 0);
    EXPECT_EQ(currentSection, nullptr);
    // Without debug output only the configuration's own message is written.
    job_.setDebugFlag(false);
    EXPECT_EQ(load(cfg, &out), 0);
    EXPECT_EQ(out, configMessage);
}

TEST_F(Load, SectionFailingWhenTheNextBeginsStopsTheParse)
{
    // A missing second number can be noticed only once the section is complete, here when the
    // second [NEW] arrives. The parse is still running then, so the closing line is the parse's
    // and not post-processing's.
    const std::string cfg = write("two.cfg", section("1.asc", "SEGMENTS = 8\n") + section("2.asc"));
    std::string out;
    job_.setDebugFlag(true);
    EXPECT_EQ(load(cfg, &out), 0);
    EXPECT_EQ(out, kOneSegmentCount + parseFailed(cfg));
    EXPECT_EQ(SectionList.count, 0);
}

// SEGMENTS with one number is refused with its reason whatever the debug flag, in the first
// section (ending at the next one) or the last (ending at the end of the file).
TEST_F(Load, OneSegmentCountIsRefusedWithItsReason)
{
    const std::string first = write("first.cfg", section("1.asc", "SEGMENTS = 8\n") + section("2.asc"));
    // The key is in lower case here, yet the message spells it SEGMENTS. The faulty section is the
    // second, hence number 1.
    const std::string last = write("last.cfg", section("1.asc") + section("2.asc", "segments = 8\n"));
    const std::string lastLine = "ERROR: Too few values for Key \"SEGMENTS\" in file section 1: it takes two numbers.\n";
    struct Case {
        // A reference, so the path strings above must outlive the table of cases.
        const std::string& cfg;
        bool debug;
        std::string out;
    };
    // The reason is the same with and without debug output; the flag only adds the closing line,
    // which depends on whether another section follows the faulty one.
    const Case cases[] = {
        {first, false, kOneSegmentCount},
        {first, true, kOneSegmentCount + parseFailed(first)},
        {last, false, lastLine},
        {last, true, lastLine + kPostFailed},
    };
    for (const Case& c : cases) {
        std::string out;
        job_.setDebugFlag(c.debug);
        EXPECT_EQ(load(c.cfg, &out), 0) << c.cfg;
        EXPECT_EQ(out, c.out) << c.cfg << " debug " << c.debug;
        EXPECT_EQ(SectionList.count, 0);
    }
}

TEST_F(Load, LastSectionFailingIsReportedByPostProcessing)
{
    // The second section has a DIR and nothing else. Both missing parameters are reported, not
    // just the first, and the complete section before it is dropped as well.
    const std::string cfg = write("last.cfg", section("1.asc") + "[NEW]\nDIR = maps\n");
    std::string out;
    job_.setDebugFlag(true);
    EXPECT_EQ(load(cfg, &out), 0);
    EXPECT_EQ(out, std::string("ERROR: Parameter [INPUT] FILE is missing.\n"
                               "ERROR: Parameter [INPUT] CORNERS is missing.\n") +
                       kPostFailed);
    EXPECT_EQ(SectionList.count, 0);
}

TEST_F(Load, NoSectionAtAll)
{
    // A lone comment line parses without error, so the lack of sections comes to light only in
    // post-processing.
    const std::string cfg = write("empty.cfg", "; nothing\n");
    std::string out;
    job_.setDebugFlag(true);
    EXPECT_EQ(load(cfg, &out), 0);
    EXPECT_EQ(out, std::string("ERROR: No configuration parameters found.\n") + kPostFailed);
}

TEST_F(Load, MissingFileChangesNothing)
{
    const std::string cfg = write("one.cfg", section("1.asc"));
    std::string out;
    // One section is loaded first, so that the checks below can tell an untouched list from an
    // emptied one.
    ASSERT_EQ(load(cfg, &out), 1);
    job_.setDebugFlag(true);
    EXPECT_EQ(load(folder_ + "/absent.cfg", &out), 0);
    // Unlike the other messages, this one has no line break at its end, and without the debug flag
    // it is not printed at all.
    EXPECT_EQ(out, "Could not open configuration file. Aborting...");
    EXPECT_EQ(SectionList.count, 1);
    job_.setDebugFlag(false);
    EXPECT_EQ(load(folder_ + "/absent.cfg", &out), 0);
    EXPECT_EQ(out, "");
    // Called on the job directly, since the helper takes a std::string and could not pass a null
    // path.
    EXPECT_EQ(job_.loadConfiguration(nullptr), 0);
    EXPECT_EQ(SectionList.count, 1);
}

TEST_F(Load, OnlyDebugByteOneWritesTheJobsLines)
{
    const std::string cfg = write("bad.cfg", "DIR = x\n");
    const unsigned char two = 2;
    // Stores the raw byte 2 in the flag, which is neither off nor the value 1. The expected text
    // lacks the parse-failed line, so a mere test for non-zero would not do.
    std::memcpy(&job_.debugFlag, &two, 1);
    std::string out;
    EXPECT_EQ(load(cfg, &out), 0);
    EXPECT_EQ(out, "ERROR: Encountered keys before any section [NEW] was found.\n");
}

TEST_F(Load, NonAsciiPathInTheMessage)
{
    // The name holds two- and three-byte UTF-8 characters and a space, and must come back in the
    // message byte for byte. In the literal, each hex escape ends at the next character that is no
    // hex digit, such as the t or the full stop.
    const std::string cfg = write("d\xC3\xA4tei \xE2\x82\xAC.cfg", "[NEW]\nUNIT = yard\n");
    std::string out;
    job_.setDebugFlag(true);
    EXPECT_EQ(load(cfg, &out), 0);
    EXPECT_EQ(out, "ERROR: Parse error for Key \"unit\" in Section \"new\".\n" + parseFailed(cfg));
}

TEST_F(Load, LoadAfterAFailedLoadStartsClean)
{
    // MESH given twice fails inside a section that has already begun. Nothing of it may leak into
    // the next load, which must count exactly its own two sections and print nothing.
    const std::string bad = write("bad.cfg", section("1.asc", "MESH = 1\nMESH = 2\n"));
    const std::string good = write("good.cfg", section("1.asc") + section("2.asc"));
    std::string out;
    EXPECT_EQ(load(bad, &out), 0);
    EXPECT_EQ(out, "ERROR: Too many values for Key \"mesh\" in Section \"new\".\n");
    EXPECT_EQ(load(good, &out), 2);
    EXPECT_EQ(out, "");
}

} // namespace
