#include "core/parallel.h"

#include <system_error>
#include <thread>
#include <vector>

void runOnWorkers(unsigned workers, const std::function<void()>& work)
{
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(workers > 1 ? workers - 1 : 0);
        for (unsigned i = 1; i < workers; ++i)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers: the ones started and this thread take the remaining tasks.
    } catch (const std::bad_alloc&) {
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
}
