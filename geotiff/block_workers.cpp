#include "geotiff/block_workers.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cerrno>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "geotiff/tiff_handle.h"
#include "geotiff/tiff_messages.h"
#include "platform/os/threads.h"

namespace {

// A worker's view of the open file: the descriptor (not owned) read at the worker's own
// offset, so that workers never move a shared file position.
struct WorkerFile {
    int fd;
    std::uint64_t position;
};

// The procedures answer as libtiff's own for a file: a read gives the bytes read (fewer at the
// end of the file, 0 there) or -1 with errno set on an error; libtiff takes any other answer as
// a byte count, and a -1 at the end of the file led it to write before its buffer.
tmsize_t workerRead(thandle_t h, void* buffer, tmsize_t size)
{
    auto* file = static_cast<WorkerFile*>(h);
    auto* bytes = static_cast<unsigned char*>(buffer);
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(file->fd, bytes + done, static_cast<std::size_t>(size - done),
                                    static_cast<off_t>(file->position + static_cast<std::uint64_t>(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    file->position += static_cast<std::uint64_t>(done);
    return done;
}

tmsize_t workerWrite(thandle_t, void*, tmsize_t)
{
    errno = EBADF;
    return -1;
}

toff_t workerSize(thandle_t h)
{
    struct stat info;
    return ::fstat(static_cast<WorkerFile*>(h)->fd, &info) == 0 ? static_cast<toff_t>(info.st_size) : 0;
}

// Positions beyond what off_t holds are refused, as lseek refuses them.
toff_t workerSeek(thandle_t h, toff_t offset, int whence)
{
    auto* file = static_cast<WorkerFile*>(h);
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->position;
    } else if (whence == SEEK_END) {
        struct stat info;
        if (::fstat(file->fd, &info) != 0)
            return static_cast<toff_t>(-1);
        base = static_cast<std::uint64_t>(info.st_size);
    } else if (whence != SEEK_SET) {
        errno = EINVAL;
        return static_cast<toff_t>(-1);
    }
    if (offset > limit || base > limit - offset) {
        errno = offset > limit ? EINVAL : EOVERFLOW;
        return static_cast<toff_t>(-1);
    }
    file->position = base + offset;
    return file->position;
}

int workerClose(thandle_t) { return 0; } // the descriptor stays with the first handle
int workerMap(thandle_t, void**, toff_t*) { return 0; }
void workerUnmap(thandle_t, void*, toff_t) {}

// The same image as libtiff lays it out, so that a block number means the same block.
bool sameLayout(TIFF* a, TIFF* b)
{
    return TIFFIsTiled(a) == TIFFIsTiled(b) && TIFFNumberOfStrips(a) == TIFFNumberOfStrips(b) &&
           TIFFStripSize64(a) == TIFFStripSize64(b) && TIFFTileSize64(a) == TIFFTileSize64(b) &&
           TIFFScanlineSize64(a) == TIFFScanlineSize64(b);
}

// A helper's own handle on the file, at the reader's directory, and its block buffer.
class WorkerHandle {
public:
    WorkerHandle() = default;
    WorkerHandle(WorkerHandle&&) = default;
    WorkerHandle& operator=(WorkerHandle&&) = default;

    // false when memory or the file did not allow it, or the handle shows another layout.
    bool open(TIFF* tif, int fd, tmsize_t bufferBytes, TiffMessages* messages)
    {
        file_.reset(new (std::nothrow) WorkerFile{fd, 0});
        if (!file_)
            return false;
        own_ = TiffHandle(TIFFClientOpenExt(TIFFFileName(tif), "rm", file_.get(), workerRead, workerWrite,
                                            workerSeek, workerClose, workerSize, workerMap, workerUnmap,
                                            messages ? messages->options() : nullptr));
        const tdir_t directory = TIFFCurrentDirectory(tif);
        if (own_ && directory != 0 && !TIFFSetDirectory(own_.get(), directory))
            own_.close();
        if (!own_ || !sameLayout(tif, own_.get()))
            return false;
        buffer_.reset(static_cast<unsigned char*>(_TIFFmalloc(bufferBytes)));
        return buffer_ != nullptr;
    }
    TIFF* tif() const { return own_.get(); }
    unsigned char* buffer() const { return buffer_.get(); }

private:
    struct BufferFree {
        void operator()(unsigned char* p) const { _TIFFfree(p); }
    };
    std::unique_ptr<WorkerFile> file_; // before own_: the handle reads through it until closed
    TiffHandle own_;
    std::unique_ptr<unsigned char, BufferFree> buffer_;
};

} // namespace

void BlockWalk::replayFailures(const std::function<void(std::int32_t x, std::int32_t y)>& report)
{
    std::sort(failures_.begin(), failures_.end(),
              [](const Failure& a, const Failure& b) { return a.block < b.block; });
    for (const Failure& failure : failures_)
        report(failure.x, failure.y);
}

BlockClaims::~BlockClaims()
{
    const std::lock_guard<std::mutex> lock(walk_.lock_);
    walk_.decoded_ += decoded_;
}

bool BlockClaims::claim(std::int64_t block)
{
    if (block != next_)
        return false;
    next_ = walk_.tickets_.take();
    return true;
}

void BlockClaims::failed(std::int64_t block, std::int32_t x, std::int32_t y, bool noMemory)
{
    const std::lock_guard<std::mutex> lock(walk_.lock_);
    ++walk_.failed_;
    if (noMemory) {
        walk_.noMemory_ = true;
        return;
    }
    try {
        walk_.failures_.push_back(BlockWalk::Failure{block, x, y});
    } catch (const std::bad_alloc&) {
        walk_.noMemory_ = true; // a damaged block nobody could name: the walk fails whole
    }
}

unsigned blockWorkerCount(unsigned threads, std::int64_t blocks, std::uint64_t bufferBytes,
                          std::uint64_t budgetBytes)
{
    std::uint64_t workers = threads ? threads : vendral::os::threadCount();
    workers = std::min<std::uint64_t>(workers, blocks > 0 ? static_cast<std::uint64_t>(blocks) : 1);
    if (bufferBytes > 0)
        workers = std::min<std::uint64_t>(workers, budgetBytes / bufferBytes);
    return static_cast<unsigned>(std::max<std::uint64_t>(workers, 1));
}

void runBlockWorkers(TIFF* tif, unsigned char* buffer, tmsize_t bufferBytes, unsigned workers, BlockWalk& walk,
                     const BlockWalker& walker)
{
    // The helpers' handles and buffers are made here, one after the other, while memory
    // allows: those there are share the blocks, down to the calling thread alone.
    std::vector<WorkerHandle> helpers;
    const int fd = TIFFFileno(tif);
    struct stat info;
    if (workers > 1 && fd >= 0 && ::fstat(fd, &info) == 0) {
        try {
            helpers.reserve(workers - 1);
        } catch (const std::bad_alloc&) {
        }
        // Opened on this thread: reading a directory calls every tag extender installed in the
        // process, and those of other components need not be safe from two threads at once.
        // What the handles say on opening, the reader's own handle said already.
        TiffMessages* messages = TiffMessages::of(tif);
        const TiffMessages::QuietScope quiet(messages);
        while (helpers.size() < helpers.capacity() && helpers.size() < workers - 1) {
            WorkerHandle helper;
            if (!helper.open(tif, fd, bufferBytes, messages))
                break;
            helpers.push_back(std::move(helper));
        }
    }
    if (helpers.empty()) {
        BlockClaims claims(walk);
        walker(tif, buffer, claims);
        return;
    }
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<std::size_t> nextHelper{0};
    runOnWorkers(static_cast<unsigned>(helpers.size() + 1), [&] {
        if (std::this_thread::get_id() == caller) {
            BlockClaims claims(walk);
            walker(tif, buffer, claims);
            return;
        }
        WorkerHandle& helper = helpers[nextHelper.fetch_add(1)];
        BlockClaims claims(walk);
        walker(helper.tif(), helper.buffer(), claims);
    });
}
