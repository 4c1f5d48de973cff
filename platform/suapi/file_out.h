// Buffered output to a temporary file beside the target, renamed over it only when every
// byte was written. Until commit() succeeds the target path is never touched. The temporary
// file has an unguessable name no longer than the target's folder allows, is removed when a
// stop signal (see SignalCleanup) ends the process, is made 0600 and then given the replaced
// file's permission bits (and group, where the owner may set it). A symbolic link at the path
// is written through to a regular file of ours; a folder, FIFO, device or a link to anything
// else is refused.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/signal_cleanup.h"

namespace suapi {

class SaveProgress;

class FileOut {
public:
    FileOut() = default;
    ~FileOut(); // removes the temporary file unless commit() succeeded
    FileOut(const FileOut&) = delete;
    FileOut& operator=(const FileOut&) = delete;

    // Creates the temporary file; false when it cannot be made.
    bool open(const char* targetPath);
    // Buffered; a failure is remembered and every later call does nothing.
    void put(const void* bytes, std::size_t size);
    void put(const std::string& text) { put(text.data(), text.size()); }
    void putU32(std::uint32_t value); // little-endian
    // Room for size bytes (at most kRoomLimit) at the end of the buffer, to be written in
    // place and then kept with advance(size); null once anything failed.
    char* room(std::size_t size);
    void advance(std::size_t size) { used_ += size; }
    static constexpr std::size_t kRoomLimit = std::size_t{1} << 20;
    // Text helpers, locale-free (shortest form that reads back to the same value).
    void putNumber(double value);
    void putNumber(float value);
    void putInt(std::int64_t value);
    bool ok() const { return fd_ >= 0 && !failed_; }
    // Tells progress how far the output is (null: nobody): with writes, the bytes handed to
    // the file at every flush, and then commit's write-back to the disk after them (the
    // stage's units are then twice the file's bytes); without, only the write-back, from 0.
    void reportTo(SaveProgress* progress, bool writes)
    {
        progress_ = progress;
        reportWrites_ = writes;
    }
    // The bytes put so far.
    std::uint64_t size() const { return written_ + used_; }
    // Marks the output as failed: commit() then removes it.
    void fail() { failed_ = true; }
    // The system's error code (errno) of the first failure, 0 when none came from the system.
    int error() const { return error_; }
    // Flushes, syncs, closes and renames over the target. false (and the temporary file
    // removed) when anything failed along the way.
    bool commit();

private:
    bool flush();
    // size bytes from p to the file, unbuffered.
    bool writeOut(const char* p, std::size_t size);
    void failWith(int error);
    void removeTemp();
    static void removeOnSignal(void* data); // inside a signal handler


    int fd_ = -1;
    bool failed_ = false;
    int error_ = 0;
    std::string target_;
    std::string temp_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0; // bytes handed to the file so far
    std::uint64_t queued_ = 0;  // bytes whose write-back was started
    SaveProgress* progress_ = nullptr;
    bool reportWrites_ = false;
    // Whether temp_ names a file this output made, as the signal cleanup sees it.
    static constexpr std::sig_atomic_t kTempNone = 0, kTempCreating = 1, kTempCreated = 2;
    volatile std::sig_atomic_t tempState_ = kTempNone;
    std::unique_ptr<vendral::os::SignalCleanup> cleanup_; // removes temp_ on a signal while it exists
};

// The error code of the last failed FileOut (0 when it failed for no system reason); the
// save call hands it on in errno.
int lastFileOutError();

// Appends a number to text in the same forms as FileOut.
void appendNumber(std::string& text, double value);
void appendNumber(std::string& text, float value);
void appendInt(std::string& text, std::int64_t value);
// Appends s as a JSON string literal (with quotes).
void appendJsonString(std::string& text, const std::string& s);

} // namespace suapi
