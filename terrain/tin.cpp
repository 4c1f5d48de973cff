// Greedy insertion: start from the window's corners and its kept side samples, then insert
// the sample of largest error until every sample is within the tolerance. Each insertion
// splits a triangle (or the two beside an edge), restores the Delaunay property by flips, and
// rescans only the triangles it changed. Coordinates are whole grid positions, so the
// orientation and in-circle tests are exact in 64-bit integers.
#include "terrain/tin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <queue>
#include <utility>

double workingTolerance(double maxError)
{
    // A micrometre: far below any height a DEM resolves, far above rounding in doubles.
    return maxError > 2e-6 ? maxError - 1e-6 : maxError / 2;
}

void simplifyLine(const float* heights, std::int64_t stride, std::int32_t n, double maxError, std::uint8_t* keep)
{
    if (n < 1)
        return;
    keep[0] = 1;
    keep[n - 1] = 1;
    const double tolerance = workingTolerance(maxError);
    std::vector<std::pair<std::int32_t, std::int32_t>> stack;
    // Samples marked already are kept, so the line is simplified between them.
    for (std::int32_t i = 0, j = 1; j < n; ++j) {
        if (!keep[j])
            continue;
        if (j - i > 1)
            stack.emplace_back(i, j);
        i = j;
    }
    while (!stack.empty()) {
        const auto [i, j] = stack.back();
        stack.pop_back();
        const double hi = heights[i * stride];
        const double slope = (double(heights[j * stride]) - hi) / (j - i);
        double worst = tolerance;
        std::int32_t at = -1;
        for (std::int32_t k = i + 1; k < j; ++k) {
            const double e = std::fabs(double(heights[k * stride]) - (hi + slope * (k - i)));
            if (e > worst) {
                worst = e;
                at = k;
            }
        }
        if (at < 0)
            continue;
        keep[at] = 1;
        if (at - i > 1)
            stack.emplace_back(i, at);
        if (j - at > 1)
            stack.emplace_back(at, j);
    }
}

namespace {

inline std::int32_t nextEdge(std::int32_t e) { return e % 3 == 2 ? e - 2 : e + 1; }
inline std::int32_t prevEdge(std::int32_t e) { return e % 3 == 0 ? e + 2 : e - 1; }

inline std::int64_t orient(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t cx,
                           std::int64_t cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// floor and ceiling of a / b for b > 0.
template <typename I> inline I floorDiv(I a, I b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
template <typename I> inline I ceilDiv(I a, I b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

class Triangulation {
public:
    Triangulation(const GridWindow& w, double maxError)
        : w_(w), columns_(w.x1 - w.x0), rows_(w.y1 - w.y0), maxError_(maxError), tolerance_(workingTolerance(maxError))
    {
    }

    void run(const bool fullSide[4], const std::uint8_t* const forced[4], TinMesh* out);

private:
    double height(std::int32_t x, std::int32_t y) const
    {
        return w_.heights[std::int64_t(w_.y0 + y) * w_.width + (w_.x0 + x)];
    }
    std::int32_t addVertex(std::int32_t x, std::int32_t y)
    {
        vx_.push_back(x);
        vy_.push_back(y);
        return std::int32_t(vx_.size() - 1);
    }
    std::int32_t newTriangle()
    {
        const auto t = std::int32_t(tv_.size() / 3);
        tv_.resize(tv_.size() + 3);
        th_.resize(th_.size() + 3, -1);
        stamp_.push_back(0);
        candidateX_.push_back(0);
        candidateY_.push_back(0);
        mark_.push_back(0);
        return t;
    }
    void link(std::int32_t a, std::int32_t b)
    {
        if (a >= 0)
            th_[a] = b;
        if (b >= 0)
            th_[b] = a;
    }
    void setTriangle(std::int32_t t, std::int32_t a, std::int32_t b, std::int32_t c)
    {
        tv_[3 * t] = a;
        tv_[3 * t + 1] = b;
        tv_[3 * t + 2] = c;
        touch(t);
    }
    void touch(std::int32_t t)
    {
        if (mark_[t] != epoch_) {
            mark_[t] = epoch_;
            dirty_.push_back(t);
        }
    }
    // A corner of t is on the surface; rounding must not make it a candidate.
    bool isCorner(std::int32_t t, std::int64_t x, std::int64_t y) const
    {
        for (int k = 0; k < 3; ++k)
            if (vx_[tv_[3 * t + k]] == x && vy_[tv_[3 * t + k]] == y)
                return true;
        return false;
    }
    void insert(std::int32_t t, std::int32_t x, std::int32_t y);
    void splitEdge(std::int32_t e, std::int32_t p);
    void legalize(std::int32_t e);
    void scan(std::int32_t t)
    {
        if (columns_ < 30000 && rows_ < 30000)
            scanWith<std::int32_t>(t);
        else
            scanWith<std::int64_t>(t);
    }
    template <typename I> void scanWith(std::int32_t t);
    void insertSide(std::int32_t from, std::int32_t to, const std::vector<std::int32_t>& xs,
                    const std::vector<std::int32_t>& ys);

    const GridWindow& w_;
    std::int32_t columns_, rows_;
    double maxError_;
    double tolerance_;
    std::vector<std::int32_t> vx_, vy_;
    std::vector<std::int32_t> tv_, th_;
    std::vector<std::uint32_t> stamp_, mark_;
    std::uint32_t epoch_ = 1;
    std::vector<std::int32_t> dirty_;
    std::vector<std::int32_t> legalStack_;
    std::vector<std::int32_t> changed_;
    // The worst sample of a triangle is kept with the triangle; the queue holds its error and
    // the stamp it was found under.
    std::vector<std::int32_t> candidateX_, candidateY_;
    struct Candidate {
        double error;
        std::int32_t triangle;
        std::uint32_t stamp;
        bool operator<(const Candidate& o) const { return error < o.error; }
    };
    std::priority_queue<Candidate> queue_;
};

// Edge e (u -> v) of triangle T = (u, v, w), p on it strictly between u and v.
void Triangulation::splitEdge(std::int32_t e, std::int32_t p)
{
    const std::int32_t t = e / 3;
    const std::int32_t en = nextEdge(e), ep = prevEdge(e);
    const std::int32_t a = tv_[e], b = tv_[en], c = tv_[ep];
    const std::int32_t oppBC = th_[en], oppCA = th_[ep];
    const std::int32_t h = th_[e];

    const std::int32_t tA = newTriangle();
    setTriangle(t, a, p, c);  // 0 a->p, 1 p->c, 2 c->a
    setTriangle(tA, p, b, c); // 0 p->b, 1 b->c, 2 c->p
    link(3 * t + 2, oppCA);
    link(3 * tA + 1, oppBC);
    link(3 * t + 1, 3 * tA + 2);
    if (h < 0) {
        th_[3 * t] = -1;
        th_[3 * tA] = -1;
        legalStack_.push_back(3 * t + 2);
        legalStack_.push_back(3 * tA + 1);
        return;
    }
    const std::int32_t t2 = h / 3;
    const std::int32_t hn = nextEdge(h), hp = prevEdge(h); // h: b -> a, hn: a -> d, hp: d -> b
    const std::int32_t d = tv_[hp];
    const std::int32_t oppAD = th_[hn], oppDB = th_[hp];
    const std::int32_t tB = newTriangle();
    setTriangle(t2, b, p, d); // 0 b->p, 1 p->d, 2 d->b
    setTriangle(tB, p, a, d); // 0 p->a, 1 a->d, 2 d->p
    link(3 * t2 + 2, oppDB);
    link(3 * tB + 1, oppAD);
    link(3 * t2 + 1, 3 * tB + 2);
    link(3 * t, 3 * tB);
    link(3 * tA, 3 * t2);
    legalStack_.push_back(3 * t + 2);
    legalStack_.push_back(3 * tA + 1);
    legalStack_.push_back(3 * t2 + 2);
    legalStack_.push_back(3 * tB + 1);
}

void Triangulation::insert(std::int32_t t, std::int32_t x, std::int32_t y)
{
    const std::int32_t p = addVertex(x, y);
    const std::int32_t a = tv_[3 * t], b = tv_[3 * t + 1], c = tv_[3 * t + 2];
    const std::int64_t o[3] = {orient(vx_[a], vy_[a], vx_[b], vy_[b], x, y),
                               orient(vx_[b], vy_[b], vx_[c], vy_[c], x, y),
                               orient(vx_[c], vy_[c], vx_[a], vy_[a], x, y)};
    for (int i = 0; i < 3; ++i) {
        if (o[i] == 0) {
            splitEdge(3 * t + i, p);
            while (!legalStack_.empty()) {
                const std::int32_t e = legalStack_.back();
                legalStack_.pop_back();
                legalize(e);
            }
            return;
        }
    }
    const std::int32_t opp0 = th_[3 * t], opp1 = th_[3 * t + 1], opp2 = th_[3 * t + 2];
    const std::int32_t t1 = newTriangle(), t2 = newTriangle();
    setTriangle(t, a, b, p);
    setTriangle(t1, b, c, p);
    setTriangle(t2, c, a, p);
    link(3 * t, opp0);
    link(3 * t1, opp1);
    link(3 * t2, opp2);
    link(3 * t + 1, 3 * t1 + 2);
    link(3 * t1 + 1, 3 * t2 + 2);
    link(3 * t2 + 1, 3 * t + 2);
    legalStack_.push_back(3 * t);
    legalStack_.push_back(3 * t1);
    legalStack_.push_back(3 * t2);
    while (!legalStack_.empty()) {
        const std::int32_t e = legalStack_.back();
        legalStack_.pop_back();
        legalize(e);
    }
}

// e (u -> v) lies opposite the new point w in T = (u, v, w); flips it when the vertex beyond
// lies strictly inside T's circumcircle, then checks the two edges that now face w.
void Triangulation::legalize(std::int32_t e)
{
    const std::int32_t b = th_[e];
    if (b < 0)
        return;
    const std::int32_t en = nextEdge(e), ep = prevEdge(e);
    const std::int32_t bn = nextEdge(b), bp = prevEdge(b);
    const std::int32_t u = tv_[e], v = tv_[en], w = tv_[ep], q = tv_[bp];
    const std::int64_t ax = vx_[u] - vx_[q], ay = vy_[u] - vy_[q];
    const std::int64_t bx = vx_[v] - vx_[q], by = vy_[v] - vy_[q];
    const std::int64_t cx = vx_[w] - vx_[q], cy = vy_[w] - vy_[q];
    const std::int64_t det = (ax * ax + ay * ay) * (bx * cy - cx * by) - (bx * bx + by * by) * (ax * cy - cx * ay) +
                             (cx * cx + cy * cy) * (ax * by - bx * ay);
    if (det <= 0)
        return;
    const std::int32_t oppA = th_[en], oppB = th_[ep], oppC = th_[bn], oppD = th_[bp];
    const std::int32_t t = e / 3, t2 = b / 3;
    setTriangle(t, u, q, w);  // 0 u->q, 1 q->w, 2 w->u
    setTriangle(t2, q, v, w); // 0 q->v, 1 v->w, 2 w->q
    link(3 * t, oppC);
    link(3 * t + 2, oppB);
    link(3 * t2, oppD);
    link(3 * t2 + 1, oppA);
    link(3 * t + 1, 3 * t2 + 2);
    legalStack_.push_back(3 * t);
    legalStack_.push_back(3 * t2);
}

// The largest error over the samples of triangle t that are not on the window's sides. I is
// wide enough for the products of two coordinate differences; 32 bits divide faster.
template <typename I> void Triangulation::scanWith(std::int32_t t)
{
    ++stamp_[t];
    const std::int32_t a = tv_[3 * t], b = tv_[3 * t + 1], c = tv_[3 * t + 2];
    const I px[3] = {I(vx_[a]), I(vx_[b]), I(vx_[c])};
    const I py[3] = {I(vy_[a]), I(vy_[b]), I(vy_[c])};
    // Within one cell a triangle holds no sample but its corners.
    const I xMin = std::min({px[0], px[1], px[2]}), xMax = std::max({px[0], px[1], px[2]});
    const I yMin = std::min({py[0], py[1], py[2]}), yMax = std::max({py[0], py[1], py[2]});
    if (xMax - xMin <= 1 && yMax - yMin <= 1)
        return;
    const double z0 = height(vx_[a], vy_[a]), z1 = height(vx_[b], vy_[b]), z2 = height(vx_[c], vy_[c]);
    const double d = double(orient(px[0], py[0], px[1], py[1], px[2], py[2]));
    const double dx1 = double(px[1] - px[0]), dy1 = double(py[1] - py[0]);
    const double dx2 = double(px[2] - px[0]), dy2 = double(py[2] - py[0]);
    const double ga = ((z1 - z0) * dy2 - (z2 - z0) * dy1) / d;
    const double gb = (dx1 * (z2 - z0) - dx2 * (z1 - z0)) / d;

    const I yLow = std::max<I>(yMin, 1);
    const I yHigh = std::min<I>(yMax, I(rows_ - 2));
    double worst = tolerance_;
    std::int32_t bestX = -1, bestY = -1;
    for (I y = yLow; y <= yHigh; ++y) {
        I lo = 1, hi = I(columns_ - 2);
        for (int i = 0; i < 3 && lo <= hi; ++i) {
            const int j = i == 2 ? 0 : i + 1;
            // orient(P, Q, (x, y)) >= 0  <=>  A (x - Px) <= R
            const I A = py[j] - py[i];
            const I R = (px[j] - px[i]) * (y - py[i]);
            if (A > 0)
                hi = std::min(hi, I(px[i] + floorDiv(R, A)));
            else if (A < 0)
                lo = std::max(lo, I(px[i] + ceilDiv(-R, -A)));
            else if (R < 0)
                hi = lo - 1;
        }
        if (lo > hi)
            continue;
        const float* row = w_.heights + std::int64_t(w_.y0 + y) * w_.width + w_.x0;
        const double base = z0 + gb * double(y - py[0]);
        for (I x = lo; x <= hi; ++x) {
            const double e = std::fabs(double(row[x]) - (base + ga * double(x - px[0])));
            if (e > worst && !isCorner(t, x, y)) {
                worst = e;
                bestX = std::int32_t(x);
                bestY = std::int32_t(y);
            }
        }
    }
    if (bestX >= 0) {
        candidateX_[t] = bestX;
        candidateY_[t] = bestY;
        queue_.push(Candidate{worst, t, stamp_[t]});
    }
}

// Inserts the side points (in order from corner `from` to corner `to`) into the hull edge
// from -> to.
void Triangulation::insertSide(std::int32_t from, std::int32_t to, const std::vector<std::int32_t>& xs,
                               const std::vector<std::int32_t>& ys)
{
    std::int32_t e = -1;
    for (std::int32_t k = 0; k < std::int32_t(tv_.size()) && e < 0; ++k)
        if (th_[k] < 0 && tv_[k] == from && tv_[nextEdge(k)] == to)
            e = k;
    for (std::size_t i = 0; i < xs.size() && e >= 0; ++i) {
        ++epoch_;
        dirty_.clear();
        const std::int32_t p = addVertex(xs[i], ys[i]);
        splitEdge(e, p);
        while (!legalStack_.empty()) {
            const std::int32_t l = legalStack_.back();
            legalStack_.pop_back();
            legalize(l);
        }
        // The hull edge p -> to is in one of the triangles just changed.
        e = -1;
        for (std::int32_t t : dirty_)
            for (int k = 0; k < 3 && e < 0; ++k)
                if (th_[3 * t + k] < 0 && tv_[3 * t + k] == p)
                    e = 3 * t + k;
    }
}

void Triangulation::run(const bool fullSide[4], const std::uint8_t* const forced[4], TinMesh* out)
{
    const std::int32_t cx = columns_ - 1, cy = rows_ - 1;
    const std::int32_t A = addVertex(0, 0), B = addVertex(cx, 0), C = addVertex(cx, cy), D = addVertex(0, cy);
    const std::int32_t t0 = newTriangle(), t1 = newTriangle();
    setTriangle(t0, A, B, C);
    setTriangle(t1, A, C, D);
    link(3 * t0 + 2, 3 * t1);

    // Sides in hull order: top (x up), right (y up), bottom (x down), left (y down).
    const std::int32_t corners[5] = {A, B, C, D, A};
    for (int side = 0; side < 4; ++side) {
        const bool alongX = side % 2 == 0;
        const std::int32_t n = alongX ? columns_ : rows_;
        const float* start = nullptr;
        std::int64_t stride = 0;
        switch (side) {
        case 0: start = &w_.heights[std::int64_t(w_.y0) * w_.width + w_.x0]; stride = 1; break;
        case 1: start = &w_.heights[std::int64_t(w_.y0) * w_.width + w_.x1 - 1]; stride = w_.width; break;
        case 2: start = &w_.heights[std::int64_t(w_.y1 - 1) * w_.width + w_.x1 - 1]; stride = -1; break;
        default: start = &w_.heights[std::int64_t(w_.y1 - 1) * w_.width + w_.x0]; stride = -w_.width; break;
        }
        std::vector<std::uint8_t> keep(std::size_t(n), fullSide[side] ? 1 : 0);
        if (!fullSide[side]) {
            // Simplified from the side's top-left end, whichever way the hull runs, so that
            // the window on the other side of it keeps the same samples.
            if (forced && forced[side])
                keep.assign(forced[side], forced[side] + n);
            if (stride < 0) {
                simplifyLine(start + stride * (n - 1), -stride, n, maxError_, keep.data());
                std::reverse(keep.begin(), keep.end());
            } else {
                simplifyLine(start, stride, n, maxError_, keep.data());
            }
        }
        std::vector<std::int32_t> xs, ys;
        for (std::int32_t i = 1; i + 1 < n; ++i) {
            if (!keep[std::size_t(i)])
                continue;
            switch (side) {
            case 0: xs.push_back(i); ys.push_back(0); break;
            case 1: xs.push_back(cx); ys.push_back(i); break;
            case 2: xs.push_back(cx - i); ys.push_back(cy); break;
            default: xs.push_back(0); ys.push_back(cy - i); break;
            }
        }
        insertSide(corners[side], corners[side + 1], xs, ys);
    }

    for (std::int32_t t = 0; t < std::int32_t(tv_.size() / 3); ++t)
        scan(t);
    while (!queue_.empty()) {
        const Candidate top = queue_.top();
        queue_.pop();
        if (top.stamp != stamp_[top.triangle])
            continue;
        ++epoch_;
        dirty_.clear();
        insert(top.triangle, candidateX_[top.triangle], candidateY_[top.triangle]);
        changed_.swap(dirty_);
        for (std::int32_t t : changed_)
            scan(t);
    }

    // Vertices row after row and triangles by their first corner, as a grid's would come:
    // the model's fill then meets its neighbours close together.
    const std::size_t nv = vx_.size();
    std::vector<std::uint32_t> order(nv), rank(nv);
    for (std::size_t v = 0; v < nv; ++v)
        order[v] = std::uint32_t(v);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return vy_[a] != vy_[b] ? vy_[a] < vy_[b] : vx_[a] < vx_[b];
    });
    out->points.resize(nv * 2);
    for (std::size_t k = 0; k < nv; ++k) {
        rank[order[k]] = std::uint32_t(k);
        out->points[2 * k] = vx_[order[k]];
        out->points[2 * k + 1] = vy_[order[k]];
    }
    // Positive in (column, row) is clockwise seen from above, where rows run south; each
    // triangle is turned over and rotated to start at its lowest corner.
    const std::size_t nt = tv_.size() / 3;
    std::vector<std::array<std::uint32_t, 3>> tris(nt);
    for (std::size_t t = 0; t < nt; ++t) {
        std::array<std::uint32_t, 3> c = {rank[std::size_t(tv_[3 * t])], rank[std::size_t(tv_[3 * t + 2])],
                                          rank[std::size_t(tv_[3 * t + 1])]};
        while (c[0] > c[1] || c[0] > c[2])
            c = {c[1], c[2], c[0]};
        tris[t] = c;
    }
    std::sort(tris.begin(), tris.end());
    out->triangles.resize(nt * 3);
    for (std::size_t t = 0; t < nt; ++t)
        for (int k = 0; k < 3; ++k)
            out->triangles[3 * t + k] = tris[t][std::size_t(k)];
}

} // namespace

bool simplifyWindow(const GridWindow& window, double maxError, const bool fullSide[4], TinMesh* out,
                    const std::uint8_t* const forced[4])
{
    out->points.clear();
    out->triangles.clear();
    if (window.x1 - window.x0 < 2 || window.y1 - window.y0 < 2)
        return false;
    try {
        Triangulation tin(window, maxError);
        tin.run(fullSide, forced, out);
        return true;
    } catch (const std::bad_alloc&) {
        out->points = {};
        out->triangles = {};
        return false;
    }
}
