// Test support: what the tests check in a written model besides reading it (which the host's
// model-file reader does): a mesh decoded through its accessors, and the glTF validator run
// through node.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/model_file.h"

namespace testfiles {

using modelfile::GlbFile;
using modelfile::Json;
using modelfile::ObjFile;
using modelfile::parseJson;
using modelfile::readGlb;
using modelfile::readObj;

struct GlbMesh {
    std::vector<float> positions; // x, y, z per vertex
    std::vector<float> normals;
    std::vector<std::uint32_t> indices;
};

// The first primitive of mesh meshIndex, decoded through its accessors and buffer views.
GlbMesh decodeMesh(const GlbFile& file, std::size_t meshIndex);

struct ValidatorReport {
    int exitCode = -1;
    int numErrors = -1;
    int numWarnings = -1;
    std::string output;
};

// Runs tools/validate-gltf.js with node on path. exitCode -1 when node or the validator
// could not be found (the report's output says what is missing).
ValidatorReport validateGltf(const std::string& path);

} // namespace testfiles
