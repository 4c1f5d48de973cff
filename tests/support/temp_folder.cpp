/*
 * Gives tests a private folder and small file helpers that report problems as test failures where
 * a test depends on them. The constructor makes the folder and the destructor removes it in two
 * walks, first restoring access and then deleting. Reading and listing report no failure: an
 * unreadable path simply gives an empty result.
 */
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

int allowEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    // FTW_DNR marks a folder that cannot be read. Returning 0 continues the walk.
    if (type == FTW_D || type == FTW_DNR)
        ::chmod(path, 0700);
    return 0;
}

// A failed remove returns non-zero, which ends the walk.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

} // namespace

TempFolder::TempFolder(const std::string& prefix)
{
    std::string pattern = ::testing::TempDir() + prefix + "_XXXXXX";
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
    EXPECT_FALSE(path_.empty()) << "no temporary folder under " << ::testing::TempDir();
}

// FTW_PHYS keeps both walks from following symbolic links out of the folder; FTW_DEPTH deletes
// contents first, as remove takes only empty folders.
TempFolder::~TempFolder()
{
    if (path_.empty())
        return;
    // Top down first, so that the removal can enter every folder.
    ::nftw(path_.c_str(), allowEntry, 16, FTW_PHYS);
    ::nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempFolder::write(const std::string& name, const std::string& bytes) const
{
    const std::string full = at(name);
    writeFile(full, bytes);
    return full;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error still shows in good().
    out.close();
    EXPECT_TRUE(out.good()) << "cannot write " << path;
    return out.good();
}

bool fileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list.
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir promises no order.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testsupport
