#include "geotiff/block_workers.h"

#include <algorithm>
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

void BlockClaims::failed(std::int64_t block, std::int32_t x, std::int32_t y)
{
    const std::lock_guard<std::mutex> lock(walk_.lock_);
    ++walk_.failed_;
    try {
        walk_.failures_.push_back(BlockWalk::Failure{block, x, y});
    } catch (const std::bad_alloc&) {
        // The block still counts as failed; only its line in the log is lost.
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
    const int fd = TIFFFileno(tif);
    struct stat info;
    if (workers <= 1 || fd < 0 || ::fstat(fd, &info) != 0) {
        BlockClaims claims(walk);
        walker(tif, buffer, claims);
        return;
    }
    const tdir_t directory = TIFFCurrentDirectory(tif);
    const std::thread::id caller = std::this_thread::get_id();
    runOnWorkers(workers, [&] {
        if (std::this_thread::get_id() == caller) {
            BlockClaims claims(walk);
            walker(tif, buffer, claims);
            return;
        }
        WorkerFile file{fd, 0};
        TiffHandle own;
        {
            // Reading a directory calls every tag extender installed in the process, and those
            // of other components need not be safe to call from two threads at once.
            static std::mutex openLock;
            const std::lock_guard<std::mutex> lock(openLock);
            TiffMessages* messages = TiffMessages::of(tif);
            own = TiffHandle(TIFFClientOpenExt(TIFFFileName(tif), "rm", &file, workerRead, workerWrite, workerSeek,
                                               workerClose, workerSize, workerMap, workerUnmap,
                                               messages ? messages->options() : nullptr));
            if (own && directory != 0 && !TIFFSetDirectory(own.get(), directory))
                own.close();
        }
        if (!own || !sameLayout(tif, own.get()))
            return;
        auto* ownBuffer = static_cast<unsigned char*>(_TIFFmalloc(bufferBytes));
        if (!ownBuffer)
            return;
        {
            BlockClaims claims(walk);
            walker(own.get(), ownBuffer, claims);
        }
        _TIFFfree(ownBuffer);
    });
}
