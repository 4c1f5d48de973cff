// The model as the print exports (.stl, .3mf) see it: each set of entities that holds faces
// becomes a body of triangles, in millimetres at the host's print scale, resting on z = 0.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/suapi/suapi_internal.h"

#pragma GCC visibility push(hidden)

namespace suapi {

struct PrintBody {
    std::vector<float> positions;         // x, y, z per vertex, millimetres
    std::vector<std::uint32_t> triangles; // three vertex indices each, polygons fanned
};

struct PrintMesh {
    std::vector<PrintBody> bodies; // the root first, then the groups depth first, in order
    std::size_t triangleCount = 0;
};

// The model's bodies at the scale of the environment's VENDRAL_PRINT_* settings.
// SU_ERROR_INVALID_INPUT for a setting that is not a positive number.
SUResult collectPrintMesh(const Model& model, PrintMesh* out);

class FileOut;
class SaveProgress;
// The end of a print file's save: the file put in place, the save finished and what it wrote
// reported.
SUResult commitPrintFile(FileOut& out, SaveProgress& progress, const PrintMesh& mesh, SUSaveReport* report);

SUResult writeStl(const Model& model, const char* path, SUSaveReport* report = nullptr);
SUResult write3mf(const Model& model, const char* path, SUSaveReport* report = nullptr);

} // namespace suapi

#pragma GCC visibility pop
