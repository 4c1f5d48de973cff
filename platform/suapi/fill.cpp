// SUEntitiesFill: welds the input's vertices, drops degenerate faces, makes each edge once.
// Terrain segments arrive here by the thousand, so the work is a few flat passes over work
// arrays that live from one fill to the next, and the entities' arrays grow to exact size.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/suapi/suapi_internal.h"

using namespace suapi;

namespace {

constexpr std::uint32_t kEmptySlot = 0xffffffffu;

// Work arrays kept between fills; a fill larger than this gives them back afterwards.
constexpr std::size_t kKeptScratchBytes = std::size_t{32} << 20;

struct Scratch {
    std::vector<std::uint32_t> slots;   // point table
    std::vector<std::uint32_t> idOf;    // candidate id of each input vertex
    std::vector<std::uint32_t> firstOf; // input vertex of each new candidate id
    std::vector<std::uint32_t> faceStart;
    std::vector<std::uint32_t> faceIds;
    std::vector<std::uint8_t> used;
    std::vector<std::uint32_t> finalOf;
    std::vector<std::uint32_t> start; // edges filed under their lower vertex
    std::vector<std::uint32_t> filled;
    PodArray<std::uint32_t> highs;
    std::vector<std::uint8_t> slotCount;
    PodArray<Edge> newEdges;
    // The triangles and vertex count behind newEdges when the last fill made its edges from
    // its faces alone; empty otherwise.
    std::vector<std::uint32_t> edgesMadeFrom;
    std::size_t edgesVertexTotal = 0;
    // Whether those triangles are a lattice, and which, once a fill has asked.
    bool latticeKnown = false;
    bool latticeFound = false;
    LatticeFaces latticeMade;
    // The lattice whose triangles edgesMadeFrom is, when it is one and a fill of lattice
    // input made or met those edges; columns 0 otherwise.
    LatticeFaces edgesLattice;

    std::size_t bytes() const
    {
        return (slots.capacity() + idOf.capacity() + firstOf.capacity() + faceStart.capacity() +
                faceIds.capacity() + finalOf.capacity() + start.capacity() + filled.capacity() +
                highs.capacity() + edgesMadeFrom.capacity()) *
                   sizeof(std::uint32_t) +
               used.capacity() + slotCount.capacity() + newEdges.capacity() * sizeof(Edge);
    }
};

Scratch* scratch = nullptr;

std::size_t tableSize(std::size_t entries, double loadInverse)
{
    const auto wanted = static_cast<std::size_t>(static_cast<double>(entries) * loadInverse) + 16;
    return std::bit_ceil(wanted);
}

std::uint64_t coordBits(double v)
{
    v += 0.0; // -0.0 and 0.0 are the same coordinate
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

std::uint64_t mix(std::uint64_t h)
{
    h ^= h >> 31;
    h *= 0x7fb5d329728ea185ull;
    h ^= h >> 27;
    h *= 0x81dadef4bc2dd44dull;
    h ^= h >> 33;
    return h;
}

std::uint64_t pointHash(const double* p)
{
    return mix(coordBits(p[0]) * 0x9e3779b97f4a7c15ull ^ coordBits(p[1]) * 0xc2b2ae3d27d4eb4full ^
               coordBits(p[2]) * 0x165667b19e3779f9ull);
}

bool samePoint(const double* a, const double* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Whether the points are strictly ordered along one lexicographic order of their axes,
// each axis rising or falling (the directions are read off the points themselves). Such
// points are all distinct, so welding them has nothing to merge and needs no table. A grid
// added row by row is ordered this way.
bool strictlyOrdered(const double* p, std::size_t n, const int (&axes)[3])
{
    int direction[3] = {0, 0, 0};
    for (std::size_t i = 1; i < n; ++i) {
        const double* a = p + (i - 1) * 3;
        const double* b = p + i * 3;
        int level = 0;
        while (level < 3 && a[axes[level]] == b[axes[level]])
            ++level;
        if (level == 3)
            return false; // the same point twice
        const int d = b[axes[level]] > a[axes[level]] ? 1 : -1;
        if (direction[level] == 0)
            direction[level] = d;
        else if (direction[level] != d)
            return false;
    }
    return true;
}

bool allDistinct(const double* p, std::size_t n)
{
    static const int rowsFirst[3] = {1, 0, 2};
    static const int columnsFirst[3] = {0, 1, 2};
    return strictlyOrdered(p, n, rowsFirst) || strictlyOrdered(p, n, columnsFirst);
}

// Twice the area vector of a planar polygon is its Newell normal; no area is a zero normal,
// up to rounding relative to the polygon's size.
template <class PointOf>
[[gnu::always_inline]] inline bool hasArea(const std::uint32_t* ids, std::uint32_t n, const PointOf& pointOf)
{
    const double* p0 = pointOf(ids[0]);
    double nx = 0, ny = 0, nz = 0, size = 0;
    for (std::uint32_t i = 1; i + 1 < n; ++i) {
        const double* a = pointOf(ids[i]);
        const double* b = pointOf(ids[i + 1]);
        const double ax = a[0] - p0[0], ay = a[1] - p0[1], az = a[2] - p0[2];
        const double bx = b[0] - p0[0], by = b[1] - p0[1], bz = b[2] - p0[2];
        nx += ay * bz - az * by;
        ny += az * bx - ax * bz;
        nz += ax * by - ay * bx;
        const double la = ax * ax + ay * ay + az * az, lb = bx * bx + by * by + bz * bz;
        size = la > size ? la : size;
        size = lb > size ? lb : size;
    }
    // |N| > 1e-12 * size, squared to spare the root.
    const double nn = nx * nx + ny * ny + nz * nz;
    return nn > 1e-24 * size * size && nn > 0.0;
}

// hasArea for a triangle. The vertical part of the normal alone decides most terrain
// triangles: nn adds non-negative squares to its square, so nn is at least as large, and
// when the square alone passes, so does nn; otherwise the whole normal is computed.
template <class PointOf>
[[gnu::always_inline]] inline bool triangleHasArea(const std::uint32_t* ids, const PointOf& pointOf)
{
    const double* p0 = pointOf(ids[0]);
    const double* a = pointOf(ids[1]);
    const double* b = pointOf(ids[2]);
    const double ax = a[0] - p0[0], ay = a[1] - p0[1], az = a[2] - p0[2];
    const double bx = b[0] - p0[0], by = b[1] - p0[1], bz = b[2] - p0[2];
    double nz = 0;
    nz += ax * by - ay * bx;
    const double la = ax * ax + ay * ay + az * az, lb = bx * bx + by * by + bz * bz;
    double size = 0;
    size = la > size ? la : size;
    size = lb > size ? lb : size;
    const double zz = nz * nz;
    if (zz > 1e-24 * size * size && zz > 0.0)
        return true;
    return hasArea(ids, 3, pointOf);
}

// Step 2 of the fill for inputs of triangles only: a triangle with two corners on one vertex
// has fewer than three distinct corners, whichever two they are.
template <class IdOf, class PointOf>
void keepTriangles(const GeometryInput& in, const IdOf& idOf, const PointOf& pointOf, std::uint32_t split,
                   Scratch& s)
{
    const std::size_t faces = in.faceCount();
    // Only grown: the kept corners are written from the start and the rest cut off below, so
    // the room left from the last fill needs no clearing.
    if (s.faceIds.size() < faces * 3)
        s.faceIds.resize(faces * 3);
    std::uint32_t* out = s.faceIds.data();
    const std::uint32_t* corner = in.faceVertices.data();
    std::uint8_t* used = s.used.data();
    for (std::size_t f = 0; f < faces; ++f, corner += 3) {
        const std::uint32_t ids[3] = {idOf(corner[0]), idOf(corner[1]), idOf(corner[2])};
        if (ids[0] == ids[1] || ids[1] == ids[2] || ids[0] == ids[2] || !triangleHasArea(ids, pointOf))
            continue;
        for (std::uint32_t id : ids) {
            *out++ = id;
            if (id >= split)
                used[id - split] = 1;
        }
    }
    s.faceIds.resize(static_cast<std::size_t>(out - s.faceIds.data()));
}

// Step 2 for any polygons: repeated corners next to each other fold into one, and faces left
// with fewer than three distinct corners or no area are dropped.
template <class IdOf, class PointOf>
void keepPolygons(const GeometryInput& in, const IdOf& idOf, const PointOf& pointOf, std::uint32_t split,
                  Scratch& s)
{
    std::vector<std::uint32_t>& faceIds = s.faceIds;
    s.faceStart.push_back(0);
    for (std::size_t f = 0; f < in.faceCount(); ++f) {
        const std::size_t begin = faceIds.size();
        for (std::uint32_t c = in.faceBegin(f); c < in.faceEnd(f); ++c) {
            const std::uint32_t id = idOf(in.faceVertices[c]);
            if (faceIds.size() == begin || faceIds.back() != id)
                faceIds.push_back(id);
        }
        while (faceIds.size() - begin > 1 && faceIds.back() == faceIds[begin])
            faceIds.pop_back();
        auto n = static_cast<std::uint32_t>(faceIds.size() - begin);
        bool keep = n >= 3;
        // A corner that comes back later (a pinched loop) is not a face either.
        for (std::uint32_t i = 0; keep && i < n; ++i)
            for (std::uint32_t k = i + 1; keep && k < n; ++k)
                keep = faceIds[begin + i] != faceIds[begin + k];
        keep = keep && hasArea(faceIds.data() + begin, n, pointOf);
        if (!keep) {
            faceIds.resize(begin);
            continue;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t id = faceIds[begin + i];
            if (id >= split)
                s.used[id - split] = 1;
        }
        s.faceStart.push_back(static_cast<std::uint32_t>(faceIds.size()));
    }
}

// Step 4: edges once each, in order of first use, oriented as that face runs. fileEdge(a, b)
// files an edge under its lower vertex and answers 1 for an edge not filed before, 0 for one
// filed already, -1 when the vertex has no room left. The entities' own edges are filed
// first; the new ones go to s.newEdges. False when some vertex ran out of room.
template <class FileEdge> bool collectEdges(const Entities& e, Scratch& s, FileEdge fileEdge)
{
    for (const Edge& edge : e.edges)
        if (fileEdge(edge.first, edge.second & kIndexMask) < 0)
            return false;
    // At most one new edge per corner.
    s.newEdges.clear();
    if (!s.newEdges.reserve(s.faceIds.size()))
        throw std::bad_alloc();
    const std::uint32_t* ids = s.faceIds.data();
    Edge* const first = s.newEdges.end();
    Edge* out = first;
    auto add = [&](std::uint32_t a, std::uint32_t b) {
        const int filed = fileEdge(a, b);
        if (filed > 0)
            *out++ = {a, b};
        return filed >= 0;
    };
    if (s.faceStart.empty()) {
        const std::size_t corners = s.faceIds.size();
        for (std::size_t c = 0; c < corners; c += 3)
            if (!add(ids[c], ids[c + 1]) || !add(ids[c + 1], ids[c + 2]) || !add(ids[c + 2], ids[c]))
                return false;
    } else {
        for (std::size_t f = 0; f + 1 < s.faceStart.size(); ++f) {
            const std::uint32_t begin = s.faceStart[f], end = s.faceStart[f + 1];
            for (std::uint32_t c = begin; c < end; ++c)
                if (!add(ids[c], ids[c + 1 < end ? c + 1 : begin]))
                    return false;
        }
    }
    s.newEdges.advance(static_cast<std::size_t>(out - first));
    return true;
}

// A vertex of a surface has only a handful of edges to higher vertices, so a short scan
// finds an edge again without a hash table: first with a few slots per vertex, and when
// some vertex has more, with exactly counted room per vertex.
void makeEdges(const Entities& e, std::size_t vertexTotal, Scratch& s)
{
    constexpr std::uint32_t kSlots = 4;
    s.slotCount.assign(vertexTotal, 0);
    if (!s.highs.reserve(vertexTotal * kSlots))
        throw std::bad_alloc();
    {
        std::uint8_t* count = s.slotCount.data();
        std::uint32_t* highs = s.highs.data();
        auto slotted = [count, highs](std::uint32_t a, std::uint32_t b) {
            const std::uint32_t low = a < b ? a : b, high = a < b ? b : a;
            std::uint32_t* slot = highs + std::size_t{low} * kSlots;
            const std::uint32_t n = count[low];
            for (std::uint32_t i = 0; i < n; ++i)
                if (slot[i] == high)
                    return 0;
            if (n == kSlots)
                return -1;
            slot[n] = high;
            count[low] = static_cast<std::uint8_t>(n + 1);
            return 1;
        };
        if (collectEdges(e, s, slotted))
            return;
    }

    const std::uint32_t* ids = s.faceIds.data();
    auto lowOf = [](std::uint32_t a, std::uint32_t b) { return a < b ? a : b; };
    s.start.assign(vertexTotal + 1, 0);
    std::uint32_t* start = s.start.data();
    for (const Edge& edge : e.edges)
        ++start[lowOf(edge.first, edge.second & kIndexMask) + 1];
    if (s.faceStart.empty()) {
        for (std::size_t c = 0; c < s.faceIds.size(); c += 3) {
            ++start[lowOf(ids[c], ids[c + 1]) + 1];
            ++start[lowOf(ids[c + 1], ids[c + 2]) + 1];
            ++start[lowOf(ids[c + 2], ids[c]) + 1];
        }
    } else {
        for (std::size_t f = 0; f + 1 < s.faceStart.size(); ++f) {
            const std::uint32_t begin = s.faceStart[f], end = s.faceStart[f + 1];
            for (std::uint32_t c = begin; c < end; ++c)
                ++start[lowOf(ids[c], ids[c + 1 < end ? c + 1 : begin]) + 1];
        }
    }
    for (std::size_t v = 0; v < vertexTotal; ++v)
        start[v + 1] += start[v];
    s.filled.assign(s.start.begin(), s.start.end() - 1);
    if (!s.highs.reserve(start[vertexTotal]))
        throw std::bad_alloc();
    std::uint32_t* filled = s.filled.data();
    std::uint32_t* highs = s.highs.data();
    collectEdges(e, s, [start, filled, highs](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t low = a < b ? a : b, high = a < b ? b : a;
        for (std::uint32_t i = start[low]; i < filled[low]; ++i)
            if (highs[i] == high)
                return 0;
        highs[filled[low]++] = high;
        return 1;
    });
}

// Maps the pages under [data, data + bytes) in one call instead of one fault per page, for
// arrays about to be written in full. Only a hint: where it is not supported, the first
// writes fault the pages in as usual.
void mapAhead([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kWorthIt = std::size_t{32} << 10;
    if (bytes < kWorthIt)
        return;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

template <class Vector> void mapAheadOfAppend(const Vector& v, std::size_t more)
{
    mapAhead(v.data() + v.size(), more * sizeof(v[0]));
}

// Whether every point of a lattice of columns x rows (row by row) has, bit for bit, the x of
// its column in the first row and the y of its row's first point.
bool onGrid(const double* p, std::uint32_t columns, std::uint32_t rows)
{
    for (std::uint32_t r = 0; r < rows; ++r) {
        const double* row = p + 3 * std::size_t{r} * columns;
        for (std::uint32_t k = 0; k < columns; ++k)
            if (std::memcmp(&row[3 * k], &p[3 * k], sizeof(double)) != 0 ||
                std::memcmp(&row[3 * k + 1], &row[1], sizeof(double)) != 0)
                return false;
    }
    return true;
}

// The lattice whose rule gives exactly the triangles ids (corners of them, in final vertex
// ids 0 .. vertexTotal - 1), if there is one. The first cell's two triangles give the row
// length and the pattern; every other triangle is then checked against the rule.
// The lattice that the first cell's two triangles and the counts make of ids, if any; the
// other triangles are not looked at.
bool latticeOfFirstCell(const std::uint32_t* ids, std::size_t corners, std::size_t vertexTotal, LatticeFaces& out)
{
    if (corners < 6 || corners % 6 != 0)
        return false;
    std::uint32_t distinct[6];
    std::size_t n = 0;
    for (int i = 0; i < 6; ++i) {
        bool seen = false;
        for (std::size_t k = 0; k < n; ++k)
            seen = seen || distinct[k] == ids[i];
        if (!seen)
            distinct[n++] = ids[i];
    }
    if (n != 4)
        return false;
    std::sort(distinct, distinct + 4);
    const std::uint32_t columns = distinct[2];
    if (distinct[0] != 0 || distinct[1] != 1 || columns < 2 || distinct[3] != columns + 1 ||
        vertexTotal % columns != 0)
        return false;
    const std::size_t rows = vertexTotal / columns;
    if (rows < 2 || rows > 0xffffffffu || corners != 6 * (rows - 1) * (columns - 1))
        return false;
    LatticeFaces lattice;
    lattice.columns = columns;
    lattice.rows = static_cast<std::uint32_t>(rows);
    for (int i = 0; i < 6; ++i)
        lattice.pattern[i] = static_cast<std::uint8_t>(ids[i] == 0 ? 0 : ids[i] == 1 ? 1 : ids[i] == columns ? 2 : 3);
    out = lattice;
    return true;
}

bool findLattice(const std::uint32_t* ids, std::size_t corners, std::size_t vertexTotal, LatticeFaces& out)
{
    LatticeFaces lattice;
    if (!latticeOfFirstCell(ids, corners, vertexTotal, lattice))
        return false;
    constexpr std::size_t kStep = 512;
    std::uint32_t made[kStep * 3];
    const std::size_t faces = corners / 3;
    for (std::size_t f = 0; f < faces; f += kStep) {
        const std::size_t end = std::min(faces, f + kStep);
        lattice.corners(f, end, made);
        if (std::memcmp(made, ids + 3 * f, (end - f) * 3 * sizeof(std::uint32_t)) != 0)
            return false;
    }
    out = lattice;
    return true;
}

bool sameLattice(const LatticeFaces& a, const LatticeFaces& b)
{
    return a.columns == b.columns && a.rows == b.rows && std::memcmp(a.pattern, b.pattern, sizeof a.pattern) == 0;
}

// Whether the lines of a lattice's points (count lines of n points; point i of line l at
// p + 3 * (l * across + i * along)) each run one way along axis a, the same way for all, and
// lie apart along axis b, one after the other: then no two of the points coincide.
bool linesApart(const double* p, std::size_t count, std::size_t n, std::size_t across, std::size_t along, int a, int b)
{
    int runs = 0, follows = 0;
    double lastLow = 0, lastHigh = 0;
    for (std::size_t l = 0; l < count; ++l) {
        const double* line = p + 3 * l * across;
        double low = line[b], high = line[b];
        for (std::size_t i = 1; i < n; ++i) {
            const double* q0 = line + 3 * (i - 1) * along;
            const double* q1 = line + 3 * i * along;
            const int d = q1[a] > q0[a] ? 1 : q1[a] < q0[a] ? -1 : 0;
            if (d == 0 || (runs != 0 && d != runs))
                return false;
            runs = d;
            low = q1[b] < low ? q1[b] : low;
            high = q1[b] > high ? q1[b] : high;
        }
        if (l > 0) {
            const int d = low > lastHigh ? 1 : high < lastLow ? -1 : 0;
            if (d == 0 || (follows != 0 && d != follows))
                return false;
            follows = d;
        }
        lastLow = low;
        lastHigh = high;
    }
    return true;
}

// The usual terrain fill: a lattice's triangles into entities with nothing yet, over points
// that are all distinct because they lie on the lattice's grid with its columns and rows
// each running one way, or because its rows (or columns) lie apart, each running one way
// (a grid placed through a transform). There is nothing to weld then, and a lattice's
// corners are distinct, so each face only needs its area. True (with the lattice, and
// whether the points are on its grid) when that holds and every face has an area: then the
// fill keeps every vertex and face in input order, as its general steps would. The faces are
// read from the rule instead of the list.
bool latticeInput(const GeometryInput& in, LatticeFaces& lattice, bool* grid)
{
    const std::size_t vertices = in.vertexCount();
    const std::uint32_t* corner = in.faceVertices.data();
    if (!latticeOfFirstCell(corner, in.faceVertices.size(), vertices, lattice))
        return false;
    const double* p = in.points.data();
    const std::uint32_t columns = lattice.columns, rows = lattice.rows;
    auto oneWay = [](const double* first, std::size_t count, std::size_t step) {
        const bool up = first[step] > first[0];
        for (std::size_t i = 1; i < count; ++i) {
            const double a = first[(i - 1) * step], b = first[i * step];
            if (up ? !(b > a) : !(b < a))
                return false;
        }
        return true;
    };
    *grid = onGrid(p, columns, rows);
    if (*grid ? !oneWay(p, columns, 3) || !oneWay(p + 1, rows, 3 * std::size_t{columns})
              : !linesApart(p, rows, columns, columns, 1, 0, 1) && !linesApart(p, columns, rows, 1, columns, 1, 0))
        return false;
    auto pointOf = [p](std::uint32_t id) { return p + std::size_t{id} * 3; };
    const std::uint32_t offset[4] = {0, 1, columns, columns + 1};
    const std::uint8_t* pattern = lattice.pattern;
    // Every cell's two triangles as the rule has them, each with an area.
    for (std::uint32_t r = 0; r + 1 < rows; ++r) {
        const std::uint32_t rowBase = r * columns;
        for (std::uint32_t k = 0; k + 1 < columns; ++k, corner += 6) {
            const std::uint32_t base = rowBase + k;
            const std::uint32_t first[3] = {base + offset[pattern[0]], base + offset[pattern[1]],
                                            base + offset[pattern[2]]};
            const std::uint32_t second[3] = {base + offset[pattern[3]], base + offset[pattern[4]],
                                             base + offset[pattern[5]]};
            if ((corner[0] ^ first[0]) | (corner[1] ^ first[1]) | (corner[2] ^ first[2]) | (corner[3] ^ second[0]) |
                (corner[4] ^ second[1]) | (corner[5] ^ second[2]))
                return false;
            if (!triangleHasArea(first, pointOf) || !triangleHasArea(second, pointOf))
                return false;
        }
    }
    return true;
}

// Steps 1 to 4 of the fill in latticeInput's case: every vertex and face kept as given, so
// the edges are those of the input's triangles, the last fill's when it had these very ones.
void latticeEdges(const Entities& e, const GeometryInput& in, const LatticeFaces& lattice, Scratch& s)
{
    const std::size_t vertices = in.vertexCount();
    s.faceStart.clear();
    if (s.edgesLattice.columns && sameLattice(s.edgesLattice, lattice) && s.edgesVertexTotal == vertices &&
        !s.edgesMadeFrom.empty())
        return;
    s.faceIds.assign(in.faceVertices.data(), in.faceVertices.data() + in.faceVertices.size());
    s.edgesMadeFrom.clear();
    s.edgesLattice = LatticeFaces{};
    makeEdges(e, vertices, s);
    s.edgesMadeFrom = s.faceIds;
    s.edgesVertexTotal = vertices;
    s.latticeKnown = true;
    s.latticeFound = true;
    s.latticeMade = lattice;
    s.edgesLattice = lattice;
}

SUResult fill(Entities& e, const GeometryInput& in, bool weld, Scratch& s)
{
    // Listed points and faces are what a fill adds to.
    e.listPoints();
    e.listFaces();
    const std::size_t inputCount = in.vertexCount();
    const std::size_t existingCount = e.vertexCount();
    if (existingCount + inputCount >= kIndexMask)
        return SU_ERROR_INVALID_INPUT;
    const auto split = static_cast<std::uint32_t>(existingCount);
    const double* existing = e.points.data();
    const double* input = in.points.data();
    // The usual terrain fill skips steps 1 to 4 (see latticeInput).
    LatticeFaces fastLattice;
    bool onItsGrid = false;
    const bool fast = split == 0 && e.faceCount() == 0 && e.edges.empty() && in.faceStart.empty() &&
                      latticeInput(in, fastLattice, &onItsGrid);
    bool direct = true;
    std::size_t candidates = inputCount, added = inputCount;
    if (fast) {
        latticeEdges(e, in, fastLattice, s);
    } else {

        // 1. Candidate id of every input vertex: an existing vertex, or a new one numbered in
        //    order of first appearance (firstOf keeps that input vertex). Without welding, or
        //    when the input's points are distinct and there are no earlier ones, input vertex i
        //    is simply candidate split + i.
        direct = !weld || (split == 0 && allDistinct(input, inputCount));
        if (!direct) {
            s.idOf.resize(inputCount);
            s.firstOf.clear();
            s.firstOf.reserve(inputCount);
            s.slots.assign(tableSize(existingCount + inputCount, 2.0), kEmptySlot);
            const std::uint64_t mask = s.slots.size() - 1;
            std::uint32_t* slots = s.slots.data();
            const std::uint32_t* firstOf = s.firstOf.data(); // stays valid: room reserved
            auto pointOf = [&](std::uint32_t id) {
                return id < split ? existing + std::size_t{id} * 3 : input + std::size_t{firstOf[id - split]} * 3;
            };
            // The id already stored for p, or (after storing it) newId.
            auto findOrAdd = [&](const double* p, std::uint32_t newId) {
                for (std::uint64_t i = pointHash(p) & mask;; i = (i + 1) & mask) {
                    const std::uint32_t id = slots[i];
                    if (id == kEmptySlot) {
                        slots[i] = newId;
                        return newId;
                    }
                    if (samePoint(pointOf(id), p))
                        return id;
                }
            };
            for (std::uint32_t v = 0; v < split; ++v)
                findOrAdd(existing + std::size_t{v} * 3, v);
            for (std::size_t i = 0; i < inputCount; ++i) {
                const auto fresh = static_cast<std::uint32_t>(split + s.firstOf.size());
                const std::uint32_t id = findOrAdd(input + i * 3, fresh);
                if (id == fresh)
                    s.firstOf.push_back(static_cast<std::uint32_t>(i));
                s.idOf[i] = id;
            }
            candidates = s.firstOf.size();
        }

        // 2. Faces in candidate ids, degenerate ones dropped; `used` marks the new candidates
        //    that some kept face uses.
        s.faceStart.clear();
        if (!in.faceStart.empty())
            s.faceIds.clear();
        s.used.assign(candidates, 0);
        {
            const bool triangles = in.faceStart.empty();
            auto run = [&](const auto& idOf, const auto& pointOf) {
                if (triangles)
                    keepTriangles(in, idOf, pointOf, split, s);
                else
                    keepPolygons(in, idOf, pointOf, split, s);
            };
            if (direct && split == 0) {
                run([](std::uint32_t v) { return v; }, [input](std::uint32_t id) { return input + std::size_t{id} * 3; });
            } else if (direct) {
                run([split](std::uint32_t v) { return split + v; },
                    [&](std::uint32_t id) {
                        return id < split ? existing + std::size_t{id} * 3 : input + std::size_t{id - split} * 3;
                    });
            } else {
                const std::uint32_t* idOf = s.idOf.data();
                const std::uint32_t* firstOf = s.firstOf.data();
                run([idOf](std::uint32_t v) { return idOf[v]; },
                    [&](std::uint32_t id) {
                        return id < split ? existing + std::size_t{id} * 3
                                          : input + std::size_t{firstOf[id - split]} * 3;
                    });
            }
        }

        // 3. Final indices: existing vertices keep theirs, used new ones follow in order. When
        //    every candidate is used, they already are final.
        added = 0;
        for (const std::uint8_t u : s.used)
            added += u;
        if (added != candidates) {
            s.finalOf.assign(candidates, kEmptySlot);
            std::size_t next = 0;
            for (std::size_t k = 0; k < candidates; ++k)
                if (s.used[k])
                    s.finalOf[k] = static_cast<std::uint32_t>(split + next++);
            for (auto& id : s.faceIds)
                if (id >= split)
                    id = s.finalOf[id - split];
        }

        // 4. Edges.
        // The edges are a function of the faces alone when the entities have none yet; fills of
        // one terrain mostly repeat the same triangles, so the last fill's edges are kept for it.
        const bool fromFacesAlone = e.edges.empty() && s.faceStart.empty();
        if (!fromFacesAlone || s.edgesMadeFrom.empty() || s.edgesVertexTotal != split + added ||
            s.edgesMadeFrom != s.faceIds) {
            s.edgesMadeFrom.clear();
            s.latticeKnown = false;
            s.edgesLattice = LatticeFaces{};
            makeEdges(e, split + added, s);
            if (fromFacesAlone && !s.faceIds.empty()) {
                s.edgesMadeFrom = s.faceIds;
                s.edgesVertexTotal = split + added;
            }
        }

    }
    const std::size_t vertexTotal = split + added;

    // 5. Append at exact sizes.
    const std::size_t baseCorner = e.faceVertices.size();
    const std::size_t keptCorners = fast ? in.faceVertices.size() : s.faceIds.size();
    if (baseCorner + keptCorners >= 0xffffffffu)
        return SU_ERROR_INVALID_INPUT;
    // Face starts are kept only once some face is not a triangle.
    bool allTriangles = e.faceStart.empty();
    for (std::size_t f = 0; allTriangles && f + 1 < s.faceStart.size(); ++f)
        allTriangles = s.faceStart[f + 1] - s.faceStart[f] == 3;
    const std::size_t oldFaces = e.faceCount();
    const std::size_t newFaces = s.faceStart.empty() ? keptCorners / 3 : s.faceStart.size() - 1;
    const std::size_t startsWanted = allTriangles ? 0 : oldFaces + newFaces + 1;

    // Faces into entities that had none may be a lattice, kept as its rule. The answer is
    // the same for the same triangles and vertex count, which the edges' triangles are
    // whenever they are kept (step 4).
    LatticeFaces lattice;
    bool asLattice = false;
    if (fast) {
        asLattice = true;
        lattice = fastLattice;
    } else if (split == 0 && baseCorner == 0 && s.faceStart.empty()) {
        const bool asked = !s.edgesMadeFrom.empty();
        if (asked && s.latticeKnown) {
            asLattice = s.latticeFound;
            lattice = s.latticeMade;
        } else {
            asLattice = findLattice(s.faceIds.data(), s.faceIds.size(), vertexTotal, lattice);
            if (asked) {
                s.latticeKnown = true;
                s.latticeFound = asLattice;
                s.latticeMade = lattice;
            }
        }
    }

    // And its points, when each input vertex is a vertex in input order, may be kept per axis,
    // or off the axes as smooth rows.
    // Not for a handful of points, where the packed form's own records would outweigh a list.
    constexpr std::size_t kLeastPacked = 64;
    const bool inOrder = asLattice && added == inputCount && added >= kLeastPacked;
    const bool asGrid = inOrder && onGrid(input, lattice.columns, lattice.rows);

    // Room first, so that nothing below can throw halfway.
    LatticePoints grid;
    const bool asSmooth = inOrder && !asGrid && makeSmoothRows(input, lattice.columns, lattice.rows, grid.smooth);
    // Other points, into entities that had none, may keep x and y as the few values they take.
    std::vector<std::uint32_t> from; // the input vertex of each added vertex, unless in input order
    if (!asGrid && !asSmooth && split == 0 && added != inputCount) {
        from.reserve(added);
        for (std::size_t k = 0; k < candidates; ++k)
            if (s.used[k])
                from.push_back(static_cast<std::uint32_t>(direct ? k : s.firstOf[k]));
    }
    auto addedPoint = [&](std::size_t i) { return input + 3 * (from.empty() ? i : std::size_t{from[i]}); };
    const bool asAxes =
        !asGrid && !asSmooth && split == 0 && added >= kLeastPacked && makeAxisValues(added, addedPoint, grid.axes);
    std::unique_ptr<LatticePoints> packed;
    if (asGrid || asSmooth || asAxes)
        packed = std::make_unique<LatticePoints>();
    // And triangles of few vertices, into entities that had no faces, their corners in 16 bits.
    const bool asShort = !asLattice && baseCorner == 0 && allTriangles && vertexTotal <= 0x10000 && !s.faceIds.empty();
    if (asGrid) {
        grid.x.reserve(lattice.columns);
        grid.y.reserve(lattice.rows);
        grid.z.reserve(inputCount);
    } else if (asSmooth || asAxes) {
        grid.z.reserve(added);
    } else {
        e.points.reserve(e.points.size() + added * 3);
    }
    if (asShort)
        e.shortCorners.reserve(s.faceIds.size());
    else if (!asLattice)
        e.faceVertices.reserve(baseCorner + s.faceIds.size());
    e.faceStart.reserve(startsWanted);
    e.edges.reserve(e.edges.size() + s.newEdges.size());
    if (!asGrid && !asSmooth && !asAxes)
        mapAheadOfAppend(e.points, added * 3);
    if (!asLattice && !asShort)
        mapAheadOfAppend(e.faceVertices, s.faceIds.size());
    mapAheadOfAppend(e.edges, s.newEdges.size());
    if (asGrid) {
        for (std::uint32_t k = 0; k < lattice.columns; ++k)
            grid.x.push_back(input[3 * k]);
        for (std::uint32_t r = 0; r < lattice.rows; ++r)
            grid.y.push_back(input[3 * std::size_t{r} * lattice.columns + 1]);
        for (std::size_t v = 0; v < inputCount; ++v)
            grid.z.push_back(input[3 * v + 2]);
        *packed = std::move(grid);
        e.gridPoints = std::move(packed);
    } else if (asSmooth || asAxes) {
        for (std::size_t v = 0; v < added; ++v)
            grid.z.push_back(addedPoint(v)[2]);
        *packed = std::move(grid);
        e.gridPoints = std::move(packed);
    } else if (added == inputCount) {
        // Every input vertex is a new vertex of its own, in input order.
        e.points.insert(e.points.end(), input, input + inputCount * 3);
    } else {
        for (std::size_t k = 0; k < candidates; ++k)
            if (s.used[k]) {
                const double* p = input + std::size_t{direct ? k : s.firstOf[k]} * 3;
                e.points.insert(e.points.end(), p, p + 3);
            }
    }
    {
        double lx = e.lower[0], ly = e.lower[1], lz = e.lower[2];
        double ux = e.upper[0], uy = e.upper[1], uz = e.upper[2];
        // The new points: the input's own when it is taken whole or packed.
        const bool fromInput = added == inputCount || asAxes;
        const double* listed = fromInput ? nullptr : e.points.data() + (e.points.size() - added * 3);
        for (std::size_t v = 0; v < added; ++v) {
            const double* p = fromInput ? addedPoint(v) : listed + 3 * v;
            lx = p[0] < lx ? p[0] : lx;
            ly = p[1] < ly ? p[1] : ly;
            lz = p[2] < lz ? p[2] : lz;
            ux = p[0] > ux ? p[0] : ux;
            uy = p[1] > uy ? p[1] : uy;
            uz = p[2] > uz ? p[2] : uz;
        }
        e.lower[0] = lx, e.lower[1] = ly, e.lower[2] = lz;
        e.upper[0] = ux, e.upper[1] = uy, e.upper[2] = uz;
    }
    if (asLattice)
        e.lattice = lattice;
    else if (asShort)
        e.shortCorners.insert(e.shortCorners.end(), s.faceIds.begin(), s.faceIds.end());
    else
        e.faceVertices.insert(e.faceVertices.end(), s.faceIds.begin(), s.faceIds.end());
    if (!allTriangles) {
        if (e.faceStart.empty())
            for (std::size_t f = 0; f <= oldFaces; ++f)
                e.faceStart.push_back(static_cast<std::uint32_t>(3 * f));
        if (s.faceStart.empty())
            for (std::size_t f = 1; f <= newFaces; ++f)
                e.faceStart.push_back(static_cast<std::uint32_t>(baseCorner + 3 * f));
        else
            for (std::size_t f = 1; f < s.faceStart.size(); ++f)
                e.faceStart.push_back(static_cast<std::uint32_t>(baseCorner + s.faceStart[f]));
    }
    e.edges.insert(e.edges.end(), s.newEdges.data(), s.newEdges.data() + s.newEdges.size());
    return SU_ERROR_NONE;
}

} // namespace

namespace suapi {

void releaseFillScratch()
{
    delete scratch;
    scratch = nullptr;
}

} // namespace suapi

extern "C" SUResult SUEntitiesFill(SUEntitiesRef entities, SUGeometryInputRef input, bool weldVertices)
{
    if (failNow(FnEntitiesFill))
        return armedResult;
    Entities* e = asEntities(entities);
    GeometryInput* in = asInput(input);
    if (!e || !in)
        return SU_ERROR_INVALID_HANDLE;
    // Built in work arrays first, appended last: a lack of memory midway leaves the entities
    // as they were, except for capacity.
    SUResult result;
    try {
        if (!scratch)
            scratch = new Scratch;
        result = fill(*e, *in, weldVertices, *scratch);
        // The texture coordinates were the old vertices'.
        if (result == SU_ERROR_NONE && e->material) {
            e->material = nullptr;
            ArenaVector<std::uint16_t>().swap(e->uv);
        }
    } catch (...) {
        result = SU_ERROR_OUT_OF_MEMORY;
    }
    if (scratch && scratch->bytes() > kKeptScratchBytes)
        releaseFillScratch();
    return result;
}
