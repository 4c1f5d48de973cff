// An open libtiff handle that closes itself.
#pragma once

#include <string>

#include <tiffio.h>

class TiffHandle {
public:
    TiffHandle() = default;
    // Takes tif (may be null) over.
    explicit TiffHandle(TIFF* tif) : tif_(tif) {}
    // TIFFOpen(path, mode); null when the file cannot be opened as TIFF.
    TiffHandle(const char* path, const char* mode) : tif_(TIFFOpen(path, mode)) {}
    ~TiffHandle() { close(); }

    // A raster for reading: a regular file, opened race-free (see openInput) and read
    // without memory mapping (mode "rm"), so a file that shrinks under the reader gives read
    // errors instead of a bus error. Null on failure, with why as a log clause in *failure.
    // libtiff's messages about the file go to *messages when it is not null.
    // A failure for memory running short is kOpenNoMemory.
    static TiffHandle openRaster(const char* path, std::string* failure, class TiffMessages* messages = nullptr);
    static constexpr const char* kOpenNoMemory = "out of memory";
    TiffHandle(TiffHandle&& other) noexcept : tif_(other.tif_) { other.tif_ = nullptr; }
    TiffHandle& operator=(TiffHandle&& other) noexcept
    {
        if (this != &other) {
            close();
            tif_ = other.tif_;
            other.tif_ = nullptr;
        }
        return *this;
    }
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;

    TIFF* get() const { return tif_; }
    explicit operator bool() const { return tif_ != nullptr; }

    void close()
    {
        if (tif_)
            TIFFClose(tif_);
        tif_ = nullptr;
    }

private:
    TIFF* tif_ = nullptr;
};
