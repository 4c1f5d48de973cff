#include "core/rect_index.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Cell numbers stay well inside int64 whatever the coordinates.
constexpr double kCellLimit = 4611686018427387904.0; // 2^62

// The ends the overlap test itself computes (start and start + length), all finite.
bool finiteRect(const ModelRect& r)
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h) &&
           std::isfinite(r.x + r.w) && std::isfinite(r.y + r.h);
}

// The level whose cells (2^level wide) are larger than the rectangle, and coarse enough for
// its cell numbers to stay within kCellLimit.
int levelOf(const ModelRect& r)
{
    const double extent = std::max(std::fabs(r.w), std::fabs(r.h));
    const double far = std::max({std::fabs(r.x), std::fabs(r.y), std::fabs(r.x + r.w), std::fabs(r.y + r.h)});
    int level = extent > 0 ? std::ilogb(extent) + 1 : INT_MIN;
    if (far > 0)
        level = std::max(level, std::ilogb(far) - 60);
    return level == INT_MIN ? 0 : level;
}

// Rounding and the clamp are monotone, so two ranges that meet always share a cell.
std::int64_t cellOf(double v, int level)
{
    const double scaled = std::floor(std::ldexp(v, -level));
    return static_cast<std::int64_t>(std::clamp(scaled, -kCellLimit, kCellLimit));
}

struct CellRange {
    std::int64_t x0, x1, y0, y1;
    double count() const { return (double(x1) - double(x0) + 1) * (double(y1) - double(y0) + 1); }
};

// The closed ranges between x and x + w, and y and y + h, whichever way round.
CellRange cellsOf(const ModelRect& r, int level)
{
    const std::int64_t ax = cellOf(r.x, level), bx = cellOf(r.x + r.w, level);
    const std::int64_t ay = cellOf(r.y, level), by = cellOf(r.y + r.h, level);
    return CellRange{std::min(ax, bx), std::max(ax, bx), std::min(ay, by), std::max(ay, by)};
}

} // namespace

std::size_t RectIndex::CellHash::operator()(const Cell& c) const
{
    const auto x = static_cast<std::uint64_t>(c.x);
    const std::uint64_t h = x * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(c.y) + 0x632BE59BD9B4E019ull + (x << 6));
    return static_cast<std::size_t>(h ^ (h >> 29));
}

void RectIndex::clear()
{
    levels_.clear();
    loose_.clear();
    count_ = 0;
}

void RectIndex::add(const ModelRect& rect)
{
    const std::int32_t position = count_++;
    if (!finiteRect(rect)) {
        loose_.push_back(position);
        return;
    }
    const int level = levelOf(rect);
    Level& cells = levels_[level];
    cells.members.push_back(position);
    const CellRange range = cellsOf(rect, level);
    for (std::int64_t y = range.y0; y <= range.y1; ++y)
        for (std::int64_t x = range.x0; x <= range.x1; ++x)
            cells.cells[Cell{x, y}].push_back(position);
}

std::vector<std::int32_t> RectIndex::candidates(const ModelRect& rect) const
{
    std::vector<std::int32_t> found;
    if (!finiteRect(rect)) {
        found.resize(static_cast<std::size_t>(count_));
        for (std::int32_t p = 0; p < count_; ++p)
            found[static_cast<std::size_t>(p)] = p;
        return found;
    }
    found = loose_;
    for (const auto& [level, cells] : levels_) {
        const CellRange range = cellsOf(rect, level);
        // A rectangle far larger than this level's cells: its members are fewer than the cells.
        if (range.count() > static_cast<double>(cells.members.size())) {
            found.insert(found.end(), cells.members.begin(), cells.members.end());
            continue;
        }
        for (std::int64_t y = range.y0; y <= range.y1; ++y)
            for (std::int64_t x = range.x0; x <= range.x1; ++x) {
                const auto it = cells.cells.find(Cell{x, y});
                if (it != cells.cells.end())
                    found.insert(found.end(), it->second.begin(), it->second.end());
            }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}
