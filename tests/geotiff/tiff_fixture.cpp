/*
 * Turns a TiffImage description into a TIFF file through libtiff, and offers byte-level helpers to
 * read, rewrite and damage such files. The writer sets the tags, fills each tile or strip sample
 * by sample, and closes the handle, which is when libtiff writes the directory. Normally that goes
 * straight to disk. To put the directory ahead of the blocks, the same writer runs twice against a
 * memory file: the first pass measures the directory, the second leaves a gap of that size. Both
 * passes depend on the memory file switching to its directory phase after the last block and
 * before the close.
 */
#include "tiff_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "geotiff/tiff_sniff.h"
#include "tests/support/temp_folder.h"

namespace {

// Stores v at the given address in host byte order; libtiff does the swapping when the file's
// order differs. memcpy is used because a sample's address inside the byte buffer has no
// guaranteed type or alignment.
void putSample(unsigned char* at, const TiffImage& image, double v)
{
    const int bits = image.bitsPerSample;
    // An image without the SampleFormat tag is read as unsigned integers, the TIFF default, so its
    // samples are stored that way too.
    const int format = image.sampleFormat ? image.sampleFormat : SAMPLEFORMAT_UINT;
    if (format == SAMPLEFORMAT_IEEEFP && bits == 32) {
        const float f = static_cast<float>(v);
        std::memcpy(at, &f, 4);
    } else if (format == SAMPLEFORMAT_IEEEFP && bits == 64) {
        std::memcpy(at, &v, 8);
    } else if (format == SAMPLEFORMAT_INT) {
        // Going through 64 bits first keeps the floating-point conversion in range; the narrowing
        // then keeps the low bits. The default padding of -7777 fits 16 bits but becomes -97 in 8.
        const auto i = static_cast<std::int64_t>(v);
        if (bits == 8) { const auto s = static_cast<std::int8_t>(i); std::memcpy(at, &s, 1); }
        if (bits == 16) { const auto s = static_cast<std::int16_t>(i); std::memcpy(at, &s, 2); }
        if (bits == 32) { const auto s = static_cast<std::int32_t>(i); std::memcpy(at, &s, 4); }
    } else {
        // Converting a negative double to an unsigned type is undefined, so negatives become 0:
        // the default padding of -7777 is stored as 0 in unsigned images.
        const auto u = static_cast<std::uint64_t>(v < 0 ? 0 : v);
        if (bits == 8) { const auto s = static_cast<std::uint8_t>(u); std::memcpy(at, &s, 1); }
        if (bits == 16) { const auto s = static_cast<std::uint16_t>(u); std::memcpy(at, &s, 2); }
        if (bits == 32) { const auto s = static_cast<std::uint32_t>(u); std::memcpy(at, &s, 4); }
    }
}

} // namespace

namespace {

// A file in memory for libtiff to write, which can show libtiff a false end of file: blocks
// are appended after a reserved gap, and the directory, written last, goes into the gap.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    std::uint64_t position = 0;
    std::uint64_t reserved = 0;    // blocks start at or after this offset
    bool directoryPhase = false;   // the end shown is the header's
    std::uint64_t headerBytes = 8;
    std::uint64_t directoryAt = 0; // where the directory went (the end shown when it was linked)
};

// Reads what is left and returns a short count at the end of the bytes; a position beyond the end,
// which a seek may set, yields 0.
tmsize_t memoryRead(thandle_t h, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(h);
    const std::uint64_t left = file->position < file->bytes.size() ? file->bytes.size() - file->position : 0;
    const std::uint64_t n = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(size));
    if (n)
        std::memcpy(buffer, file->bytes.data() + file->position, n);
    file->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t memoryWrite(thandle_t h, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(h);
    const std::uint64_t end = file->position + static_cast<std::uint64_t>(size);
    // Growing the vector fills with zeros, so the first block written beyond the reserved gap also
    // creates the gap, zeroed, for the directory to overwrite later.
    if (end > file->bytes.size())
        file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, buffer, static_cast<std::size_t>(size));
    file->position = end;
    return size;
}

// libtiff finds the place to append by seeking to the end, so the end reported here decides where
// blocks and directory land. With a header of 8 bytes and 208 reserved, the first block goes to
// 208; in the directory phase the end becomes 8 and the directory goes there.
toff_t memorySeek(thandle_t h, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(h);
    std::uint64_t end = std::max<std::uint64_t>(file->bytes.size(), file->reserved);
    if (file->directoryPhase) {
        end = file->reserved ? file->headerBytes : file->bytes.size();
        // Only the first seek of the directory phase is recorded, as later ones may see a buffer
        // that has already grown.
        if (!file->directoryAt)
            file->directoryAt = end;
    }
    file->position = whence == SEEK_SET ? offset : whence == SEEK_CUR ? file->position + offset : end + offset;
    return file->position;
}

// Nothing is freed: the MemoryFile belongs to writeTiff, which still needs its bytes after
// TIFFClose.
int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// Returning 0 declines memory mapping, so libtiff uses the read callback.
int memoryMap(thandle_t, void**, toff_t*) { return 0; }
void memoryUnmap(thandle_t, void*, toff_t) {}

// Takes over the handle and closes it; a null handle gives false. The memory pointer is null when
// libtiff writes directly to disk.
bool writeInto(TIFF* tif, const TiffImage& image, MemoryFile* memory);

} // namespace

bool writeTiff(const std::string& path, const TiffImage& image)
{
    // The geo fields must be known when they are set.
    installGeoTiffTagExtender();
    // In libtiff's mode string "b" means big-endian and "l" little-endian, not binary as in fopen;
    // "8" asks for BigTIFF.
    std::string mode = image.bigEndian ? "wb" : "wl";
    if (image.bigTiff)
        mode += "8";
    if (!image.directoryFirst)
        return writeInto(TIFFOpen(path.c_str(), mode.c_str()), image, nullptr);

    // Once as libtiff lays it out, to learn the directory's size; then with a gap of that
    // size after the header, into which the directory goes.
    MemoryFile first;
    if (!writeInto(TIFFClientOpen("first", mode.c_str(), &first, memoryRead, memoryWrite, memorySeek, memoryClose,
                                  memorySize, memoryMap, memoryUnmap),
                   image, &first))
        return false;
    MemoryFile second;
    second.headerBytes = image.bigTiff ? 16 : 8;
    // What follows directoryAt in the first pass is the directory with its out-of-line values. If
    // the first file has 1232 bytes and its directory began at 1032, the gap is 200 and blocks
    // start at 208 in a classic file, leaving the total at 1232.
    second.reserved = second.headerBytes + (first.bytes.size() - first.directoryAt);
    if (!writeInto(TIFFClientOpen("second", mode.c_str(), &second, memoryRead, memoryWrite, memorySeek,
                                  memoryClose, memorySize, memoryMap, memoryUnmap),
                   image, &second))
        return false;
    // The directory must have filled the gap and no more, or it overwrote blocks.
    if (second.bytes.size() != first.bytes.size() || second.directoryAt != second.headerBytes)
        return false;
    // The disk file is opened only once the layout has been checked, so a failed pass leaves path
    // untouched.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(second.bytes.data(), 1, second.bytes.size(), f) == second.bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write; it
    // also reports errors from flushing buffered data.
    return std::fclose(f) == 0 && written;
}

namespace {

bool writeInto(TIFF* tif, const TiffImage& image, MemoryFile* memory)
{
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, image.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.samplesPerPixel);
    if (image.sampleFormat)
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, image.sampleFormat);
    if (image.planarConfig)
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, image.planarConfig);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // Compression must be set before the predictor: libtiff knows the predictor tag only once a
    // codec that supports it is selected.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, image.compression);
    if (image.predictor)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, image.predictor);
    // The count passes through variadic arguments, where nothing converts it, hence the explicit
    // cast from size_t.
    if (!image.pixelScale.empty())
        TIFFSetField(tif, kTagModelPixelScale, static_cast<int>(image.pixelScale.size()), image.pixelScale.data());
    if (!image.tiePoints.empty())
        TIFFSetField(tif, kTagModelTiePoints, static_cast<int>(image.tiePoints.size()), image.tiePoints.data());
    if (!image.geoKeys.empty())
        TIFFSetField(tif, kTagGeoKeyDirectory, static_cast<int>(image.geoKeys.size()), image.geoKeys.data());
    if (image.asciiParams)
        TIFFSetField(tif, kTagGeoAsciiParams, image.asciiParams);
    if (image.noData)
        TIFFSetField(tif, kTagGdalNoData, image.noData);
    if (image.metadata)
        TIFFSetField(tif, kTagGdalMetadata, image.metadata);
    if (!image.modelTransformation.empty())
        TIFFSetField(tif, kTagModelTransformation, static_cast<int>(image.modelTransformation.size()),
                     image.modelTransformation.data());

    const std::size_t bytes = image.bitsPerSample / 8;
    const bool planar = image.planarConfig == PLANARCONFIG_SEPARATE;
    // Separate planes hold one sample per pixel and are looped over; contiguous data is one plane
    // with interleaved samples. For three samples that is 1 by 3 planes or 3 by 1 plane, and plane
    // + s runs from 0 to 2 either way.
    const std::uint16_t perPixel = planar ? 1 : image.samplesPerPixel;
    const std::uint16_t planes = planar ? image.samplesPerPixel : 1;
    bool ok = true;
    if (image.tileWidth && image.tileLength) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, image.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, image.tileLength);
        std::vector<unsigned char> tile(static_cast<std::size_t>(image.tileWidth) * image.tileLength * perPixel * bytes);
        for (std::uint16_t plane = 0; plane < planes && ok; ++plane) {
            for (std::uint32_t ty = 0; ty < image.height && ok; ty += image.tileLength) {
                for (std::uint32_t tx = 0; tx < image.width && ok; tx += image.tileWidth) {
                    // A tile is stored whole even where it hangs over the image. At width 40 with
                    // 16-wide tiles, the third column covers x 32 to 47, and 40 to 47 get the
                    // padding value.
                    for (std::uint32_t j = 0; j < image.tileLength; ++j) {
                        for (std::uint32_t i = 0; i < image.tileWidth; ++i) {
                            for (std::uint16_t s = 0; s < perPixel; ++s) {
                                const std::uint32_t x = tx + i;
                                const std::uint32_t y = ty + j;
                                const double v = (x < image.width && y < image.height)
                                                     ? image.value(x, y, static_cast<std::uint16_t>(plane + s))
                                                     : image.paddingValue;
                                putSample(&tile[((j * image.tileWidth + i) * perPixel + s) * bytes], image, v);
                            }
                        }
                    }
                    // libtiff 4.5 swaps the samples of a big-endian file before its floating-point
                    // predictor, which expects them in host order; swapping first undoes that.
                    if (image.bigEndian && image.predictor == PREDICTOR_FLOATINGPOINT)
                        for (std::size_t at = 0; at + bytes <= tile.size(); at += bytes)
                            std::reverse(tile.begin() + at, tile.begin() + at + bytes);
                    // Tiles are numbered across, then down, then by plane: in a 40 by 24 image of
                    // 16 by 16 tiles, the one at (32, 16) is block 5.
                    const std::uint32_t b = TIFFComputeTile(tif, tx, ty, 0, plane);
                    if (!image.writeBlock || image.writeBlock(b))
                        ok = TIFFWriteEncodedTile(tif, b, tile.data(), static_cast<tmsize_t>(tile.size())) >= 0;
                }
            }
        }
    } else {
        if (image.rowsPerStrip)
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.rowsPerStrip);
        const std::uint32_t rows = image.rowsPerStrip ? image.rowsPerStrip : image.height;
        // Rounds up, so 8 rows in strips of 3 make 3 strips; plane 1 would then start at block 3.
        const std::uint32_t perPlane = (image.height + rows - 1) / rows;
        const std::size_t rowBytes = static_cast<std::size_t>(image.width) * perPixel * bytes;
        std::vector<unsigned char> strip;
        for (std::uint16_t plane = 0; plane < planes && ok; ++plane) {
            for (std::uint32_t s0 = 0, b = plane * perPlane; s0 < image.height && ok; s0 += rows, ++b) {
                // Unlike tiles, the last strip is not padded: with 8 rows in strips of 3 it holds
                // 2, and its buffer shrinks to match.
                const std::uint32_t n = std::min(rows, image.height - s0);
                strip.assign(rowBytes * n, 0);
                for (std::uint32_t j = 0; j < n; ++j)
                    for (std::uint32_t x = 0; x < image.width; ++x)
                        for (std::uint16_t s = 0; s < perPixel; ++s)
                            putSample(&strip[j * rowBytes + (x * perPixel + s) * bytes], image,
                                      image.value(x, s0 + j, static_cast<std::uint16_t>(plane + s)));
                if (image.bigEndian && image.predictor == PREDICTOR_FLOATINGPOINT)
                    for (std::size_t at = 0; at + bytes <= strip.size(); at += bytes)
                        std::reverse(strip.begin() + at, strip.begin() + at + bytes);
                if (!image.writeBlock || image.writeBlock(b))
                    ok = TIFFWriteEncodedStrip(tif, b, strip.data(), static_cast<tmsize_t>(strip.size())) >= 0;
            }
        }
    }
    // Must sit between the last block and TIFFClose. Set earlier, blocks would be appended at the
    // header's end; set later, the directory would already have been placed after the blocks.
    if (memory)
        memory->directoryPhase = true;
    TIFFClose(tif);
    return ok;
}

} // namespace

std::string tempPath(const std::string& name)
{
    // The process's fixture folder, removed with everything in it when the process ends.
    static const testsupport::TempFolder folder("vendral_geotiff");
    return folder.at(name);
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<unsigned char> readBytes(const std::string& path)
{
    std::vector<unsigned char> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// Returns void because gtest's ASSERT macros need it; a failed one leaves only this function, and
// the caller carries on.
void writeBytes(const std::string& path, const unsigned char* data, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // With size 0 the file is still created or emptied, and data, which may then be null, is not
    // touched.
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void corruptBlock(const std::string& path, std::uint32_t b)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    const std::uint64_t offset = TIFFGetStrileOffset(tif, b);
    const std::uint64_t count = TIFFGetStrileByteCount(tif, b);
    // The handle is closed before the assertions, which return early, and before the file is
    // rewritten.
    TIFFClose(tif);
    // A sparse block has offset and count 0 and is refused here, as there are no stored bytes to
    // damage.
    ASSERT_GT(offset, 0u);
    ASSERT_GT(count, 0u);
    std::vector<unsigned char> bytes = readBytes(path);
    ASSERT_LE(offset + count, bytes.size());
    // The pattern cycles from 0xFF down to 0xF9. The length stays the same, so the directory's
    // offsets and counts still hold and only the block's content is damaged.
    for (std::uint64_t i = 0; i < count; ++i)
        bytes[offset + i] = static_cast<unsigned char>(0xFF - (i % 7));
    writeBytes(path, bytes.data(), bytes.size());
}

// Four header values, then four per key: id, location 0 (the value sits in the entry), count 1,
// value. {{1024, 1}, {3072, 25833}} gives 1, 1, 0, 2, 1024, 0, 1, 1, 3072, 0, 1, 25833. Keys keep
// the caller's order, and GeoTIFF wants them ascending by id.
std::vector<std::uint16_t> geoKeyDirectory(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& keys)
{
    std::vector<std::uint16_t> dir{1, 1, 0, static_cast<std::uint16_t>(keys.size())};
    for (const auto& [id, value] : keys) {
        dir.push_back(id);
        dir.push_back(0);
        dir.push_back(1);
        dir.push_back(value);
    }
    return dir;
}
