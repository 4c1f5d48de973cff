#include "platform/os/input_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vendral::os {

int openInput(const char* path, InputKind kind, int* error, bool* regular)
{
    int ignored = 0;
    int& why = error ? *error : ignored;
    if (!path || !*path) {
        why = ENOENT;
        return -1;
    }
    int fd;
    do
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = errno;
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        why = errno;
        ::close(fd);
        return -1;
    }
    // A stream is what a shell hands over: a file, a pipe, a socket or a terminal; other
    // devices (/dev/zero) may never end.
    const bool stream = S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) ||
                        (S_ISCHR(info.st_mode) && ::isatty(fd));
    if (S_ISDIR(info.st_mode) || !(kind == InputKind::regularFile ? S_ISREG(info.st_mode) : stream)) {
        why = S_ISDIR(info.st_mode) ? EISDIR : kWrongInputKind;
        ::close(fd);
        return -1;
    }
    // Only the open had to be free of waiting; reads of a pipe wait for its data. (A regular
    // file's reads never wait, so its flag may stay.)
    const int flags = S_ISREG(info.st_mode) ? 0 : ::fcntl(fd, F_GETFL);
    if (!S_ISREG(info.st_mode) && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        why = errno;
        ::close(fd);
        return -1;
    }
    why = 0;
    if (regular)
        *regular = S_ISREG(info.st_mode);
    return fd;
}

std::FILE* openInputFile(const char* path, InputKind kind, const char* mode, int* error, bool* regular)
{
    int ignored = 0;
    int& why = error ? *error : ignored;
    const int fd = openInput(path, kind, &why, regular);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) {
        why = errno;
        ::close(fd);
    }
    return file;
}

std::string inputFailure(const char* path, InputKind kind)
{
    int error = 0;
    const int fd = openInput(path, kind, &error);
    if (fd < 0)
        return inputErrorText(error);
    ::close(fd);
    return "";
}

std::string inputErrorText(int error)
{
    switch (error) {
    case ENOENT:
        return "file not found";
    case EACCES:
        return "permission denied";
    case EISDIR:
        return "a folder";
    case kWrongInputKind:
        return "not a regular file";
    default:
        break;
    }
    char buffer[256] = {};
    const char* text = ::strerror_r(error, buffer, sizeof buffer); // the GNU form
    std::string clause = text ? text : "unknown error";
    if (!clause.empty() && clause[0] >= 'A' && clause[0] <= 'Z')
        clause[0] = static_cast<char>(clause[0] - 'A' + 'a');
    return clause;
}

} // namespace vendral::os
