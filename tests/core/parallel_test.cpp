// Worker threads: every task number handed out once, whatever the number of workers.
#include "core/parallel.h"

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(RunOnWorkers, EveryTaskOnceForEveryWorkerCount)
{
    for (const unsigned workers : {0u, 1u, 2u, 5u, 16u}) {
        for (const std::int64_t tasks : {0, 1, 3, 1000}) {
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(tasks));
            TaskTickets tickets(tasks);
            runOnWorkers(workers, [&] {
                for (std::int64_t task = tickets.take(); task >= 0; task = tickets.take())
                    runs[static_cast<std::size_t>(task)].fetch_add(1);
            });
            for (std::int64_t task = 0; task < tasks; ++task)
                EXPECT_EQ(runs[static_cast<std::size_t>(task)].load(), 1) << workers << " workers, task " << task;
            EXPECT_EQ(tickets.take(), -1);
        }
    }
}

TEST(RunOnWorkers, OneWorkerIsTheCallingThread)
{
    std::thread::id ran;
    runOnWorkers(1, [&] { ran = std::this_thread::get_id(); });
    EXPECT_EQ(ran, std::this_thread::get_id());
}

// Memory running short on a helper reaches the caller, once every run has returned, instead
// of ending the process.
TEST(RunOnWorkers, WhatAHelperThrowsIsThrownOnTheCallingThread)
{
    for (const unsigned workers : {1u, 4u}) {
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> returned{0};
        bool caught = false;
        try {
            runOnWorkers(workers, [&] {
                // With one worker the caller throws; with more, every helper does.
                if (workers == 1 || std::this_thread::get_id() != caller)
                    throw std::bad_alloc();
                returned.fetch_add(1);
            });
        } catch (const std::bad_alloc&) {
            caught = true;
        }
        EXPECT_TRUE(caught) << workers;
        EXPECT_EQ(returned.load(), workers == 1 ? 0 : 1) << workers;
    }
}

} // namespace
