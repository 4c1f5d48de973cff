// Level of detail on a generated 4000 x 4000 terrain (fractal noise, ridges, flat water, in
// metres, 5 m cells): for MAXERROR 0 (every cell) and 0.1, 0.5, 1 and 5 m, the import's
// triangles, its time (build and .glb save) and the largest vertical error measured at every
// sample from the model's triangles; then the same for @mapbox/martini on the 4097 x 4097
// grid the terrain is cut from, run under node, at the same parameter and at the parameter
// that brings martini's measured error down to MAXERROR. The MAXERROR 1 file goes through the
// glTF validator.
//   lod_bench [SIZE]     (SIZE x SIZE samples, default 4000; martini gets the next 2^k + 1)
// Run from the source tree (node and tools/node_modules are looked up there).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/model_context.h"
#include "model/progress_tracker.h"

namespace {

// Sample spacing in metres. importOnce scales the map by it and measureError divides by it to get
// back to columns and rows, so both must use the same value.
constexpr double kCell = 5.0;

// Mixes the lattice point and the seed in unsigned arithmetic, where overflow and negative
// coordinates wrap in a defined way, so the same input gives the same terrain on each run. The top
// 53 bits fill a double's precision exactly, and the result stays below 1.
double hash2(std::int64_t x, std::int64_t y, std::uint32_t seed)
{
    std::uint64_t h = std::uint64_t(x) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(y) * 0xC2B2AE3D27D4EB4Full ^ seed;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return double(h >> 11) / double(1ull << 53); // 0 .. 1
}

// Smoothly interpolated value noise, -1 .. 1.
double valueNoise(double x, double y, std::uint32_t seed)
{
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = std::int64_t(fx), iy = std::int64_t(fy);
    // This fade curve has zero slope and curvature at 0 and 1, so neighbouring lattice squares
    // join without a crease. It maps 0 to 0, 0.5 to 0.5 and 1 to 1.
    auto s = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    const double u = s(x - fx), v = s(y - fy);
    const double a = hash2(ix, iy, seed), b = hash2(ix + 1, iy, seed);
    const double c = hash2(ix, iy + 1, seed), d = hash2(ix + 1, iy + 1, seed);
    // Bilinear blend of the four corners: u = v = 0 leaves a, and u = v = 1 leaves d. The outer
    // step stretches 0 .. 1 to -1 .. 1.
    return 2 * (a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v) - 1;
}

// Metres: rolling fractal hills, sharp ridges on top, and a lake level below which the
// surface is flat water.
std::vector<float> makeTerrain(int n)
{
    std::vector<float> h(std::size_t(n) * n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            // The broadest hills have a lattice of 700 samples, or 3500 m at 5 m a cell. Each
            // octave below adds finer detail at lower amplitude, with its own seed.
            const double x = c / 700.0, y = r / 700.0;
            double fbm = 0, amp = 1, f = 1;
            for (int o = 0; o < 9; ++o, amp *= 0.5, f *= 2.03)
                fbm += amp * valueNoise(x * f, y * f, 11u + o);
            double ridge = 0;
            amp = 1;
            f = 1.7;
            // One minus the absolute noise peaks where the noise crosses zero, which draws narrow
            // crests; squaring the sum further down sharpens them.
            for (int o = 0; o < 6; ++o, amp *= 0.45, f *= 2.1)
                ridge += amp * (1 - std::fabs(valueNoise(x * f, y * f, 101u + o)));
            double z = 520 + 260 * fbm + 180 * ridge * ridge;
            // Up to 0.15 m of relief over a cell or two, which is more than the smallest tolerance
            // tested, 0.1 m, and less than the next, 0.5 m.
            z += 0.15 * valueNoise(c / 1.7, r / 1.7, 977u); // ground roughness
            h[std::size_t(r) * n + c] = float(std::max(z, 520.0)); // the water
        }
    return h;
}

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Largest |height - surface| over the samples, the surface read back from the model; also
// counts samples under no triangle.
double measureError(SUModelRef model, const float* heights, int n, int width, std::size_t* uncovered)
{
    // -1 marks a sample that no triangle has covered yet. Real errors are 0 or more, so the first
    // triangle over a sample replaces the mark. The array has the stride n of heights, though only
    // the width x width corner is examined.
    std::vector<float> error(std::size_t(n) * n, -1.0f);
    SUEntitiesRef root{nullptr};
    SUModelGetEntities(model, &root);
    std::size_t groups = 0;
    SUEntitiesGetNumGroups(root, &groups);
    std::vector<SUGroupRef> list(groups);
    SUEntitiesGetGroups(root, groups, list.data(), &groups);
    std::vector<double> points;
    for (SUGroupRef g : list) {
        SUEntitiesRef e{nullptr};
        SUGroupGetEntities(g, &e);
        std::size_t vertices = 0, faces = 0;
        SUEntitiesGetNumVertices(e, &vertices);
        SUEntitiesGetNumFaces(e, &faces);
        points.resize(vertices * 3);
        for (std::size_t v = 0; v < vertices; ++v)
            SUEntitiesGetVertex(e, v, &points[v * 3]);
        for (std::size_t f = 0; f < faces; ++f) {
            std::uint32_t idx[3];
            std::size_t count = 0;
            SUEntitiesGetFace(e, f, 3, idx, &count);
            const double* p[3] = {&points[idx[0] * 3], &points[idx[1] * 3], &points[idx[2] * 3]};
            double cx[3], cy[3];
            for (int k = 0; k < 3; ++k) {
                // Turns model metres into grid positions, with y falling as rows grow: a vertex at
                // (20, -10) is column 4, row 2. This relies on sample (0, 0) lying at the model's
                // origin.
                cx[k] = p[k][0] / kCell;
                cy[k] = -p[k][1] / kCell;
            }
            // Twice the signed area in plan. A triangle with none, such as a vertical wall, has no
            // single height over a sample and would divide by zero below. The weights are divided
            // by the signed value, so either winding works.
            const double a2 = (cx[1] - cx[0]) * (cy[2] - cy[0]) - (cy[1] - cy[0]) * (cx[2] - cx[0]);
            if (a2 == 0)
                continue;
            // Only samples in the triangle's bounding box are tried, clamped to the window so that
            // the indices stay inside the arrays.
            const int c0 = std::max(0, int(std::floor(std::min({cx[0], cx[1], cx[2]}))));
            const int c1 = std::min(width - 1, int(std::ceil(std::max({cx[0], cx[1], cx[2]}))));
            const int r0 = std::max(0, int(std::floor(std::min({cy[0], cy[1], cy[2]}))));
            const int r1 = std::min(width - 1, int(std::ceil(std::max({cy[0], cy[1], cy[2]}))));
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c) {
                    // Barycentric weights of the sample: each is 1 at its own corner and 0 on the
                    // opposite side, and a negative one means the sample is outside.
                    const double w0 = ((cx[1] - c) * (cy[2] - r) - (cy[1] - r) * (cx[2] - c)) / a2;
                    const double w1 = ((cx[2] - c) * (cy[0] - r) - (cy[2] - r) * (cx[0] - c)) / a2;
                    const double w2 = 1 - w0 - w1;
                    // The small tolerance keeps samples on an edge, which rounding could otherwise
                    // place outside both neighbouring triangles and so count as uncovered.
                    if (w0 < -1e-9 || w1 < -1e-9 || w2 < -1e-9)
                        continue;
                    const double z = w0 * p[0][2] + w1 * p[1][2] + w2 * p[2][2];
                    float& e2 = error[std::size_t(r) * n + c];
                    // A sample on a shared edge or vertex is visited by several triangles; the
                    // worst error is kept.
                    e2 = std::max(e2, float(std::fabs(double(heights[std::size_t(r) * n + c]) - z)));
                }
        }
    }
    double largest = 0;
    *uncovered = 0;
    for (int r = 0; r < width; ++r)
        for (int c = 0; c < width; ++c) {
            const float e = error[std::size_t(r) * n + c];
            if (e < 0)
                ++*uncovered;
            // An uncovered sample holds -1 and cannot raise the maximum, so callers have to look
            // at the uncovered count as well.
            largest = std::max(largest, double(e));
        }
    return largest;
}

// Times are in seconds. error and uncovered stay 0 when the import is not measured, so a 0 there
// is no result by itself.
struct Figures {
    std::size_t triangles = 0;
    double build = 0, save = 0, error = 0;
    std::size_t uncovered = 0;
};

// One import of the width x width window of the n x n terrain, saved to path.
Figures importOnce(const std::vector<float>& terrain, int n, int width, double maxError, const std::string& path,
                   bool measure)
{
    // createMesh gets a width x width array, so the top left corner of the terrain is copied row
    // by row to drop the n - width extra samples of each row. width must not exceed n, which main
    // ensures.
    std::vector<float> window(std::size_t(width) * width);
    for (int r = 0; r < width; ++r)
        std::memcpy(&window[std::size_t(r) * width], &terrain[std::size_t(r) * n], sizeof(float) * width);
    Figures out;
    ProgressTracker tracker;
    auto* context = new ModelContext(&tracker);
    context->createModel(path.c_str());
    // measureError converts no units and takes the coordinates as metres.
    SUModelSetUnits(context->model, SUModelUnits_Meters);
    context->updateUnitFactor();
    MapParameters* map = allocMapParameters();
    map->section = allocSectionRecord();
    map->section->maxError = maxError;
    map->scale = {kCell, kCell, 1.0};
    map->tiePoint = {0, 0, 0, 500000.0, 6600000.0, 0.0};
    ModelReference reference;
    reference.offer(map->tiePoint, UtmZone{33, 0}, 22, 0, 0, "Sweden", "Somewhere");
    const bool debug = false;
    // The clock starts after the copy and the setup, so build covers createMesh alone.
    auto start = std::chrono::steady_clock::now();
    createMesh(&debug, context, window.data(), width, width, map, nullptr, &reference);
    out.build = seconds(start);
    SUEntitiesRef root{nullptr};
    SUModelGetEntities(context->model, &root);
    std::size_t groups = 0;
    SUEntitiesGetNumGroups(root, &groups);
    std::vector<SUGroupRef> list(groups);
    SUEntitiesGetGroups(root, groups, list.data(), &groups);
    for (SUGroupRef g : list) {
        SUEntitiesRef e{nullptr};
        SUGroupGetEntities(g, &e);
        std::size_t faces = 0;
        SUEntitiesGetNumFaces(e, &faces);
        out.triangles += faces;
    }
    // Done before saveAndClose, while the model can still be read, and between the two timed
    // spans, so that its cost counts in neither.
    if (measure)
        out.error = measureError(context->model, terrain.data(), n, width, &out.uncovered);
    start = std::chrono::steady_clock::now();
    context->saveAndClose();
    out.save = seconds(start);
    delete context;
    releaseMapParameters(map);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const int width = argc > 1 ? std::atoi(argv[1]) : 4000;
    if (width < 2) {
        std::fprintf(stderr, "usage: lod_bench [SIZE]\n");
        return 2;
    }
    // Finds the smallest 2^k + 1 that is at least width, starting from 3: 4000 gives 4097, 4097
    // stays as it is, and 4098 gives 8193.
    int n = 2;
    while (n + 1 < width)
        n *= 2;
    n += 1;
    char folder[] = "/tmp/vendral-lod-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = folder;
    auto start = std::chrono::steady_clock::now();
    const std::vector<float> terrain = makeTerrain(n);
    std::printf("terrain: %d x %d samples of %.0f m (martini: %d x %d), made in %.1f s\n", width, width, kCell, n, n,
                seconds(start));
    // Raw floats, row after row, without a header, so the script has to be told the side n on its
    // command line.
    const std::string grid = dir + "/grid.f32";
    if (std::FILE* f = std::fopen(grid.c_str(), "wb")) {
        std::fwrite(terrain.data(), sizeof(float), terrain.size(), f);
        std::fclose(f);
    }

    // The same values in the same order are spelled out in the martini command below; the result
    // tables pair the two lists by position.
    const double errors[] = {0.1, 0.5, 1.0, 5.0};
    std::printf("\n%-10s %12s %9s %9s %9s %12s\n", "MAXERROR", "triangles", "build s", "save s", "import s",
                "measured m");
    const Figures full = importOnce(terrain, n, width, 0.0, dir + "/full.glb", false);
    std::printf("%-10s %12zu %9.2f %9.2f %9.2f %12s\n", "0 (all)", full.triangles, full.build, full.save,
                full.build + full.save, "0");
    unlink((dir + "/full.glb").c_str());
    std::vector<std::size_t> ours;
    std::vector<double> oursError;
    for (double e : errors) {
        const std::string path = dir + "/lod.glb";
        const Figures f = importOnce(terrain, n, width, e, path, true);
        std::printf("%-10g %12zu %9.2f %9.2f %9.2f %12.6f%s\n", e, f.triangles, f.build, f.save, f.build + f.save,
                    f.error, f.uncovered ? "  (samples uncovered!)" : "");
        ours.push_back(f.triangles);
        oursError.push_back(f.error);
        // Both sides come from the same literal, so the exact comparison holds. The check has to
        // run before the file is unlinked.
        if (e == 1.0) {
            const std::string command = "node tools/validate-gltf.js " + path + " > " + dir + "/report.json";
            const int status = std::system(command.c_str());
            std::printf("           glTF validator on the MAXERROR 1 file: %s\n",
                        status == 0 ? "no errors" : "ERRORS (see the report)");
        }
        unlink(path.c_str());
    }

    std::printf("\n@mapbox/martini on %d x %d:\n", n, n);
    // Without the flush, anything the child writes straight to stderr could appear ahead of the
    // buffered lines above.
    std::fflush(stdout);
    const std::string command = "node bench/model/martini_bench.js " + grid + " " + std::to_string(n) + " " +
                                std::to_string(width) + " 0.1 0.5 1 5";
    std::FILE* p = popen(command.c_str(), "r");
    std::vector<std::size_t> theirs, matched;
    std::vector<double> theirsError, matchedError;
    if (p) {
        char line[512];
        while (std::fgets(line, sizeof line, p)) {
            std::fputs(line, stdout);
            double e = 0, err = 0, t = 0;
            std::size_t tris = 0, inWindow = 0;
            // sscanf returns the number of fields it filled, so a line is taken only when its
            // leading word and all its fields match. The two kinds order their fields differently,
            // and other lines are just echoed.
            if (std::sscanf(line, "martini %lf %zu %zu %lf %lf", &e, &tris, &inWindow, &t, &err) == 5) {
                theirs.push_back(tris);
                theirsError.push_back(err);
            } else if (std::sscanf(line, "matched %lf %lf %zu %lf", &e, &t, &tris, &err) == 4) {
                matched.push_back(tris);
                matchedError.push_back(err);
            }
        }
        pclose(p);
    }
    // Rows are matched by index, so a table is printed only if there is one martini line per
    // tolerance. When node fails to run, the list is empty and the message below appears instead.
    if (theirs.size() == ours.size()) {
        std::printf("\n%-10s %14s %14s %14s %14s\n", "MAXERROR", "ours", "martini", "ours/martini", "error o/m");
        for (std::size_t k = 0; k < ours.size(); ++k)
            std::printf("%-10g %14zu %14zu %14.3f %7.3f/%.3f\n", errors[k], ours[k], theirs[k],
                        double(ours[k]) / double(theirs[k]), oursError[k], theirsError[k]);
        if (matched.size() == ours.size()) {
            std::printf("\nmartini with its parameter lowered until its measured error is MAXERROR or less:\n");
            std::printf("%-10s %14s %14s %14s %14s\n", "MAXERROR", "ours", "martini", "ours/martini", "error o/m");
            for (std::size_t k = 0; k < ours.size(); ++k)
                std::printf("%-10g %14zu %14zu %14.3f %7.3f/%.3f\n", errors[k], ours[k], matched[k],
                            double(ours[k]) / double(matched[k]), oursError[k], matchedError[k]);
        }
    } else {
        std::printf("martini figures missing (is @mapbox/martini in tools/node_modules?)\n");
    }
    // rmdir needs an empty folder, so the last files go first; the models were unlinked after
    // their runs.
    unlink(grid.c_str());
    unlink((dir + "/report.json").c_str());
    rmdir(dir.c_str());
    return 0;
}
