// Touching windows of one grid in a system the frame transforms (geographic degrees, web
// Mercator, as SRTM, Copernicus and web tiles come) are joined as projected ones are: the
// tiles together make exactly the surface of the whole raster imported as one section.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "job/import_job.h"
#include "platform/suapi/test_hooks.h"
#include "tests/support/model_check.h"
#include "tests/support/obj_mesh.h"
#include "tests/support/temp_folder.h"

namespace {

using Mesh = testsupport::ObjMesh;

Mesh readObj(const std::string& path) { return testsupport::readObjMesh(path); }

// Area seen from above, and whether every face is counter-clockwise from above.
double areaFromAbove(const Mesh& m, bool* allUp)
{
    double area = 0;
    *allUp = true;
    for (const auto& t : m.triangles) {
        const auto &a = m.vertices[t[0]], &b = m.vertices[t[1]], &c = m.vertices[t[2]];
        const double cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        *allUp = *allUp && cross > 0;
        area += cross / 2;
    }
    return area;
}

// Every vertex of a within a millimetre of one of b and the other way round (each group
// transforms its rows over its own span).
bool sameVertices(const Mesh& a, const Mesh& b)
{
    auto covered = [](const Mesh& from, const Mesh& by) {
        for (const auto& v : from.vertices) {
            bool near = false;
            for (const auto& w : by.vertices)
                near = near || (std::fabs(v[0] - w[0]) < 1e-3 && std::fabs(v[1] - w[1]) < 1e-3 && v[2] == w[2]);
            if (!near)
                return false;
        }
        return true;
    };
    return covered(a, b) && covered(b, a);
}

class TransformedJoins : public ::testing::Test {
protected:
    void SetUp() override { SUTestReset(); }
    void TearDown() override { SUTestReset(); }

    // A 20 x 16 grid in the system, heights of a smooth hill.
    void writeGrid(double x, double y, double cell)
    {
        std::ofstream out(folder_.at("grid.asc"));
        out.precision(17);
        out << "ncols 20\nnrows 16\nxllcenter " << x << "\nyllcenter " << y << "\ncellsize " << cell << "\n";
        for (int r = 0; r < 16; ++r) {
            for (int c = 0; c < 20; ++c)
                out << 500 + 30 * std::sin(c * 0.4) * std::cos(r * 0.3) + r << (c + 1 < 20 ? " " : "\n");
        }
    }

    std::string section(const std::string& corners, const std::string& crs, const std::string& extra) const
    {
        return "[NEW]\nDIR = " + folder_.path() + "\nFILE = grid.asc\nCORNERS = " + corners + "\nCRS = " + crs +
               "\n" + extra + "\n";
    }

    Mesh import(const std::string& cfg, std::string* log)
    {
        std::ofstream(folder_.at("import.cfg")) << cfg;
        ImportJob job;
        job.setDebugFlag(true);
        testing::internal::CaptureStdout();
        bool saved = job.loadConfiguration(folder_.at("import.cfg").c_str()) > 0 &&
                     job.run(folder_.at("model.obj").c_str(), nullptr);
        *log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(saved) << *log;
        return readObj(folder_.at("model.obj"));
    }

    testsupport::TempFolder folder_{"transformed_joins"};
};

TEST_F(TransformedJoins, TilesMakeTheWholeRastersSurface)
{
    struct System {
        const char* crs;
        double x, y, cell; // the lower-left cell's centre, the cell size
    };
    const System systems[] = {
        {"EPSG:4326", 13.5, 47.2, 1.0 / 1200},
        {"EPSG:3857", 1500000.0, 5980000.0, 30.0},
    };
    struct Layout {
        const char* what;
        std::vector<const char*> windows;
        int joins; // "Joined file sections" lines
    };
    const Layout layouts[] = {
        {"1 x 2", {"(0, 0) (9, 15)", "(10, 0) (19, 15)"}, 1},
        {"2 x 2", {"(0, 0) (9, 7)", "(10, 0) (19, 7)", "(0, 8) (9, 15)", "(10, 8) (19, 15)"}, 4},
    };
    for (const System& s : systems) {
        writeGrid(s.x, s.y, s.cell);
        for (const char* extra : {"", "MAXERROR = 0.5\n", "HOLES = YES\n"}) {
            std::string log;
            const Mesh whole = import(section("(0, 0) (19, 15)", s.crs, extra), &log);
            bool up = false;
            const double wholeArea = areaFromAbove(whole, &up);
            ASSERT_TRUE(up) << s.crs;
            for (const Layout& l : layouts) {
                SCOPED_TRACE(std::string(s.crs) + " " + l.what + " " + extra);
                std::string cfg;
                for (const char* w : l.windows)
                    cfg += section(w, s.crs, extra);
                const Mesh tiles = import(cfg, &log);
                EXPECT_TRUE(log.find("is transformed into the model's frame") != std::string::npos) << log;
                int joins = 0;
                for (std::size_t at = 0; (at = log.find("INFO: Joined file sections", at)) != std::string::npos; ++at)
                    ++joins;
                EXPECT_EQ(joins, l.joins) << log;
                const double area = areaFromAbove(tiles, &up);
                EXPECT_TRUE(up);
                // Simplified, the outline's chords lie between other kept samples in the frame.
                // The .obj holds floats (a kilometre to some 0.1 mm), far below a cell's gap.
                const double tolerance = *extra == 'M' ? 1e-6 : 1e-8;
                EXPECT_NEAR(area, wholeArea, tolerance * wholeArea) << "no gap, no overlap";
                // Unsimplified, the whole raster's vertices, each within a millimetre (the row
                // transforms of other spans), and as many faces: no T-junction either.
                if (*extra != 'M') {
                    EXPECT_TRUE(sameVertices(tiles, whole));
                    EXPECT_EQ(tiles.triangles.size(), whole.triangles.size());
                }
            }
        }
    }
}

// A vertex's normal comes from the whole terrain around it: where groups meet (segments of one
// section, tiles and their strips, through a transform or not, simplified or not) the
// coincident vertices of every group carry one normal.
TEST_F(TransformedJoins, CoincidentVerticesShareOneNormal)
{
    const struct {
        const char* crs;
        double x, y, cell;
    } systems[] = {{"EPSG:32633", 400000.0, 5300000.0, 25.0}, {"EPSG:4326", 13.5, 47.2, 1.0 / 1200}};
    for (const auto& s : systems) {
        writeGrid(s.x, s.y, s.cell);
        for (const char* extra : {"SEGMENTS = 3, 2\n", "SEGMENTS = 3, 2\nMAXERROR = 0.5\n"}) {
            SCOPED_TRACE(std::string(s.crs) + " " + extra);
            std::string cfg;
            for (const char* w : {"(0, 0) (9, 7)", "(10, 0) (19, 7)", "(0, 8) (9, 15)", "(10, 8) (19, 15)"})
                cfg += section(w, s.crs, extra);
            std::ofstream(folder_.at("import.cfg")) << cfg;
            ImportJob job;
            testing::internal::CaptureStdout();
            const bool saved = job.loadConfiguration(folder_.at("import.cfg").c_str()) > 0 &&
                               job.run(folder_.at("model.glb").c_str(), nullptr);
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(saved);
            testfiles::GlbFile glb;
            std::string error;
            ASSERT_TRUE(testfiles::readGlb(folder_.at("model.glb"), &glb, &error)) << error;
            // Normals by position (to the millimetre) and by mesh.
            std::map<std::array<long long, 3>, std::vector<std::pair<std::size_t, std::array<float, 3>>>> at;
            for (std::size_t k = 0; k < glb.json["meshes"].size(); ++k) {
                const testfiles::GlbMesh mesh = testfiles::decodeMesh(glb, k);
                for (std::size_t v = 0; v < mesh.positions.size() / 3; ++v) {
                    const float* p = &mesh.positions[3 * v];
                    const float* n = &mesh.normals[3 * v];
                    at[{std::llround(p[0] * 1000.0), std::llround(p[1] * 1000.0), std::llround(p[2] * 1000.0)}]
                        .push_back({k, {n[0], n[1], n[2]}});
                }
            }
            std::size_t shared = 0;
            double worst = 0;
            for (const auto& [position, normals] : at) {
                if (normals.size() < 2)
                    continue;
                ++shared;
                for (const auto& [mesh, n] : normals) {
                    const auto& m = normals.front().second;
                    const double dot = n[0] * m[0] + n[1] * m[1] + n[2] * m[2];
                    worst = std::max(worst, std::acos(std::min(1.0, dot)));
                }
            }
            EXPECT_GT(shared, 40u) << "the groups meet";
            EXPECT_LT(worst, 1e-3) << "radians between the normals of one position";
        }
    }
}

} // namespace
