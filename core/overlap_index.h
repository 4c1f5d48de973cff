// The overlap warnings of a growing list of sections without comparing every pair: the
// records' model rectangles in a RectIndex, each new record checked only against those it
// may meet.
#pragma once

#include <cstdint>
#include <vector>

#include "core/placement.h"
#include "core/rect_index.h"

class OverlapIndex {
public:
    // The warnings reportOverlaps logs, in the same order, for record, the last element of
    // mapParameters. Earlier elements not yet indexed are indexed first, with their
    // rectangles as their records hold them now. The list may only grow between calls: call
    // clear whenever it is emptied (a refill is noticed only when its size or its first
    // record's place gives it away, and is never a danger to memory).
    void report(IntrusiveList& mapParameters, const bool* debugFlag, MapParameters* record);
    // List positions (ascending) of the indexed records that record overlaps.
    std::vector<std::int32_t> overlapping(const MapParameters& record) const;
    // Forgets every record; needed whenever the list is emptied.
    void clear();

private:
    struct Entry {
        ModelRect rect;
        bool valid; // the record had a section
        std::int32_t index; // the record's configuration index, or its list position when not known
    };

    void add(const MapParameters& record);
    // Whether the list's first element is the one indexed first, as far as its place shows.
    bool firstStillIndexed(IntrusiveList& mapParameters) const;

    std::vector<Entry> entries_; // by list position
    RectIndex rects_;            // the same positions
};
