// Test support for the imports checked against GDAL: GDAL's reading of each fixture as
// tests/gdalraster/gdal_formats.py writes it, the model read back, and the comparison of every
// vertex with GDAL's pixel centres and heights.
#pragma once

#include <gtest/gtest.h>

#include <proj.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "job/import_job.h"
#include "platform/suapi/test_hooks.h"
#include "tests/support/obj_mesh.h"
#include "tests/support/temp_folder.h"

namespace gdalref {


inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline bool gdalPythonPresent()
{
    return std::system("/usr/bin/python3 -c 'import numpy, osgeo.gdal' >/dev/null 2>&1") == 0;
}

// GDAL's reading of one file, as the script wrote it.
struct Reference {
    std::string file;
    int width = 0, height = 0;
    double gt[6] = {};
    int bands = 0;
    std::string srs; // a PROJ string, or "none"
    std::vector<double> values; // row-major; NaN where GDAL's mask says no-data
    double at(int c, int r) const { return values[static_cast<std::size_t>(r) * width + c]; }
};

inline Reference readReference(const std::string& path)
{
    Reference ref;
    std::ifstream in(path);
    std::getline(in, ref.file);
    in >> ref.width >> ref.height;
    for (double& g : ref.gt)
        in >> g;
    in >> ref.bands;
    in >> std::ws;
    std::getline(in, ref.srs);
    std::string word;
    while (in >> word)
        ref.values.push_back(word == "nodata" ? std::numeric_limits<double>::quiet_NaN() : std::stod(word));
    return ref;
}

using ObjModel = testsupport::ObjMesh;

inline ObjModel readObj(const std::string& path) { return testsupport::readObjMesh(path); }

// Every face counter-clockwise seen from above (its normal up), and at least one face.
inline bool facesUp(const ObjModel& m)
{
    for (const auto& t : m.triangles) {
        const auto& a = m.vertices[t[0]];
        const auto& b = m.vertices[t[1]];
        const auto& c = m.vertices[t[2]];
        if ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) <= 0)
            return false;
    }
    return !m.triangles.empty() && m.triangles.size() == m.faces;
}

// (x, y) from one system into another through PROJ, in (east, north) order.
inline bool projTransform(const char* from, const char* to, double* x, double* y)
{
    PJ_CONTEXT* ctx = proj_context_create();
    proj_context_set_enable_network(ctx, 0);
    PJ* raw = proj_create_crs_to_crs(ctx, from, to, nullptr);
    PJ* p = raw ? proj_normalize_for_visualization(ctx, raw) : nullptr;
    bool ok = false;
    if (p) {
        const PJ_COORD out = proj_trans(p, PJ_FWD, proj_coord(*x, *y, 0, 0));
        *x = out.xy.x;
        *y = out.xy.y;
        ok = std::isfinite(*x) && std::isfinite(*y);
    }
    proj_destroy(p);
    proj_destroy(raw);
    proj_context_destroy(ctx);
    return ok;
}

class GdalFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!gdalPythonPresent())
            return;
        folder_ = new testsupport::TempFolder("gdal_formats");
        const std::string script = std::string(VENDRAL_SOURCE_DIR) + "/tests/gdalraster/gdal_formats.py";
        written_ = std::system(("/usr/bin/python3 '" + script + "' '" + folder_->path() + "' >/dev/null 2>&1").c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        if (!folder_)
            GTEST_SKIP() << "GDAL's python bindings are not installed (/usr/bin/python3 with numpy and osgeo); "
                            "scripts/setup.sh installs python3-gdal and python3-numpy";
        ASSERT_TRUE(written_) << "tests/gdalraster/gdal_formats.py failed";
        SUTestReset();
    }
    void TearDown() override { SUTestReset(); }

    static std::string path(const std::string& name) { return folder_->at(name); }

    static std::string section(const std::string& file, const std::string& extra = "")
    {
        return "[NEW]\nDIR = " + folder_->path() + "\nFILE = " + file + "\nCORNERS = (0, 0) (99999, 99999)\n" + extra +
               "\n";
    }

    // The debug log; the model goes to model.obj (removed first).
    static std::string import(const std::string& cfg, bool* saved = nullptr)
    {
        std::ofstream(path("import.cfg"), std::ios::binary) << cfg;
        std::remove(path("model.obj").c_str());
        ImportJob job;
        job.setDebugFlag(true);
        testing::internal::CaptureStdout();
        bool result = false;
        if (job.loadConfiguration(path("import.cfg").c_str()) > 0)
            result = job.run(path("model.obj").c_str(), nullptr);
        if (saved)
            *saved = result;
        return testing::internal::GetCapturedStdout();
    }

    static inline testsupport::TempFolder* folder_ = nullptr;
    static inline bool written_ = false;
};


// Every vertex of the model at a valid pixel's centre of the window [c1, c2] x [r1, r2] (in
// the file's pixels), relative to the window's north-west pixel centre, through PROJ from
// `system` into `frame` when they differ; its height GDAL's; each pixel of a valid cell present.
inline void checkAgainstGdal(const Reference& ref, const ObjModel& model, const char* system, const char* frame, int c1,
                      int r1, int c2, int r2)
{
    struct Expected {
        double x, y, h;
    };
    auto centre = [&](int c, int r, double* x, double* y) {
        *x = ref.gt[0] + (c + 0.5) * ref.gt[1] + (r + 0.5) * ref.gt[2];
        *y = ref.gt[3] + (c + 0.5) * ref.gt[4] + (r + 0.5) * ref.gt[5];
    };
    // The north-west corner pixel, whatever the signs of the pixel sizes.
    const int cw = ref.gt[1] > 0 ? c1 : c2;
    const int rn = ref.gt[5] < 0 ? r1 : r2;
    double ox = 0, oy = 0;
    centre(cw, rn, &ox, &oy);
    const bool transformed = std::string(system) != frame;
    if (transformed) {
        ASSERT_TRUE(projTransform(system, frame, &ox, &oy));
    }
    std::vector<Expected> expected;
    for (int r = r1; r <= r2; ++r) {
        for (int c = c1; c <= c2; ++c) {
            // A pixel is a vertex of the cells whose four corners are valid (HOLES leaves the
            // others out).
            auto cellValid = [&](int cc, int rr) {
                return cc >= c1 && rr >= r1 && cc < c2 && rr < r2 && !std::isnan(ref.at(cc, rr)) &&
                       !std::isnan(ref.at(cc + 1, rr)) && !std::isnan(ref.at(cc, rr + 1)) &&
                       !std::isnan(ref.at(cc + 1, rr + 1));
            };
            if (!cellValid(c, r) && !cellValid(c - 1, r) && !cellValid(c, r - 1) && !cellValid(c - 1, r - 1))
                continue;
            double x = 0, y = 0;
            centre(c, r, &x, &y);
            if (transformed) {
                ASSERT_TRUE(projTransform(system, frame, &x, &y));
            }
            expected.push_back({x - ox, y - oy, ref.at(c, r)});
        }
    }
    ASSERT_FALSE(model.vertices.empty()) << ref.file;
    std::set<std::size_t> seen;
    for (const auto& v : model.vertices) {
        std::size_t best = 0;
        double bestDistance = HUGE_VAL;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const double d = std::hypot(v[0] - expected[i].x, v[1] - expected[i].y);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        ASSERT_LT(bestDistance, 0.01) << ref.file << ": vertex " << v[0] << " " << v[1] << " at no pixel centre";
        EXPECT_NEAR(v[2], expected[best].h, 1e-3) << ref.file << ": vertex " << v[0] << " " << v[1];
        seen.insert(best);
    }
    EXPECT_EQ(seen.size(), expected.size()) << ref.file << ": every valid pixel is a vertex";
}

} // namespace gdalref
