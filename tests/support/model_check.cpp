/*
 * Decodes meshes from a parsed GLB file and runs the glTF validator script on a written one.
 * Decoding follows the primitive to its accessors, their buffer views and the bytes of the BIN
 * chunk; an overrun is recorded as a test failure and shortens the array. Validation starts Node
 * in a child process, keeps its combined output and takes the issue counts from it if it parses as
 * JSON.
 */
#include "tests/support/model_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace testfiles {

namespace {

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

template <class T>
std::vector<T> readAccessor(const GlbFile& file, const Json& accessor, std::size_t components)
{
    const Json& view = file.json["bufferViews"][static_cast<std::size_t>(accessor["bufferView"].number)];
    const auto count = static_cast<std::size_t>(accessor["count"].number);
    const std::size_t offset = static_cast<std::size_t>(view["byteOffset"].number + accessor["byteOffset"].number);
    // Without byteStride the elements are packed tightly: three floats take 12 bytes.
    const std::size_t stride = view.has("byteStride") ? static_cast<std::size_t>(view["byteStride"].number)
                                                      : sizeof(T) * components;
    std::vector<T> out;
    out.reserve(count * components);
    for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t c = 0; c < components; ++c) {
            // With offset 112 and stride 24, component 1 of float element 2 lies at 112 + 48 + 4 =
            // 164.
            const std::size_t at = offset + k * stride + c * sizeof(T);
            if (at + sizeof(T) > file.bin.size()) {
                ADD_FAILURE() << "accessor reads past the BIN chunk";
                return out;
            }
            T value;
            // Copied bytewise because the address need not be aligned for T.
            std::memcpy(&value, file.bin.data() + at, sizeof(T));
            out.push_back(value);
        }
    }
    return out;
}

} // namespace

GlbMesh decodeMesh(const GlbFile& file, std::size_t meshIndex)
{
    GlbMesh mesh;
    const Json& primitive = file.json["meshes"][meshIndex]["primitives"][0];
    const Json& accessors = file.json["accessors"];
    mesh.positions = readAccessor<float>(
        file, accessors[static_cast<std::size_t>(primitive["attributes"]["POSITION"].number)], 3);
    // Normals are optional; without them the vector stays empty.
    if (primitive["attributes"].has("NORMAL"))
        mesh.normals = readAccessor<float>(
            file, accessors[static_cast<std::size_t>(primitive["attributes"]["NORMAL"].number)], 3);
    const Json& indices = accessors[static_cast<std::size_t>(primitive["indices"].number)];
    // 5123 is glTF's unsigned short. Those indices are widened, so callers see one index type; any
    // other component type is read as 32 bits.
    if (indices["componentType"].number == 5123) {
        for (std::uint16_t v : readAccessor<std::uint16_t>(file, indices, 1))
            mesh.indices.push_back(v);
    } else {
        mesh.indices = readAccessor<std::uint32_t>(file, indices, 1);
    }
    return mesh;
}

ValidatorReport validateGltf(const std::string& path)
{
    ValidatorReport report;
    const std::string tools = std::string(VENDRAL_SOURCE_DIR) + "/tools";
    const std::string script = tools + "/validate-gltf.js";
    // Each early return puts its reason into output and leaves the exit code and counts at their
    // defaults.
    if (!exists(tools + "/node_modules/gltf-validator/package.json")) {
        report.output = "tools/node_modules has no gltf-validator: run scripts/setup.sh (npm ci in tools/)";
        return report;
    }
    std::string node;
    for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node", "/usr/bin/nodejs"})
        if (access(candidate, X_OK) == 0) {
            node = candidate;
            break;
        }
    if (node.empty()) {
        report.output = "node not found";
        return report;
    }
    const std::string command = "'" + node + "' '" + script + "' '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        report.output = "popen failed";
        return report;
    }
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        report.output.append(buf, n);
    const int status = pclose(pipe);
    // A validator ended by a signal has no exit status and is reported as -1.
    report.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Json json;
    // Stderr is merged into the output, so stray messages there can keep it from parsing; the
    // counts then keep their defaults.
    if (parseJson(report.output, &json)) {
        report.numErrors = static_cast<int>(json["issues"]["numErrors"].number);
        report.numWarnings = static_cast<int>(json["issues"]["numWarnings"].number);
    }
    return report;
}

} // namespace testfiles
