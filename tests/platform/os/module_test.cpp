/*
 * Checks the executable lookup, the wide-character path helpers and the version-note reader, using
 * the test program itself as the sample. The binary embeds a version note, so the tests locate
 * their own file through /proc/self/exe and read the note back. They then write shortened or
 * altered copies of the same bytes to the test temp folder and expect each to be refused. The path
 * helpers edit a buffer in place, so their cases compare both the returned code and the text left
 * behind.
 */
#include "platform/os/module.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/os/text.h"

// This test program carries a version note of its own, read back from its file.
VENDRAL_EMBED_VERSION_NOTE(3, 14, 15, 9);

namespace {

std::string selfPath()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length. A
    // failed call gives an empty string.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::vector<char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string writeTemp(const std::string& name, const std::vector<char>& bytes)
{
    std::string path = ::testing::TempDir() + name;
    // Truncation lets one name be reused, as the cut.so loop does. The stream's destructor flushes
    // and closes the file before the caller gets to open the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace

TEST(ModuleTest, ModuleFileNameIsTheRunningExecutable)
{
    wchar_t buffer[PATH_MAX];
    std::size_t length = vendral::os::moduleFileName(buffer, PATH_MAX);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(vendral::os::wideToUtf8(std::wstring(buffer)), selfPath());
    EXPECT_EQ(std::wcslen(buffer), length);

    // Starts non-empty, so the check on tiny[0] shows that a call without enough room clears the
    // buffer.
    wchar_t tiny[4] = L"xyz";
    EXPECT_EQ(vendral::os::moduleFileName(tiny, 4), 0u);
    EXPECT_EQ(tiny[0], L'\0');
}

TEST(ModuleTest, RemoveFileSpecDropsTheLastElement)
{
    struct Case {
        const wchar_t* path;
        int result;
        const wchar_t* expected;
    };
    // Result 1 means there was nothing to remove. Slashes directly before the dropped element go
    // with it while inner runs stay, a trailing slash does not count as an element, and the root
    // slash is kept.
    const Case cases[] = {
        {L"/opt/app/bin/host", 0, L"/opt/app/bin"},
        {L"/host", 0, L"/"},
        {L"/opt//bin//host", 0, L"/opt//bin"},
        {L"/opt/bin/", 0, L"/opt"},
        {L"host", 0, L""},
        {L"/", 1, L"/"},
        {L"", 1, L""},
    };
    for (const Case& c : cases) {
        wchar_t buffer[64];
        std::wcscpy(buffer, c.path);
        EXPECT_EQ(vendral::os::pathCchRemoveFileSpec(buffer, 64), c.result) << vendral::os::wideToUtf8(c.path);
        EXPECT_STREQ(buffer, c.expected) << vendral::os::wideToUtf8(c.path);
    }
}

TEST(ModuleTest, AppendJoinsWithOneSeparatorAndRefusesWhatDoesNotFit)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* more;
        std::size_t size;
        int result;
        const wchar_t* expected;
    };
    // The size counts the terminator: "/ab/cd" is 6 characters plus NUL, so 7 is enough, while
    // "/ab/cde" needs 8. A refused append leaves the path as it was, and an empty addition is
    // refused too.
    const Case cases[] = {
        {L"/opt/bin", L"Importers", 64, 0, L"/opt/bin/Importers"},
        {L"/opt/bin/", L"Importers", 64, 0, L"/opt/bin/Importers"},
        {L"/", L"Importers", 64, 0, L"/Importers"},
        {L"/opt", L"/x.so", 64, 0, L"/opt/x.so"},
        {L"", L"x.so", 64, 0, L"x.so"},
        {L"/ab", L"cd", 7, 0, L"/ab/cd"},  // exactly fills the buffer
        {L"/ab", L"cde", 7, 1, L"/ab"},    // one character too many
        {L"/ab", L"", 64, 1, L"/ab"},
    };
    for (const Case& c : cases) {
        wchar_t buffer[64];
        std::wcscpy(buffer, c.path);
        EXPECT_EQ(vendral::os::pathCchAppend(buffer, c.size, c.more), c.result) << vendral::os::wideToUtf8(c.more);
        EXPECT_STREQ(buffer, c.expected) << vendral::os::wideToUtf8(c.more);
    }
}

TEST(ModuleTest, ReadsTheEmbeddedVersionNote)
{
    vendral::os::FileVersion version{};
    ASSERT_TRUE(vendral::os::readFileVersion(selfPath().c_str(), &version));
    // Each 32-bit half packs two 16-bit parts, the first in the high word: 3 and 14 give 196622,
    // 15 and 9 give 983049.
    EXPECT_EQ(version.versionMS, (3u << 16) | 14u);
    EXPECT_EQ(version.versionLS, (15u << 16) | 9u);
}

TEST(ModuleTest, BrokenOrForeignFilesGiveNoVersion)
{
    // The sevens are markers: the checks near the end expect them intact, so no failed read may
    // write to the result.
    vendral::os::FileVersion version{7, 7};
    EXPECT_FALSE(vendral::os::readFileVersion((::testing::TempDir() + "no_such_file.so").c_str(), &version));
    EXPECT_FALSE(vendral::os::readFileVersion(::testing::TempDir().c_str(), &version)); // a folder
    EXPECT_FALSE(vendral::os::readFileVersion(writeTemp("text.so", {'h', 'e', 'l', 'l', 'o'}).c_str(), &version));

    const std::vector<char> self = readBytes(selfPath());
    ASSERT_GT(self.size(), sizeof(Elf64_Ehdr));
    // The section headers sit at the end of the file: every cut below loses them.
    for (std::size_t cut : {std::size_t(0), std::size_t(4), std::size_t(63), std::size_t(64), self.size() / 2,
                            self.size() - 1}) {
        // 63 bytes is one short of a whole Elf64_Ehdr, and 64 holds the header but nothing it
        // points to.
        std::vector<char> part(self.begin(), self.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(vendral::os::readFileVersion(writeTemp("cut.so", part).c_str(), &version)) << cut;
    }

    Elf64_Ehdr header;
    std::memcpy(&header, self.data(), sizeof header);
    {
        std::vector<char> bad = self;
        Elf64_Ehdr h = header;
        // This is 2^64 - 9: adding one 64-byte section header wraps round to 55, which a plain
        // comparison of the end with the file size would accept.
        h.e_shoff = ~std::uint64_t(0) - 8; // far beyond the file, and wrapping when added to
        std::memcpy(bad.data(), &h, sizeof h);
        EXPECT_FALSE(vendral::os::readFileVersion(writeTemp("shoff.so", bad).c_str(), &version));
    }
    {
        std::vector<char> bad = self;
        Elf64_Ehdr h = header;
        h.e_shstrndx = h.e_shnum; // the name table's index out of range
        std::memcpy(bad.data(), &h, sizeof h);
        EXPECT_FALSE(vendral::os::readFileVersion(writeTemp("shstrndx.so", bad).c_str(), &version));
    }
    {
        // The note's name size made huge: the note no longer fits its section.
        std::vector<char> bad = self;
        const char name[] = {'V', 'e', 'n', 'd', 'r', 'a', 'l', '\0'};
        auto at = std::search(bad.begin(), bad.end(), std::begin(name), std::end(name));
        // An ELF note begins with three 32-bit words, name size, descriptor size and type, so they
        // lie 12, 8 and 4 bytes before the name. Other places in the binary may hold the same name
        // bytes; matching 8, 8 and 1 in the low bytes picks the real note. The distance test comes
        // first, to keep the negative indexes inside the vector.
        while (at != bad.end() && !(at - bad.begin() >= 12 && at[-4] == 1 && at[-8] == 8 && at[-12] == 8))
            at = std::search(at + 1, bad.end(), std::begin(name), std::end(name));
        ASSERT_NE(at, bad.end());
        std::uint32_t huge = 0xfffffff0u;
        std::memcpy(&*(at - 12), &huge, 4);
        EXPECT_FALSE(vendral::os::readFileVersion(writeTemp("note.so", bad).c_str(), &version));
    }
    EXPECT_EQ(version.versionMS, 7u);
    EXPECT_EQ(version.versionLS, 7u);

    // The unaltered copy takes the same write and read route, which shows that the refusals came
    // from the changes and not from the copying.
    EXPECT_TRUE(vendral::os::readFileVersion(writeTemp("copy.so", self).c_str(), &version));
}
