// Memory for the entities' arrays, the bulk of a model: carved from large mappings that ask
// for huge pages, and, where more than one thread may be used, mapped in ahead by a helper
// thread, so that the thread filling entities does not pay a page fault per 4 KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#pragma GCC visibility push(hidden)

namespace suapi {

// Throws std::bad_alloc when memory ran out.
void* arenaAllocate(std::size_t bytes);
void arenaFree(void* p, std::size_t bytes) noexcept;
// Stops the helper thread (the next allocation starts it again).
void arenaStopHelper() noexcept;

template <class T> struct ArenaAllocator {
    using value_type = T;
    ArenaAllocator() = default;
    template <class U> ArenaAllocator(const ArenaAllocator<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(arenaAllocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { arenaFree(p, n * sizeof(T)); }
    template <class U> bool operator==(const ArenaAllocator<U>&) const noexcept { return true; }
};

template <class T> using ArenaVector = std::vector<T, ArenaAllocator<T>>;

} // namespace suapi

#pragma GCC visibility pop
