// POSIX equivalents of the Win32 path helpers PathAppendA, PathAddBackslashA and
// PathFindExtensionA, with '/' as the separator, plus the folder of a file path. Every
// function works within the buffer size it is given and never writes past it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vendral::os {

// Appends more to the NUL-terminated path in a buffer of size bytes, with exactly one '/'
// between them: a '/' is added unless path is empty or already ends in one, and leading '/'
// of more are skipped unless path is empty. false, with path unchanged, when the result would
// not fit (or path is not terminated within size).
bool pathAppend(char* path, std::size_t size, const char* more);

// Makes a non-empty path end in '/'. An empty path stays empty, so that joining an empty
// directory with a file name gives the bare file name. false, unchanged, when it does not fit.
bool pathAddSeparator(char* path, std::size_t size);

// The extension of the last path component: a pointer to its last '.', or to the
// terminating NUL when the component has none. Never null for a non-null path.
const char* pathFindExtension(const char* path);

// True when path begins with '/'.
bool pathIsAbsolute(const char* path);

// Copies the folder of a file path (everything before its last '/'; "/" for a file in the
// root; "" when there is no '/') into folder, a buffer of size bytes. false, with folder
// set to "", when it does not fit.
bool pathFolderOf(const char* filePath, char* folder, std::size_t size);

// The names in folder, without "." and "..", in the order the system lists them. false when
// the folder cannot be read. Memory running short throws std::bad_alloc like any allocation
// (std::filesystem's error_code forms end the process instead).
bool listFolder(const char* folder, std::vector<std::string>* names);

// The first regular file (links followed) named base + extension with the extension's
// letters in any case, all lower case tried first and the other spellings in a fixed order;
// base + that spelling, or empty when there is none. A few direct
// probes, so that a folder of many files is not listed for each lookup.
// With anyKind, the first entry of any kind (a folder, a FIFO) is found, for callers that
// refuse such an entry rather than pass it by.
std::string findExtensionInAnyCase(const std::string& base, const std::string& extension, bool anyKind = false);

// True when something (of any kind, links followed) is at path.
bool pathExists(const char* path);

} // namespace vendral::os
