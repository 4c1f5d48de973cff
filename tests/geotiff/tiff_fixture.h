// Small TIFF images written with libtiff for the reader's tests, in a temporary folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tiffio.h>

struct TiffImage {
    std::uint32_t width = 16;
    std::uint32_t height = 16;
    std::uint32_t tileWidth = 16; // 0 (with tileLength 0) writes strips
    std::uint32_t tileLength = 16;
    std::uint32_t rowsPerStrip = 4; // strips only; 0: tag left out (one strip)
    bool bigEndian = false;
    bool bigTiff = false;
    std::uint16_t bitsPerSample = 32;
    std::uint16_t sampleFormat = SAMPLEFORMAT_IEEEFP; // 0: tag left out
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t planarConfig = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = 0; // 0: tag left out
    std::vector<double> pixelScale{1.0, 1.0, 0.0}; // empty: tag left out
    std::vector<double> tiePoints;                   // empty: tag left out
    const char* asciiParams = nullptr;               // null: tag left out
    const char* noData = nullptr;                    // null: tag left out
    std::vector<std::uint16_t> geoKeys;              // empty: tag left out
    const char* metadata = nullptr;                  // GDAL_METADATA; null: tag left out
    std::vector<double> modelTransformation;         // 16 values; empty: tag left out
    // Whether block (tile or strip) number b is written; unwritten blocks keep offset and
    // byte count 0, as GDAL's sparse files do. Null: every block.
    std::function<bool(std::uint32_t b)> writeBlock;
    // Sample s of pixel (x, y); padding of partial tiles gets paddingValue.
    std::function<double(std::uint32_t x, std::uint32_t y, std::uint16_t s)> value =
        [](std::uint32_t x, std::uint32_t y, std::uint16_t) { return y * 1000.0 + x; };
    double paddingValue = -7777.0;
    // The directory before the blocks, as GDAL writes files: a file cut short keeps its
    // directory and loses blocks.
    bool directoryFirst = false;
};

// Writes the image; false when libtiff refused.
bool writeTiff(const std::string& path, const TiffImage& image);

// A path in the process's own temporary folder (removed when the process ends).
std::string tempPath(const std::string& name);

// The whole file as bytes, and bytes written to a file.
std::vector<unsigned char> readBytes(const std::string& path);
void writeBytes(const std::string& path, const unsigned char* data, std::size_t size);

// Overwrites the stored bytes of block b (tile or strip) of a compressed image with a pattern
// its codec cannot decode.
void corruptBlock(const std::string& path, std::uint32_t b);

// A GeoKey directory of version 1.1.0 with SHORT keys stored in the entries.
std::vector<std::uint16_t> geoKeyDirectory(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& keys);
