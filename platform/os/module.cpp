/*
 * Finds the running executable's path, edits wide-character paths in place and reads a plug-in's
 * version from its file on disk. The path functions check the buffer size before they write their
 * result. For the version, readFileVersion opens the file and readVersionFromElf goes from the ELF
 * header to the section table, the section names and the note section, whose bytes parseNotes
 * searches. Those file reads go through readAt, which holds each range against the file size.
 */
#include "platform/os/module.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/text.h"

namespace vendral::os {

std::size_t moduleFileName(wchar_t* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = L'\0';
    std::vector<char> link(4096);
    ssize_t n = ::readlink("/proc/self/exe", link.data(), link.size());
    // readlink adds no NUL and cuts a long path without an error, so a result that fills the
    // buffer is taken as cut off.
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size())
        return 0;
    std::wstring wide = utf8ToWide(link.data(), static_cast<std::size_t>(n));
    if (wide.size() + 1 > size)
        return 0;
    std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
    return wide.size();
}

int pathCchRemoveFileSpec(wchar_t* path, std::size_t size)
{
    if (!path || size == 0)
        return 1;
    std::size_t length = wcsnlen(path, size);
    // wcsnlen returns size when it finds no NUL in the buffer.
    if (length == size)
        return 1;
    while (length > 1 && path[length - 1] == L'/') // trailing separators name no element
        --length;
    if (length == 0 || (length == 1 && path[0] == L'/'))
        return 1;
    // For "/a/b//" length is now 4; cut moves back to 3, just past the separator, then to 2,
    // giving "/a". For "/a" it stops at 1, which keeps the root. A bare name becomes an empty path
    // and counts as success.
    std::size_t cut = length;
    while (cut > 0 && path[cut - 1] != L'/')
        --cut;
    // cut is 0 for a bare name, else just past its separator.
    while (cut > 1 && path[cut - 1] == L'/')
        --cut;
    path[cut] = L'\0';
    return 0;
}

int pathCchAppend(wchar_t* path, std::size_t size, const wchar_t* more)
{
    if (!path || !more || size == 0)
        return 1;
    std::size_t length = wcsnlen(path, size);
    if (length == size)
        return 1;
    // Leading separators go even when path is empty, so "/b" appended to "" gives "b"; a text of
    // separators alone counts as empty.
    while (*more == L'/')
        ++more;
    std::size_t moreLength = std::wcslen(more);
    if (moreLength == 0)
        return 1;
    bool separator = length > 0 && path[length - 1] != L'/';
    // Appending "b" to "/a" gives 2 + 1 + 1 = 4 characters and needs a size of 5 with the NUL.
    // Nothing is written before this check, so a refusal leaves path as it was.
    std::size_t total = length + (separator ? 1 : 0) + moreLength;
    if (total + 1 > size)
        return 1;
    if (separator)
        path[length++] = L'/';
    std::wmemcpy(path + length, more, moreLength + 1);
    return 0;
}

namespace {

// The file's bytes at [offset, offset + length), refused when they lie outside the file.
bool readAt(int fd, std::uint64_t fileSize, std::uint64_t offset, void* out, std::uint64_t length)
{
    // Written as a subtraction because offset + length could wrap around for values taken from a
    // file; the first test keeps the subtraction from wrapping.
    if (offset > fileSize || length > fileSize - offset)
        return false;
    auto* bytes = static_cast<char*>(out);
    while (length > 0) {
        ssize_t n = ::pread(fd, bytes, length, static_cast<off_t>(offset));
        if (n <= 0)
            return false;
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::uint64_t>(n);
    }
    return true;
}

// Header fields and version words are copied without swapping bytes, so a file of the other order
// has to be refused.
bool hostByteOrder(unsigned char elfData)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return elfData == ELFDATA2LSB;
#else
    return elfData == ELFDATA2MSB;
#endif
}

// Finds the version note among the notes of one section's bytes.
bool parseNotes(const std::vector<char>& data, FileVersion* version)
{
    std::size_t at = 0;
    // at never passes data.size(), so this difference cannot wrap; the checks below keep it so.
    while (data.size() - at >= 12) {
        std::uint32_t nameSize, descSize, type;
        std::memcpy(&nameSize, data.data() + at, 4);
        std::memcpy(&descSize, data.data() + at + 4, 4);
        std::memcpy(&type, data.data() + at + 8, 4);
        at += 12;
        // Rounded up to 4 in 64 bits: a size of 0xFFFFFFFF would wrap to 0 in 32 bits and pass the
        // range check.
        std::uint64_t namePadded = (std::uint64_t(nameSize) + 3) & ~std::uint64_t(3);
        std::uint64_t descPadded = (std::uint64_t(descSize) + 3) & ~std::uint64_t(3);
        if (namePadded > data.size() - at || descPadded > data.size() - at - namePadded)
            return false;
        const char* name = data.data() + at;
        const char* desc = name + namePadded;
        if (type == kVersionNoteType && nameSize == 8 && std::memcmp(name, "Vendral", 8) == 0 && descSize == 8) {
            std::memcpy(&version->versionMS, desc, 4);
            std::memcpy(&version->versionLS, desc + 4, 4);
            return true;
        }
        at += namePadded + descPadded;
    }
    return false;
}

bool readVersionFromElf(int fd, std::uint64_t fileSize, FileVersion* version)
{
    Elf64_Ehdr header;
    if (!readAt(fd, fileSize, 0, &header, sizeof header))
        return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        !hostByteOrder(header.e_ident[EI_DATA]))
        return false;
    // The table is read as an array of Elf64_Shdr, so its entry size must match, and e_shstrndx is
    // used as an index into it.
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum)
        return false;

    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readAt(fd, fileSize, header.e_shoff, sections.data(), std::uint64_t(header.e_shnum) * sizeof(Elf64_Shdr)))
        return false;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    // A NOBITS section has no bytes in the file. Limiting the size first keeps a false one from
    // causing a huge allocation.
    if (names.sh_type == SHT_NOBITS || names.sh_size > fileSize)
        return false;
    std::vector<char> nameTable(names.sh_size);
    if (!readAt(fd, fileSize, names.sh_offset, nameTable.data(), names.sh_size))
        return false;

    // Comparing the NUL as well rules out longer names that merely begin with this one.
    const std::size_t wantedLength = sizeof kVersionNoteSection; // with its NUL
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= nameTable.size() || nameTable.size() - section.sh_name < wantedLength)
            continue;
        if (std::memcmp(nameTable.data() + section.sh_name, kVersionNoteSection, wantedLength) != 0)
            continue;
        if (section.sh_type == SHT_NOBITS || section.sh_size > 4096)
            return false;
        std::vector<char> data(section.sh_size);
        if (!readAt(fd, fileSize, section.sh_offset, data.data(), section.sh_size))
            return false;
        // The first section of this name decides; later ones are not tried.
        return parseNotes(data, version);
    }
    return false;
}

} // namespace

bool readFileVersion(const char* path, FileVersion* version)
{
    if (!path || !version)
        return false;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              readVersionFromElf(fd, static_cast<std::uint64_t>(info.st_size), version);
    ::close(fd);
    return ok;
}

} // namespace vendral::os
