// Work shared among threads. Every worker runs the same loop, taking task numbers until none
// is left, so the work is finished whatever number of threads could actually be started.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// Hands out the task numbers 0 .. count - 1, each once, to whichever worker asks first.
class TaskTickets {
public:
    explicit TaskTickets(std::int64_t count) : next_(0), count_(count) {}
    TaskTickets(const TaskTickets&) = delete;
    TaskTickets& operator=(const TaskTickets&) = delete;

    // The next task number, or -1 when all are taken.
    std::int64_t take()
    {
        const std::int64_t task = next_.fetch_add(1, std::memory_order_relaxed);
        return task < count_ ? task : -1;
    }

private:
    std::atomic<std::int64_t> next_;
    std::int64_t count_;
};

// Runs work on up to workers threads at once, the calling thread being one of them, and
// returns when every run has returned; with workers <= 1 it runs once, on the calling thread.
// A thread that cannot be started is left out. What work throws on any thread (the first of
// it) is thrown on the calling thread once every run has returned; the tasks of a run that
// threw may be left undone.
void runOnWorkers(unsigned workers, const std::function<void()>& work);
