// Paths that name no regular file: a FIFO (opening it would wait for a writer), a device that
// never ends (/dev/zero behind a link), a folder. As a raster each is refused at once with the
// message of a file that cannot be opened, and the import goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "config/configuration.h"
#include "job/import_job.h"
#include "tests/robustness/robust_support.h"

namespace {

using robust::Folder;

// The names, in the folder, of a FIFO, a link to /dev/zero and a folder, all with extension.
std::vector<std::string> specialFiles(const Folder& folder, const std::string& extension)
{
    std::vector<std::string> names{"fifo" + extension, "zero" + extension, "folder" + extension};
    EXPECT_EQ(::mkfifo(folder.at(names[0]).c_str(), 0600), 0);
    EXPECT_EQ(::symlink("/dev/zero", folder.at(names[1]).c_str()), 0);
    EXPECT_EQ(::mkdir(folder.at(names[2]).c_str(), 0700), 0);
    return names;
}

// A configuration may be any stream a shell hands over, a FIFO included; a FIFO without a
// writer reads as empty at once instead of waiting. A device that never ends and a folder
// are refused.
TEST(RobustSpecialFiles, ConfigurationThatIsNoRegularFile)
{
    Folder folder;
    const std::vector<std::string> names = specialFiles(folder, ".cfg");
    const char* const empty = "ERROR: No configuration parameters found.\nERROR: post_process_ini_configuration() failed :-(\n";
    const char* const refused = "Could not open configuration file. Aborting...";
    const char* const logs[] = {empty, refused, refused};
    for (std::size_t i = 0; i < names.size(); ++i) {
        ImportJob job;
        job.setDebugFlag(true);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(job.loadConfiguration(folder.at(names[i]).c_str()), 0) << names[i];
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), logs[i]) << names[i];
        EXPECT_EQ(SectionList.count, 0);
    }
}

// Before the readers checked the file type, the FIFO blocked the import for good and
// /dev/zero was read without end.
TEST(RobustSpecialFiles, RasterThatIsNoRegularFile)
{
    Folder folder;
    for (const char* extension : {".asc", ".tif"}) {
        for (const std::string& name : specialFiles(folder, extension)) {
            const std::string cfg =
                folder.write("import.cfg", robust::cfgSection(folder.path(), name, "(0, 0) (9, 9)", "UTMZONE = 33N\n"));
            const robust::Import r = robust::importInProcess(cfg, folder.at("out.obj"));
            EXPECT_EQ(r.sections, 1) << name;
            EXPECT_FALSE(r.result) << name << "\n" << r.log; // nothing built, nothing saved
            EXPECT_FALSE(robust::fileExists(folder.at("out.obj"))) << name;
            EXPECT_NE(r.log.find("ERROR: Input file not found or unknown file type. Ignoring file section 0.\n"),
                      std::string::npos)
                << name << "\n" << r.log;
            const std::string why = name.rfind("folder", 0) == 0 ? "a folder" : "not a regular file";
            EXPECT_NE(r.log.find("WARNING: File section 0 built no terrain: " + why + ".\n"), std::string::npos)
                << r.log;
        }
    }
}

} // namespace
