#include "platform/os/threads.h"

#include <cstdint>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>

namespace vendral::os {

unsigned threadCount()
{
    // Past this many a number is surely a typo rather than a machine.
    constexpr unsigned long kMost = 1024;
    unsigned threads = 0;
    if (const char* text = std::getenv("VENDRAL_THREADS"); text && *text) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(text, &end, 10);
        if (*end == '\0' && n >= 1 && text[0] != '-')
            threads = static_cast<unsigned>(n < kMost ? n : kMost);
    }
    if (threads == 0) {
        // Asked once: the library reads it from the system's files on every call.
        static const unsigned cores = std::thread::hardware_concurrency();
        threads = cores == 0 ? 1 : cores;
    }
    const unsigned most = addressSpaceThreads();
    return most != 0 && threads > most ? most : threads;
}

unsigned addressSpaceThreads()
{
    struct rlimit space {};
    if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY)
        return 0;
    // Each thread takes its stack and, in the C library's allocator, an arena of its own
    // that reserves 64 MiB; the threads together take at most a quarter of the limit, so
    // that the rest stays for the data.
    struct rlimit stack {};
    std::uint64_t stackBytes = std::uint64_t{8} << 20;
    if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur > 0)
        stackBytes = stack.rlim_cur;
    const std::uint64_t perThread = stackBytes + (std::uint64_t{64} << 20);
    const std::uint64_t threads = static_cast<std::uint64_t>(space.rlim_cur) / 4 / perThread;
    return threads < 1 ? 1 : threads > 1024 ? 1024 : static_cast<unsigned>(threads);
}

} // namespace vendral::os
