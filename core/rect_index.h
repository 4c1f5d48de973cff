// Rectangles in a grid of square cells, one grid per power of two, each rectangle in the
// grid whose cells are at least its size, so that it touches only a few cells there: the
// rectangles that may meet a given one are found without looking at all of them.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/placement.h"

class RectIndex {
public:
    // Adds the closed rectangle [x, x + w] x [y, y + h] (the ends as the overlap test adds
    // them) as the next position, from 0. One with an end that is not finite is a candidate
    // for every query.
    void add(const ModelRect& rect);
    // Ascending positions of the rectangles whose closed ranges may meet rect's on both axes;
    // never leaves one out that does. Every position for a rect with an end not finite.
    std::vector<std::int32_t> candidates(const ModelRect& rect) const;
    std::int32_t size() const { return count_; }
    void clear();

private:
    struct Cell {
        std::int64_t x, y;
        bool operator==(const Cell&) const = default;
    };
    struct CellHash {
        std::size_t operator()(const Cell& c) const;
    };
    struct Level {
        std::unordered_map<Cell, std::vector<std::int32_t>, CellHash> cells;
        std::vector<std::int32_t> members; // every position in this level
    };

    std::unordered_map<int, Level> levels_;
    std::vector<std::int32_t> loose_; // rectangles with an end that is not finite
    std::int32_t count_ = 0;
};
