/*
 * Converts between RGBA pixels and JPEG or PNG bytes in memory by driving libjpeg and libpng. Both
 * libraries report fatal errors through a callback that must not return, so each encoder and
 * decoder sets a jump point where it releases the library's state and returns false. Libjpeg's
 * rows pass through a three-channel buffer, while PNG rows are decoded straight into the picture.
 * Format detection looks at the leading bytes only, and pictureSize reads the header fields itself
 * without starting a decoder.
 */
#include "platform/pictures/picture_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace pictures {

// Looks at every fourth byte from index 3, the alpha of the first pixel. A picture without pixels
// counts as opaque.
bool Rgba::opaque() const
{
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] != 255)
            return false;
    return true;
}

bool isJpeg(const unsigned char* b, std::size_t n) { return n >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff; }

bool isPng(const unsigned char* b, std::size_t n) { return n >= 8 && png_sig_cmp(b, 0, 8) == 0; }

namespace {

// libjpeg reports errors through a callback that must not return: it jumps back here.
struct JpegError {
    // Must stay the first member: libjpeg knows only this part, and jpegFail casts its address
    // back to the whole JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The text is formatted before the jump, because the code at the jump point destroys the libjpeg
// object it is made from.
void jpegFail(j_common_ptr info)
{
    auto* err = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// Stands in for libjpeg's own handler, which prints to stderr. Warnings do not stop a decode, so
// damage that libjpeg can work around still gives a picture.
void jpegQuiet(j_common_ptr, int) {}

// Takes 64-bit values so that libpng's unsigned 32-bit sizes arrive unchanged. The upper bound
// also keeps width * height * 4 far inside a 64-bit size_t.
bool validSize(std::int64_t w, std::int64_t h) { return w > 0 && h > 0 && w <= 65535 && h <= 65535; }

} // namespace

bool encodeJpeg(const Rgba& image, int quality, std::string* out)
{
    if (!validSize(image.width, image.height) || image.pixels.size() != std::size_t(image.width) * image.height * 4)
        return false;
    jpeg_compress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    // jpeg_mem_dest allocates the output with malloc and leaves it to the caller, hence the
    // std::free on the way out.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Made before setjmp, so that a jump back does not skip its destructor.
    std::vector<JSAMPLE> row(std::size_t(image.width) * 3);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Picks its defaults from in_color_space, so that has to be set first; quality and the other
    // settings then override them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // The integer transform gives the same bytes on every machine.
    info.dct_method = JDCT_ISLOW;
    info.write_JFIF_header = TRUE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const std::uint8_t* src = image.at(0, static_cast<std::int32_t>(info.next_scanline));
        for (std::int32_t x = 0; x < image.width; ++x)
            std::memcpy(&row[std::size_t(x) * 3], src + std::size_t(x) * 4, 3);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress has flushed the last bytes.
    out->assign(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return true;
}

bool decodeJpeg(const unsigned char* bytes, std::size_t size, Rgba* out, std::string* error)
{
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegQuiet;
    std::vector<JSAMPLE> row;
    if (setjmp(err.jump)) {
        if (error)
            *error = err.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The file's colour space is known only once the header is read. The check comes before RGB
    // output is requested, as libjpeg has no conversion from CMYK to RGB.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        if (error)
            *error = "CMYK JPEG is not read";
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    out->width = static_cast<std::int32_t>(info.output_width);
    out->height = static_cast<std::int32_t>(info.output_height);
    // Filling with 255 sets every alpha here; the row loop below writes only the three colour
    // bytes of each pixel.
    out->pixels.assign(std::size_t(out->width) * out->height * 4, 255);
    row.resize(std::size_t(out->width) * 3);
    while (info.output_scanline < info.output_height) {
        std::uint8_t* dst = out->at(0, static_cast<std::int32_t>(info.output_scanline));
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (std::int32_t x = 0; x < out->width; ++x)
            std::memcpy(dst + std::size_t(x) * 4, &row[std::size_t(x) * 3], 3);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

namespace {

struct PngWrite {
    std::string* out;
};

void pngWrite(png_structp png, png_bytep data, png_size_t n)
{
    static_cast<PngWrite*>(png_get_io_ptr(png))->out->append(reinterpret_cast<const char*>(data), n);
}

void pngFlush(png_structp) {}

struct PngRead {
    const unsigned char* bytes;
    std::size_t size;
    // Never above size, so size - at in pngRead cannot wrap. With size 100 and at 90, a request
    // for 12 bytes exceeds the 10 left and fails.
    std::size_t at;
};

void pngRead(png_structp png, png_bytep data, png_size_t n)
{
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (n > r->size - r->at)
        png_error(png, "truncated PNG");
    std::memcpy(data, r->bytes + r->at, n);
    r->at += n;
}

// The error pointer is the one given when the png struct was created: the caller's string in
// decodePng, null in encodePng.
void pngFail(png_structp png, png_const_charp message)
{
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error)
        *error = message;
    png_longjmp(png, 1);
}

void pngWarn(png_structp, png_const_charp) {}

} // namespace

bool encodePng(const Rgba& image, std::string* out)
{
    if (!validSize(image.width, image.height) || image.pixels.size() != std::size_t(image.width) * image.height * 4)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // Decides the layout of the whole file: three channels a pixel when no alpha would be lost,
    // else four.
    const bool alpha = !image.opaque();
    const int channels = alpha ? 4 : 3;
    std::vector<png_byte> row(std::size_t(image.width) * channels);
    PngWrite sink{out};
    // pngWrite appends, so earlier contents must go first.
    out->clear();
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, pngWrite, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (std::int32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* src = image.at(0, y);
        // With four channels the row has the same layout as the picture and is copied whole;
        // otherwise each alpha byte is skipped.
        if (alpha) {
            std::memcpy(row.data(), src, row.size());
        } else {
            for (std::int32_t x = 0; x < image.width; ++x)
                std::memcpy(&row[std::size_t(x) * 3], src + std::size_t(x) * 4, 3);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool decodePng(const unsigned char* bytes, std::size_t size, Rgba* out, std::string* error)
{
    if (!isPng(bytes, size)) {
        if (error)
            *error = "not a PNG";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, pngFail, pngWarn);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    PngRead source{bytes, size, 0};
    // Made before the jump point: an error jumps back past what is made after it, unfreed.
    std::vector<png_bytep> rows;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, pngRead);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // png_error does not return: it goes through pngFail to the jump point above, before any pixel
    // memory is requested.
    if (!validSize(w, h))
        png_error(png, "PNG too large");
    // Together these turn each colour type and depth into four 8-bit channels, the row size the
    // buffer below is made for. Pictures without transparency get alpha 255. They must be set
    // before png_read_update_info, which puts them into effect.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->width = static_cast<std::int32_t>(w);
    out->height = static_cast<std::int32_t>(h);
    out->pixels.assign(std::size_t(w) * h * 4, 0);
    // The pointers lead into out->pixels, so they are taken after assign, which may move the
    // storage.
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = out->at(0, static_cast<std::int32_t>(y));
    png_read_image(png, rows.data());
    // Reads the chunks after the pixels too, so a file cut off there still fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool decodePicture(const unsigned char* bytes, std::size_t size, Rgba* out, std::string* error)
{
    if (isJpeg(bytes, size))
        return decodeJpeg(bytes, size, out, error);
    if (isPng(bytes, size))
        return decodePng(bytes, size, out, error);
    if (error)
        *error = "neither JPEG nor PNG";
    return false;
}

bool pictureSize(const unsigned char* b, std::size_t n, std::int32_t* width, std::int32_t* height)
{
    if (isPng(b, n)) {
        // Width and height are big-endian at bytes 16 and 20, after the 8-byte signature and the
        // length and type of the first chunk.
        if (n < 24)
            return false;
        *width = static_cast<std::int32_t>(std::uint32_t(b[16]) << 24 | b[17] << 16 | b[18] << 8 | b[19]);
        *height = static_cast<std::int32_t>(std::uint32_t(b[20]) << 24 | b[21] << 16 | b[22] << 8 | b[23]);
        // A value of 2^31 or more turns negative in the cast and is refused here as well.
        return *width > 0 && *height > 0;
    }
    if (!isJpeg(b, n))
        return false;
    // Markers up to the first start of frame.
    std::size_t at = 2;
    // The furthest byte read in a pass is at + 8.
    while (at + 9 < n) {
        if (b[at] != 0xff)
            return false;
        const unsigned marker = b[at + 1];
        // A marker may be preceded by extra 0xff fill bytes; step over one at a time.
        if (marker == 0xff) {
            ++at;
            continue;
        }
        const std::size_t length = std::size_t(b[at + 2]) << 8 | b[at + 3];
        // C4, C8 and CC lie in the same range but do not start a frame.
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            *height = b[at + 5] << 8 | b[at + 6];
            *width = b[at + 7] << 8 | b[at + 8];
            return *width > 0 && *height > 0;
        }
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // puts the next marker at 20.
        at += 2 + length;
    }
    return false;
}

} // namespace pictures
