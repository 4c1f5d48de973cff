// What sits at the output path decides how the model is written: a regular file is replaced
// and its permission bits and group kept, a symbolic link is written through to a file of
// ours, anything else is refused and left as it was; and the model being written is never
// open to more than the finished file will be.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/suapi/suapi.h"
#include "platform/suapi/test_hooks.h"
#include "tests/support/temp_folder.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

class SavePath : public ::testing::Test {
protected:
    void SetUp() override
    {
        SUTestReset();
        SUInitialize();
        ASSERT_EQ(SUModelCreate(&model), SU_ERROR_NONE);
        SUEntitiesRef root{nullptr};
        ASSERT_EQ(SUModelGetEntities(model, &root), SU_ERROR_NONE);
        SUGroupRef group{nullptr};
        ASSERT_EQ(SUGroupCreate(&group), SU_ERROR_NONE);
        SUEntitiesRef entities{nullptr};
        ASSERT_EQ(SUGroupGetEntities(group, &entities), SU_ERROR_NONE);
        SUGeometryInputRef input{nullptr};
        ASSERT_EQ(SUGeometryInputCreate(&input), SU_ERROR_NONE);
        const double points[3][3] = {{0, 0, 0}, {10, 0, 1}, {0, 10, 2}};
        for (const auto& p : points)
            SUGeometryInputAddVertex(input, p);
        SULoopInputRef loop{nullptr};
        SULoopInputCreate(&loop);
        for (size_t i : {0, 1, 2})
            SULoopInputAddVertexIndex(loop, i);
        ASSERT_EQ(SUGeometryInputAddFace(input, &loop, nullptr), SU_ERROR_NONE);
        ASSERT_EQ(SUEntitiesFill(entities, input, true), SU_ERROR_NONE);
        SUGeometryInputRelease(&input);
        ASSERT_EQ(SUEntitiesAddGroup(root, group), SU_ERROR_NONE);
    }
    void TearDown() override
    {
        SUModelRelease(&model);
        SUTerminate();
        SUTestReset();
    }
    int save(const std::string& path)
    {
        errno = 0;
        return SUModelSaveToFile(model, path.c_str()) == SU_ERROR_NONE ? 0 : errno;
    }
    std::string at(const std::string& name) const { return folder.at(name); }
    mode_t modeOf(const std::string& path) const
    {
        struct stat info;
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
    }

    SUModelRef model{nullptr};
    testsupport::TempFolder folder{"save_path"};
};

TEST_F(SavePath, SymbolicLinkIsWrittenThroughToItsTarget)
{
    for (const char* name : {"model.glb", "model.obj"}) {
        const std::string target = at(std::string("real.") + (name + 6));
        writeFile(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        const std::string link = at(name);
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(save(link), 0) << name;
        EXPECT_TRUE(S_ISLNK(modeOf(link))) << name << ": the link stays a link";
        EXPECT_EQ(modeOf(target) & 07777, 0640u) << name << ": the target keeps its bits";
        EXPECT_NE(readFile(target), "old") << name;
        ::unlink(link.c_str());
    }
}

// Whatever the path is refused for stays as it was, and no temporary file is left.
TEST_F(SavePath, WhatIsNotAFileOfOursIsRefused)
{
    ASSERT_EQ(::mkfifo(at("fifo.glb").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(at("folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(at("folder").c_str(), at("to_folder.glb").c_str()), 0);
    ASSERT_EQ(::symlink(at("nothing").c_str(), at("dangling.glb").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", at("to_null.obj").c_str()), 0);
    ASSERT_EQ(::symlink(at("fifo.glb").c_str(), at("to_fifo.glb").c_str()), 0);
    struct Case {
        const char* name;
        int error;
        mode_t type; // what the path still is afterwards
    } cases[] = {
        {"fifo.glb", ENODEV, S_IFIFO},     {"to_folder.glb", EISDIR, S_IFLNK},
        {"dangling.glb", ENOENT, S_IFLNK}, {"to_null.obj", EPERM, S_IFLNK},
        {"to_fifo.glb", EPERM, S_IFLNK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(save(at(c.name)), c.error) << c.name << ": " << std::strerror(errno);
        EXPECT_EQ(modeOf(at(c.name)) & S_IFMT, c.type) << c.name;
    }
    if (::geteuid() == 0) {
        // As root: a link to another user's file, planted where the model goes.
        writeFile(at("theirs"), "theirs");
        ASSERT_EQ(::chown(at("theirs").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(at("theirs").c_str(), 0666), 0);
        ASSERT_EQ(::symlink(at("theirs").c_str(), at("planted.glb").c_str()), 0);
        EXPECT_EQ(save(at("planted.glb")), EPERM);
        EXPECT_EQ(readFile(at("theirs")), "theirs");
    }
    EXPECT_EQ(readFile(at("nothing")), "");
    for (const std::string& name : testsupport::listFolder(folder.path()))
        EXPECT_NE(name[0], '.') << name << " left behind";
}

// A watcher in the folder looks at every file the save creates, the moment it appears: the
// model of a private file is never open to more than its owner.
TEST_F(SavePath, TemporaryFileIsNeverMoreOpenThanTheModel)
{
    const std::string path = at("private.glb");
    writeFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const mode_t mask = ::umask(0);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.path().c_str(), IN_CREATE), 0);
    std::atomic<int> wider{0};
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        alignas(inotify_event) char buffer[4096];
        while (!stop) {
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + i);
                if (event->len && event->name[0] == '.') {
                    struct stat info;
                    if (::stat(at(event->name).c_str(), &info) == 0 && (info.st_mode & 0077))
                        ++wider;
                }
                i += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    });
    for (int run = 0; run < 300 && wider == 0; ++run)
        ASSERT_EQ(save(path), 0);
    stop = true;
    writeFile(at("wake"), ""); // one more event ends the watcher's read
    watcher.join();
    ::close(watch);
    ::umask(mask);
    EXPECT_EQ(wider, 0) << "a temporary file was open to others while the model was written";
    EXPECT_EQ(modeOf(path) & 07777, 0600u);
}

} // namespace
