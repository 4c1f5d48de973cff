// 8-bit RGBA pictures encoded as and decoded from JPEG and PNG in memory. Every function
// reports failure by its result; none throws or prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pictures {

// Row 0 at the top; four bytes a pixel (red, green, blue, alpha).
struct Rgba {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t* at(std::int32_t x, std::int32_t y) { return pixels.data() + (std::size_t(y) * width + x) * 4; }
    const std::uint8_t* at(std::int32_t x, std::int32_t y) const
    {
        return pixels.data() + (std::size_t(y) * width + x) * 4;
    }
    // Every alpha is 255.
    bool opaque() const;
};

// Baseline JPEG of the colour channels (alpha dropped) at quality 1..100, 4:2:0 chroma.
bool encodeJpeg(const Rgba& image, int quality, std::string* out);
// PNG: RGBA when some alpha is below 255, else RGB. Fixed settings, so the bytes depend on
// the pixels only.
bool encodePng(const Rgba& image, std::string* out);

// Decodes a JPEG (grey, RGB or CMYK-free YCbCr) or PNG (any colour type and depth; 16-bit
// reduced to 8, palette and grey expanded, alpha kept) into *out. false with a short reason
// in *error.
bool decodeJpeg(const unsigned char* bytes, std::size_t size, Rgba* out, std::string* error);
bool decodePng(const unsigned char* bytes, std::size_t size, Rgba* out, std::string* error);
// Picks the decoder by the signature; false for anything else.
bool decodePicture(const unsigned char* bytes, std::size_t size, Rgba* out, std::string* error);

bool isJpeg(const unsigned char* bytes, std::size_t size);
bool isPng(const unsigned char* bytes, std::size_t size);

// Width and height from the header alone; false when it is neither format or is broken.
bool pictureSize(const unsigned char* bytes, std::size_t size, std::int32_t* width, std::int32_t* height);

} // namespace pictures
