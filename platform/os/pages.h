// Zero-filled memory straight from the system, in whole pages (as VirtualAlloc gives it):
// pages never written to take no memory, which a record of large, mostly unused texts is.
#pragma once

#include <cstddef>

namespace vendral::os {

// The size of a page.
std::size_t pageSize();
// bytes rounded up to whole pages, all zero; null when the system refuses.
void* allocatePages(std::size_t bytes);
// Gives back what allocatePages(bytes) gave (null: nothing).
void freePages(void* pages, std::size_t bytes);
// Makes whole pages of such memory zero again, giving their memory back until written to.
void zeroPages(void* pages, std::size_t bytes);

} // namespace vendral::os
