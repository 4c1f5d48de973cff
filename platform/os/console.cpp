#include "platform/os/console.h"

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <string>

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include "platform/os/text.h"

namespace vendral::os {
namespace {

bool gOpen = false;
// Duplicates of descriptors 0, 1 and 2 from before the console; -1 for one that was closed.
int gSaved[3] = {-1, -1, -1};

void writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0)
            return; // a title that cannot be written is not worth failing for
        done += static_cast<std::size_t>(n);
    }
}

void flushStreams()
{
    std::fflush(stdout);
    std::fflush(stderr);
    // Input read ahead from the old stdin must not be taken as typed at the terminal.
    __fpurge(stdin);
}

} // namespace

bool allocConsole()
{
    if (gOpen || !::isatty(STDOUT_FILENO))
        return false;
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return false;

    int saved[3];
    bool ok = true;
    for (int fd = 0; fd < 3; ++fd) {
        saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (saved[fd] < 0 && errno != EBADF)
            ok = false;
    }
    if (ok) {
        flushStreams();
        for (int fd = 0; fd < 3 && ok; ++fd)
            ok = ::dup2(tty, fd) == fd;
        if (!ok) {
            // Put back whatever was already moved.
            for (int fd = 0; fd < 3; ++fd) {
                if (saved[fd] >= 0)
                    ::dup2(saved[fd], fd);
                else
                    ::close(fd);
            }
        }
    }
    ::close(tty);
    if (!ok) {
        for (int fd = 0; fd < 3; ++fd)
            if (saved[fd] >= 0)
                ::close(saved[fd]);
        return false;
    }
    for (int fd = 0; fd < 3; ++fd)
        gSaved[fd] = saved[fd];
    std::clearerr(stdin);
    std::clearerr(stdout);
    std::clearerr(stderr);
    gOpen = true;
    writeAll(STDOUT_FILENO, "\033[22;0t"); // push the terminal's own title
    return true;
}

bool setConsoleTitle(const wchar_t* title)
{
    if (!gOpen || !title)
        return false;
    std::string text = wideToUtf8(title, std::wcslen(title));
    // A control character would end the sequence early or start another one.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, "\033]0;" + text + "\007");
    return true;
}

bool freeConsole()
{
    if (!gOpen)
        return false;
    flushStreams();
    writeAll(STDOUT_FILENO, "\033[23;0t"); // pop the title pushed at the start
    for (int fd = 0; fd < 3; ++fd) {
        if (gSaved[fd] >= 0) {
            ::dup2(gSaved[fd], fd);
            ::close(gSaved[fd]);
        } else {
            ::close(fd);
        }
        gSaved[fd] = -1;
    }
    std::clearerr(stdin);
    std::clearerr(stdout);
    std::clearerr(stderr);
    gOpen = false;
    return true;
}

bool consoleIsOpen() { return gOpen; }

} // namespace vendral::os
