/*
 * Checks the narrow-character path helpers, the folder listing and the search for a file extension
 * in any letter case. The string helpers work on caller-owned buffers with an explicit size, so
 * the cases cover exact fits, overflow and what the buffer holds after a failure. The last two
 * tests need real files: each makes its own folder with mkdtemp, fills it with empty files and
 * removes it at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/path.h"

namespace {

using namespace vendral::os;

TEST(PathAppend, JoinsWithOneSeparator)
{
    // An empty path takes the addition as it is, so "/maps" stays absolute. Otherwise the slashes
    // at the joint collapse into one, and an empty addition brings no separator.
    struct Row {
        const char* path;
        const char* more;
        const char* expected;
    } rows[] = {
        {"", "maps", "maps"},
        {"", "/maps", "/maps"},
        {"/data", "maps", "/data/maps"},
        {"/data/", "maps", "/data/maps"},
        {"/data", "//maps", "/data/maps"},
        {"/data", "", "/data"},
        {"/", "maps", "/maps"},
    };
    for (const Row& row : rows) {
        char buffer[64];
        std::strcpy(buffer, row.path);
        EXPECT_TRUE(pathAppend(buffer, sizeof buffer, row.more)) << row.path << " + " << row.more;
        EXPECT_STREQ(buffer, row.expected);
    }
}

TEST(PathAppend, OverflowLeavesThePathAlone)
{
    char buffer[8] = "/ab";
    EXPECT_TRUE(pathAppend(buffer, sizeof buffer, "cde")); // "/ab/cde" is 7 bytes, fits with its NUL
    EXPECT_STREQ(buffer, "/ab/cde");
    // Seven characters and the NUL already fill all 8 bytes.
    EXPECT_FALSE(pathAppend(buffer, sizeof buffer, "f"));
    EXPECT_STREQ(buffer, "/ab/cde");
    // There is no NUL within the given size, so the call must stop at the size; a plain strlen
    // would run past the array.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_FALSE(pathAppend(unterminated, sizeof unterminated, "x"));
    EXPECT_FALSE(pathAppend(nullptr, 4, "x"));
}

TEST(PathAddSeparator, EndsInSlashUnlessEmpty)
{
    char a[8] = "/ab";
    EXPECT_TRUE(pathAddSeparator(a, sizeof a));
    EXPECT_STREQ(a, "/ab/");
    EXPECT_TRUE(pathAddSeparator(a, sizeof a));
    EXPECT_STREQ(a, "/ab/");
    // An empty path stays empty, since a slash would turn it into the root.
    char empty[4] = "";
    EXPECT_TRUE(pathAddSeparator(empty, sizeof empty));
    EXPECT_STREQ(empty, "");
    char full[4] = "abc";
    EXPECT_FALSE(pathAddSeparator(full, sizeof full));
    EXPECT_STREQ(full, "abc");
}

TEST(PathFindExtension, FromTheLastDotOfTheLastComponent)
{
    // Dots in folder names do not count, so "/m.d/file" has no extension. A final dot is an
    // extension of its own, and a leading dot starts one as well.
    struct Row {
        const char* path;
        const char* extension;
    } rows[] = {
        {"/m/a.asc", ".asc"},     {"/m/map.tiff", ".tiff"}, {"/m/a.b.TIF", ".TIF"}, {"/m.d/file", ""},
        {"file", ""},             {"", ""},                 {"/m/a.", "."},         {"/m/.hidden", ".hidden"},
        {"rel/dir.x/b.asc", ".asc"},
    };
    for (const Row& row : rows) {
        const char* ext = pathFindExtension(row.path);
        ASSERT_NE(ext, nullptr);
        EXPECT_STREQ(ext, row.extension) << row.path;
        // The result points into the path itself.
        EXPECT_EQ(ext + std::strlen(ext), row.path + std::strlen(row.path));
    }
    EXPECT_EQ(pathFindExtension(nullptr), nullptr);
}

TEST(PathFolderOf, EverythingBeforeTheLastSlash)
{
    struct Row {
        const char* path;
        const char* folder;
    } rows[] = {
        {"/data/job/x.cfg", "/data/job"}, {"job/x.cfg", "job"}, {"x.cfg", ""}, {"/x.cfg", "/"}, {"", ""},
    };
    for (const Row& row : rows) {
        // The old text shows that an empty result is really written.
        char folder[32] = "junk";
        EXPECT_TRUE(pathFolderOf(row.path, folder, sizeof folder));
        EXPECT_STREQ(folder, row.folder) << row.path;
    }
    // "/abcd" needs 6 bytes. On failure the buffer is emptied, so no stale or shortened folder is
    // left in it.
    char small[4] = "xx";
    EXPECT_FALSE(pathFolderOf("/abcd/x", small, sizeof small));
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(pathIsAbsolute("/a"));
    EXPECT_FALSE(pathIsAbsolute("a/b"));
    EXPECT_FALSE(pathIsAbsolute(nullptr));
}

TEST(ListFolder, NamesWithoutDotsAndAFolderThatCannotBeRead)
{
    std::string folder = ::testing::TempDir() + "list_folder_XXXXXX";
    // mkdtemp replaces the X's in place, so folder holds the real name from here on.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    for (const char* name : {"b.tfw", "a.prj", ".hidden"})
        std::fclose(std::fopen((folder + "/" + name).c_str(), "wb"));
    // The old entry must be gone after the call: the list is replaced, not extended.
    std::vector<std::string> names{"left over"};
    ASSERT_TRUE(vendral::os::listFolder(folder.c_str(), &names));
    // The order of directory entries is unspecified, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.prj", "b.tfw"}));
    EXPECT_FALSE(vendral::os::listFolder((folder + "/missing").c_str(), &names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(vendral::os::listFolder(nullptr, &names));
    EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

// Probes of the spellings of one extension: lower case wins, any other spelling is found,
// folders and other stems are not.
TEST(FindExtensionInAnyCase, AnySpellingOfTheExtensionBesideTheBase)
{
    std::string folder = ::testing::TempDir() + "extension_case_XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    auto touch = [&](const char* name) { std::fclose(std::fopen((folder + "/" + name).c_str(), "wb")); };
    const std::string base = folder + "/dem";
    EXPECT_EQ(findExtensionInAnyCase(base, ".prj"), "");
    // One stem longer and one shorter than "dem", so neither a prefix match nor an extension match
    // alone is enough.
    touch("dem2.prj");
    touch("de.prj");
    // A folder with a matching name is found only when the third argument is true.
    ASSERT_EQ(::mkdir((folder + "/dem.tfw").c_str(), 0700), 0);
    EXPECT_EQ(findExtensionInAnyCase(base, ".prj"), "");
    EXPECT_EQ(findExtensionInAnyCase(base, ".tfw"), "");
    EXPECT_EQ(findExtensionInAnyCase(base, ".tfw", true), base + ".tfw") << "any kind: the folder is found";
    EXPECT_EQ(findExtensionInAnyCase(base, ".prj", true), "");
    touch("dem.pRj");
    EXPECT_EQ(findExtensionInAnyCase(base, ".prj"), base + ".pRj");
    touch("dem.PRJ");
    // Neither spelling is the lower-case one asked for, so either may be returned.
    const std::string mixed = findExtensionInAnyCase(base, ".prj");
    EXPECT_TRUE(mixed == base + ".pRj" || mixed == base + ".PRJ") << mixed;
    // Once the lower-case file exists it wins over both other spellings.
    touch("dem.prj");
    EXPECT_EQ(findExtensionInAnyCase(base, ".prj"), base + ".prj");
    touch("dem.TIFFW");
    EXPECT_EQ(findExtensionInAnyCase(base, ".tiffw"), base + ".TIFFW");
    EXPECT_EQ(findExtensionInAnyCase(folder + "/missing/dem", ".prj"), "");
    EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

} // namespace
