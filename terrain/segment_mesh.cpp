/*
 * Computes the vertices, and where needed the triangles, of one window of a section's grid. A full
 * window becomes a plain grid of points, one with holes gets triangles only where a cell has four
 * finite corners, and a simplified one takes its triangles from a TinMesh. All three derive
 * positions from the sample's column and row in the whole buffer with the same formulas, so
 * neighbouring groups agree on a shared sample. Changing the arithmetic in one place alone would
 * open cracks between them.
 */
#include "terrain/segment_mesh.h"

#include <cmath>
#include <utility>

namespace {

// Appends the model position of a sample of the window. Through a transform, each row of
// the window is transformed as the plain grid transforms it, so that a vertex lies where the
// full-resolution mesh puts it. A position PROJ cannot transform stays HUGE_VAL, which the
// geometry input refuses: the segment then gets no faces.
class PointWriter {
public:
    // Window, frame and points are held by reference or pointer and must outlive the writer. The
    // row caches have one entry per window row, or none without a transform.
    PointWriter(const GridWindow& window, const SegmentFrame& frame, std::vector<double>* points)
        : w_(window), f_(frame), points_(points),
          transform_(frame.placement ? frame.placement->transform : nullptr),
          rowX_(transform_ ? std::size_t(window.y1 - window.y0) : 0), rowY_(rowX_.size())
    {
    }

    void operator()(std::int32_t k, std::int32_t j)
    {
        // Rows run south while y runs north, hence the sign. With scale 10 and origin 0, k = 1 in
        // a window starting at column 49 gives x = 500, exactly as k = 0 does in one starting at
        // 50.
        double x = (w_.x0 + k) * f_.scale.x + f_.originX, y = -((w_.y0 + j) * f_.scale.y) + f_.originY;
        if (transform_) {
            const FramePlacement& p = *f_.placement;
            std::vector<double>& tx = rowX_[std::size_t(j)];
            std::vector<double>& ty = rowY_[std::size_t(j)];
            // An empty row has not been asked for yet. It is transformed whole on first use, and
            // rows without a vertex cost nothing.
            if (tx.empty()) {
                const std::size_t c = std::size_t(w_.x1 - w_.x0);
                tx.assign(c, HUGE_VAL);
                ty.assign(c, HUGE_VAL);
                // Here the steps are own, in the section's system, not the model's scale. The
                // tolerance is a millimetre in frame units: at 0.3048 metres per unit, about
                // 0.0033.
                transform_->transformRow(p.tieX + w_.x0 * f_.own.x, f_.own.x, p.tieY - (w_.y0 + j) * f_.own.y,
                                         tx.size(), tx.data(), ty.data(), 0.001 / p.metresPerUnit);
            }
            x = (tx[std::size_t(k)] - p.originX) * f_.factor;
            y = (ty[std::size_t(k)] - p.originY) * f_.factor;
        }
        points_->push_back(x);
        points_->push_back(y);
        points_->push_back(w_.heights[std::int64_t(w_.y0 + j) * w_.width + (w_.x0 + k)] * f_.scale.z);
    }

private:
    const GridWindow& w_;
    const SegmentFrame& f_;
    std::vector<double>* points_;
    const FrameTransform* transform_;
    std::vector<std::vector<double>> rowX_, rowY_;
};

} // namespace

bool windowHasHole(const float* heights, std::int32_t width, std::int32_t x0, std::int32_t x1, std::int32_t y0,
                   std::int32_t y1)
{
    for (std::int32_t y = y0; y < y1; ++y) {
        const float* row = heights + std::int64_t(y) * width;
        // Infinite heights count as holes too, in line with the finite test in holedPiece.
        for (std::int32_t x = x0; x < x1; ++x)
            if (!std::isfinite(row[x]))
                return true;
    }
    return false;
}

TerrainPiece gridPiece(const GridWindow& w, const SegmentFrame& frame, std::vector<double> room)
{
    TerrainPiece piece;
    // Takes over the caller's buffer for its capacity; its old contents are dropped.
    piece.points = std::move(room);
    piece.points.clear();
    const std::int32_t c = w.x1 - w.x0;
    const std::int32_t r = w.y1 - w.y0;
    const std::int64_t columns = c, rows = r;
    // Horizontal, vertical and diagonal edges of a grid with each cell cut in two: 3 x 3 samples
    // give 6 + 6 + 4 = 16.
    piece.edges = std::size_t((columns - 1) * rows + (rows - 1) * columns + (columns - 1) * (rows - 1));
    piece.points.reserve(std::size_t(c) * std::size_t(r) * 3);
    const FramePlacement* placement = frame.placement;
    const FrameTransform* transform = placement ? placement->transform : nullptr;
    std::vector<double> xs(transform ? std::size_t(c) : 0), ys(xs.size());
    for (std::int32_t j = 0; j < r; ++j) {
        const float* row = w.heights + std::int64_t(w.y0 + j) * w.width + w.x0;
        if (transform) {
            // Positions move, heights stay the DEM's samples. A millimetre is far below any
            // DEM's accuracy and lets PROJ skip most of a row.
            transform->transformRow(placement->tieX + w.x0 * frame.own.x, frame.own.x,
                                    placement->tieY - (w.y0 + j) * frame.own.y, xs.size(), xs.data(), ys.data(),
                                    0.001 / placement->metresPerUnit);
            for (std::int32_t k = 0; k < c; ++k) {
                const double x = xs[std::size_t(k)], y = ys[std::size_t(k)];
                // A point that cannot be transformed is dropped, so the piece then holds fewer
                // than columns x rows points.
                if (x == HUGE_VAL || y == HUGE_VAL)
                    continue;
                piece.points.push_back((x - placement->originX) * frame.factor);
                piece.points.push_back((y - placement->originY) * frame.factor);
                piece.points.push_back(row[k] * frame.scale.z);
            }
            continue;
        }
        const double y = -((w.y0 + j) * frame.scale.y) + frame.originY;
        const std::size_t at = piece.points.size();
        // Grown by a row at once and written through a pointer, which is taken after the resize
        // because that may move the data.
        piece.points.resize(at + 3 * std::size_t(c));
        double* p = piece.points.data() + at;
        for (std::int32_t k = 0; k < c; ++k, p += 3) {
            p[0] = (w.x0 + k) * frame.scale.x + frame.originX;
            p[1] = y;
            p[2] = row[k] * frame.scale.z;
        }
    }
    return piece;
}

TerrainPiece holedPiece(const GridWindow& w, const SegmentFrame& frame)
{
    TerrainPiece piece;
    PointWriter point(w, frame, &piece.points);
    const std::int32_t c = w.x1 - w.x0;
    const std::int32_t r = w.y1 - w.y0;
    // The point number of each sample, -1 until a triangle needs it. Samples that belong to no
    // complete cell thus never become points.
    std::vector<std::int32_t> vertexOf(std::size_t(c) * r, -1);
    auto vertex = [&](std::int32_t k, std::int32_t j) {
        std::int32_t& v = vertexOf[std::size_t(j) * c + k];
        if (v < 0) {
            // Numbered before the point is appended, so the number equals its position in the
            // list.
            v = std::int32_t(piece.points.size() / 3);
            point(k, j);
        }
        return std::uint32_t(v);
    };
    for (std::int32_t j = 1; j < r; ++j) {
        const float* north = w.heights + std::int64_t(w.y0 + j - 1) * w.width + w.x0;
        const float* south = north + w.width;
        for (std::int32_t k = 1; k < c; ++k) {
            if (!std::isfinite(north[k - 1]) || !std::isfinite(north[k]) || !std::isfinite(south[k - 1]) ||
                !std::isfinite(south[k]))
                continue;
            // The declarations run in order, so the first cell numbers se 0, sw 1, nw 2, ne 3.
            const std::uint32_t se = vertex(k, j), sw = vertex(k - 1, j), nw = vertex(k - 1, j - 1),
                                ne = vertex(k, j - 1);
            // Both triangles share the se-nw diagonal and run counter-clockwise seen from above:
            // 0, 2, 1 and 0, 3, 2 for that first cell.
            piece.triangles.insert(piece.triangles.end(), {se, nw, sw, se, ne, nw});
        }
    }
    return piece;
}

TerrainPiece simplifiedPiece(const GridWindow& w, const SegmentFrame& frame, TinMesh mesh)
{
    TerrainPiece piece;
    PointWriter point(w, frame, &piece.points);
    piece.points.reserve(mesh.points.size() / 2 * 3);
    // Points hold column and row pairs within the window. None is skipped or reordered, even if
    // its transform fails, because the triangles refer to them by position.
    for (std::size_t v = 0; v + 1 < mesh.points.size(); v += 2)
        point(mesh.points[v], mesh.points[v + 1]);
    // Euler's formula for a connected surface without holes: 4 points and 2 triangles give 5
    // edges.
    piece.edges = mesh.points.size() / 2 + mesh.triangles.size() / 3 - 1;
    piece.triangles = std::move(mesh.triangles);
    return piece;
}
