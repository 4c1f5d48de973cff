/*
 * Turns a model into triangle bodies for the print writers and closes their saves. The scale is
 * read from the environment first, then one walk over the groups finds the box of all faces, and a
 * second walk moves and scales the vertices by it. Both walks take group coordinates as they
 * stand, without a transform.
 */
#include "platform/suapi/print_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/suapi/file_out.h"
#include "platform/suapi/save_progress.h"

namespace suapi {

namespace {

// A positive finite number of the whole text; 0 when it is not one.
double positiveNumber(const char* text)
{
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Text left over, as in "12mm", makes the whole setting invalid. Zero can signal failure
    // because it is never a valid setting.
    return *end == '\0' && std::isfinite(v) && v > 0 ? v : 0;
}

struct Scale {
    double denominator = 1; // model metres per print metre
    double size = 0;        // millimetres along the longer side; 0: by the denominator
    double z = 1;
};

// Unset or empty variables keep the defaults; a malformed one fails the export instead of being
// ignored.
bool scaleFromEnvironment(Scale* scale)
{
    if (const char* s = std::getenv("VENDRAL_PRINT_SCALE"); s && *s) {
        const std::string text = s;
        // "1:500" gives a denominator of 500; a bare "500" is refused.
        if (text.rfind("1:", 0) != 0)
            return false;
        scale->denominator = positiveNumber(text.c_str() + 2);
        if (scale->denominator == 0)
            return false;
    }
    if (const char* s = std::getenv("VENDRAL_PRINT_SIZE"); s && *s) {
        scale->size = positiveNumber(s);
        if (scale->size == 0)
            return false;
    }
    if (const char* s = std::getenv("VENDRAL_PRINT_ZSCALE"); s && *s) {
        scale->z = positiveNumber(s);
        if (scale->z == 0)
            return false;
    }
    return true;
}

// Only widens the box, so the caller must start it inside out, with infinite ends.
void bounds(const Entities& e, double lower[3], double upper[3])
{
    if (e.faceCount() > 0)
        for (int d = 0; d < 3; ++d) {
            lower[d] = std::min(lower[d], e.lower[d]);
            upper[d] = std::max(upper[d], e.upper[d]);
        }
    for (const Group* g : e.groups)
        bounds(g->entities, lower, upper);
}

void collect(const Entities& e, const double offset[3], const double factor[3], PrintMesh* out)
{
    if (e.faceCount() > 0) {
        PrintBody body;
        const std::size_t n = e.vertexCount();
        body.positions.resize(3 * n);
        double p[3];
        for (std::size_t v = 0; v < n; ++v) {
            e.point(v, p);
            // One offset serves all bodies, which keeps their places relative to each other. It is
            // subtracted in double, before the narrowing to float, so far-off coordinates keep
            // their detail.
            for (int d = 0; d < 3; ++d)
                body.positions[3 * v + std::size_t(d)] = float((p[d] - offset[d]) * factor[d]);
        }
        std::vector<std::uint32_t> loop;
        for (std::size_t f = 0; f < e.faceCount(); ++f) {
            loop.clear();
            if (e.lattice.columns) {
                std::uint32_t three[3];
                e.lattice.corners(f, f + 1, three);
                loop.assign(three, three + 3);
            } else {
                for (std::uint32_t c = e.faceBegin(f); c < e.faceEnd(f); ++c)
                    loop.push_back(e.cornerVertex(c));
            }
            // Corners 0 to 4 give (0, 1, 2), (0, 2, 3) and (0, 3, 4); fewer than three give
            // nothing.
            for (std::size_t k = 1; k + 1 < loop.size(); ++k)
                body.triangles.insert(body.triangles.end(), {loop[0], loop[k], loop[k + 1]});
        }
        out->triangleCount += body.triangles.size() / 3;
        out->bodies.push_back(std::move(body));
    }
    for (const Group* g : e.groups)
        collect(g->entities, offset, factor, out);
}

} // namespace

SUResult collectPrintMesh(const Model& model, PrintMesh* out)
{
    Scale scale;
    if (!scaleFromEnvironment(&scale))
        return SU_ERROR_INVALID_INPUT;
    double lower[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, upper[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    bounds(model.root, lower, upper);
    // Without faces the box is still inside out; zero replaces its infinite lower corner.
    if (!(lower[0] <= upper[0]))
        std::fill(lower, lower + 3, 0.0);
    const double mpu = metresPerUnit(model.units);
    // Millimetres of print per model unit.
    double mm = mpu * 1000 / scale.denominator;
    // A size overrides the denominator: 40 by 25 units at size 200 gives 200 / 40 = 5 mm per unit.
    // Height plays no part.
    if (scale.size > 0) {
        const double longer = std::max(upper[0] - lower[0], upper[1] - lower[1]);
        if (longer > 0)
            mm = scale.size / longer;
    }
    const double factor[3] = {mm, mm, mm * scale.z};
    collect(model.root, lower, factor, out);
    return SU_ERROR_NONE;
}

SUResult commitPrintFile(FileOut& out, SaveProgress& progress, const PrintMesh& mesh, SUSaveReport* report)
{
    // Neither the final progress nor the report is given unless the file was committed.
    if (!out.commit())
        return SU_ERROR_WRITE_FAILED;
    progress.finish();
    if (report) {
        report->groups = mesh.bodies.size();
        report->triangles = mesh.triangleCount;
    }
    return SU_ERROR_NONE;
}

} // namespace suapi
