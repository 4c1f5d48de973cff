/*
 * Joins and splits '/'-separated paths in caller-supplied buffers, and looks up names in the file
 * system. The buffer functions measure the text within its size, then check that the result and
 * its NUL fit before writing it, so pathAppend and pathAddSeparator leave the path unchanged on
 * failure. The lookups follow links, as they use stat.
 */
#include "platform/os/path.h"

#include <cctype>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace vendral::os {

namespace {

// Length of a NUL-terminated text within size bytes, or size when it is not terminated there.
std::size_t boundedLength(const char* text, std::size_t size)
{
    const void* nul = std::memchr(text, '\0', size);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size;
}

} // namespace

bool pathAppend(char* path, std::size_t size, const char* more)
{
    if (!path || !more || size == 0)
        return false;
    const std::size_t length = boundedLength(path, size);
    if (length == size)
        return false;
    // An empty path keeps the leading '/' of more, so an absolute path stays absolute.
    if (length > 0)
        while (*more == '/')
            ++more;
    const std::size_t moreLength = std::strlen(more);
    const bool separator = length > 0 && moreLength > 0 && path[length - 1] != '/';
    const std::size_t total = length + (separator ? 1 : 0) + moreLength;
    // total leaves out the NUL, so equality is already too long: "a" and "b" make 3 characters and
    // need a size of 4.
    if (total >= size)
        return false;
    char* end = path + length;
    if (separator)
        *end++ = '/';
    std::memcpy(end, more, moreLength + 1);
    return true;
}

bool pathAddSeparator(char* path, std::size_t size)
{
    if (!path || size == 0)
        return false;
    const std::size_t length = boundedLength(path, size);
    if (length == size)
        return false;
    if (length == 0 || path[length - 1] == '/')
        return true;
    if (length + 1 >= size)
        return false;
    path[length] = '/';
    path[length + 1] = '\0';
    return true;
}

const char* pathFindExtension(const char* path)
{
    if (!path)
        return nullptr;
    const char* dot = nullptr;
    const char* p = path;
    // A '/' forgets earlier dots, so "a.b/c" yields the end of the text, while "x.tar.gz" yields
    // ".gz".
    for (; *p; ++p) {
        if (*p == '/')
            dot = nullptr;
        else if (*p == '.')
            dot = p;
    }
    return dot ? dot : p;
}

bool pathIsAbsolute(const char* path) { return path && path[0] == '/'; }

bool pathFolderOf(const char* filePath, char* folder, std::size_t size)
{
    if (!folder || size == 0)
        return false;
    folder[0] = '\0';
    if (!filePath)
        return false;
    const char* slash = std::strrchr(filePath, '/');
    if (!slash)
        return true;
    // For "/a/b.txt" the last '/' is at 2, giving "/a"; for "/b" it is at 0.
    std::size_t length = static_cast<std::size_t>(slash - filePath);
    if (length == 0)
        length = 1; // the root keeps its '/'
    if (length >= size)
        return false;
    std::memcpy(folder, filePath, length);
    folder[length] = '\0';
    return true;
}

bool listFolder(const char* folder, std::vector<std::string>* names)
{
    names->clear();
    DIR* dir = folder ? ::opendir(folder) : nullptr;
    if (!dir)
        return false;
    // Closes the folder even when emplace_back throws.
    struct Closer {
        DIR* d;
        ~Closer() { ::closedir(d); }
    } closer{dir};
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names->emplace_back(name);
    }
    return true;
}

std::string findExtensionInAnyCase(const std::string& base, const std::string& extension, bool anyKind)
{
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < extension.size(); ++i)
        if (std::isalpha(static_cast<unsigned char>(extension[i])))
            letters.push_back(i);
    if (letters.size() > 8)
        return {}; // no extension of ours is that long; 256 probes would be a waste
    std::string path = base + extension;
    // Each bit of mask is one letter's case, the lowest bit standing for the last letter: ".abc"
    // is tried as ".abc", ".abC", ".aBc" and so on up to ".ABC", 8 spellings. An extension without
    // letters gets one probe.
    for (std::size_t mask = 0; mask < (std::size_t{1} << letters.size()); ++mask) {
        for (std::size_t k = 0; k < letters.size(); ++k) {
            char& c = path[base.size() + letters[letters.size() - 1 - k]];
            // The letter still has its case from the previous round, so it is lowered first and
            // then raised if its bit is set.
            const unsigned char lower = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
            c = static_cast<char>((mask >> k) & 1 ? std::toupper(lower) : lower);
        }
        struct stat info;
        if (::stat(path.c_str(), &info) == 0 && (anyKind || S_ISREG(info.st_mode)))
            return path;
    }
    return {};
}

bool pathExists(const char* path)
{
    struct stat info;
    return path && ::stat(path, &info) == 0;
}

} // namespace vendral::os
