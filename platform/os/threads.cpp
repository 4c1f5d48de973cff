#include "platform/os/threads.h"

#include <cstdlib>
#include <thread>

namespace vendral::os {

unsigned threadCount()
{
    // Past this many a number is surely a typo rather than a machine.
    constexpr unsigned long kMost = 1024;
    if (const char* text = std::getenv("VENDRAL_THREADS"); text && *text) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(text, &end, 10);
        if (*end == '\0' && n >= 1 && text[0] != '-')
            return static_cast<unsigned>(n < kMost ? n : kMost);
    }
    // Asked once: the library reads it from the system's files on every call.
    static const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

} // namespace vendral::os
