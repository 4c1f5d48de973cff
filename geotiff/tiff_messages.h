// libtiff's warnings and errors about one file, gathered from every handle on it (the
// reader's and its workers'), for the import's log. Those about the file come once per text;
// those about a block (tile or strip) being decoded are kept with the block and come in the
// walk's order, each naming the block by its pixel, so that the log is the same whichever
// thread decoded what.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <tiffio.h>

class TiffMessages {
public:
    TiffMessages() = default;
    ~TiffMessages();
    TiffMessages(const TiffMessages&) = delete;
    TiffMessages& operator=(const TiffMessages&) = delete;

    // Options for TIFF*OpenExt that send a handle's messages here (owned by this object).
    TIFFOpenOptions* options();
    // Handles opened later on the same file (workers) find the messages by the first handle.
    void attach(TIFF* tif);
    static TiffMessages* of(TIFF* tif);

    // What this thread's handles say while one is alive goes with a block: "tile" or "strip"
    // at pixel (x, y), number block of walk (walk order; a walk from beginWalk).
    class BlockScope {
    public:
        BlockScope(TiffMessages* messages, std::uint64_t walk, std::int64_t block, const char* kind, std::int64_t x,
                   std::int64_t y);
        ~BlockScope();
        BlockScope(const BlockScope&) = delete;
        BlockScope& operator=(const BlockScope&) = delete;

    private:
        friend class TiffMessages;
        TiffMessages* messages_;
        std::uint64_t walk_;
        std::int64_t block_;
        std::string where_; // "tile at pixel (x,y)"
        bool quiet_ = false;
        BlockScope* outer_;
        explicit BlockScope(TiffMessages* messages); // quiet
    };
    // What this thread's handles say while one is alive is dropped: a worker's handle opening
    // again reads what the reader's handle already said.
    class QuietScope {
    public:
        explicit QuietScope(TiffMessages* messages) : scope_(messages) {}

    private:
        BlockScope scope_;
    };
    // A number for the next walk of blocks, so that blocks of two walks never mix.
    std::uint64_t beginWalk();

    // "WARNING: libtiff: module: text." or "ERROR: ...", one line (line breaks in libtiff's
    // text become spaces); in a block's scope with "tile at pixel (x,y): " after "libtiff: ".
    // Safe from any thread; errno is left as it was.
    void add(bool error, const char* module, const char* format, va_list args);
    // The lines added since the last call: those about the file as they came, then those of
    // blocks in walk order, a block's in the order said.
    std::vector<std::string> take();

private:
    struct BlockLine {
        std::uint64_t walk;
        std::int64_t block;
        std::uint64_t order;
        std::string line;
    };
    std::mutex mutex_;
    std::set<std::string> seen_;
    std::vector<std::string> pending_;
    std::vector<BlockLine> blockLines_;
    std::uint64_t said_ = 0;
    std::uint64_t walks_ = 0;
    TIFFOpenOptions* options_ = nullptr;
    TIFF* attached_ = nullptr;
};
