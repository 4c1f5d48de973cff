#include "platform/suapi/file_out.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/suapi/suapi_internal.h"

namespace suapi {

namespace {

constexpr std::size_t kBufferSize = std::size_t{512} << 10;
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

FileOut::~FileOut()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

bool FileOut::open(const char* targetPath)
{
    target_ = targetPath;
    buffer_.resize(kBufferSize);
    // A name of our own in the target's folder, so that the final rename stays on one file
    // system and is atomic.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = target_ + ".part-";
        appendInt(name, ::getpid());
        name += '-';
        appendInt(name, attempt);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temp_ = std::move(name);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    failed_ = true;
    return false;
}

bool FileOut::flush()
{
    if (!ok())
        return false;
    if (used_ == 0)
        return true;
    if (failNow(FnFileWrite)) {
        failed_ = true;
        return false;
    }
    const char* p = buffer_.data();
    std::size_t left = used_;
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    written_ += used_;
    used_ = 0;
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
    if (fd_ >= 0) {
        if (good && ::fsync(fd_) != 0)
            good = false;
        if (::close(fd_) != 0)
            good = false;
        fd_ = -1;
    }
    if (good && ::rename(temp_.c_str(), target_.c_str()) == 0) {
        temp_.clear();
        return true;
    }
    failed_ = true;
    return false; // the destructor removes the temporary file
}

} // namespace suapi
