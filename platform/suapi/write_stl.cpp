// Binary STL writer: an 80-byte header, the facet count, then per triangle its normal, its
// three corners (float32, millimetres) and an empty attribute.
#include <cmath>
#include <cstring>

#include "platform/suapi/file_out.h"
#include "platform/suapi/print_mesh.h"
#include "platform/suapi/save_progress.h"

namespace suapi {

namespace {

void putFloats(FileOut& out, const float* v, int n)
{
    for (int i = 0; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, v + i, sizeof bits);
        out.putU32(bits);
    }
}

// Where the print's mesh ends, as a share of the save; the facets and their write-back follow.
constexpr double kMeshShare = 0.3;

} // namespace

SUResult writeStl(const Model& model, const char* path, SUSaveReport* report)
{
    SaveProgress progress(report);
    progress.stage(kMeshShare, 1);
    PrintMesh mesh;
    if (SUResult r = collectPrintMesh(model, &mesh); r != SU_ERROR_NONE)
        return r;
    // The format's facet count is a 32-bit field. Checking before the file is opened means a model
    // refused here leaves path untouched.
    if (mesh.triangleCount > 0xffffffffu)
        return SU_ERROR_UNSUPPORTED;
    // 84 is the header plus the count, 50 a facet's twelve floats and two attribute bytes. Two
    // triangles make 184 bytes, counted twice for writing and write-back: 368.
    progress.stage(1.0, 2 * (84 + 50 * std::uint64_t{mesh.triangleCount}));
    FileOut out;
    if (!out.open(path))
        return SU_ERROR_WRITE_FAILED;
    out.reportTo(&progress, true);
    char header[80] = {};
    const char title[] = "Vendral model; millimetres, z up";
    std::memcpy(header, title, sizeof title - 1);
    out.put(header, sizeof header);
    out.putU32(static_cast<std::uint32_t>(mesh.triangleCount));
    for (const PrintBody& body : mesh.bodies) {
        // Testing t + 2 keeps an empty list from wrapping around and passes over an incomplete
        // last triple.
        for (std::size_t t = 0; t + 2 < body.triangles.size(); t += 3) {
            const float* p[3];
            for (int k = 0; k < 3; ++k)
                p[k] = body.positions.data() + 3 * std::size_t(body.triangles[t + k]);
            const double u[3] = {double(p[1][0]) - p[0][0], double(p[1][1]) - p[0][1], double(p[1][2]) - p[0][2]};
            const double w[3] = {double(p[2][0]) - p[0][0], double(p[2][1]) - p[0][1], double(p[2][2]) - p[0][2]};
            // The cross product of the edges from corner 0 follows the right-hand rule: (0,0,0),
            // (1,0,0), (0,1,0) gives (0,0,1).
            double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // A triangle without area has length 0 and gets a zero normal instead of the NaN a
            // division would give.
            const float normal[3] = {length > 0 ? float(n[0] / length) : 0.0f, length > 0 ? float(n[1] / length) : 0.0f,
                                     length > 0 ? float(n[2] / length) : 0.0f};
            putFloats(out, normal, 3);
            for (int k = 0; k < 3; ++k)
                putFloats(out, p[k], 3);
            const char attribute[2] = {0, 0};
            out.put(attribute, 2);
        }
    }
    return commitPrintFile(out, progress, mesh, report);
}

} // namespace suapi
