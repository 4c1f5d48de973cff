/*
 * Turns libtiff's error and warning callbacks into log lines and keeps them in two stores,
 * pending_ for lines about the file and blockLines_ for lines said inside a BlockScope. The
 * callbacks get their object through the options' user pointer and the block from a thread-local
 * chain of scopes, so nothing has to be passed through libtiff's decoding calls. registryLock
 * guards the map from handles to messages; mutex_ guards one object's stores and counters. take()
 * sorts the block lines, which removes the effect of thread timing.
 */
#include "geotiff/tiff_messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <new>

namespace {

std::mutex registryLock;
// The map has no protection of its own: callers hold registryLock.
std::map<const TIFF*, TiffMessages*>& registry()
{
    static std::map<const TIFF*, TiffMessages*> handles;
    return handles;
}

// The scope of the block this thread decodes, innermost first; null outside a block.
thread_local TiffMessages::BlockScope* currentScope = nullptr;

int onError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    static_cast<TiffMessages*>(user)->add(true, module, format, args);
    return 1; // handled: libtiff's own handler stays silent
}

int onWarning(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    static_cast<TiffMessages*>(user)->add(false, module, format, args);
    return 1;
}

// The whole text, however long.
std::string formatted(const char* format, va_list args)
{
    char small[512];
    va_list again;
    // The first vsnprintf uses args up, so a second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format ? format : "", args);
    std::string text;
    if (n < 0) {
        va_end(again);
        return text;
    }
    // n leaves out the closing null: 511 characters still fit, while 512 take the second pass with
    // 513 bytes, cut back to 512 afterwards.
    if (static_cast<std::size_t>(n) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(n));
    } else {
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return text;
}

} // namespace

TiffMessages::BlockScope::BlockScope(TiffMessages* messages, std::uint64_t walk, std::int64_t block,
                                     const char* kind, std::int64_t x, std::int64_t y)
    : messages_(messages), walk_(walk), block_(block), outer_(currentScope)
{
    try {
        if (messages) // a walk without messages has no lines to name the block in
            where_ = std::string(kind) + " at pixel (" + std::to_string(x) + "," + std::to_string(y) + ")";
    } catch (const std::bad_alloc&) {
        where_.clear(); // its lines still go with the block, only without the pixel
    }
    // The destructor puts outer_ back, so scopes must end on the thread that made them and in
    // reverse order, as local variables do.
    currentScope = this;
}

// The zeros for walk and block are never used: add() returns for a quiet scope before reading
// them.
TiffMessages::BlockScope::BlockScope(TiffMessages* messages)
    : messages_(messages), walk_(0), block_(0), quiet_(true), outer_(currentScope)
{
    currentScope = this;
}

TiffMessages::BlockScope::~BlockScope() { currentScope = outer_; }

// Removes the map entry, so that of() cannot return a destroyed object. Handles opened with
// options() carry this object's address and must not outlive it.
TiffMessages::~TiffMessages()
{
    if (attached_) {
        const std::lock_guard<std::mutex> lock(registryLock);
        registry().erase(attached_);
    }
    if (options_)
        TIFFOpenOptionsFree(options_);
}

TIFFOpenOptions* TiffMessages::options()
{
    if (!options_) {
        options_ = TIFFOpenOptionsAlloc();
        if (options_) {
            TIFFOpenOptionsSetErrorHandlerExtR(options_, onError, this);
            TIFFOpenOptionsSetWarningHandlerExtR(options_, onWarning, this);
        }
    }
    return options_;
}

void TiffMessages::attach(TIFF* tif)
{
    if (!tif)
        return;
    const std::lock_guard<std::mutex> lock(registryLock);
    // An object has one entry at a time: after a second attach(), of() no longer finds it by the
    // first handle.
    if (attached_)
        registry().erase(attached_);
    attached_ = tif;
    registry()[tif] = this;
}

TiffMessages* TiffMessages::of(TIFF* tif)
{
    const std::lock_guard<std::mutex> lock(registryLock);
    const auto it = registry().find(tif);
    return it == registry().end() ? nullptr : it->second;
}

std::uint64_t TiffMessages::beginWalk()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The first walk is 1.
    return ++walks_;
}

void TiffMessages::add(bool error, const char* module, const char* format, va_list args)
{
    const int savedErrno = errno; // the reader tells memory running short by it
    // The scope belongs to the thread, not to a file: under a scope for another object, this line
    // counts as one about the file.
    const BlockScope* scope = currentScope && currentScope->messages_ == this ? currentScope : nullptr;
    if (scope && scope->quiet_) {
        errno = savedErrno;
        return;
    }
    try {
        std::string text = formatted(format, args);
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::replace(text.begin(), text.end(), '\r', ' ');
        // Closing line breaks are spaces by now and go here, so "bad data\r\n" becomes "bad data"
        // and gets its full stop below.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        std::string line = error ? "ERROR: libtiff: " : "WARNING: libtiff: ";
        if (scope && !scope->where_.empty())
            line += scope->where_ + ": ";
        if (module && *module)
            line += std::string(module) + ": ";
        line += text;
        // back() is valid even for an empty text, because the prefix is already in line.
        if (line.back() != '.')
            line += '.';
        const std::lock_guard<std::mutex> lock(mutex_);
        // Block lines skip seen_; take() removes their repeats. seen_ is not emptied by take(), so
        // a line about the file comes once in the object's life.
        if (scope)
            blockLines_.push_back(BlockLine{scope->walk_, scope->block_, said_++, std::move(line)});
        else if (seen_.insert(line).second) {
            pending_.push_back(std::move(line));
        }
    } catch (const std::bad_alloc&) {
        // The message is lost; what failed is reported by the call's own result.
    }
    errno = savedErrno;
}

std::vector<std::string> TiffMessages::take()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    lines.swap(pending_);
    // order depends on which thread spoke first, so it decides only within a block: block 7 with
    // order 0 and block 3 with order 1 of the same walk come out as 3, then 7.
    std::sort(blockLines_.begin(), blockLines_.end(), [](const BlockLine& a, const BlockLine& b) {
        if (a.walk != b.walk)
            return a.walk < b.walk;
        return a.block != b.block ? a.block < b.block : a.order < b.order;
    });
    // Once per block and text: a block's few lines are compared among themselves.
    for (std::size_t first = 0; first < blockLines_.size();) {
        std::size_t end = first;
        while (end < blockLines_.size() && blockLines_[end].walk == blockLines_[first].walk &&
               blockLines_[end].block == blockLines_[first].block)
            ++end;
        // The first of equal lines stays in its place: A, B, A gives A, B.
        for (std::size_t i = first; i < end; ++i) {
            bool again = false;
            for (std::size_t k = first; k < i && !again; ++k)
                again = blockLines_[k].line == blockLines_[i].line;
            if (!again)
                lines.push_back(blockLines_[i].line);
        }
        first = end;
    }
    blockLines_.clear();
    return lines;
}
