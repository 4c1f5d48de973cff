// The overlap warnings of a growing list of sections without comparing every pair: the
// model rectangles sit in a grid of square cells, one grid per power of two, each rectangle
// in the grid whose cells are at least its size, so it touches at most a few cells there.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/placement.h"

class OverlapIndex {
public:
    // The warnings reportOverlaps logs, in the same order, for record, the last element of
    // mapParameters. Earlier elements not yet indexed are indexed first, with their
    // rectangles as their records hold them now. The list may only grow between calls: call
    // clear whenever it is emptied (a refill is noticed only when its size or its first
    // record's place gives it away, and is never a danger to memory).
    void report(IntrusiveList& mapParameters, const bool* debugFlag, MapParameters* record);
    // List positions (ascending) of the indexed records that record overlaps.
    std::vector<std::int32_t> overlapping(const MapParameters& record);
    // Forgets every record; needed whenever the list is emptied.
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
    struct Entry {
        ModelRect rect;
        bool valid; // the record had a section
    };

    void add(const MapParameters& record);
    // Whether the list's first element is the one indexed first, as far as its place shows.
    bool firstStillIndexed(IntrusiveList& mapParameters) const;

    std::vector<Entry> entries_; // by list position
    std::unordered_map<int, Level> levels_;
    std::vector<std::int32_t> loose_; // rectangles with a coordinate that is not finite
};
