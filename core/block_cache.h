// Decoded blocks of raster files kept for the rest of an import, so that the windows of many
// sections cut from one raster decode each block once. Bounded: past its budget the blocks
// used longest ago go first. Safe to use from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// Which block: the file by its identity on disk and its state (size, change time), so that a
// file rewritten during the import is never served from its old blocks, then the image in the
// file and the block within it, with where the block's bytes lie.
struct BlockKey {
    std::uint64_t device = 0, inode = 0, fileSize = 0;
    std::int64_t changedNanoseconds = 0;
    std::uint32_t image = 0; // the directory of a multi-image file
    std::uint32_t block = 0;
    std::uint64_t offset = 0, byteCount = 0;
    bool operator==(const BlockKey&) const = default;
};

using DecodedBlock = std::shared_ptr<const std::vector<unsigned char>>;

class BlockCache {
public:
    static constexpr std::size_t kDefaultBudget = std::size_t{256} << 20;
    explicit BlockCache(std::size_t budgetBytes = kDefaultBudget) : budget_(budgetBytes) {}
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // The block, or null; a found block becomes the one used last.
    DecodedBlock find(const BlockKey& key);
    // Keeps block (a block larger than a quarter of the budget is not kept, so that one does
    // not push out all others); the longest unused blocks go while the budget is passed.
    void keep(const BlockKey& key, DecodedBlock block);
    // Whether a block of this many bytes would be kept.
    bool wouldKeep(std::size_t bytes) const { return bytes > 0 && bytes <= budget_ / 4; }
    std::size_t bytes() const;
    std::size_t blocks() const;
    void clear();

private:
    struct KeyHash {
        std::size_t operator()(const BlockKey& k) const;
    };
    struct Entry {
        BlockKey key;
        DecodedBlock block;
    };
    mutable std::mutex lock_; // guards everything below
    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::list<Entry> order_; // used last first
    std::unordered_map<BlockKey, std::list<Entry>::iterator, KeyHash> index_;
};
