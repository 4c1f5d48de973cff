// Chunks are mapped whole and handed out front to back; a chunk goes back to the system when
// the last array in it is freed. With a helper, the next chunk is mapped and populated while
// the current one is used, and handed over whole, so that no page is touched by two threads.
#include "platform/suapi/arena.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include <sys/mman.h>

#include "platform/os/threads.h"

namespace suapi {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kAlign = 16;
// Chunks grow with what is in use (a sixteenth of it), so that the spare chunk and the unused
// tail stay a small part of a model of any size.
constexpr std::size_t kLeastChunk = kHugePage;
constexpr std::size_t kMostChunk = std::size_t{8} << 20;

struct Chunk {
    char* base;
    std::size_t size;
    std::size_t used = 0; // bytes handed out, front to back
    std::size_t live = 0; // bytes handed out and not yet freed
};

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A mapping of size bytes (a multiple of kHugePage) that starts on a huge-page boundary.
char* mapAligned(std::size_t size)
{
    void* p = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = roundUp(start, kHugePage);
    if (aligned > start)
        ::munmap(p, aligned - start);
    const std::uintptr_t end = start + size + kHugePage;
    if (end > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    auto* base = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(base, size, MADV_HUGEPAGE); // only a hint
#endif
    return base;
}

void populate([[maybe_unused]] char* base, [[maybe_unused]] std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    ::madvise(base, size, MADV_POPULATE_WRITE); // only a hint: faults do the same later
#endif
}

class Arena {
public:
    ~Arena() { stopHelper(); }

    void* allocate(std::size_t bytes)
    {
        bytes = roundUp(bytes == 0 ? 1 : bytes, kAlign);
        std::unique_lock lock(mutex_);
        if (bytes > chunkSize() / 4)
            return own(bytes);
        if (!current_ || current_->size - current_->used < bytes)
            nextChunk(lock);
        char* p = current_->base + current_->used;
        current_->used += bytes;
        current_->live += bytes;
        inUse_ += bytes;
        return p;
    }

    void free(void* p, std::size_t bytes) noexcept
    {
        if (!p)
            return;
        bytes = roundUp(bytes == 0 ? 1 : bytes, kAlign);
        std::lock_guard lock(mutex_);
        auto it = chunks_.upper_bound(static_cast<char*>(p));
        if (it == chunks_.begin())
            return; // not ours: cannot happen
        --it;
        Chunk& c = it->second;
        c.live -= bytes;
        inUse_ -= std::min(inUse_, bytes);
        if (c.live != 0)
            return;
        if (&c == current_) {
            c.used = 0; // reused in place, its pages still mapped
            return;
        }
        ::munmap(c.base, c.size);
        chunks_.erase(it);
    }

    void stopHelper() noexcept
    {
        std::thread helper;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            helper = std::move(helper_);
        }
        wake_.notify_all();
        if (helper.joinable())
            helper.join();
        std::lock_guard lock(mutex_);
        stop_ = false;
        if (spare_.base)
            ::munmap(spare_.base, spare_.size);
        spare_ = Chunk{nullptr, 0};
        wanted_ = 0;
    }

private:
    std::size_t chunkSize() const { return std::clamp(roundUp(inUse_ / 16, kHugePage), kLeastChunk, kMostChunk); }

    // An array of its own mapping; its chunk is freed with it.
    void* own(std::size_t bytes)
    {
        const std::size_t size = roundUp(bytes, kHugePage);
        char* base = mapAligned(size);
        if (!base)
            throw std::bad_alloc();
        try {
            chunks_.emplace(base, Chunk{base, size, bytes, bytes});
        } catch (...) {
            ::munmap(base, size);
            throw;
        }
        inUse_ += bytes;
        return base;
    }

    // Makes a fresh chunk current: the helper's spare when it has one of the size wanted,
    // else one mapped here. The old current chunk goes when its last array does.
    void nextChunk(std::unique_lock<std::mutex>& lock)
    {
        const std::size_t size = chunkSize();
        Chunk fresh{nullptr, 0};
        if (startHelper()) {
            if (wanted_ != size) {
                wanted_ = size;
                failed_ = false;
                wake_.notify_all();
            }
            ready_.wait(lock, [&] { return (spare_.base && spare_.size == wanted_) || failed_; });
            if (spare_.base && spare_.size == size) {
                fresh = spare_;
                spare_ = Chunk{nullptr, 0};
                wake_.notify_all(); // the next spare
            }
        }
        if (!fresh.base) {
            fresh.base = mapAligned(size);
            fresh.size = size;
            if (!fresh.base)
                throw std::bad_alloc();
        }
        try {
            auto [it, added] = chunks_.emplace(fresh.base, fresh);
            if (current_ && current_->live == 0) {
                ::munmap(current_->base, current_->size);
                chunks_.erase(current_->base);
            }
            current_ = &it->second;
        } catch (...) {
            ::munmap(fresh.base, fresh.size);
            throw;
        }
    }

    bool startHelper()
    {
        if (helper_.joinable())
            return true;
        if (vendral::os::threadCount() <= 1)
            return false;
        failed_ = false;
        try {
            helper_ = std::thread([this] { helperLoop(); });
        } catch (...) {
            return false;
        }
        return true;
    }

    void helperLoop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || (wanted_ != 0 && (!spare_.base || spare_.size != wanted_)); });
            if (stop_)
                return;
            if (spare_.base) { // of a size no longer wanted
                ::munmap(spare_.base, spare_.size);
                spare_ = Chunk{nullptr, 0};
            }
            const std::size_t size = wanted_;
            lock.unlock();
            char* base = mapAligned(size);
            if (base)
                populate(base, size);
            lock.lock();
            if (base) {
                spare_ = Chunk{base, size};
            } else {
                failed_ = true;
                wanted_ = 0;
            }
            ready_.notify_all();
        }
    }

    std::mutex mutex_;
    std::map<char*, Chunk> chunks_; // by base address
    Chunk* current_ = nullptr;
    std::size_t inUse_ = 0;
    // The helper and the chunk it makes ready.
    std::thread helper_;
    std::condition_variable wake_, ready_;
    Chunk spare_{nullptr, 0};
    std::size_t wanted_ = 0;
    bool stop_ = false;
    bool failed_ = false;
};

Arena& arena()
{
    static Arena instance;
    return instance;
}

} // namespace

void* arenaAllocate(std::size_t bytes) { return arena().allocate(bytes); }
void arenaFree(void* p, std::size_t bytes) noexcept { arena().free(p, bytes); }
void arenaStopHelper() noexcept { arena().stopHelper(); }

} // namespace suapi
