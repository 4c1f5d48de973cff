// Module path and file version (the equivalents of GetModuleFileNameW, PathCchRemoveFileSpec,
// PathCchAppend and the version resource read with GetFileVersionInfoW and VerQueryValueW).
// A plug-in's version lives in an ELF note section that the plug-in embeds with
// VENDRAL_EMBED_VERSION_NOTE; readFileVersion finds it in the file on disk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vendral::os {

// Writes the absolute path of the running executable (not of a loaded library), NUL-terminated,
// into buffer of size wide characters. Returns its length, or 0 when it cannot be read or does
// not fit (the buffer then holds an empty string when size > 0).
std::size_t moduleFileName(wchar_t* buffer, std::size_t size);

// Removes the last element of path in place ("/a/b/c" -> "/a/b", "/a" -> "/"). 0 on success;
// 1 when there was nothing to remove (empty path or "/").
int pathCchRemoveFileSpec(wchar_t* path, std::size_t size);

// Appends "/" and more to path in place, with exactly one separator between them. 0 on
// success; 1 when the result does not fit in size wide characters (path left as it was) or
// more is empty.
int pathCchAppend(wchar_t* path, std::size_t size, const wchar_t* more);

// The file version as the version resource holds it: the high 16 bits of versionMS are the
// major number, then minor; of versionLS the patch and build numbers.
struct FileVersion {
    std::uint32_t versionMS;
    std::uint32_t versionLS;
};

// Reads the version note out of the ELF file at path (UTF-8). false when the file cannot be
// read, is not a 64-bit ELF file of this machine's byte order, or carries no well-formed note.
// Every offset and size in the file is checked before it is used.
bool readFileVersion(const char* path, FileVersion* version);

// The note's layout, as the compiler places it in its own section.
struct VersionNote {
    std::uint32_t nameSize; // 8: "Vendral" and its NUL
    std::uint32_t descSize; // 8: the two version words
    std::uint32_t type;     // kVersionNoteType
    char name[8];
    std::uint32_t versionMS;
    std::uint32_t versionLS;
};

inline constexpr const char kVersionNoteSection[] = ".note.vendral.version";
inline constexpr std::uint32_t kVersionNoteType = 1;

} // namespace vendral::os

// Puts the version a.b.c.d into the binary being built, in kVersionNoteSection.
#define VENDRAL_EMBED_VERSION_NOTE(a, b, c, d)                                                            \
    __attribute__((section(".note.vendral.version"), used, aligned(4))) static const ::vendral::os::VersionNote \
        vendralVersionNote = {8, 8, ::vendral::os::kVersionNoteType, {'V', 'e', 'n', 'd', 'r', 'a', 'l', '\0'},    \
                              (std::uint32_t(a) << 16) | (std::uint32_t(b) & 0xffffu),                       \
                              (std::uint32_t(c) << 16) | (std::uint32_t(d) & 0xffffu)}
