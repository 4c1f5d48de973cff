#include "platform/os/threads.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Under an address-space limit the count is held to what fits, whatever the variable says;
// raising the limit again lifts the cap. Run in a child, whose limit ends with it.
TEST(ThreadCount, HeldToTheAddressSpaceLimit)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit space {};
        if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_max != RLIM_INFINITY)
            ::_exit(0); // a limit set from outside: nothing to compare against
        const rlim_t hard = space.rlim_max;
        int failures = 0;
        ::setenv("VENDRAL_THREADS", "1024", 1);
        failures += vendral::os::addressSpaceThreads() != 0;
        failures += vendral::os::threadCount() != 1024;
        struct rlimit stack {};
        ::getrlimit(RLIMIT_STACK, &stack);
        const std::uint64_t stackBytes = stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur == 0
                                             ? std::uint64_t{8} << 20
                                             : static_cast<std::uint64_t>(stack.rlim_cur);
        const std::uint64_t perThread = stackBytes + (std::uint64_t{64} << 20);
        const struct {
            std::uint64_t limit;
            unsigned expected;
        } cases[] = {
            {std::uint64_t{64} << 30, static_cast<unsigned>(std::min<std::uint64_t>(1024, (std::uint64_t{16} << 30) / perThread))},
            {std::uint64_t{2} << 30, static_cast<unsigned>((std::uint64_t{512} << 20) / perThread)},
            {std::uint64_t{64} << 20, 1}, // less than one thread's share: still the calling thread
        };
        for (const auto& c : cases) {
            space.rlim_cur = static_cast<rlim_t>(c.limit);
            space.rlim_max = hard;
            if (::setrlimit(RLIMIT_AS, &space) != 0)
                ::_exit(2);
            failures += vendral::os::addressSpaceThreads() != c.expected;
            failures += vendral::os::threadCount() != c.expected; // nothing allocated under the limit
        }
        space.rlim_cur = RLIM_INFINITY;
        ::setrlimit(RLIMIT_AS, &space);
        failures += vendral::os::threadCount() != 1024;
        ::_exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
