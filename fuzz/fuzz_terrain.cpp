// Terrain builder with HOLES-style no-data and MAXERROR on any small grid: every finite
// sample lies under a triangle and within MAXERROR of it, every triangle faces up, and
// without no-data the groups tile the section's rectangle (no crack, no T-junction).
// Input: width, height (2 .. 33), segments along x and y (1 .. 3), a MAXERROR byte, a flags
// byte (bit 0: no-data samples), then int16 heights in 1/16 m, row after row (missing ones 0).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "model/model_context.h"
#include "model/progress_tracker.h"

namespace {

// Reports on stderr, then aborts so that libFuzzer keeps the input.
void check(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_terrain: check failed at line %d\n", line);
        std::abort();
    }
}
#define CHECK(x) check((x), __LINE__)

using Point = std::array<double, 3>;

} // namespace

// Builds one terrain from the input, collects its triangles by position, then checks fit,
// orientation and tiling against the source heights.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const int width = in.ConsumeIntegralInRange<int>(2, 33);
    const int height = in.ConsumeIntegralInRange<int>(2, 33);
    const int segmentsX = in.ConsumeIntegralInRange<int>(1, 3);
    const int segmentsY = in.ConsumeIntegralInRange<int>(1, 3);
    // Runs from 0.01 for byte 0 to 255 / 16 + 0.01 = 15.9475, so it is never zero.
    const double maxError = 0.01 + in.ConsumeIntegral<std::uint8_t>() / 16.0;
    const bool noData = (in.ConsumeIntegral<std::uint8_t>() & 1) != 0;
    std::vector<float> heights(std::size_t(width) * height, 0.0f);
    for (float& h : heights) {
        if (in.remaining_bytes() < 2)
            break;
        const auto v = in.ConsumeIntegral<std::int16_t>();
        // With the flag set, -32768 becomes a hole; without it the same value is the plain height
        // -2048. Sixteenths of an int16 are exact in a float.
        h = noData && v == -32768 ? NAN : float(v) / 16.0f;
    }

    ProgressTracker tracker;
    SUInitialize();
    // On the heap, the context can be destroyed before SUTerminate; a local object would outlive
    // that call.
    auto* context = new ModelContext(&tracker);
    CHECK(context->createModel(""));
    // The checks compare vertices directly with column numbers, row numbers and heights, so the
    // model must hold metres unscaled. The factor is updated once the unit is set.
    CHECK(SUModelSetUnits(context->model, SUModelUnits_Meters) == SU_ERROR_NONE);
    context->updateUnitFactor();
    MapParameters* map = allocMapParameters();
    map->section = allocSectionRecord();
    map->section->segmentsX = segmentsX;
    map->section->segmentsY = segmentsY;
    map->section->maxError = maxError;
    // With unit scale and a zero origin, the sample at row r, column c lies at x = c, y = -r.
    map->scale = {1.0, 1.0, 1.0};
    const double origin[3] = {0, 0, 0};
    context->buildTerrain(width, height, map, heights.data(), origin);

    // Every triangle of every group, by position.
    std::vector<std::array<Point, 3>> triangles;
    SUEntitiesRef root{nullptr};
    CHECK(SUModelGetEntities(context->model, &root) == SU_ERROR_NONE);
    std::size_t groups = 0;
    SUEntitiesGetNumGroups(root, &groups);
    std::vector<SUGroupRef> list(groups);
    SUEntitiesGetGroups(root, groups, list.data(), &groups);
    for (SUGroupRef g : list) {
        SUEntitiesRef e{nullptr};
        SUGroupGetEntities(g, &e);
        std::size_t vertices = 0, faces = 0;
        SUEntitiesGetNumVertices(e, &vertices);
        SUEntitiesGetNumFaces(e, &faces);
        // Indices are local to a group, so triangles are kept as coordinates; that lets edges be
        // matched across segment borders.
        std::vector<Point> points(vertices);
        for (std::size_t v = 0; v < vertices; ++v)
            SUEntitiesGetVertex(e, v, points[v].data());
        for (std::size_t f = 0; f < faces; ++f) {
            std::uint32_t idx[3];
            std::size_t corners = 0;
            SUEntitiesGetFace(e, f, 3, idx, &corners);
            CHECK(corners == 3);
            triangles.push_back({points[idx[0]], points[idx[1]], points[idx[2]]});
        }
    }

    // -1 marks a sample that no triangle covers.
    std::vector<double> error(heights.size(), -1.0);
    // Counts each edge with its direction, matched by exact coordinates: neighbouring segments
    // must give bit-equal vertices.
    std::map<std::pair<Point, Point>, int> directed;
    for (const auto& t : triangles) {
        // Twice the signed area: (0,0), (0,-1), (1,-1) gives 0 * -1 - (-1 * 1) = 1. Requiring more
        // than zero also keeps the divisions by a2 below valid.
        const double a2 = (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[1][1] - t[0][1]) * (t[2][0] - t[0][0]);
        CHECK(a2 > 0); // counter-clockwise seen from above
        for (int k = 0; k < 3; ++k)
            ++directed[{t[k], t[(k + 1) % 3]}];
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                const double x = c, y = -r;
                // Barycentric weights, each the area opposite a corner over the whole. At corner 0
                // itself they are 1, 0, 0.
                const double w0 = ((t[1][0] - x) * (t[2][1] - y) - (t[1][1] - y) * (t[2][0] - x)) / a2;
                const double w1 = ((t[2][0] - x) * (t[0][1] - y) - (t[2][1] - y) * (t[0][0] - x)) / a2;
                const double w2 = 1 - w0 - w1;
                // The small tolerance keeps samples on an edge or corner, which then count for
                // every triangle touching them.
                if (w0 < -1e-9 || w1 < -1e-9 || w2 < -1e-9)
                    continue;
                const double z = w0 * t[0][2] + w1 * t[1][2] + w2 * t[2][2];
                double& e = error[std::size_t(r) * width + c];
                // Keeps the worst deviation. A NaN height leaves e as it was, since comparing with
                // NaN is false.
                e = std::max(e, std::fabs(double(heights[std::size_t(r) * width + c]) - z));
            }
    }
    bool anyNoData = false;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        if (!std::isfinite(heights[i])) {
            anyNoData = true;
            continue;
        }
        // A sample whose every cell has a no-data corner belongs to no triangle.
        const int r = int(i) / width, c = int(i) % width;
        bool inCell = false;
        // Visits the up to four cells around the sample, by their upper-left corners.
        for (int dr = -1; dr <= 0; ++dr)
            for (int dc = -1; dc <= 0; ++dc) {
                const int r0 = r + dr, c0 = c + dc;
                if (r0 < 0 || c0 < 0 || r0 + 1 >= height || c0 + 1 >= width)
                    continue;
                bool finite = true;
                // k / 2 steps the row and k % 2 the column, so k = 3 is the opposite corner.
                for (int k = 0; k < 4; ++k)
                    finite = finite && std::isfinite(heights[std::size_t(r0 + k / 2) * width + c0 + k % 2]);
                inCell = inCell || finite;
            }
        if (inCell) {
            // Coverage has to be checked on its own, as -1 would pass the MAXERROR test.
            CHECK(error[i] >= 0);
            CHECK(error[i] <= maxError);
        }
    }
    // Holes have outlines of their own, so tiling is checked only when no sample is missing.
    if (!anyNoData) {
        for (const auto& [edge, n] : directed) {
            // The same edge twice in one direction would mean two triangles overlapping on one
            // side of it.
            CHECK(n == 1);
            const Point& p = edge.first;
            const Point& q = edge.second;
            // An edge is on the outline when both ends lie on the same side of the rectangle; with
            // height 5 the lower side is y = -4.
            const bool outline = (p[0] == 0 && q[0] == 0) || (p[0] == width - 1 && q[0] == width - 1) ||
                                 (p[1] == 0 && q[1] == 0) || (p[1] == 1 - height && q[1] == 1 - height);
            // An inner edge needs its reverse. At a T-junction the neighbour has B to M and M to A
            // instead of B to A, so the lookup fails.
            CHECK(outline || directed.count({q, p}) == 1);
        }
    }

    context->saveAndClose();
    delete context;
    releaseMapParameters(map);
    SUTerminate();
    return 0;
}
