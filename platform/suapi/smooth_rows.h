// x and y of a lattice whose points follow smooth rows without standing on one x per column
// and one y per row: a raster placed through a transform. Each row keeps exact anchors; every
// other value is kept as the difference of its bits from the straight line between the
// anchors around it, in the fewest bytes that hold every difference of its span. Exact, bit
// for bit, whatever the points; a transformed raster's rows are straight to within rounding
// between the few points its transform was asked for, so that most differences take a byte
// or two. The number of anchors is the one that takes the least memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/suapi/arena.h"

#pragma GCC visibility push(hidden)

namespace suapi {

struct SmoothRows {
    std::uint32_t columns = 0; // 0: none
    std::uint32_t rows = 0;
    // Anchors halve a row depth times: its ends, then the middle of each span between two
    // anchors (a + (b - a) / 2), as a transform halves a row where a line misses it.
    std::uint32_t depth = 0;
    std::uint64_t serial = 0; // tells these rows from every other's in a reader's cache
    ArenaVector<double> anchors;      // x, y of anchor a (by column) of row r at 2 * (r * anchorsPerRow() + a)
    ArenaVector<std::uint32_t> start; // per span: where its bytes start
    ArenaVector<std::uint16_t> codes; // per span: y's code << 8 | x's (see smooth_rows.cpp)
    ArenaVector<std::uint8_t> bytes;  // each span's x differences, then its y differences

    std::uint32_t spansPerRow() const { return std::uint32_t{1} << depth; }
    std::uint32_t anchorsPerRow() const { return spansPerRow() + 1; }
    // x and y of vertex v (row v / columns) into out[0], out[1].
    void point(std::size_t v, double out[2]) const;
    std::size_t byteCount() const
    {
        return anchors.size() * sizeof(double) + start.size() * sizeof(std::uint32_t) +
               codes.size() * sizeof(std::uint16_t) + bytes.size();
    }
};

// The x and y of columns x rows points (x, y, z each, row by row; columns >= 2) kept as above,
// into out; false, out untouched, when that would take more memory than listing them. May
// throw std::bad_alloc (out untouched then).
bool makeSmoothRows(const double* xyz, std::uint32_t columns, std::uint32_t rows, SmoothRows& out);

} // namespace suapi

#pragma GCC visibility pop
