#include "platform/os/threads.h"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace {

struct ThreadsCase {
    const char* value; // null: unset
    unsigned expected; // 0: every core
};

TEST(ThreadCount, FollowsTheVariableOrEveryCore)
{
    const unsigned cores = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1;
    const ThreadsCase cases[] = {
        {nullptr, 0}, {"", 0},    {"1", 1},  {"2", 2},     {"16", 16}, {"0", 0},
        {"-3", 0},    {"abc", 0}, {"4x", 0}, {"99999", 1024},
    };
    for (const ThreadsCase& c : cases) {
        if (c.value)
            ::setenv("VENDRAL_THREADS", c.value, 1);
        else
            ::unsetenv("VENDRAL_THREADS");
        EXPECT_EQ(vendral::os::threadCount(), c.expected ? c.expected : cores) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv("VENDRAL_THREADS");
}

} // namespace
