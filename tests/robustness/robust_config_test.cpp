// Hostile .cfg files: whatever the bytes, the load ends with every record released, and a
// broken file loads nothing. Cases the INI reader's own tests already hold (NUL bytes, CR
// line ends, every prefix of random input) are not repeated here.
#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>
#include <string>

#include "config/configuration.h"
#include "job/import_job.h"
#include "tests/robustness/robust_support.h"

namespace {

using robust::Folder;
using robust::importInProcess;

template <std::size_t N>
std::string withNuls(const char (&text)[N])
{
    return std::string(text, N - 1);
}

const std::string kGood = robust::cfgSection("/maps", "a.asc", "(0, 0) (9, 9)");

std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xff);
    return bytes;
}

struct LoadCase {
    const char* name;
    std::string text;
    int sections;         // what the load gives; -1: not checked
    const char* message;  // a line the log must hold; null for none in particular
};

class RobustConfig : public ::testing::TestWithParam<LoadCase> {};

TEST_P(RobustConfig, LoadsWholeOrNothing)
{
    const LoadCase& c = GetParam();
    Folder folder;
    const std::string cfg = folder.write("hostile.cfg", c.text);
    const robust::Import r = importInProcess(cfg, folder.at("out.glb"));
    if (c.sections >= 0) {
        EXPECT_EQ(r.sections, c.sections);
    }
    if (c.message) {
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log.substr(0, 2000);
    }
    // Nothing was loaded that could be run, so nothing was written.
    if (c.sections == 0) {
        EXPECT_FALSE(robust::fileExists(folder.at("out.glb")));
    }
}

const char* const kKeysFirst = "ERROR: Encountered keys before any section [NEW] was found.\n";

INSTANTIATE_TEST_SUITE_P(
    Hostile, RobustConfig,
    ::testing::Values(
        LoadCase{"BinaryJunk", randomBytes(64 << 10, 1), 0, nullptr},
        LoadCase{"JunkAfterAGoodSection", kGood + randomBytes(4096, 2), -1, nullptr},
        LoadCase{"OneHugeLineOfText", std::string(8 << 20, 'x'), 0, kKeysFirst},
        LoadCase{"OneHugeLineAfterTheHeader", "[NEW]" + std::string(8 << 20, ' ') + "DIR = /m", 0, nullptr},
        LoadCase{"HugeDirValue", "[NEW]\nDIR = /" + std::string(1 << 20, 'd') + "\nFILE = a.asc\nCORNERS = (0, 0) (9, 9)\n",
                 0, nullptr},
        LoadCase{"KeyOf100KB", "[NEW]\n" + std::string(100 << 10, 'K') + " = 1\n" + kGood.substr(6), 1, nullptr},
        LoadCase{"ValueOf100KBForCorners", // saturates: the rectangle is then clipped to the image
                 "[NEW]\nDIR = /m\nFILE = a.asc\nCORNERS = (" + std::string(100 << 10, '9') + ", 0) (9, 9)\n", 1,
                 nullptr},
        LoadCase{"SectionNameOf100KB", "[" + std::string(100 << 10, 'S') + "]\nDIR = /m\n" + kGood, 0, kKeysFirst},
        LoadCase{"UnterminatedQuoteInDir", "[NEW]\nDIR = \"/maps\nFILE = a.asc\nCORNERS = (0, 0) (9, 9)\n", 1, nullptr},
        LoadCase{"UnterminatedQuoteRunsToTheEnd", "[NEW]\nDIR = /maps\nFILE = \"a.asc\nCORNERS = (0, 0) (9, 9)\n", 1,
                 nullptr},
        LoadCase{"UnterminatedSectionHeader", "[NEW\nDIR = /m\nFILE = a.asc\nCORNERS = (0, 0) (9, 9)\n", 0, kKeysFirst},
        LoadCase{"NulBytesEverywhere", withNuls("\0[N\0EW]\n\0DIR = /m\0\nFILE = a.asc\nCORNERS = (0, 0) (9, 9)\n\0"), 1,
                 nullptr},
        // Integers past int32 saturate, as the target platform's atoi does (never wrap into
        // another value); floats their field cannot hold are refused.
        LoadCase{"CornerPastInt32", robust::cfgSection("/m", "a.asc", "(99999999999, 0) (9, 9)"), 1, nullptr},
        LoadCase{"CornerOfInt32Min", robust::cfgSection("/m", "a.asc", "(-2147483648, 0) (2147483647, 9)"), 1, nullptr},
        LoadCase{"CornerJustPastInt32Max", robust::cfgSection("/m", "a.asc", "(0, 0) (2147483648, 9)"), 1, nullptr},
        LoadCase{"ScalePastFloat", kGood + "SCALEXY = 1e39, 1\n", 0,
                 "ERROR: Parse error for Key \"scalexy\" in Section \"new\".\n"},
        LoadCase{"ScaleNotANumber", kGood + "SCALEXY = nan, inf\n", 0,
                 "ERROR: Parse error for Key \"scalexy\" in Section \"new\".\n"},
        LoadCase{"SegmentsPastInt32", kGood + "SEGMENTS = (4294967297, 2)\n", 1, nullptr},
        LoadCase{"UtmZoneThatWrapsToALegalOne", kGood + "UTMZONE = 4294967329\n", 0,
                 "WARNING: UTM Zone outsize legal values!\n"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// 100000 sections load in file order, and one faulty section at the end releases them all.
TEST(RobustConfigSize, HundredThousandSections)
{
    Folder folder;
    std::string text;
    text.reserve(100000 * kGood.size());
    for (int i = 0; i < 100000; ++i)
        text += kGood;
    const std::string many = folder.write("many.cfg", text);
    ImportJob job;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(job.loadConfiguration(many.c_str()), 100000);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(SectionList.count, 100000);
    job.discardSections();

    const std::string faulty = folder.write("faulty.cfg", text + "[NEW]\nDIR = /m\n");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(job.loadConfiguration(faulty.c_str()), 0);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ERROR:"), std::string::npos) << log;
    EXPECT_EQ(SectionList.count, 0);
    EXPECT_EQ(currentSection, nullptr);
}

} // namespace

namespace {

// A .cfg, its rasters and the model in folders whose names hold spaces and UTF-8, with a
// relative DIR, through the real host.
TEST(RobustConfigPath, SpacesAndUtf8InEveryPath)
{
    if (!robust::hostAvailable())
        GTEST_SKIP() << "vendral-import and its plug-in are not built in " VENDRAL_BIN_DIR;
    Folder folder;
    const std::string top = folder.at("Karten d\xC3\xA4mmerung \xE2\x82\xAC");
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((top + "/h\xC3\xB6hen mit leer").c_str(), 0755), 0);
    folder.write("Karten d\xC3\xA4mmerung \xE2\x82\xAC/h\xC3\xB6hen mit leer/gel\xC3\xA4nde 1.asc", robust::ascGrid(4, 3));
    const std::string cfg = folder.write("Karten d\xC3\xA4mmerung \xE2\x82\xAC/import \xE6\x97\xA5\xE6\x9C\xAC.cfg",
                                         "[NEW]\nDIR = \"h\xC3\xB6hen mit leer\"\nFILE = \"gel\xC3\xA4nde 1.asc\"\n"
                                         "CORNERS = (0, 0) (3, 2)\nUTMZONE = 33N\n");
    const std::string out = top + "/modell \xC3\xBC.glb";
    const robust::HostRun run = robust::runHost({"--debug", cfg, out});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Mesh created after"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("1 group, 12 triangles"), std::string::npos) << run.output;
    EXPECT_EQ(robust::readFile(out).substr(0, 4), "glTF");
}

} // namespace
