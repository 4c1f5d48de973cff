// Pieces of a file made on helper threads and written in file order on the calling thread,
// so that the bytes are those of one sequential pass. At most a window of pieces is in flight,
// which keeps memory to a few pieces' worth. Shared by the .glb and .obj writers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#pragma GCC visibility push(hidden)

namespace suapi {

struct Piece {
    std::unique_ptr<char[]> bytes; // null: making the piece failed
    std::size_t size = 0;
    bool noMemory = false; // it failed for memory, and may be made again with less
};

// make(i, scratch) returns piece i (it runs on a helper, with a Scratch of that helper's own);
// write(i, piece) takes the pieces in order 0 .. count - 1 and answers false to stop; a piece
// that could not be made comes without bytes (noMemory: a helper's memory ran short, and the
// writing thread may make it with less). False when no helper could be started (nothing was made or written then).
// What write throws is thrown on once the helpers have stopped.
template <class Scratch, class Make, class Write>
bool writePiecesInOrder(std::size_t count, unsigned helpers, const Make& make, const Write& write)
{
    struct Slot {
        Piece piece;
        bool ready = false;
    };
    const std::size_t window = 2 * std::size_t{helpers} + 2;
    std::vector<Slot> slots(window);
    std::mutex mutex;
    // Each side waits on its own condition, and is woken only when its wait may be over. A
    // wake-up costs the waker a system call: the writing thread wakes one helper once half the
    // window is free, and each helper woken wakes the next while there is room.
    std::condition_variable roomMade, pieceMade;
    std::size_t nextJob = 0, written = 0;
    unsigned idle = 0; // helpers waiting for room
    bool stop = false;

    auto work = [&] {
        Scratch scratch;
        for (;;) {
            std::size_t i;
            {
                std::unique_lock lock(mutex);
                ++idle;
                roomMade.wait(lock, [&] { return stop || nextJob >= count || nextJob < written + window; });
                --idle;
                if (stop || nextJob >= count)
                    return;
                i = nextJob++;
                if (idle > 0 && nextJob < written + window) {
                    lock.unlock();
                    roomMade.notify_one();
                }
            }
            Piece done;
            try {
                done = make(i, scratch);
            } catch (const std::bad_alloc&) {
                done = Piece{};
                done.noMemory = true;
            } catch (...) {
                done = Piece{}; // reported as a failed write
            }
            bool awaited;
            {
                std::lock_guard lock(mutex);
                slots[i % window].piece = std::move(done);
                slots[i % window].ready = true;
                awaited = i == written;
            }
            if (awaited)
                pieceMade.notify_one();
        }
    };

    std::vector<std::thread> threads;
    try {
        for (unsigned t = 0; t < helpers; ++t)
            threads.emplace_back(work);
    } catch (...) {
        // Fewer helpers than asked; none at all leaves the work to the caller.
    }
    if (threads.empty())
        return false;
    std::exception_ptr thrown;
    for (std::size_t i = 0; i < count; ++i) {
        Piece piece;
        bool wake;
        {
            std::unique_lock lock(mutex);
            pieceMade.wait(lock, [&] { return slots[i % window].ready; });
            piece = std::move(slots[i % window].piece);
            slots[i % window] = Slot{};
            written = i + 1;
            wake = idle > 0 && nextJob <= written + window / 2;
        }
        if (wake)
            roomMade.notify_one();
        try {
            if (!write(i, piece))
                break;
        } catch (...) {
            thrown = std::current_exception();
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    roomMade.notify_all();
    for (std::thread& t : threads)
        t.join();
    if (thrown)
        std::rethrow_exception(thrown);
    return true;
}

} // namespace suapi

#pragma GCC visibility pop
