/*
 * Puts a pseudo-terminal in place of standard output and passes what is written there to the bar
 * from a thread of its own. start() keeps the real output in output_ and makes descriptor 1 the
 * slave side; relay() reads the master side until stop() undoes the exchange. master_ also marks
 * the state: it is -1 when no relay runs.
 */
#include "host/log_relay.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/progress_bar.h"

bool LogRelay::start(ProgressBar* bar)
{
    if (master_ >= 0)
        return false;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    // Bytes pass as written: the real terminal turns line ends into its own.
    termios modes{};
    if (::tcgetattr(slave, &modes) == 0) {
        ::cfmakeraw(&modes);
        ::tcsetattr(slave, TCSANOW, &modes);
    }
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0)
        ::ioctl(slave, TIOCSWINSZ, &size);
    struct stat info {};
    const int output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    // Text buffered so far belongs to the real output and must leave before descriptor 1 changes.
    std::fflush(stdout);
    if (output < 0 || ::fstat(slave, &info) != 0 || ::dup2(slave, STDOUT_FILENO) != STDOUT_FILENO) {
        if (output >= 0)
            ::close(output);
        ::close(master);
        ::close(slave);
        return false;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Set before the thread starts, since relay() reads these fields without a lock.
    bar_ = bar;
    master_ = master;
    slave_ = slave;
    output_ = output;
    slaveDevice_ = info.st_rdev;
    slaveInode_ = info.st_ino;
    try {
        thread_ = std::thread([this] { relay(); });
    } catch (...) {
        stop();
        return false;
    }
    return true;
}

void LogRelay::relay()
{
    char buffer[16384];
    for (;;) {
        pollfd ready{master_, POLLIN, 0};
        // The timeout of 100 ms lets the loop look at stopping_ even when nothing is written.
        const int polled = ::poll(&ready, 1, 100);
        if (polled < 0 && errno != EINTR)
            return;
        if (polled <= 0) {
            // Stopped, and nothing came for a while: someone else still holds the other side.
            if (stopping_.load())
                return;
            continue;
        }
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return; // EIO: every holder of the other side closed it
        bar_->logged(buffer, static_cast<std::size_t>(n), output_);
    }
}

void LogRelay::stop()
{
    if (master_ < 0)
        return;
    std::fflush(stdout);
    // The relay's side closed everywhere ends its reading once the rest is handed on.
    ::dup2(output_, STDOUT_FILENO);
    ::close(slave_);
    slave_ = -1;
    // Needed when another process still holds the slave side, as the read then does not end by
    // itself. Waiting text still goes first: relay() looks at the flag only after a poll without
    // data.
    stopping_.store(true);
    // The thread uses master_, output_ and bar_, so it must end before they are closed and reset.
    if (thread_.joinable())
        thread_.join();
    ::close(master_);
    ::close(output_);
    master_ = output_ = -1;
    bar_ = nullptr;
    stopping_.store(false);
}

bool LogRelay::carriesTheLog() const
{
    if (master_ < 0)
        return false;
    struct stat info {};
    // Descriptor 1 can be pointed elsewhere while keeping its number, so the terminal behind it is
    // compared by device and inode.
    return ::fstat(STDOUT_FILENO, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == slaveDevice_ &&
           info.st_ino == slaveInode_;
}
