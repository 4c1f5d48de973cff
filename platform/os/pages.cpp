/*
 * Maps and unmaps private anonymous memory. Sizes are rounded up by wholePages, so freePages must
 * get the byte count given to allocatePages.
 */
#include "platform/os/pages.h"

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace vendral::os {

namespace {

std::size_t wholePages(std::size_t bytes) { return (bytes + pageSize() - 1) / pageSize() * pageSize(); }

} // namespace

std::size_t pageSize()
{
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

void* allocatePages(std::size_t bytes)
{
    void* p = ::mmap(nullptr, wholePages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void freePages(void* pages, std::size_t bytes)
{
    if (pages)
        ::munmap(pages, wholePages(bytes));
}

void zeroPages(void* pages, std::size_t bytes)
{
    // On Linux, dropped private anonymous pages read as zero when next touched; memset covers a
    // refusal.
    if (::madvise(pages, wholePages(bytes), MADV_DONTNEED) != 0)
        std::memset(pages, 0, wholePages(bytes));
}

} // namespace vendral::os
