#include "host/path_checks.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string configurationProblem(const std::string& path, const char* what)
{
    // Without blocking on a FIFO that has no writer yet; a pipe opened again reads nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int reason = fd < 0 ? errno : 0;
    struct stat info;
    bool device = false;
    if (fd >= 0 && ::fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode))
            reason = EISDIR;
        // The plug-in reads a configuration from a file, a pipe or a terminal; /dev/zero would
        // fail it without a word.
        else if (std::strcmp(what, "configuration") == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) &&
                 !::isatty(fd))
            device = true;
    }
    if (fd >= 0)
        ::close(fd);
    if (device)
        return std::string("cannot open the ") + what + " " + path +
               ": a device is no configuration (a file, a pipe or a terminal is)";
    if (!reason)
        return "";
    return std::string("cannot open the ") + what + " " + path + ": " + std::strerror(reason);
}

std::string outputProblem(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat info;
    int reason = 0;
    if (::stat(folder.c_str(), &info) != 0)
        reason = errno;
    else if (!S_ISDIR(info.st_mode))
        reason = ENOTDIR;
    else if (::access(folder.c_str(), W_OK | X_OK) != 0)
        reason = errno;
    else if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return "cannot write the model " + path + ": " + std::strerror(EISDIR);
    if (!reason)
        return "";
    return "cannot write the model " + path + ": folder " + folder + ": " + std::strerror(reason);
}
