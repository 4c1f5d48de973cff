/*
 * Keeps decoded blocks in a list ordered by last use, with a hash index from key to list node,
 * both under one mutex. A lookup moves its node to the front; an insert replaces an entry of the
 * same key, then drops nodes from the back until the byte total fits the budget. Blocks are shared
 * pointers, so a caller can go on reading one that has been dropped.
 */
#include "core/block_cache.h"

std::size_t BlockCache::KeyHash::operator()(const BlockKey& k) const
{
    std::uint64_t h = 0x9e3779b97f4a7c15u;
    // image and block share one 64-bit word without overlap: image 1, block 2 gives 0x100000002.
    for (const std::uint64_t v : {k.device, k.inode, k.fileSize, static_cast<std::uint64_t>(k.changedNanoseconds),
                                  std::uint64_t{k.image} << 32 | k.block, k.offset, k.byteCount}) {
        h ^= v + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2);
    }
    return static_cast<std::size_t>(h);
}

DecodedBlock BlockCache::find(const BlockKey& key)
{
    const std::lock_guard<std::mutex> guard(lock_);
    const auto it = index_.find(key);
    if (it == index_.end())
        return nullptr;
    // splice relinks the node without allocating, so the iterator stored in index_ stays valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->block;
}

void BlockCache::keep(const BlockKey& key, DecodedBlock block)
{
    if (!block || !wouldKeep(block->size()))
        return;
    const std::lock_guard<std::mutex> guard(lock_);
    try {
        const auto found = index_.find(key);
        if (found != index_.end()) {
            bytes_ -= found->second->block->size();
            order_.erase(found->second);
            index_.erase(found);
        }
        order_.push_front(Entry{key, block});
        try {
            index_.emplace(key, order_.begin());
        } catch (...) {
            // List and index must hold the same entries; this takes back the node whose index
            // entry could not be made, before its bytes are counted.
            order_.pop_front();
            throw;
        }
        bytes_ += block->size();
    } catch (const std::bad_alloc&) {
        return; // not kept: it is decoded again when asked for
    }
    while (bytes_ > budget_ && !order_.empty()) {
        bytes_ -= order_.back().block->size();
        // Erased before pop_back, because the key is read from the node itself.
        index_.erase(order_.back().key);
        order_.pop_back();
    }
}

std::size_t BlockCache::bytes() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return bytes_;
}

std::size_t BlockCache::blocks() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return order_.size();
}

void BlockCache::clear()
{
    const std::lock_guard<std::mutex> guard(lock_);
    index_.clear();
    order_.clear();
    bytes_ = 0;
}
