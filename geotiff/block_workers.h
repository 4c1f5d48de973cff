// The blocks (tiles or strips) of one rectangle decoded on worker threads. Each worker reads
// the file through its own libtiff handle, so no handle is ever shared between threads, and
// every block is decoded by one worker into its own rows and columns of the height buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <tiffio.h>

#include "core/parallel.h"

// The shared state of one walk over numbered blocks (numbered in the order a sequential walk
// visits them): who decodes which block, how many decoded, and which failed.
class BlockWalk {
public:
    explicit BlockWalk(std::int64_t blocks) : tickets_(blocks) {}
    BlockWalk(const BlockWalk&) = delete;
    BlockWalk& operator=(const BlockWalk&) = delete;

    // Read after the workers have returned.
    std::int64_t decoded() const { return decoded_; }
    std::int64_t failed() const { return failed_; }
    // Memory ran short for a block (or for the record of a failed one): the walk is not whole.
    bool noMemory() const { return noMemory_; }
    // Calls report with the pixel of each failed block, in walk order.
    void replayFailures(const std::function<void(std::int32_t x, std::int32_t y)>& report);

private:
    friend class BlockClaims;
    struct Failure {
        std::int64_t block;
        std::int32_t x;
        std::int32_t y;
    };
    TaskTickets tickets_;
    std::mutex lock_; // guards everything below
    std::int64_t decoded_ = 0;
    std::int64_t failed_ = 0;
    bool noMemory_ = false;
    std::vector<Failure> failures_;
};

// One worker's share of a walk: the worker visits every block in walk order and decodes those
// it claims.
class BlockClaims {
public:
    explicit BlockClaims(BlockWalk& walk) : walk_(walk), next_(walk.tickets_.take()) {}
    // Adds this worker's counts to the walk.
    ~BlockClaims();
    BlockClaims(const BlockClaims&) = delete;
    BlockClaims& operator=(const BlockClaims&) = delete;

    // Whether block (asked in increasing order, every block once) is this worker's.
    bool claim(std::int64_t block);
    // No block left for this worker: its walk may end.
    bool done() const { return next_ < 0; }
    void decoded() { ++decoded_; }
    // block could not be decoded; (x, y) is the pixel reported for it. A block that failed
    // for memory (libtiff's allocation left errno at ENOMEM) is no damage of the file.
    void failed(std::int64_t block, std::int32_t x, std::int32_t y, bool noMemory = false);

private:
    BlockWalk& walk_;
    std::int64_t next_;        // the block this worker decodes next, -1 when none
    std::int64_t decoded_ = 0; // blocks this worker decoded
};

// A walk of blocks with one handle and one block buffer.
using BlockWalker = std::function<void(TIFF* tif, unsigned char* buffer, BlockClaims& claims)>;

// How many workers a walk of blocks decoded into buffers of bufferBytes may take: at most
// threads (0: the platform's thread count) and blocks, and no more than budgetBytes of
// buffers in all, at least 1.
unsigned blockWorkerCount(unsigned threads, std::int64_t blocks, std::uint64_t bufferBytes,
                          std::uint64_t budgetBytes);

// Runs walker on up to workers threads: the calling thread with tif and buffer, every other
// with a handle of its own on tif's file (at tif's directory) and a buffer of bufferBytes
// from _TIFFmalloc; tif must be open on a file descriptor (TIFFOpen, TIFFFdOpen) when workers
// > 1. The other handles and buffers are made on the calling thread before any worker starts,
// until one cannot be made (memory, or a handle that does not show the same image layout);
// the walk goes on with the handles made and the threads that could be started, down to the
// calling thread alone. Returns when every walk returned.
void runBlockWorkers(TIFF* tif, unsigned char* buffer, tmsize_t bufferBytes, unsigned workers, BlockWalk& walk,
                     const BlockWalker& walker);
