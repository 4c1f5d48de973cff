// libtiff's warnings and errors about one file, gathered from every handle on it (the
// reader's and its workers'), each text once, for the import's log.
#pragma once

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

    // "WARNING: libtiff: module: text." or "ERROR: ...", once per text; safe from any thread.
    void add(bool error, const char* module, const char* format, va_list args);
    // The lines added since the last call; those of worker threads come in any order, so
    // sorted keeps the log the same for every thread count.
    std::vector<std::string> take(bool sorted);

private:
    std::mutex mutex_;
    std::set<std::string> seen_;
    std::vector<std::string> pending_;
    TIFFOpenOptions* options_ = nullptr;
    TIFF* attached_ = nullptr;
};
