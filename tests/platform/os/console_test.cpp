/*
 * Checks that opening a console moves the standard streams to the controlling terminal and that
 * freeing it puts them back. One test gives the process a plain file as output and expects each
 * call to be refused. The other runs a child on a pseudo-terminal, sends its output and errors
 * elsewhere first, and then looks at which text arrived in which place and in what order.
 */
#include "platform/os/console.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/pty_session.h"

namespace {

// A file that cannot be opened reads as empty text, so the comparison in the caller fails and
// shows it.
std::string readFile(const std::string& path)
{
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Non-blocking mode makes the read fail once nothing is left; in blocking mode the loop could wait
// for ever on a terminal that is still open.
std::string drain(int fd)
{
    std::string text;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

} // namespace

TEST(ConsoleTest, NoConsoleWhenStandardOutputIsNoTerminal)
{
    // mkstemp writes the final name over the X characters in place, so path holds the real name
    // afterwards.
    std::string path = ::testing::TempDir() + "console_plain_XXXXXX";
    int file = ::mkstemp(path.data());
    ASSERT_GE(file, 0);
    // Text still buffered from the test runner has to leave before the descriptor changes, or it
    // would land in the file and break the exact comparison below.
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(file, STDOUT_FILENO);

    bool opened = vendral::os::allocConsole();
    bool titled = vendral::os::setConsoleTitle(L"Vendral Debug Window");
    bool freed = vendral::os::freeConsole();
    std::printf("still here\n");
    // Must come before standard output is put back, as the line would otherwise go to the runner's
    // output.
    std::fflush(stdout);

    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(file);
    // The checks wait until the real output is back, so that their messages do not end up in the
    // file.
    EXPECT_FALSE(opened);
    EXPECT_FALSE(titled);
    EXPECT_FALSE(freed);
    EXPECT_FALSE(vendral::os::consoleIsOpen());
    EXPECT_EQ(readFile(path), "still here\n");
    std::remove(path.c_str());
}

// The child's controlling terminal is one pseudo-terminal; its standard output is a second
// one and its standard error a file, so that each stream's way back can be told apart.
TEST(ConsoleTest, BindsTheStreamsToTheTerminalAndPutsThemBack)
{
    int otherMaster = -1, otherSlave = -1;
    ASSERT_EQ(::openpty(&otherMaster, &otherSlave, nullptr, nullptr, nullptr), 0);
    std::string errPath = ::testing::TempDir() + "console_err_XXXXXX";
    int errFile = ::mkstemp(errPath.data());
    ASSERT_GE(errFile, 0);

    testpty::PtySession session;
    // Runs in the child, and its return value is the status checked later. Each failing step has
    // its own number; 20 to 22 name the descriptor that did not come back.
    ASSERT_TRUE(session.start([&]() {
        ::dup2(otherSlave, STDOUT_FILENO);
        ::dup2(errFile, STDERR_FILENO);
        struct stat before[3], after[3];
        for (int fd = 0; fd < 3; ++fd)
            ::fstat(fd, &before[fd]);
        // Not flushed on purpose of the checks below: text still buffered when the streams switch
        // has to reach the old output, not the console.
        std::printf("before\n");
        std::fprintf(stderr, "err before\n");
        if (!vendral::os::allocConsole())
            return 10;
        if (vendral::os::allocConsole()) // one console at a time
            return 11;
        if (!vendral::os::consoleIsOpen())
            return 12;
        vendral::os::setConsoleTitle(L"Vendral Debug Window");
        std::printf("in console\n");
        std::fprintf(stderr, "err in console\n");
        // The bell character ends a title sequence, so passing it on would cut the title short and
        // print the rest. Both control characters are expected to arrive as spaces.
        vendral::os::setConsoleTitle(L"bell\aescape\033end");
        if (!vendral::os::freeConsole())
            return 13;
        if (vendral::os::freeConsole())
            return 14;
        std::printf("after\n");
        std::fprintf(stderr, "err after\n");
        std::fflush(nullptr);
        for (int fd = 0; fd < 3; ++fd) {
            ::fstat(fd, &after[fd]);
            if (!sameFile(before[fd], after[fd]))
                return 20 + fd;
        }
        return 0;
    }));
    int status = session.finish();
    ::close(otherSlave);
    ::close(errFile);
    // Read only after the child has finished, so all it wrote to the second terminal is there.
    std::string other = drain(otherMaster);
    ::close(otherMaster);
    EXPECT_EQ(status, 0);

    const std::string& console = session.output();
    // These sequences save the window title and, with 23 in place of 22, restore it. The save must
    // come before the new title is set.
    std::size_t push = console.find("\033[22;0t");
    std::size_t title = console.find("\033]0;Vendral Debug Window\007");
    // The terminal turns each line feed into a carriage return and a line feed, hence the
    // different line end from the one printed.
    std::size_t line = console.find("in console\r\n");
    std::size_t err = console.find("err in console\r\n");
    std::size_t pop = console.find("\033[23;0t");
    ASSERT_NE(push, std::string::npos) << console;
    ASSERT_NE(title, std::string::npos) << console;
    ASSERT_NE(line, std::string::npos) << console;
    ASSERT_NE(err, std::string::npos) << console;
    ASSERT_NE(pop, std::string::npos) << console;
    EXPECT_LT(push, title);
    EXPECT_LT(title, line);
    EXPECT_LT(err, pop);
    EXPECT_NE(console.find("\033]0;bell escape end\007"), std::string::npos) << "control characters end no sequence";
    EXPECT_EQ(console.find("before"), std::string::npos);
    EXPECT_EQ(console.find("after"), std::string::npos);

    EXPECT_NE(other.find("before"), std::string::npos) << other;
    EXPECT_NE(other.find("after"), std::string::npos) << other;
    EXPECT_EQ(other.find("in console"), std::string::npos) << other;
    EXPECT_EQ(readFile(errPath), "err before\nerr after\n");
    std::remove(errPath.c_str());
}
