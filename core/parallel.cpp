#include "core/parallel.h"

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

void runOnWorkers(unsigned workers, const std::function<void()>& work)
{
    // What a run throws (memory running short, above all) is kept, the first of it, and
    // thrown here once every run has returned: on a helper it would end the process.
    std::mutex lock;
    std::exception_ptr thrown;
    const auto run = [&] {
        try {
            work();
        } catch (...) {
            const std::lock_guard<std::mutex> guard(lock);
            if (!thrown)
                thrown = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(workers > 1 ? workers - 1 : 0);
        for (unsigned i = 1; i < workers; ++i)
            helpers.emplace_back(run);
    } catch (const std::system_error&) {
        // Fewer helpers: the ones started and this thread take the remaining tasks.
    } catch (const std::bad_alloc&) {
    }
    run();
    for (std::thread& helper : helpers)
        helper.join();
    if (thrown)
        std::rethrow_exception(thrown);
}
