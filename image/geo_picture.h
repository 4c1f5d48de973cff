// A georeferenced picture, such as an orthophoto: a GeoTIFF of 8-bit RGB, RGBA, grey or
// palette samples (or anything else libtiff turns into RGBA: JPEG-in-TIFF with YCbCr, 16-bit
// samples), tiled or stripped, classic or BigTIFF, placed by its GeoTIFF tags, an unrotated
// ModelTransformation or a world file; or a JPEG or PNG with a world file beside it. Its
// system is the one the caller names, else the GeoTIFF's GeoKeys, else the .prj beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "geodesy/crs.h"
#include "platform/pictures/picture_codec.h"

// Where the pixels lie: the upper-left corner of pixel (0, 0) and the size of a pixel, in
// the picture's system. Rows run south: pixel (c, r) covers x from originX + c * scaleX and
// y down from originY - r * scaleY.
struct PictureGeoreference {
    double originX = 0, originY = 0;
    double scaleX = 0, scaleY = 0;
};

class GeoPicture {
public:
    GeoPicture();
    ~GeoPicture();
    GeoPicture(GeoPicture&&) noexcept;
    GeoPicture& operator=(GeoPicture&&) noexcept;

    // Opens the picture at path (UTF-8). crsText: the caller's system for it (empty: its own).
    // false with a log clause in *error ("it has no georeference", ...) when it cannot be
    // read, is not placed, or is rotated. A picture without any system opens with an empty
    // crs(); the caller decides what it means.
    bool open(const std::string& path, const std::string& crsText, std::string* error);

    std::int32_t width() const;
    std::int32_t height() const;
    const PictureGeoreference& georeference() const;
    const CoordinateSystem& crs() const;
    // What the system came from: "IMAGECRS", "GeoKeys", ".prj" or "" (none).
    const char* crsSource() const;

    // Pixels [x0, x0 + w) x [y0, y0 + h) as RGBA; positions outside the picture take the
    // colour of the nearest edge pixel. GeoTIFF blocks are decoded on worker threads, each
    // through a handle of its own. false with *error when no block could be decoded.
    bool readWindow(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h, pictures::Rgba* out,
                    std::string* error) const;

    // One thread's way into the picture for many small windows: its own handle, opened once,
    // and the blocks it decoded last, which neighbouring windows share.
    class Cursor {
    public:
        Cursor();
        ~Cursor();
        Cursor(const Cursor&) = delete;
        Cursor& operator=(const Cursor&) = delete;
        struct State;

    private:
        std::unique_ptr<State> state_;
        friend class GeoPicture;
    };
    // readWindow on the calling thread only, through cursor (which belongs to this picture).
    bool readWindow(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h, pictures::Rgba* out,
                    std::string* error, Cursor& cursor) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The world file beside a picture: its name with the extension replaced by the extension's
// first and last letters and "w" (".jgw", ".pgw", ".tfw"), the extension and "w" (".jpgw",
// ".pngw"), or ".wld", each in lower or upper case; empty when there is none.
std::string findPictureWorldFile(const std::string& path);
