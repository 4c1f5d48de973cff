// Inputs opened without waiting and checked on the descriptor: which kinds of file a raster
// and a configuration accept, the reasons given, and a FIFO swapped in under a reader.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/input_file.h"

namespace {

using vendral::os::InputKind;
using vendral::os::kWrongInputKind;

class InputFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "input_file_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        const std::string command = "rm -rf '" + folder_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    void writeText(const std::string& name, const std::string& text) const
    {
        std::FILE* f = std::fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    std::string folder_;
};

TEST_F(InputFile, KindsAcceptedAndTheReasonsGiven)
{
    writeText("file", "text\n");
    writeText("locked", "text\n");
    ASSERT_EQ(::chmod(path("locked").c_str(), 0), 0);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/dev/zero", path("zero").c_str()), 0);
    ASSERT_EQ(::symlink(path("file").c_str(), path("link").c_str()), 0);
    const bool root = ::geteuid() == 0; // root reads a file without permissions

    struct Case {
        std::string name;
        InputKind kind;
        int error; // 0: opened
        const char* text;
    };
    const Case cases[] = {
        {"file", InputKind::regularFile, 0, nullptr},
        {"link", InputKind::regularFile, 0, nullptr},
        {"file", InputKind::stream, 0, nullptr},
        {"missing", InputKind::regularFile, ENOENT, "file not found"},
        {"missing", InputKind::stream, ENOENT, "file not found"},
        {"file/below", InputKind::regularFile, ENOTDIR, "not a directory"},
        {"locked", InputKind::regularFile, root ? 0 : EACCES, root ? nullptr : "permission denied"},
        {"fifo", InputKind::regularFile, kWrongInputKind, "not a regular file"}, // no writer: the open must not wait
        {"fifo", InputKind::stream, 0, nullptr},
        {"zero", InputKind::regularFile, kWrongInputKind, "not a regular file"},
        {"zero", InputKind::stream, kWrongInputKind, "not a regular file"}, // a device that never ends
        {"folder", InputKind::regularFile, EISDIR, "a folder"},
        {"folder", InputKind::stream, EISDIR, "a folder"},
    };
    for (const Case& c : cases) {
        int error = 12345;
        bool regular = false;
        const int fd = vendral::os::openInput(path(c.name).c_str(), c.kind, &error, &regular);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(fd >= 0, c.error == 0) << c.name;
        if (fd >= 0) {
            EXPECT_EQ(regular, c.name != "fifo") << c.name;
            if (!regular) {
                EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.name << ": reads wait again";
            }
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.name;
            ::close(fd);
        } else {
            EXPECT_EQ(vendral::os::inputErrorText(error), c.text) << c.name;
        }
    }
    EXPECT_EQ(vendral::os::openInput(nullptr, InputKind::stream, nullptr), -1);
    EXPECT_EQ(vendral::os::openInput("", InputKind::stream, nullptr), -1);
}

TEST_F(InputFile, StreamsAPipeAsAShellHandsItOver)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::write(pipeEnds[1], "[NEW]\n", 6), 6);
    ::close(pipeEnds[1]);
    // As a shell's <(...) hands it over.
    const std::string procPath = "/dev/fd/" + std::to_string(pipeEnds[0]);
    int error = 0;
    std::FILE* file = vendral::os::openInputFile(procPath.c_str(), InputKind::stream, "r", &error);
    ASSERT_NE(file, nullptr) << vendral::os::inputErrorText(error);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, file), 6u);
    EXPECT_STREQ(text, "[NEW]\n");
    std::fclose(file);
    EXPECT_EQ(vendral::os::openInputFile(procPath.c_str(), InputKind::regularFile, "r", &error), nullptr);
    EXPECT_EQ(error, kWrongInputKind);
    ::close(pipeEnds[0]);
}

// Before, the raster's type was checked by name and the open followed: a FIFO put in the
// file's place between the two blocked the import for good. Here a thread swaps a FIFO and a
// file under the name as fast as it can while a child opens the name again and again; the
// child must finish within a few seconds.
TEST_F(InputFile, FifoSwappedInUnderTheNameNeverBlocks)
{
    writeText("file.tmp", "text\n");
    ASSERT_EQ(::mkfifo(path("fifo.tmp").c_str(), 0600), 0);
    const std::string target = path("raster");
    const std::string file = path("file.tmp");
    const std::string fifo = path("fifo.tmp");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            // Hard links keep both originals, so each swap is one rename.
            while (!stop.load()) {
                ::link(file.c_str(), (target + ".f").c_str());
                ::rename((target + ".f").c_str(), target.c_str());
                ::unlink((target + ".f").c_str());
                ::link(fifo.c_str(), (target + ".p").c_str());
                ::rename((target + ".p").c_str(), target.c_str());
                ::unlink((target + ".p").c_str());
            }
        });
        int opened = 0, refused = 0;
        for (int i = 0; i < 20000; ++i) {
            int error = 0;
            const int fd = vendral::os::openInput(target.c_str(), InputKind::regularFile, &error);
            if (fd >= 0) {
                struct stat info;
                if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
                    ::_exit(3); // something other than a regular file got through
                ++opened;
                ::close(fd);
            } else if (error == kWrongInputKind) {
                ++refused;
            }
        }
        stop = true;
        swapper.join();
        ::_exit(opened > 0 && refused > 0 ? 0 : 4);
    }

    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "an open waited on the FIFO";
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: a FIFO was taken for a file; 4: the swap was never seen both ways";
}

} // namespace
