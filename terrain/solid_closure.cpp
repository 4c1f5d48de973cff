#include "terrain/solid_closure.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

std::uint64_t bits(double v)
{
    v += 0.0; // -0 and 0 are one point
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

std::size_t hashPoint(double x, double y, double z)
{
    std::uint64_t h = bits(x) * 0x9e3779b97f4a7c15ull;
    h ^= bits(y) + 0x7f4a7c159e3779b9ull + (h << 6) + (h >> 2);
    h ^= bits(z) * 0xc2b2ae3d27d4eb4full + (h << 6) + (h >> 2);
    return std::size_t(h ^ (h >> 29));
}

constexpr std::uint32_t kEmpty = 0xffffffffu;

// Edge a -> b as its points' pair (lower first, 31 bits each) and its direction in the low bit.
std::uint64_t edgeKey(std::uint64_t a, std::uint64_t b)
{
    return a < b ? (a << 32 | b << 1) : (b << 32 | a << 1 | 1);
}

// The edge of a key as (first << 32 | second), in its own direction.
std::uint64_t directedEdge(std::uint64_t key)
{
    const std::uint64_t low = key >> 32, high = (key & 0xffffffffu) >> 1;
    return key & 1 ? (high << 32 | low) : (low << 32 | high);
}

// Twice the area of triangle a, b, c seen from above (positive counter-clockwise).
double cross(const double* a, const double* b, const double* c)
{
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// A triangle no thinner than a millionth of its longest side, so that it stays a triangle
// when printed in float32 millimetres.
bool solidEar(const double* a, const double* b, const double* c)
{
    const double area2 = cross(a, b, c);
    if (!(area2 > 0))
        return false;
    auto sq = [](const double* p, const double* q) { return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]); };
    const double longest = std::max({sq(a, b), sq(b, c), sq(c, a)});
    return area2 * area2 > 1e-12 * longest * longest;
}

// Triangulates the counter-clockwise polygon loop (point indices) by clipping ears that hold
// none of its other points; false, out unchanged, when no ear is left.
bool clipEars(const std::vector<double>& points, std::vector<std::uint32_t> loop, std::vector<std::uint32_t>* out)
{
    auto at = [&](std::uint32_t v) { return points.data() + 3 * std::size_t(v); };
    std::vector<std::uint32_t> made;
    while (loop.size() > 3) {
        bool clipped = false;
        const std::size_t m = loop.size();
        for (std::size_t i = 0; i < m && !clipped; ++i) {
            const std::uint32_t a = loop[(i + m - 1) % m], b = loop[i], c = loop[(i + 1) % m];
            if (!solidEar(at(a), at(b), at(c)))
                continue;
            bool empty = true;
            for (std::uint32_t p : loop)
                if (p != a && p != b && p != c && cross(at(a), at(b), at(p)) >= 0 && cross(at(b), at(c), at(p)) >= 0 &&
                    cross(at(c), at(a), at(p)) >= 0) {
                    empty = false;
                    break;
                }
            if (!empty)
                continue;
            made.insert(made.end(), {a, b, c});
            loop.erase(loop.begin() + std::ptrdiff_t(i));
            clipped = true;
        }
        if (!clipped)
            return false;
    }
    if (!solidEar(at(loop[0]), at(loop[1]), at(loop[2])))
        return false;
    made.insert(made.end(), {loop[0], loop[1], loop[2]});
    out->insert(out->end(), made.begin(), made.end());
    return true;
}

// Thins a flat triangulation (counter-clockwise seen from above) that nothing else must match
// inside: points not marked keep go, a set of non-adjacent ones at a time, each one's
// neighbourhood triangulated again without it. The outline (the kept points) stays as it is.
void thinFlatTriangles(const std::vector<double>& points, const std::vector<std::uint8_t>& keep,
                       std::vector<std::uint32_t>* triangles)
{
    const std::size_t n = keep.size();
    for (int pass = 0; pass < 64; ++pass) {
        std::vector<std::uint32_t>& tri = *triangles;
        const std::size_t t = tri.size() / 3;
        std::vector<std::uint32_t> start(n + 1, 0), faces(tri.size());
        for (std::uint32_t v : tri)
            ++start[v + 1];
        for (std::size_t v = 0; v < n; ++v)
            start[v + 1] += start[v];
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t f = 0; f < t; ++f)
            for (int k = 0; k < 3; ++k)
                faces[fill[tri[3 * f + k]]++] = std::uint32_t(f);
        std::vector<std::uint8_t> blocked(n, 0), dead(t, 0);
        std::vector<std::uint32_t> made, loop, next;
        std::size_t removed = 0;
        for (std::size_t v = 0; v < n; ++v) {
            const std::uint32_t degree = start[v + 1] - start[v];
            if (keep[v] || blocked[v] || degree < 3)
                continue;
            // The neighbourhood's outline: each face v, a, b gives its edge a -> b.
            std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
            for (std::uint32_t i = start[v]; i < start[v + 1]; ++i) {
                const std::uint32_t* f = tri.data() + 3 * std::size_t(faces[i]);
                const int k = f[0] == v ? 0 : f[1] == v ? 1 : 2;
                edges.emplace_back(f[(k + 1) % 3], f[(k + 2) % 3]);
            }
            std::sort(edges.begin(), edges.end());
            loop.assign(1, edges[0].first);
            bool ring = true;
            for (std::size_t step = 0; step < edges.size() && ring; ++step) {
                const auto it = std::lower_bound(edges.begin(), edges.end(), std::make_pair(loop.back(), std::uint32_t(0)));
                ring = it != edges.end() && it->first == loop.back() &&
                       (it + 1 == edges.end() || (it + 1)->first != loop.back());
                if (ring)
                    loop.push_back(it->second);
            }
            if (!ring || loop.size() != edges.size() + 1 || loop.back() != loop.front())
                continue;
            loop.pop_back();
            if (!clipEars(points, loop, &made))
                continue;
            ++removed;
            for (std::uint32_t i = start[v]; i < start[v + 1]; ++i)
                dead[faces[i]] = 1;
            for (std::uint32_t w : loop)
                blocked[w] = 1;
        }
        if (removed == 0)
            return;
        std::size_t out = 0;
        for (std::size_t f = 0; f < t; ++f)
            if (!dead[f]) {
                std::copy_n(tri.begin() + std::ptrdiff_t(3 * f), 3, tri.begin() + std::ptrdiff_t(out));
                out += 3;
            }
        tri.resize(out);
        tri.insert(tri.end(), made.begin(), made.end());
    }
}

} // namespace

void PointWelder::grow()
{
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{0, 0, 0, kEmpty});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.index == kEmpty)
            continue;
        std::size_t i = hashPoint(s.x, s.y, s.z) & mask;
        while (slots_[i].index != kEmpty)
            i = (i + 1) & mask;
        slots_[i] = s;
    }
}

std::uint32_t PointWelder::add(const double p[3], SurfaceMesh* mesh)
{
    if (2 * (used_ + 1) > slots_.size())
        grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hashPoint(p[0], p[1], p[2]) & mask;
    for (;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.index == kEmpty)
            break;
        if (bits(s.x) == bits(p[0]) && bits(s.y) == bits(p[1]) && bits(s.z) == bits(p[2]))
            return s.index;
    }
    const auto index = std::uint32_t(mesh->points.size() / 3);
    slots_[i] = Slot{p[0], p[1], p[2], index};
    ++used_;
    mesh->points.insert(mesh->points.end(), p, p + 3);
    return index;
}

bool solidBaseHeight(const SurfaceMesh& surface, double depthMetres, bool hasAbsolute, double absoluteMetres,
                     double unitsPerMetre, double* base, std::string* why)
{
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (std::size_t v = 2; v < surface.points.size(); v += 3) {
        low = std::min(low, surface.points[v]);
        high = std::max(high, surface.points[v]);
    }
    if (!(low <= high)) {
        *why = "the terrain has no points";
        return false;
    }
    if (hasAbsolute) {
        *base = absoluteMetres * unitsPerMetre;
        if (!(*base < low)) {
            *why = "the base must lie below the terrain's lowest point";
            return false;
        }
        return true;
    }
    double depth = depthMetres * unitsPerMetre;
    if (depthMetres < 0)
        depth = high > low ? 0.1 * (high - low) : unitsPerMetre;
    *base = low - depth;
    if (!(*base < low)) {
        *why = "the base must lie below the terrain's lowest point";
        return false;
    }
    return true;
}

bool closeSurface(SurfaceMesh* mesh, double base, ClosureCounts* counts, std::string* why)
{
    const std::size_t n = mesh->points.size() / 3;
    const std::size_t t = mesh->triangles.size() / 3;
    if (n == 0 || t == 0) {
        *why = "the terrain has no faces";
        return false;
    }
    if (2 * n > 0x7fffffffu) {
        *why = "the terrain has too many points for one solid";
        return false;
    }
    std::vector<std::uint64_t> open;
    std::size_t dropped = 0;
    for (bool first = true;; first = false) {
        // One key per face edge: the edge's points, lower first, and a bit for its direction.
        // Sorted, an inner edge is two neighbours that differ in that bit only.
        std::vector<std::uint64_t> keys;
        keys.reserve(mesh->triangles.size());
        for (std::size_t f = 0; f + 2 < mesh->triangles.size(); f += 3)
            for (int k = 0; k < 3; ++k)
                keys.push_back(edgeKey(mesh->triangles[f + k], mesh->triangles[f + (k + 1) % 3]));
        std::sort(keys.begin(), keys.end());
        if (first && std::adjacent_find(keys.begin(), keys.end()) != keys.end()) {
            *why = "the terrain's surfaces lie over one another";
            return false;
        }
        open.clear();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i + 1 < keys.size() && keys[i + 1] == (keys[i] | 1)) {
                ++i;
                continue;
            }
            open.push_back(directedEdge(keys[i]));
        }
        keys = {};
        std::sort(open.begin(), open.end());
        // Open edges are sorted by their first point: two from one point are a pinch, where
        // two holes, or a hole and the outline, touch at a corner. Its walls would share
        // their vertical edge four times, so all faces at the point but its largest fan go.
        std::vector<std::uint32_t> pinches;
        for (std::size_t i = 1; i < open.size(); ++i)
            if (open[i] >> 32 == open[i - 1] >> 32 && (pinches.empty() || pinches.back() != open[i] >> 32))
                pinches.push_back(std::uint32_t(open[i] >> 32));
        if (pinches.empty())
            break;
        std::vector<std::uint8_t> drop(mesh->triangles.size() / 3, 0);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> around; // (pinch, face)
        for (std::size_t f = 0; f < drop.size(); ++f)
            for (int k = 0; k < 3; ++k)
                if (std::binary_search(pinches.begin(), pinches.end(), mesh->triangles[3 * f + k]))
                    around.emplace_back(mesh->triangles[3 * f + k], std::uint32_t(f));
        std::sort(around.begin(), around.end());
        for (std::size_t i = 0; i < around.size();) {
            std::size_t j = i;
            while (j < around.size() && around[j].first == around[i].first)
                ++j;
            const std::uint32_t v = around[i].first;
            // Fans: faces at v joined through their edges from v.
            std::vector<std::uint32_t> fan(j - i);
            for (std::size_t a = 0; a < fan.size(); ++a)
                fan[a] = std::uint32_t(a);
            auto root = [&](std::uint32_t a) {
                while (fan[a] != a)
                    a = fan[a] = fan[fan[a]];
                return a;
            };
            auto others = [&](std::uint32_t f, std::uint32_t out[2]) {
                const std::uint32_t* tri = mesh->triangles.data() + 3 * std::size_t(f);
                int n = 0;
                for (int k = 0; k < 3; ++k)
                    if (tri[k] != v)
                        out[n++] = tri[k];
            };
            for (std::size_t a = 0; a < fan.size(); ++a)
                for (std::size_t b = a + 1; b < fan.size(); ++b) {
                    std::uint32_t oa[2], ob[2];
                    others(around[i + a].second, oa);
                    others(around[i + b].second, ob);
                    if (oa[0] == ob[0] || oa[0] == ob[1] || oa[1] == ob[0] || oa[1] == ob[1])
                        fan[root(std::uint32_t(a))] = root(std::uint32_t(b));
                }
            std::vector<std::size_t> size(fan.size(), 0);
            for (std::size_t a = 0; a < fan.size(); ++a)
                ++size[root(std::uint32_t(a))];
            const auto keep = std::uint32_t(std::max_element(size.begin(), size.end()) - size.begin());
            for (std::size_t a = 0; a < fan.size(); ++a)
                if (root(std::uint32_t(a)) != keep)
                    drop[around[i + a].second] = 1;
            i = j;
        }
        std::size_t out = 0;
        for (std::size_t f = 0; f < drop.size(); ++f) {
            if (drop[f]) {
                ++dropped;
                continue;
            }
            std::copy_n(mesh->triangles.begin() + std::ptrdiff_t(3 * f), 3, mesh->triangles.begin() + std::ptrdiff_t(out));
            out += 3;
        }
        mesh->triangles.resize(out);
        if (out == 0) {
            *why = "the terrain has no faces";
            return false;
        }
    }
    counts->cornerTriangles = dropped;

    // The bottom: the surface's triangulation laid flat, thinned where the outline is not.
    std::vector<std::uint8_t> outline(n, 0);
    for (std::uint64_t e : open) {
        outline[e >> 32] = 1;
        outline[e & 0xffffffffu] = 1;
    }
    std::vector<std::uint32_t> bottom(mesh->triangles);
    thinFlatTriangles(mesh->points, outline, &bottom);

    // Base points only for the points the walls and the bottom use.
    std::vector<std::uint32_t> below(n, kEmpty);
    auto basePoint = [&](std::uint32_t v) {
        if (below[v] == kEmpty) {
            below[v] = std::uint32_t(mesh->points.size() / 3);
            const double flat[3] = {mesh->points[3 * std::size_t(v)], mesh->points[3 * std::size_t(v) + 1], base};
            mesh->points.insert(mesh->points.end(), flat, flat + 3);
        }
        return below[v];
    };
    const std::size_t wallBase = mesh->triangles.size();
    mesh->triangles.reserve(mesh->triangles.size() + bottom.size() + 6 * open.size());
    // Seen from outside, a wall runs against its terrain face's edge.
    for (std::uint64_t e : open) {
        const auto a = std::uint32_t(e >> 32), b = std::uint32_t(e);
        const std::uint32_t a0 = basePoint(a), b0 = basePoint(b);
        mesh->triangles.insert(mesh->triangles.end(), {b, a, a0, b, a0, b0});
    }
    for (std::size_t f = 0; f + 2 < bottom.size(); f += 3) {
        const std::uint32_t p = basePoint(bottom[f]), q = basePoint(bottom[f + 1]), r = basePoint(bottom[f + 2]);
        mesh->triangles.insert(mesh->triangles.end(), {p, r, q});
    }
    counts->openEdges = open.size();
    counts->wallTriangles = 2 * open.size();
    counts->bottomTriangles = (mesh->triangles.size() - wallBase) / 3 - counts->wallTriangles;
    return true;
}

double enclosedVolume(const SurfaceMesh& mesh)
{
    // Tetrahedra from a point near the mesh keep the sum's rounding small.
    double origin[3] = {0, 0, 0};
    if (mesh.points.size() >= 3)
        std::copy(mesh.points.begin(), mesh.points.begin() + 3, origin);
    long double sum = 0;
    for (std::size_t f = 0; f + 2 < mesh.triangles.size(); f += 3) {
        double p[3][3];
        for (int k = 0; k < 3; ++k)
            for (int d = 0; d < 3; ++d)
                p[k][d] = mesh.points[3 * std::size_t(mesh.triangles[f + k]) + d] - origin[d];
        sum += p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
               p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
    }
    return double(sum / 6);
}
