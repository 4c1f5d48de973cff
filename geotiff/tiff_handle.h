// An open libtiff handle that closes itself.
#pragma once

#include <tiffio.h>

class TiffHandle {
public:
    TiffHandle() = default;
    // Takes tif (may be null) over.
    explicit TiffHandle(TIFF* tif) : tif_(tif) {}
    // TIFFOpen(path, mode); null when the file cannot be opened as TIFF.
    TiffHandle(const char* path, const char* mode) : tif_(TIFFOpen(path, mode)) {}
    ~TiffHandle() { close(); }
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
