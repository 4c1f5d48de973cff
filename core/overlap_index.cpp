#include "core/overlap_index.h"

#include <cstring>

#include "core/log.h"

namespace {

// The rectangle sectionsOverlap compares, computed the same way; false without a section.
bool rectOf(const MapParameters& record, ModelRect* rect)
{
    if (!record.section)
        return false;
    if (record.hasFrameRect) {
        *rect = record.frameRect;
        return true;
    }
    ModelCorners corners = cornersToModel(record.section->corners, record.scale, record.tiePoint);
    normalizeModelCorners(&corners);
    *rect = toModelRect(&corners);
    return true;
}

} // namespace

void OverlapIndex::clear()
{
    entries_.clear();
    rects_.clear();
}

void OverlapIndex::add(const MapParameters& record)
{
    Entry entry{};
    entry.valid = rectOf(record, &entry.rect);
    entry.index = record.index >= 0 ? record.index : static_cast<std::int32_t>(entries_.size());
    entries_.push_back(entry);
    // A record without a section overlaps nothing; its place is kept all the same.
    rects_.add(entry.valid ? entry.rect : ModelRect{0, 0, 0, 0});
}

std::vector<std::int32_t> OverlapIndex::overlapping(const MapParameters& record) const
{
    std::vector<std::int32_t> found;
    ModelRect rect{};
    if (!rectOf(record, &rect))
        return found;
    for (const std::int32_t p : rects_.candidates(rect)) {
        const Entry& e = entries_[static_cast<std::size_t>(p)];
        if (e.valid && rectsOverlap(rect, e.rect))
            found.push_back(p);
    }
    return found;
}

bool OverlapIndex::firstStillIndexed(IntrusiveList& mapParameters) const
{
    if (entries_.empty())
        return true;
    ModelRect rect{};
    const bool valid = rectOf(*reinterpret_cast<const MapParameters*>(mapParameters.first()), &rect);
    const Entry& e = entries_.front();
    if (valid != e.valid)
        return false;
    if (!valid)
        return true;
    // Bitwise, so that NaN compares equal to itself.
    return std::memcmp(&rect, &e.rect, sizeof rect) == 0;
}

void OverlapIndex::report(IntrusiveList& mapParameters, const bool* debugFlag, MapParameters* record)
{
    // Only the warnings come of the scan, and they are debug output.
    if (!record || debugEnabled(debugFlag) != 1 || mapParameters.count == 1)
        return;
    // The list only grows between clears. One emptied and filled again under the index is
    // indexed afresh when that shows (fewer elements, or a first element placed elsewhere).
    // Only elements of the live list are followed, found back from the new record.
    const std::int64_t before = std::int64_t{mapParameters.count} - 1;
    if (before < static_cast<std::int64_t>(entries_.size()) || !firstStillIndexed(mapParameters))
        clear();
    std::vector<const ListLinks*> pending(static_cast<std::size_t>(before) - entries_.size());
    const ListLinks* e = &record->links;
    for (std::size_t i = pending.size(); i > 0; --i) {
        e = e->prev;
        pending[i - 1] = e;
    }
    for (const ListLinks* links : pending)
        add(*reinterpret_cast<const MapParameters*>(links));
    // Named by configuration index, as every other line names a section.
    for (const std::int32_t position : overlapping(*record))
        logPrint(L"WARNING: This map section is overlapping section %d!\n",
                 entries_[static_cast<std::size_t>(position)].index);
}
