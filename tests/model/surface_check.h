// Checks of a built terrain as a surface, from the model's triangles alone: winding, how the
// triangles tile the plan (edges shared by at most two triangles, open edges only on the
// outline, projected area), and the vertical error at every sample of a grid.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "platform/suapi/suapi.h"

namespace surface {

using Point = std::array<double, 3>;
using Triangle = std::array<Point, 3>;

struct Mesh {
    std::vector<Triangle> triangles;
    std::vector<std::size_t> perGroup; // triangles of each group, in order
};

inline Mesh readMesh(SUModelRef model)
{
    Mesh mesh;
    SUEntitiesRef root{nullptr};
    SUModelGetEntities(model, &root);
    std::size_t count = 0;
    SUEntitiesGetNumGroups(root, &count);
    std::vector<SUGroupRef> groups(count);
    SUEntitiesGetGroups(root, count, groups.data(), &count);
    for (SUGroupRef g : groups) {
        SUEntitiesRef e{nullptr};
        SUGroupGetEntities(g, &e);
        std::size_t vertices = 0, faces = 0;
        SUEntitiesGetNumVertices(e, &vertices);
        SUEntitiesGetNumFaces(e, &faces);
        std::vector<Point> points(vertices);
        for (std::size_t v = 0; v < vertices; ++v)
            SUEntitiesGetVertex(e, v, points[v].data());
        for (std::size_t f = 0; f < faces; ++f) {
            std::uint32_t index[4] = {0, 0, 0, 0};
            std::size_t corners = 0;
            SUEntitiesGetFace(e, f, 4, index, &corners);
            EXPECT_EQ(corners, 3u);
            mesh.triangles.push_back({points[index[0]], points[index[1]], points[index[2]]});
        }
        mesh.perGroup.push_back(faces);
    }
    return mesh;
}

// Twice the signed plan area: positive for counter-clockwise seen from above.
inline double planArea2(const Triangle& t)
{
    return (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[1][1] - t[0][1]) * (t[2][0] - t[0][0]);
}

struct Tiling {
    double area = 0;              // plan area of all triangles
    std::size_t clockwise = 0;    // triangles not counter-clockwise seen from above
    std::size_t overused = 0;     // edges of more than two triangles, or twice in one direction
    std::size_t openInside = 0;   // edges of one triangle that are not on the rectangle's outline
};

// How the triangles tile the rectangle [x0, x1] x [y0, y1]. Edges are matched by exact
// positions, so a crack or a T-junction between groups shows as open edges inside.
inline Tiling tiling(const Mesh& mesh, double x0, double y0, double x1, double y1)
{
    Tiling out;
    std::map<std::pair<Point, Point>, int> directed;
    for (const Triangle& t : mesh.triangles) {
        const double a2 = planArea2(t);
        out.area += a2 / 2;
        out.clockwise += a2 <= 0;
        for (int k = 0; k < 3; ++k)
            ++directed[{t[k], t[(k + 1) % 3]}];
    }
    auto onOutline = [&](const Point& p, const Point& q) {
        return (p[0] == x0 && q[0] == x0) || (p[0] == x1 && q[0] == x1) || (p[1] == y0 && q[1] == y0) ||
               (p[1] == y1 && q[1] == y1);
    };
    for (const auto& [edge, n] : directed) {
        if (n > 1)
            ++out.overused;
        const auto back = directed.find({edge.second, edge.first});
        if (back == directed.end() && !onOutline(edge.first, edge.second))
            ++out.openInside;
    }
    return out;
}

// A grid of samples placed like a section: sample (c, r) at (x0 + c * cell, y0 - r * cell).
struct Grid {
    const float* heights;
    int width, height;
    double x0, y0, cell;
};

struct ErrorResult {
    double largest = 0;
    std::size_t uncovered = 0; // finite samples under no triangle
};

// The largest vertical distance between a finite sample and the triangle above or below it,
// found by barycentric coordinates in the plan.
inline ErrorResult measureError(const Mesh& mesh, const Grid& g)
{
    std::vector<double> error(std::size_t(g.width) * g.height, -1.0);
    const double eps = 1e-9;
    for (const Triangle& t : mesh.triangles) {
        const double a2 = planArea2(t);
        if (a2 == 0)
            continue;
        double lx = t[0][0], hx = lx, ly = t[0][1], hy = ly;
        for (const Point& p : t) {
            lx = std::min(lx, p[0]);
            hx = std::max(hx, p[0]);
            ly = std::min(ly, p[1]);
            hy = std::max(hy, p[1]);
        }
        const int c0 = std::max(0, int(std::floor((lx - g.x0) / g.cell)) - 1);
        const int c1 = std::min(g.width - 1, int(std::ceil((hx - g.x0) / g.cell)) + 1);
        const int r0 = std::max(0, int(std::floor((g.y0 - hy) / g.cell)) - 1);
        const int r1 = std::min(g.height - 1, int(std::ceil((g.y0 - ly) / g.cell)) + 1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const double x = g.x0 + c * g.cell, y = g.y0 - r * g.cell;
                const double w0 = ((t[1][0] - x) * (t[2][1] - y) - (t[1][1] - y) * (t[2][0] - x)) / a2;
                const double w1 = ((t[2][0] - x) * (t[0][1] - y) - (t[2][1] - y) * (t[0][0] - x)) / a2;
                const double w2 = 1 - w0 - w1;
                if (w0 < -eps || w1 < -eps || w2 < -eps)
                    continue;
                const double z = w0 * t[0][2] + w1 * t[1][2] + w2 * t[2][2];
                const float h = g.heights[std::size_t(r) * g.width + c];
                double& e = error[std::size_t(r) * g.width + c];
                e = std::max(e, std::fabs(double(h) - z));
            }
    }
    ErrorResult out;
    for (std::size_t i = 0; i < error.size(); ++i) {
        if (!std::isfinite(g.heights[i]))
            continue;
        if (error[i] < 0)
            ++out.uncovered;
        else
            out.largest = std::max(out.largest, error[i]);
    }
    return out;
}

} // namespace surface
