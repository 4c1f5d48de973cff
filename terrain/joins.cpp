#include "terrain/joins.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kTop = 0, kRight = 1, kBottom = 2, kLeft = 3;

// One sample on a side of a section, as its groups place it.
struct SidePoint {
    double xyz[3];
    bool finite;
};

SidePoint sidePoint(const SectionSides& s, int side, std::int32_t i)
{
    std::int32_t column = 0, row = 0;
    switch (side) {
    case kTop: column = i; break;
    case kRight: column = s.width - 1; row = i; break;
    case kBottom: column = i; row = s.height - 1; break;
    default: row = i; break;
    }
    const float h = s.heights[side][std::size_t(i)];
    if (s.transformed) {
        const double* xy = s.frameXY[side].data() + 2 * std::size_t(i);
        return SidePoint{{xy[0], xy[1], h * s.unitFactor}, std::isfinite(h) && xy[0] != HUGE_VAL && xy[1] != HUGE_VAL};
    }
    return SidePoint{{column * s.unitScaleX + s.unitOriginX, -(row * s.unitScaleY) + s.unitOriginY, h * s.unitFactor},
                     std::isfinite(h)};
}

// Where section b lies on a's grid, in a's columns and rows; false when the grids differ.
// Sections through a transform share a grid only in one own system, where it is decided.
bool offsetOnGrid(const SectionSides& a, const SectionSides& b, std::int64_t* column, std::int64_t* row)
{
    auto same = [](double p, double q) { return std::fabs(p - q) <= 1e-9 * std::max(std::fabs(p), std::fabs(q)); };
    if (a.transformed != b.transformed || (a.transformed && !(a.system && b.system && a.system.sameAs(b.system))))
        return false;
    if (!(a.scaleX > 0) || !(a.scaleY > 0) || !same(a.scaleX, b.scaleX) || !same(a.scaleY, b.scaleY))
        return false;
    const double dc = (b.originX - a.originX) / a.scaleX;
    const double dr = (a.originY - b.originY) / a.scaleY;
    if (!(std::fabs(dc) < 1e9) || !(std::fabs(dr) < 1e9))
        return false;
    const double rc = std::round(dc), rr = std::round(dr);
    if (std::fabs(dc - rc) > 1e-6 || std::fabs(dr - rr) > 1e-6)
        return false;
    *column = std::int64_t(rc);
    *row = std::int64_t(rr);
    return true;
}

// How section e lies against section n, in n's columns and rows.
struct Touch {
    bool onGrid = false, overlaps = false;
    std::int64_t c0 = 0, r0 = 0, c1 = 0, r1 = 0; // e's window, inclusive
    int side = -1;                               // n's side that e touches over a stretch, or -1
    std::int64_t from = 0, to = -1;              // the stretch along that side, in n's samples
};

Touch touchOf(const SectionSides& n, const SectionSides& e)
{
    Touch t;
    std::int64_t dc = 0, dr = 0;
    if (!offsetOnGrid(n, e, &dc, &dr))
        return t;
    t.onGrid = true;
    t.c0 = dc;
    t.r0 = dr;
    t.c1 = dc + e.width - 1;
    t.r1 = dr + e.height - 1;
    t.overlaps = t.c0 <= n.width - 1 && t.c1 >= 0 && t.r0 <= n.height - 1 && t.r1 >= 0;
    if (t.overlaps)
        return t;
    const std::int64_t rowFrom = std::max<std::int64_t>(0, t.r0), rowTo = std::min<std::int64_t>(n.height - 1, t.r1);
    const std::int64_t colFrom = std::max<std::int64_t>(0, t.c0), colTo = std::min<std::int64_t>(n.width - 1, t.c1);
    if (rowTo > rowFrom && (t.c1 + 1 == 0 || t.c0 == n.width)) {
        t.side = t.c1 + 1 == 0 ? kLeft : kRight;
        t.from = rowFrom;
        t.to = rowTo;
    } else if (colTo > colFrom && (t.r1 + 1 == 0 || t.r0 == n.height)) {
        t.side = t.r1 + 1 == 0 ? kTop : kBottom;
        t.from = colFrom;
        t.to = colTo;
    }
    return t;
}

void addTriangle(std::vector<double>& points, std::vector<std::uint32_t>& triangles, const SidePoint& p,
                 const SidePoint& q, const SidePoint& r)
{
    const auto base = std::uint32_t(points.size() / 3);
    const double cross = (q.xyz[0] - p.xyz[0]) * (r.xyz[1] - p.xyz[1]) - (q.xyz[1] - p.xyz[1]) * (r.xyz[0] - p.xyz[0]);
    const SidePoint* corners[3] = {&p, cross >= 0 ? &q : &r, cross >= 0 ? &r : &q};
    for (const SidePoint* c : corners)
        points.insert(points.end(), c->xyz, c->xyz + 3);
    triangles.insert(triangles.end(), {base, base + 1, base + 2});
}

// One side of a section placed along the common axis of a strip: sample i of the side sits at
// position offset + i.
struct Chain {
    const SectionSides* section;
    int side;
    std::int64_t offset;
    std::int32_t length() const { return std::int32_t(section->heights[side].size()); }
    bool finiteAt(std::int64_t position) const
    {
        const std::int64_t i = position - offset;
        return i < 0 || i >= length() || std::isfinite(section->heights[side][std::size_t(i)]);
    }
    // The kept samples from the last one at or before `from` to the first one at or after `to`.
    std::vector<std::int32_t> keptBetween(std::int64_t from, std::int64_t to) const
    {
        const auto& kept = section->kept[side];
        std::int32_t first = std::int32_t(from - offset), last = std::int32_t(to - offset);
        while (first > 0 && !kept[std::size_t(first)])
            --first;
        while (last + 1 < length() && !kept[std::size_t(last)])
            ++last;
        std::vector<std::int32_t> out;
        for (std::int32_t i = first; i <= last; ++i)
            if (kept[std::size_t(i)])
                out.push_back(i);
        return out;
    }
};

// The strip between chain a (west or north) and chain b (east or south) over the common
// positions from .. to: each step advances one chain, b first where both could, which gives
// the grid's own south-east to north-west diagonals. A triangle is left out when a sample
// within its positions on either side is no-data.
TerrainPiece buildStrip(const Chain& a, const Chain& b, std::int64_t from, std::int64_t to)
{
    const std::vector<std::int32_t> ka = a.keptBetween(from, to), kb = b.keptBetween(from, to);
    TerrainPiece piece;
    std::vector<double>& points = piece.points;
    std::vector<std::uint32_t>& triangles = piece.triangles;
    std::size_t p = 0, q = 0;
    while (p + 1 < ka.size() || q + 1 < kb.size()) {
        const bool advanceB = q + 1 < kb.size() && (p + 1 >= ka.size() || b.offset + kb[q + 1] <= a.offset + ka[p + 1]);
        const SidePoint pa = sidePoint(*a.section, a.side, ka[p]);
        const SidePoint pb = sidePoint(*b.section, b.side, kb[q]);
        const SidePoint next = advanceB ? sidePoint(*b.section, b.side, kb[q + 1])
                                        : sidePoint(*a.section, a.side, ka[p + 1]);
        std::int64_t low = std::min(a.offset + ka[p], b.offset + kb[q]);
        std::int64_t high = advanceB ? b.offset + kb[q + 1] : a.offset + ka[p + 1];
        high = std::max({high, a.offset + std::int64_t(ka[p]), b.offset + std::int64_t(kb[q])});
        bool finite = pa.finite && pb.finite && next.finite;
        for (std::int64_t t = low; t <= high && finite; ++t)
            finite = a.finiteAt(t) && b.finiteAt(t);
        if (finite)
            addTriangle(points, triangles, pa, pb, next);
        if (advanceB)
            ++q;
        else
            ++p;
    }
    return piece;
}

} // namespace

namespace {

// A section's window in metres (in its own system's units for one through a transform):
// from its first sample's position to its last's.
ModelRect windowOf(const SectionSides& s)
{
    return ModelRect{s.originX, s.originY - (s.height - 1) * s.scaleY, (s.width - 1) * s.scaleX,
                     (s.height - 1) * s.scaleY};
}

} // namespace

namespace {

// Room for one more element, growing as push_back would, so that the push cannot fail.
template <typename T>
void roomForOne(std::vector<T>& v)
{
    if (v.size() == v.capacity())
        v.reserve(2 * v.size() + 1);
}

} // namespace

TerrainJoins::WindowKey TerrainJoins::windowKey(const SectionSides& s)
{
    auto bits = [](double v) {
        std::uint64_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    return WindowKey{s.transformed, bits(s.scaleX), bits(s.scaleY), bits(s.originX), bits(s.originY), s.width, s.height};
}

std::vector<std::int32_t> TerrainJoins::groupsNear(const SectionSides& s) const
{
    // A neighbour on s's grid starts at most one cell past s's last sample; the half cell
    // more covers the rounding that the grid test allows.
    const double mx = 1.5 * std::fabs(s.scaleX), my = 1.5 * std::fabs(s.scaleY);
    const ModelRect w = windowOf(s);
    std::vector<std::int32_t> near = builtRects_.candidates(ModelRect{w.x - mx, w.y - my, w.w + 2 * mx, w.h + 2 * my});
    // A window added while its group could not be is no group.
    std::erase_if(near, [&](std::int32_t g) { return std::size_t(g) >= groups_.size(); });
    return near;
}

namespace {

// The grid a section's sides are matched on: the frame's in metres from the reference, or,
// for a section through a transform, its own system's.
SectionSides placedSection(std::int32_t width, std::int32_t height, const PixelScale& scale, const double origin[3],
                           const FramePlacement* placement)
{
    SectionSides s;
    s.width = width;
    s.height = height;
    s.scaleX = scale.x;
    s.scaleY = scale.y;
    s.transformed = placement && placement->transform;
    s.originX = s.transformed ? placement->tieX : origin[0];
    s.originY = s.transformed ? placement->tieY : origin[1];
    if (s.transformed && placement->system)
        s.system = placement->system->clone();
    return s;
}

// The model positions (x, y pairs, model units) of one side's samples of a section through a
// transform, each computed by the same row transform as the segment whose group holds it, so
// that a strip's vertices are the groups' own.
std::vector<double> sideFramePositions(int side, std::int32_t width, std::int32_t height, const PixelScale& own,
                                       const TerrainPlan& plan, const FramePlacement& placement, double f)
{
    const FrameTransform& transform = *placement.transform;
    const double tolerance = 0.001 / placement.metresPerUnit;
    // The segment columns as the builder cuts them: each from its start to the next one's
    // start (inclusive), the last to the edge.
    auto columnEnd = [&](std::size_t k) {
        return k + 1 < plan.columnStarts.size() ? plan.columnStarts[k + 1] + 1 : width;
    };
    std::vector<double> xy;
    std::vector<double> xs, ys;
    auto row = [&](std::int32_t x0, std::int32_t x1, std::int32_t r) {
        xs.assign(std::size_t(x1 - x0), HUGE_VAL);
        ys.assign(xs.size(), HUGE_VAL);
        transform.transformRow(placement.tieX + x0 * own.x, own.x, placement.tieY - r * own.y, xs.size(), xs.data(),
                               ys.data(), tolerance);
    };
    auto put = [&](std::size_t k) {
        const bool ok = xs[k] != HUGE_VAL && ys[k] != HUGE_VAL;
        xy.push_back(ok ? (xs[k] - placement.originX) * f : HUGE_VAL);
        xy.push_back(ok ? (ys[k] - placement.originY) * f : HUGE_VAL);
    };
    if (side == kTop || side == kBottom) {
        const std::int32_t r = side == kTop ? 0 : height - 1;
        for (std::size_t k = 0; k < plan.columnStarts.size(); ++k) {
            const std::int32_t x0 = plan.columnStarts[k], x1 = columnEnd(k);
            row(x0, x1, r);
            // A column two segments share is taken from the first.
            for (std::int32_t i = k == 0 ? x0 : x0 + 1; i < x1; ++i)
                put(std::size_t(i - x0));
        }
    } else {
        const std::size_t k = side == kLeft ? 0 : plan.columnStarts.size() - 1;
        const std::int32_t x0 = plan.columnStarts[k], x1 = columnEnd(k);
        for (std::int32_t r = 0; r < height; ++r) {
            row(x0, x1, r);
            put(side == kLeft ? 0 : std::size_t(x1 - 1 - x0));
        }
    }
    return xy;
}

} // namespace

void TerrainJoins::forceStretchEnds(std::int32_t width, std::int32_t height, const PixelScale& scale,
                                    const double origin[3], const FramePlacement* placement, TerrainPlan* plan) const
{
    const SectionSides n = placedSection(width, height, scale, origin, placement);
    for (const std::int32_t g : groupsNear(n)) {
        const SectionSides& e = built_[std::size_t(groups_[std::size_t(g)].front())];
        const Touch t = touchOf(n, e);
        if (!t.onGrid || t.overlaps || t.side < 0)
            continue;
        // Where a stretch ends inside this section's side, the strip needs a vertex there.
        std::vector<std::uint8_t>& forced = plan->forcedSide[t.side];
        forced.resize(std::size_t(t.side == kTop || t.side == kBottom ? width : height), 0);
        forced[std::size_t(t.from)] = 1;
        forced[std::size_t(t.to)] = 1;
    }
}

void TerrainJoins::recordSides(std::int32_t index, std::int32_t width, std::int32_t height, const PixelScale& scale,
                               const float* heights, const double origin[3], const TerrainPlan& plan,
                               double unitFactor, const FramePlacement* placement)
{
    SectionSides s = placedSection(width, height, scale, origin, placement);
    s.index = index;
    // As the segments place their vertices: frame units to metres to model units.
    const double f = unitFactor * (placement ? placement->metresPerUnit : 1.0);
    s.unitFactor = unitFactor;
    s.unitScaleX = scale.x * f;
    s.unitScaleY = scale.y * f;
    s.unitOriginX = origin[0] * f;
    s.unitOriginY = origin[1] * f;
    const float* corner[4] = {heights, heights + (width - 1), heights + std::int64_t(height - 1) * width, heights};
    const std::int64_t stride[4] = {1, width, 1, width};
    const std::int32_t length[4] = {width, height, width, height};
    for (int side = 0; side < 4; ++side) {
        s.heights[side].resize(std::size_t(length[side]));
        for (std::int32_t i = 0; i < length[side]; ++i)
            s.heights[side][std::size_t(i)] = corner[side][i * stride[side]];
        s.kept[side].assign(std::size_t(length[side]), plan.maxError > 0 ? 0 : 1);
        if (s.transformed)
            s.frameXY[side] = sideFramePositions(side, width, height, scale, plan, *placement, f);
        if (plan.maxError > 0 && !plan.forcedSide[side].empty())
            s.kept[side] = plan.forcedSide[side];
    }
    if (plan.maxError > 0) {
        // The samples the segments along each side keep, piece by piece, as they chose them.
        const auto columns = std::int32_t(plan.columnStarts.size()), rows = std::int32_t(plan.rowStarts.size());
        for (int side = 0; side < 4; ++side) {
            const bool alongX = side == kTop || side == kBottom;
            const std::int32_t pieces = alongX ? columns : rows;
            for (std::int32_t k = 0; k < pieces; ++k) {
                const std::vector<std::int32_t>& starts = alongX ? plan.columnStarts : plan.rowStarts;
                const std::int32_t a = starts[std::size_t(k)];
                const std::int32_t b = k + 1 < pieces ? starts[std::size_t(k) + 1] : length[side] - 1;
                const std::int32_t i = side == kTop ? 0 : side == kBottom ? rows - 1 : k;
                const std::int32_t j = side == kLeft ? 0 : side == kRight ? columns - 1 : k;
                std::uint8_t* keep = s.kept[side].data() + a;
                if (plan.hasHole(i, j))
                    std::fill(keep, keep + (b - a + 1), std::uint8_t{1});
                else
                    simplifyLine(corner[side] + a * stride[side], stride[side], b - a + 1, plan.maxError, keep);
            }
        }
    }
    // Every allocation first, so that one that fails leaves the groups as they were.
    const auto position = std::int32_t(built_.size());
    roomForOne(built_);
    std::vector<std::int32_t>& same = groupsOf_[windowKey(s)];
    std::int32_t group = -1;
    for (const std::int32_t g : same) {
        // Through a transform, one grid needs one system too.
        const SectionSides& first = built_[std::size_t(groups_[std::size_t(g)].front())];
        if (!s.transformed || (!first.system && !s.system) ||
            (first.system && s.system && first.system.sameAs(s.system))) {
            group = g;
            break;
        }
    }
    if (group < 0) {
        std::vector<std::int32_t> members;
        members.reserve(1);
        roomForOne(groups_);
        roomForOne(same);
        builtRects_.add(windowOf(s));
        group = std::int32_t(groups_.size());
        groups_.push_back(std::move(members));
        same.push_back(group);
    } else {
        roomForOne(groups_[std::size_t(group)]);
    }
    groups_[std::size_t(group)].push_back(position);
    built_.push_back(std::move(s));
    joinPending_ = true;
}

std::vector<JoinPiece> TerrainJoins::joinLast()
{
    std::vector<JoinPiece> pieces;
    // Only a section just recorded, and only once.
    const bool pending = joinPending_;
    joinPending_ = false;
    if (!pending || built_.size() < 2)
        return pieces;
    const SectionSides& n = built_.back();
    // The earlier sections on n's grid, as windows in n's columns and rows.
    struct Placed {
        const SectionSides* s;
        std::int64_t c0, r0, c1, r1; // inclusive
    };
    std::vector<Placed> placed{{&n, 0, 0, n.width - 1, n.height - 1}};
    bool overlaps = false;
    // Far sections touch nothing of n; of the near ones, those beside n in the order they
    // were built. A group's sections all lie as its first does.
    std::vector<std::pair<std::int32_t, Touch>> beside;
    const auto last = std::int32_t(built_.size() - 1);
    for (const std::int32_t g : groupsNear(n)) {
        const std::vector<std::int32_t>& members = groups_[std::size_t(g)];
        const std::size_t count = members.size() - (members.back() == last ? 1 : 0); // not n itself
        if (count == 0)
            continue;
        const Touch t = touchOf(n, built_[std::size_t(members.front())]);
        if (!t.onGrid)
            continue;
        if (t.overlaps) {
            overlaps = true; // overlapping sections are left as they are
            continue;
        }
        for (std::size_t m = 0; m < count; ++m)
            beside.emplace_back(members[m], t);
    }
    std::sort(beside.begin(), beside.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [k, t] : beside) {
        const SectionSides& e = built_[std::size_t(k)];
        placed.push_back(Placed{&e, t.c0, t.r0, t.c1, t.r1});
        if (t.side < 0)
            continue;
        // The strip runs from the western (or northern) side to the eastern (or southern).
        Chain west{}, east{};
        switch (t.side) {
        case kLeft: west = Chain{&e, kRight, t.r0}; east = Chain{&n, kLeft, 0}; break;
        case kRight: west = Chain{&n, kRight, 0}; east = Chain{&e, kLeft, t.r0}; break;
        case kTop: west = Chain{&e, kBottom, t.c0}; east = Chain{&n, kTop, 0}; break;
        default: west = Chain{&n, kBottom, 0}; east = Chain{&e, kTop, t.c0}; break;
        }
        JoinPiece strip;
        strip.piece = buildStrip(west, east, t.from, t.to);
        strip.strip = true;
        strip.earlier = e.index;
        strip.later = n.index;
        strip.cells = static_cast<std::int32_t>(t.to - t.from);
        pieces.push_back(std::move(strip));
    }
    if (overlaps || placed.size() < 3)
        return pieces;

    // Corner cells: the ring of cells just outside n, where a cell's corners belong to three
    // or four sections. A cell is closed when the last of its sections arrives; one whose
    // fourth corner comes later gets its second triangle then.
    auto owner = [&](std::int64_t c, std::int64_t r, bool withNew) -> const Placed* {
        for (std::size_t k = withNew ? 0 : 1; k < placed.size(); ++k) {
            const Placed& p = placed[k];
            if (c >= p.c0 && c <= p.c1 && r >= p.r0 && r <= p.r1)
                return &p;
        }
        return nullptr;
    };
    auto pointOf = [&](const Placed& p, std::int64_t c, std::int64_t r) {
        const std::int32_t lc = std::int32_t(c - p.c0), lr = std::int32_t(r - p.r0);
        if (lr == 0)
            return sidePoint(*p.s, kTop, lc);
        if (lr == p.s->height - 1)
            return sidePoint(*p.s, kBottom, lc);
        return sidePoint(*p.s, lc == 0 ? kLeft : kRight, lr);
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> cells; // north-west corner of each cell
    for (std::int64_t c = -1; c <= n.width - 1; ++c) {
        cells.emplace_back(c, -1);
        cells.emplace_back(c, n.height - 1);
    }
    for (std::int64_t r = 0; r < n.height - 1; ++r) {
        cells.emplace_back(-1, r);
        cells.emplace_back(n.width - 1, r);
    }
    for (const auto& [c, r] : cells) {
        // Corners in the order north-west, north-east, south-east, south-west.
        const std::int64_t cc[4] = {c, c + 1, c + 1, c};
        const std::int64_t rr[4] = {r, r, r + 1, r + 1};
        const Placed* now[4];
        const Placed* before[4];
        int nowCount = 0, beforeCount = 0;
        for (int k = 0; k < 4; ++k) {
            now[k] = owner(cc[k], rr[k], true);
            before[k] = owner(cc[k], rr[k], false);
            nowCount += now[k] != nullptr;
            beforeCount += before[k] != nullptr;
        }
        auto distinct = [](const Placed* const* o) {
            int d = 0;
            for (int k = 0; k < 4; ++k) {
                bool seen = o[k] == nullptr;
                for (int m = 0; m < k && !seen; ++m)
                    seen = o[m] == o[k];
                d += !seen;
            }
            return d;
        };
        if (nowCount < 3 || distinct(now) < 3)
            continue;
        const bool triangleBefore = beforeCount == 3 && distinct(before) == 3;
        if (triangleBefore && nowCount == 3)
            continue;
        SidePoint pt[4];
        bool finite = true;
        for (int k = 0; k < 4; ++k)
            if (now[k]) {
                pt[k] = pointOf(*now[k], cc[k], rr[k]);
                finite = finite && pt[k].finite;
            }
        if (!finite)
            continue;
        JoinPiece patch;
        std::vector<double>& points = patch.piece.points;
        std::vector<std::uint32_t>& triangles = patch.piece.triangles;
        if (nowCount == 3) {
            SidePoint corners[3];
            for (int k = 0, m = 0; k < 4; ++k)
                if (now[k])
                    corners[m++] = pt[k];
            addTriangle(points, triangles, corners[0], corners[1], corners[2]);
        } else if (triangleBefore) {
            // The corner that just arrived with its two neighbours.
            int k = 0;
            while (before[k])
                ++k;
            addTriangle(points, triangles, pt[(k + 3) % 4], pt[k], pt[(k + 1) % 4]);
        } else {
            // The grid's diagonal, south-east to north-west.
            addTriangle(points, triangles, pt[2], pt[0], pt[3]);
            addTriangle(points, triangles, pt[2], pt[1], pt[0]);
        }
        pieces.push_back(std::move(patch));
    }
    return pieces;
}
