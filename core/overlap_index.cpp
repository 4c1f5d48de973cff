#include "core/overlap_index.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/log.h"

namespace {

// Cell numbers stay well inside int64 whatever the coordinates.
constexpr double kCellLimit = 4611686018427387904.0; // 2^62

// The rectangle sectionsOverlap compares, computed the same way; false without a section.
bool rectOf(const MapParameters& record, ModelRect* rect)
{
    if (!record.section)
        return false;
    ModelCorners corners = cornersToModel(record.section->corners, record.scale, record.tiePoint);
    normalizeModelCorners(&corners);
    *rect = toModelRect(&corners);
    return true;
}

// The ends the overlap test itself computes (start and start + length), both finite.
bool finiteRect(const ModelRect& r)
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h) &&
           std::isfinite(r.x + r.w) && std::isfinite(r.y + r.h);
}

// The level whose cells (2^level wide) are larger than the rectangle, and coarse enough for
// its cell numbers to stay within kCellLimit.
int levelOf(const ModelRect& r)
{
    const double extent = std::max(r.w, r.h);
    const double far = std::max({std::fabs(r.x), std::fabs(r.y), std::fabs(r.x + r.w), std::fabs(r.y + r.h)});
    int level = extent > 0 ? std::ilogb(extent) + 1 : INT_MIN;
    if (far > 0)
        level = std::max(level, std::ilogb(far) - 60);
    return level == INT_MIN ? 0 : level;
}

// Rounding and the clamp are monotone, so two intervals that meet always share a cell.
std::int64_t cellOf(double v, int level)
{
    const double scaled = std::floor(std::ldexp(v, -level));
    return static_cast<std::int64_t>(std::clamp(scaled, -kCellLimit, kCellLimit));
}

struct CellRange {
    std::int64_t x0, x1, y0, y1;
    double count() const { return (double(x1) - double(x0) + 1) * (double(y1) - double(y0) + 1); }
};

// The closed ranges [x, x + w] and [y, y + h], ends as the overlap test adds them.
CellRange cellsOf(const ModelRect& r, int level)
{
    return CellRange{cellOf(r.x, level), cellOf(r.x + r.w, level), cellOf(r.y, level), cellOf(r.y + r.h, level)};
}

} // namespace

std::size_t OverlapIndex::CellHash::operator()(const Cell& c) const
{
    const auto x = static_cast<std::uint64_t>(c.x);
    const std::uint64_t h = x * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(c.y) + 0x632BE59BD9B4E019ull + (x << 6));
    return static_cast<std::size_t>(h ^ (h >> 29));
}

void OverlapIndex::clear()
{
    entries_.clear();
    levels_.clear();
    loose_.clear();
}

void OverlapIndex::add(const MapParameters& record)
{
    const auto position = static_cast<std::int32_t>(entries_.size());
    Entry entry{};
    entry.valid = rectOf(record, &entry.rect);
    entries_.push_back(entry);
    if (!entry.valid)
        return;
    if (!finiteRect(entry.rect)) {
        loose_.push_back(position);
        return;
    }
    const int level = levelOf(entry.rect);
    Level& cells = levels_[level];
    cells.members.push_back(position);
    const CellRange range = cellsOf(entry.rect, level);
    for (std::int64_t y = range.y0; y <= range.y1; ++y)
        for (std::int64_t x = range.x0; x <= range.x1; ++x)
            cells.cells[Cell{x, y}].push_back(position);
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

std::vector<std::int32_t> OverlapIndex::overlapping(const MapParameters& record)
{
    std::vector<std::int32_t> found;
    ModelRect rect{};
    if (!rectOf(record, &rect))
        return found;

    std::vector<std::int32_t> candidates;
    if (!finiteRect(rect)) {
        for (std::size_t p = 0; p < entries_.size(); ++p)
            candidates.push_back(static_cast<std::int32_t>(p));
    } else {
        candidates = loose_;
        for (const auto& [level, cells] : levels_) {
            const CellRange range = cellsOf(rect, level);
            // A rectangle far larger than this level's cells: its members are fewer than the cells.
            if (range.count() > static_cast<double>(cells.members.size())) {
                candidates.insert(candidates.end(), cells.members.begin(), cells.members.end());
                continue;
            }
            for (std::int64_t y = range.y0; y <= range.y1; ++y)
                for (std::int64_t x = range.x0; x <= range.x1; ++x) {
                    const auto it = cells.cells.find(Cell{x, y});
                    if (it != cells.cells.end())
                        candidates.insert(candidates.end(), it->second.begin(), it->second.end());
                }
        }
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    }
    for (const std::int32_t p : candidates) {
        const Entry& e = entries_[static_cast<std::size_t>(p)];
        if (e.valid && rectsOverlap(rect, e.rect))
            found.push_back(p);
    }
    return found;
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
    for (const std::int32_t index : overlapping(*record))
        logPrint(L"WARNING: This map section is overlapping section %d!\n", index);
}
