// TIFF files as bytes, laid out by hand so that they can say what libtiff's writer never
// would: tiles of any size, offsets past the end, directories that lie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RawTiffLayout {
    std::uint32_t width = 16;
    std::uint32_t height = 16;
    std::uint32_t tileWidth = 16;
    std::uint32_t tileLength = 16;
    std::uint16_t bitsPerSample = 32;
    std::uint16_t sampleFormat = 3; // IEEE float
    std::uint16_t compression = 1;  // none
    bool geoTags = true;            // pixel scale 1 x 1 and a tie point at (0, 0)
    // Bytes of each tile in order; empty: every tile holds tileWidth x tileLength samples of 1.0f.
    std::vector<std::vector<std::uint8_t>> tiles;
    // When not empty, written in place of the real offsets and byte counts.
    std::vector<std::uint32_t> tileOffsets;
    std::vector<std::uint32_t> tileByteCounts;
    int entryCountOverride = -1;           // 0 or more: the directory claims this many entries
    std::uint32_t firstDirectoryOverride = 0; // non-zero: the header points here
};

// A classic little-endian TIFF.
std::vector<std::uint8_t> rawTiff(const RawTiffLayout& layout);

// A BigTIFF (libtiff "w8") of width x height float samples in 16 x 16 tiles; false when
// libtiff refused.
bool writeBigTiff(const std::string& path, std::uint32_t width, std::uint32_t height);
