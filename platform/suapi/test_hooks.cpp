// Call counts and failures armed by tests, so that every failure path of a caller can be
// reached without a broken model.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/suapi/suapi_internal.h"
#include "platform/suapi/test_hooks.h"

namespace suapi {

// Keeps a list of failures, each tied to a function and the absolute call count at which it
// strikes, and decides whether the current call must fail. Arming turns a relative nth into a
// stored count, so a call has to be counted before failArmed is asked about it. A match hands its
// result over in armedResult and leaves the list, whose size armedFailures follows after every
// change. Entries from the environment take the same arming path during static initialisation.
std::int64_t callCounts[FnCount] = {};
int armedFailures = 0;
SUResult armedResult = SU_ERROR_TEST_FAILURE;

namespace {

const char* const kNames[FnCount] = {
#define VENDRAL_SUAPI_HOOK_NAME(id, name) name,
    VENDRAL_SUAPI_HOOKS(VENDRAL_SUAPI_HOOK_NAME)
#undef VENDRAL_SUAPI_HOOK_NAME
};

struct Armed {
    Fn fn;
    std::int64_t atCall; // the value of callCounts[fn] at which the call fails
    SUResult result;
};

// Built on first use, so arming during static initialisation never meets an unconstructed list.
std::vector<Armed>& armed()
{
    static std::vector<Armed> list;
    return list;
}

int lookup(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < FnCount; ++i)
        if (std::strcmp(kNames[i], name) == 0)
            return i;
    return -1;
}

} // namespace

bool failArmed(Fn fn)
{
    auto& list = armed();
    bool fail = false;
    for (std::size_t i = 0; i < list.size();) {
        if (list[i].fn == fn && list[i].atCall == callCounts[fn]) {
            armedResult = list[i].result;
            // The next entry slides into place i, so i stays. Two entries for the same call both
            // go, and the later one's result stands.
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            fail = true;
        } else {
            ++i;
        }
    }
    armedFailures = static_cast<int>(list.size());
    return fail;
}

} // namespace suapi

using namespace suapi;

extern "C" {

SUResult SUTestFailCall(const char* name, int32_t nth) { return SUTestFailCallWith(name, nth, SU_ERROR_TEST_FAILURE); }

SUResult SUTestFailCallWith(const char* name, int32_t nth, SUResult result)
{
    const int fn = lookup(name);
    if (fn < 0 || nth < 1 || result == SU_ERROR_NONE)
        return SU_ERROR_INVALID_INPUT;
    try {
        // With 5 calls counted, nth = 2 stores 7: the sixth call passes and the seventh fails.
        armed().push_back({static_cast<Fn>(fn), callCounts[fn] + nth, result});
    } catch (...) {
        return SU_ERROR_OUT_OF_MEMORY;
    }
    armedFailures = static_cast<int>(armed().size());
    return SU_ERROR_NONE;
}

void SUTestReset(void)
{
    // Stored counts are absolute, so entries and counts are cleared together; a kept entry for
    // call 7 would wait for seven new calls.
    armed().clear();
    armedFailures = 0;
    for (auto& count : callCounts)
        count = 0;
}

int64_t SUTestCallCount(const char* name)
{
    const int fn = lookup(name);
    return fn < 0 ? -1 : callCounts[fn];
}

int32_t SUTestFailCallsFromText(const char* text)
{
    if (!text)
        return 0;
    const std::string all(text);
    int32_t armedCount = 0;
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(',', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string entry = all.substr(start, end - start);
        const std::size_t colon = entry.find(':');
        if (colon != std::string::npos) {
            const std::string name = entry.substr(0, colon);
            const std::size_t second = entry.find(':', colon + 1);
            const std::string kind = second == std::string::npos ? "" : entry.substr(second + 1);
            const SUResult result = kind.empty() ? SU_ERROR_TEST_FAILURE
                                    : kind == "memory" ? SU_ERROR_OUT_OF_MEMORY
                                                       : SU_ERROR_NONE; // refused below
            // atoi stops at the second colon, so "SUGroupCreate:2:memory" gives 2; text without a
            // leading number gives 0, which is refused as below 1.
            if (SUTestFailCallWith(name.c_str(), std::atoi(entry.c_str() + colon + 1), result) == SU_ERROR_NONE)
                ++armedCount;
        }
        start = end + 1;
    }
    return armedCount;
}

} // extern "C"

namespace {

// Armed before main, so that the first call of a program can fail too.
const int32_t failuresFromEnvironment = SUTestFailCallsFromText(std::getenv(SU_TEST_FAIL_ENVIRONMENT));

} // namespace
