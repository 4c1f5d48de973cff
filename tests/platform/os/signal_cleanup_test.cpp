// A cleanup runs when a stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...) arrives and the signal then goes on to what
// handled it before: the default action, the host's own handler, or nothing when ignored.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/signal_cleanup.h"

namespace {

void removeFile(void* data) { ::unlink(static_cast<const char*>(data)); }
void exitSeven(int) { ::_exit(7); }

enum class Before { Default, Handler, Ignored };

struct Outcome {
    int status = -1; // exit status, or 128 + the signal
    bool fileLeft = true;
};

// In a child: a file, a cleanup that removes it, the signal; then what became of both.
Outcome runChild(int sig, Before before, bool cleanupEnded)
{
    char pattern[] = "/tmp/signal_cleanup_XXXXXX";
    const int fd = ::mkstemp(pattern);
    EXPECT_GE(fd, 0);
    ::close(fd);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (before == Before::Handler)
            ::signal(sig, exitSeven);
        else
            ::signal(sig, before == Before::Ignored ? SIG_IGN : SIG_DFL);
        {
            vendral::os::SignalCleanup cleanup(removeFile, pattern);
            if (!cleanupEnded)
                ::raise(sig);
        }
        if (cleanupEnded)
            ::raise(sig);
        ::_exit(0); // the signal was ignored
    }
    Outcome outcome;
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    struct stat info;
    outcome.fileLeft = ::stat(pattern, &info) == 0;
    ::unlink(pattern);
    return outcome;
}

TEST(SignalCleanup, RunsAndPassesTheSignalOn)
{
    struct Case {
        int sig;
        Before before;
        bool cleanupEnded; // the signal comes after the cleanup's life
        int status;
        bool fileLeft;
    };
    const Case cases[] = {
        {SIGTERM, Before::Default, false, 128 + SIGTERM, false},
        {SIGINT, Before::Default, false, 128 + SIGINT, false},
        {SIGHUP, Before::Default, false, 128 + SIGHUP, false},
        {SIGTERM, Before::Handler, false, 7, false},
        {SIGINT, Before::Ignored, false, 0, false},
        {SIGTERM, Before::Default, true, 128 + SIGTERM, true},
        {SIGTERM, Before::Handler, true, 7, true},
        // The other signals that stop a run, by hand or by a limit.
        {SIGQUIT, Before::Default, false, 128 + SIGQUIT, false},
        {SIGXCPU, Before::Default, false, 128 + SIGXCPU, false},
        {SIGXFSZ, Before::Default, false, 128 + SIGXFSZ, false},
        {SIGUSR1, Before::Default, false, 128 + SIGUSR1, false},
        {SIGUSR2, Before::Default, false, 128 + SIGUSR2, false},
        {SIGALRM, Before::Default, false, 128 + SIGALRM, false},
        {SIGXFSZ, Before::Ignored, false, 0, false},
    };
    for (const Case& c : cases) {
        const Outcome outcome = runChild(c.sig, c.before, c.cleanupEnded);
        EXPECT_EQ(outcome.status, c.status) << strsignal(c.sig) << " " << int(c.before) << " " << c.cleanupEnded;
        EXPECT_EQ(outcome.fileLeft, c.fileLeft) << strsignal(c.sig) << " " << int(c.before) << " " << c.cleanupEnded;
    }
}

// Nested cleanups all run, the inner one first, and the earlier handler is back when the
// last one ends.
TEST(SignalCleanup, NestedCleanupsRunInnermostFirst)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        static int out;
        out = fds[1];
        ::signal(SIGTERM, exitSeven);
        auto say = [](void* data) {
            ssize_t ignored = ::write(out, static_cast<const char*>(data), 1);
            (void)ignored;
        };
        {
            vendral::os::SignalCleanup outer(say, const_cast<char*>("o"));
            vendral::os::SignalCleanup inner(say, const_cast<char*>("i"));
            EXPECT_TRUE(outer.active() && inner.active());
        }
        struct sigaction now;
        ::sigaction(SIGTERM, nullptr, &now);
        if (now.sa_handler != exitSeven)
            ::_exit(3);
        vendral::os::SignalCleanup outer(say, const_cast<char*>("o"));
        vendral::os::SignalCleanup inner(say, const_cast<char*>("i"));
        ::raise(SIGTERM);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string said;
    char c;
    while (::read(fds[0], &c, 1) == 1)
        said += c;
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(said, "io");
}

} // namespace
