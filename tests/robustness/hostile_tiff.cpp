/*
 * Builds TIFF files for the robustness tests in two ways. rawTiff puts a classic file together in
 * memory: the tiles come first, then a directory made of Entry records, then the values too long
 * for an entry, and the header is patched last with the directory's position. Overrides in the
 * layout replace what is written but not how the bytes are arranged, so a file can contradict
 * itself in one chosen place. writeBigTiff leaves the format to libtiff and writes to disk.
 */
#include "tests/robustness/hostile_tiff.h"

#include <algorithm>
#include <cstring>

#include <tiffio.h>

namespace {

// One directory entry before it is placed in the file. count is the number of values, not of
// bytes: three doubles have count 3 and 24 bytes of data.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type; // 3 SHORT, 4 LONG, 12 DOUBLE
    std::uint32_t count;
    std::vector<std::uint8_t> data;
};

template <class T>
void append(std::vector<std::uint8_t>& out, T value)
{
    std::uint8_t bytes[sizeof(T)];
    // Copies the value in the machine's own byte order. The header written by rawTiff says
    // little-endian, so the two agree on a little-endian machine.
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

Entry shortEntry(std::uint16_t tag, std::uint16_t value)
{
    Entry e{tag, 3, 1, {}};
    append(e.data, value);
    return e;
}

Entry longEntry(std::uint16_t tag, std::uint32_t value)
{
    Entry e{tag, 4, 1, {}};
    append(e.data, value);
    return e;
}

Entry longsEntry(std::uint16_t tag, const std::vector<std::uint32_t>& values)
{
    Entry e{tag, 4, static_cast<std::uint32_t>(values.size()), {}};
    for (const std::uint32_t v : values)
        append(e.data, v);
    return e;
}

Entry doublesEntry(std::uint16_t tag, const std::vector<double>& values)
{
    Entry e{tag, 12, static_cast<std::uint32_t>(values.size()), {}};
    for (const double v : values)
        append(e.data, v);
    return e;
}

} // namespace

std::vector<std::uint8_t> rawTiff(const RawTiffLayout& layout)
{
    std::vector<std::vector<std::uint8_t>> tiles = layout.tiles;
    if (tiles.empty()) {
        // Rounds up, so a width of 17 with tiles of 16 gives (17 + 15) / 16 = 2 tiles across. A
        // tile size of 0 gives no tiles instead of a division by zero.
        const std::uint64_t across = layout.tileWidth ? (layout.width + layout.tileWidth - 1) / layout.tileWidth : 0;
        const std::uint64_t down = layout.tileLength ? (layout.height + layout.tileLength - 1) / layout.tileLength : 0;
        std::vector<std::uint8_t> tile;
        const float one = 1.0f;
        // Stops at 1 << 20 samples, which is 4 MiB, so a layout can claim a huge tile without one
        // being filled. The samples are four-byte floats whatever bitsPerSample says.
        for (std::uint64_t i = 0; i < std::uint64_t{layout.tileWidth} * layout.tileLength && i < (1u << 20); ++i)
            append(tile, one);
        for (std::uint64_t t = 0; t < across * down && t < 4096; ++t)
            tiles.push_back(tile);
    }

    // Header, then the tile data, then the directory and the values that do not fit an entry.
    std::vector<std::uint8_t> out{'I', 'I', 42, 0, 0, 0, 0, 0};
    std::vector<std::uint32_t> offsets, counts;
    for (const auto& tile : tiles) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        counts.push_back(static_cast<std::uint32_t>(tile.size()));
        out.insert(out.end(), tile.begin(), tile.end());
    }
    // The replacement may have another length than the list of tiles; the entry's count follows
    // the replacement.
    if (!layout.tileOffsets.empty())
        offsets = layout.tileOffsets;
    if (!layout.tileByteCounts.empty())
        counts = layout.tileByteCounts;
    // With no tiles the two entries still get one value each: an offset just behind the 8-byte
    // header and a length of 0.
    if (offsets.empty())
        offsets.push_back(8);
    if (counts.empty())
        counts.push_back(0);

    std::vector<Entry> entries = {
        longEntry(256, layout.width),
        longEntry(257, layout.height),
        shortEntry(258, layout.bitsPerSample),
        shortEntry(259, layout.compression),
        shortEntry(262, 1),
        shortEntry(277, 1),
        shortEntry(284, 1),
        longEntry(322, layout.tileWidth),
        longEntry(323, layout.tileLength),
        longsEntry(324, offsets),
        longsEntry(325, counts),
        shortEntry(339, layout.sampleFormat),
    };
    if (layout.geoTags) {
        entries.push_back(doublesEntry(33550, {1.0, 1.0, 0.0}));
        entries.push_back(doublesEntry(33922, {0, 0, 0, 500000.0, 5200000.0, 0}));
    }
    // TIFF wants the entries in ascending order of their tags. The list above already is, and the
    // sort keeps it so when an entry is added elsewhere.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

    // A directory has to begin at an even offset, and tiles given by the caller may have odd
    // lengths.
    if (out.size() % 2)
        out.push_back(0);
    const std::uint32_t directory = static_cast<std::uint32_t>(out.size());
    // Two bytes for the number of entries, 12 for each entry and 4 for the offset of the next
    // directory. The 14 entries of a layout with geoTags take 2 + 168 + 4 = 174 bytes.
    const std::uint32_t directoryBytes = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    std::vector<std::uint8_t> extra;
    // The override changes the number written and nothing else; the offsets below still count the
    // real entries.
    append(out, static_cast<std::uint16_t>(layout.entryCountOverride >= 0 ? layout.entryCountOverride : entries.size()));
    for (const Entry& e : entries) {
        append(out, e.tag);
        append(out, e.type);
        append(out, e.count);
        // Up to four bytes stand in the entry itself, at its start and padded with zeros: a SHORT
        // of 32 becomes 20 00 00 00.
        if (e.data.size() <= 4) {
            std::vector<std::uint8_t> inline4 = e.data;
            inline4.resize(4, 0);
            out.insert(out.end(), inline4.begin(), inline4.end());
        } else {
            // Longer values go behind the directory. With one default tile of 1024 bytes the
            // directory is at 1032, so the pixel scale lands at 1032 + 174 = 1206 and the tie
            // point 24 bytes later, at 1230.
            append(out, static_cast<std::uint32_t>(directory + directoryBytes + extra.size()));
            extra.insert(extra.end(), e.data.begin(), e.data.end());
        }
    }
    append(out, std::uint32_t{0});
    out.insert(out.end(), extra.begin(), extra.end());
    const std::uint32_t first = layout.firstDirectoryOverride ? layout.firstDirectoryOverride : directory;
    // Bytes 4 to 7 of the header were left zero because the directory's position depends on the
    // size of the tiles.
    std::memcpy(&out[4], &first, 4);
    return out;
}

bool writeBigTiff(const std::string& path, std::uint32_t width, std::uint32_t height)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w8");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    std::vector<float> tile(16 * 16);
    bool ok = true;
    for (std::uint32_t ty = 0; ty < height && ok; ty += 16)
        for (std::uint32_t tx = 0; tx < width && ok; tx += 16) {
            // A sample is its row times 100 plus its column: row 17, column 18 holds 1718. Tiles
            // at the right and lower edges are filled whole, past the image, since a TIFF tile has
            // its full size.
            for (std::uint32_t j = 0; j < 16; ++j)
                for (std::uint32_t i = 0; i < 16; ++i)
                    tile[j * 16 + i] = static_cast<float>((ty + j) * 100 + tx + i);
            ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
        }
    TIFFClose(tif);
    return ok;
}
