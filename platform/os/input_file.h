// Opening an input file race-free: the open never waits and what was opened is checked on
// the descriptor itself, so a FIFO or device put in the file's place after any check by
// name is refused instead of blocking the import or being read without end.
#pragma once

#include <cstdio>
#include <string>

namespace vendral::os {

enum class InputKind {
    regularFile, // a raster: only a regular file
    stream,      // a configuration: a regular file, a pipe, a socket or a terminal (/dev/stdin)
};

// Error of a descriptor that is not of the kind asked for (not an errno value): for a
// stream, a device other than a terminal.
constexpr int kWrongInputKind = -1;

// Opens path read-only with O_NONBLOCK and O_CLOEXEC, checks it with fstat and gives the
// descriptor, set back to blocking reads unless it is a regular file (a pipe then waits for
// its writer's data; a file's reads never wait). -1 on
// failure, with *error an errno value or kWrongInputKind (EISDIR for a folder). *regular,
// when given, says whether a regular file was opened.
int openInput(const char* path, InputKind kind, int* error, bool* regular = nullptr);

// openInput as a stdio stream with mode ("r" or "rb"); null on failure, with *error as above.
std::FILE* openInputFile(const char* path, InputKind kind, const char* mode, int* error, bool* regular = nullptr);

// Why path cannot be opened as kind (inputErrorText), or "" when it can be.
std::string inputFailure(const char* path, InputKind kind);

// Why an input could not be opened, as a clause for a log line: "file not found",
// "permission denied", "not a regular file", "a folder", or the system's text.
std::string inputErrorText(int error);

} // namespace vendral::os
