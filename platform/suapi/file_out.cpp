#include "platform/suapi/file_out.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/signal_cleanup.h"
#include "platform/suapi/save_progress.h"
#include "platform/suapi/suapi_internal.h"

namespace suapi {

namespace {

constexpr std::size_t kBufferSize = std::size_t{512} << 10;
constexpr std::size_t kDirectBytes = std::size_t{128} << 10;
// Write-back of what was written is started every so many bytes, so that the disk works
// while the rest is made and the final sync waits only for the tail.
constexpr std::uint64_t kWriteBackStep = std::uint64_t{16} << 20;

template <class T> void appendChars(std::string& text, T value)
{
    char buf[40];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    text.append(buf, result.ptr);
}

} // namespace

void appendNumber(std::string& text, double value)
{
    if (value == 0.0)
        value = 0.0; // no "-0"
    appendChars(text, value);
}

void appendNumber(std::string& text, float value)
{
    if (value == 0.0f)
        value = 0.0f;
    appendChars(text, value);
}

void appendInt(std::string& text, std::int64_t value) { appendChars(text, value); }

void appendJsonString(std::string& text, const std::string& s)
{
    static const char hex[] = "0123456789abcdef";
    text += '"';
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += ch;
        } else if (c < 0x20) {
            text += "\\u00";
            text += hex[c >> 4];
            text += hex[c & 15];
        } else {
            text += ch;
        }
    }
    text += '"';
}

namespace {

int gLastError = 0; // of the last FileOut that failed; one save at a time

// A name in the target's folder that nobody can guess ahead: "." and as much of the target's
// name as fits, then "." and random letters; never longer than the target's own name or 16
// bytes, whichever is more, nor than the folder's name limit.
std::string temporaryName(const std::string& target)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t kRandom = 10;
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = target.substr(folder.size());
    std::size_t limit = 255;
    const long folderLimit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (folderLimit > 0 && static_cast<std::size_t>(folderLimit) < limit)
        limit = static_cast<std::size_t>(folderLimit);
    const std::size_t length = std::min(limit, std::max<std::size_t>(base.size(), 16));
    std::size_t keep = length > kRandom + 2 ? std::min(base.size(), length - kRandom - 2) : 0;
    // Not in the middle of a UTF-8 sequence.
    while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
        --keep;
    unsigned char random[kRandom];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No entropy yet (early boot): the clock and a counter still make a fresh name.
        static unsigned counter = 0;
        std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter;
        for (unsigned char& r : random) {
            x = x * 6364136223846793005u + 1442695040888963407u;
            r = static_cast<unsigned char>(x >> 56);
        }
    }
    std::string name = folder + "." + base.substr(0, keep) + ".";
    for (unsigned char r : random)
        name += letters[r % (sizeof letters - 1)];
    return name;
}


// The process's file creation mask, read without changing it (umask() would change it for
// every thread for a moment).
mode_t creationMask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask & 0777);
    }
    return 022;
}

// What the output path names, seen with lstat: nothing (a new file), a regular file (replaced;
// the new one takes its permission bits and group), or a symbolic link, written through to
// the file it names (*target becomes that file's path) when that is a regular file of ours;
// the link itself stays. 0, or the error code that refuses the path: a folder (EISDIR), a
// FIFO, device or socket (ENODEV), a link to nothing (ENOENT) or to a file of another user
// or of another kind (EPERM).
int examineTarget(std::string* target, mode_t* mode, gid_t* group)
{
    struct stat at;
    if (::lstat(target->c_str(), &at) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISLNK(at.st_mode)) {
        char* resolved = ::realpath(target->c_str(), nullptr);
        if (!resolved)
            return errno;
        *target = resolved;
        std::free(resolved);
        if (::lstat(target->c_str(), &at) != 0)
            return errno;
        // Whoever made the link chose the file: replace only one that is ours anyway.
        if (!S_ISREG(at.st_mode) || at.st_uid != ::geteuid())
            return S_ISDIR(at.st_mode) ? EISDIR : EPERM;
    }
    if (S_ISDIR(at.st_mode))
        return EISDIR;
    if (!S_ISREG(at.st_mode))
        return ENODEV;
    *mode = at.st_mode & 0777;
    *group = at.st_gid;
    return 0;
}

} // namespace

int lastFileOutError() { return gLastError; }

FileOut::~FileOut()
{
    const int saved = errno;
    if (fd_ >= 0)
        ::close(fd_);
    removeTemp();
    errno = saved;
}

void FileOut::failWith(int error)
{
    if (!failed_ || error_ == 0)
        error_ = error;
    failed_ = true;
    gLastError = error_;
}

void FileOut::removeTemp()
{
    if (temp_.empty())
        return;
    if (tempState_ == kTempCreated)
        ::unlink(temp_.c_str());
    cleanup_.reset();
    tempState_ = kTempNone;
    temp_.clear();
}

namespace {

// While it lives, SIGINT, SIGTERM and SIGHUP wait: one arriving between a temporary file's
// creation and its cleanup's registration would leave the file behind.
class StopSignalsHeld {
public:
    StopSignalsHeld()
    {
        sigset_t stops;
        sigemptyset(&stops);
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stops, sig);
        held_ = ::pthread_sigmask(SIG_BLOCK, &stops, &previous_) == 0;
    }
    ~StopSignalsHeld()
    {
        if (held_)
            ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t previous_;
    bool held_ = false;
};

} // namespace

bool FileOut::open(const char* targetPath)
{
    const StopSignalsHeld held;
    target_ = targetPath;
    gLastError = 0;
    buffer_.resize(kBufferSize);
    mode_t finalMode = 0666 & ~creationMask();
    gid_t group = static_cast<gid_t>(-1);
    const int refused = examineTarget(&target_, &finalMode, &group);
    if (refused != 0) {
        failWith(refused);
        return false;
    }
    // A name of our own in the target's folder, so that the final rename stays on one file
    // system and is atomic. O_EXCL: a name someone made first is never ours. Made 0600, so
    // that no one who may not read the model can open it while it is written.
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        // The cleanup is in place before the file exists: a signal is delivered as open()
        // returns, before anything after it runs, and must not leave the file behind.
        tempState_ = kTempNone;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        temp_ = temporaryName(target_);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (!cleanup_)
            cleanup_ = std::make_unique<vendral::os::SignalCleanup>(removeOnSignal, this);
        tempState_ = kTempCreating;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = errno;
            tempState_ = kTempNone;
            continue;
        }
        tempState_ = kTempCreated;
        fd_ = fd;
        if (group != static_cast<gid_t>(-1) && ::fchown(fd_, static_cast<uid_t>(-1), group) != 0) {
            // Not a member of that group: the folder's default group stays.
        }
        // The group first, then the bits: they may open the file to the group.
        ::fchmod(fd_, finalMode);
        return true;
    }
    cleanup_.reset();
    temp_.clear();
    failWith(error);
    return false;
}

void FileOut::removeOnSignal(void* data)
{
    const auto* out = static_cast<const FileOut*>(data);
    if (out->tempState_ == kTempCreated) {
        ::unlink(out->temp_.c_str());
    } else if (out->tempState_ == kTempCreating) {
        // Caught inside open(): the name is ours if the file is the empty private one it makes
        // (a name someone else made first would have failed the open).
        struct stat info;
        if (::lstat(out->temp_.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 &&
            info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0600)
            ::unlink(out->temp_.c_str());
    }
}

bool FileOut::flush()
{
    if (!ok())
        return false;
    if (used_ == 0)
        return true;
    if (!writeOut(buffer_.data(), used_))
        return false;
    used_ = 0;
    return true;
}

bool FileOut::writeOut(const char* p, std::size_t left)
{
    if (failNow(FnFileWrite)) {
        failWith(EIO);
        return false;
    }
    const std::size_t size = left;
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failWith(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    written_ += size;
    if (progress_ && reportWrites_)
        progress_->done(written_);
#ifdef SYNC_FILE_RANGE_WRITE
    if (written_ - queued_ >= kWriteBackStep) {
        // Only a hint: the commit's fsync is what makes the data safe.
        ::sync_file_range(fd_, static_cast<off_t>(queued_), static_cast<off_t>(written_ - queued_),
                          SYNC_FILE_RANGE_WRITE);
        queued_ = written_;
    }
#endif
    return true;
}

char* FileOut::room(std::size_t size)
{
    if (!ok())
        return nullptr;
    if (size > kRoomLimit || size > buffer_.size()) {
        failed_ = true;
        return nullptr;
    }
    if (buffer_.size() - used_ < size && !flush())
        return nullptr;
    return buffer_.data() + used_;
}

void FileOut::put(const void* bytes, std::size_t size)
{
    if (!ok())
        return;
    const char* p = static_cast<const char*>(bytes);
    // A large block goes to the file from where it is: copying it into the buffer first
    // would cost the writing thread a pass over it for nothing.
    if (size >= kDirectBytes) {
        if (flush())
            writeOut(p, size);
        return;
    }
    while (size > 0) {
        if (used_ == buffer_.size() && !flush())
            return;
        const std::size_t n = std::min(size, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, p, n);
        used_ += n;
        p += n;
        size -= n;
    }
}

void FileOut::putU32(std::uint32_t value)
{
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    put(b, 4);
}

void FileOut::putNumber(double value)
{
    char buf[40];
    if (value == 0.0)
        value = 0.0;
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    put(buf, static_cast<std::size_t>(result.ptr - buf));
}

void FileOut::putNumber(float value)
{
    char buf[40];
    if (value == 0.0f)
        value = 0.0f;
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    put(buf, static_cast<std::size_t>(result.ptr - buf));
}

void FileOut::putInt(std::int64_t value)
{
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    put(buf, static_cast<std::size_t>(result.ptr - buf));
}

bool FileOut::commit()
{
    bool good = flush();
#ifdef SYNC_FILE_RANGE_WRITE
    if (good && progress_) {
        // The write-back waited for in steps, so that the caller hears how far it is; the
        // fsync then finds little left.
        const std::uint64_t base = reportWrites_ ? written_ : 0;
        for (std::uint64_t at = 0; at < written_; at += kWriteBackStep) {
            const std::uint64_t n = std::min<std::uint64_t>(kWriteBackStep, written_ - at);
            ::sync_file_range(fd_, static_cast<off_t>(at), static_cast<off_t>(n),
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            progress_->done(base + at + n);
        }
    }
#endif
    if (fd_ >= 0) {
        if (good && ::fsync(fd_) != 0) {
            failWith(errno);
            good = false;
        }
        if (::close(fd_) != 0 && good) {
            failWith(errno);
            good = false;
        }
        fd_ = -1;
    }
    if (good && ::rename(temp_.c_str(), target_.c_str()) == 0) {
        // The name is the target's now: a signal from here on must not remove it.
        tempState_ = kTempNone;
        cleanup_.reset();
        temp_.clear();
        return true;
    }
    if (good)
        failWith(errno);
    failed_ = true;
    gLastError = error_;
    const int saved = errno;
    removeTemp();
    errno = saved;
    return false;
}

} // namespace suapi
