// 3MF writer through lib3mf: one mesh object and one build item per body, in millimetres.
// The package is made in memory and written through the same temporary file as every save.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <Model/COM/NMR_DLLInterfaces.h>

#include "platform/suapi/file_out.h"
#include "platform/suapi/print_mesh.h"
#include "platform/suapi/save_progress.h"

namespace suapi {

namespace {

struct Release {
    void operator()(NMR::PLib3MFBase* p) const { NMR::lib3mf_release(p); }
};
using Owned = std::unique_ptr<NMR::PLib3MFBase, Release>;

// A name-based UUID (version 5 layout) from the bodies' bytes and a role, so that the same
// model gives the same file, byte for byte, whenever and however it is written.
std::string contentUuid(const PrintMesh& mesh, std::uint64_t role)
{
    std::uint64_t h[2] = {0xcbf29ce484222325ull ^ role, 0x84222325cbf29ce4ull + role};
    auto mix = [&](const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            h[0] = (h[0] ^ p[i]) * 0x100000001b3ull;
            h[1] = (h[1] ^ p[i]) * 0x10000000233ull;
        }
    };
    for (const PrintBody& body : mesh.bodies) {
        mix(body.positions.data(), body.positions.size() * sizeof(float));
        mix(body.triangles.data(), body.triangles.size() * sizeof(std::uint32_t));
    }
    unsigned char b[16];
    for (int i = 0; i < 8; ++i) {
        b[i] = static_cast<unsigned char>(h[0] >> (8 * i));
        b[8 + i] = static_cast<unsigned char>(h[1] >> (8 * i));
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x50);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += hex[b[i] >> 4];
        text += hex[b[i] & 15];
    }
    return text;
}

// Where the stages of the save end, as shares of it: the print's mesh, lib3mf's objects,
// its measuring pass and its package; the file and its write-back follow.
constexpr double kMeshShare = 0.1, kObjectShare = 0.3, kMeasureShare = 0.6, kPackageShare = 0.9;

} // namespace

SUResult write3mf(const Model& model, const char* path, SUSaveReport* report)
{
    SaveProgress progress(report);
    progress.stage(kMeshShare, 1);
    PrintMesh mesh;
    if (SUResult r = collectPrintMesh(model, &mesh); r != SU_ERROR_NONE)
        return r;
    progress.stage(kObjectShare, mesh.bodies.size());
    NMR::PLib3MFModel* pkg = nullptr;
    if (NMR::lib3mf_createmodel(&pkg) != LIB3MF_OK || !pkg)
        return SU_ERROR_OUT_OF_MEMORY;
    Owned ownPkg(pkg);
    if (NMR::lib3mf_model_setunit(pkg, NMR::MODELUNIT_MILLIMETER) != LIB3MF_OK)
        return SU_ERROR_WRITE_FAILED;
    for (const PrintBody& body : mesh.bodies) {
        if (body.positions.size() / 3 > 0xffffffffu || body.triangles.size() / 3 > 0xffffffffu)
            return SU_ERROR_UNSUPPORTED;
        NMR::PLib3MFModelMeshObject* object = nullptr;
        if (NMR::lib3mf_model_addmeshobject(pkg, &object) != LIB3MF_OK || !object)
            return SU_ERROR_OUT_OF_MEMORY;
        Owned ownObject(object);
        // Readers that make a scene node per object want it named.
        const std::string name = "body " + std::to_string(&body - mesh.bodies.data() + 1);
        const auto index = std::uint64_t(&body - mesh.bodies.data());
        if (NMR::lib3mf_object_setnameutf8(object, name.c_str()) != LIB3MF_OK ||
            NMR::lib3mf_object_setuuidutf8(object, contentUuid(mesh, 2 * index + 1).c_str()) != LIB3MF_OK)
            return SU_ERROR_OUT_OF_MEMORY;
        static_assert(sizeof(NMR::MODELMESHVERTEX) == 3 * sizeof(float));
        static_assert(sizeof(NMR::MODELMESHTRIANGLE) == 3 * sizeof(std::uint32_t));
        std::vector<NMR::MODELMESHVERTEX> vertices(body.positions.size() / 3);
        for (std::size_t v = 0; v < vertices.size(); ++v)
            for (int d = 0; d < 3; ++d)
                vertices[v].m_fPosition[d] = body.positions[3 * v + std::size_t(d)];
        std::vector<NMR::MODELMESHTRIANGLE> triangles(body.triangles.size() / 3);
        for (std::size_t t = 0; t < triangles.size(); ++t)
            for (int k = 0; k < 3; ++k)
                triangles[t].m_nIndices[k] = body.triangles[3 * t + std::size_t(k)];
        if (NMR::lib3mf_meshobject_setgeometry(object, vertices.data(), ::DWORD(vertices.size()),
                                               triangles.data(), ::DWORD(triangles.size())) != LIB3MF_OK)
            return SU_ERROR_OUT_OF_MEMORY;
        NMR::PLib3MFModelBuildItem* item = nullptr;
        if (NMR::lib3mf_model_addbuilditem(pkg, object, nullptr, &item) != LIB3MF_OK || !item)
            return SU_ERROR_OUT_OF_MEMORY;
        const bool named = NMR::lib3mf_builditem_setuuidutf8(item, contentUuid(mesh, 2 * index + 2).c_str()) == LIB3MF_OK;
        NMR::lib3mf_release(item);
        if (!named)
            return SU_ERROR_OUT_OF_MEMORY;
        progress.done(index + 1);
    }
    if (NMR::lib3mf_model_setbuilduuidutf8(pkg, contentUuid(mesh, 0).c_str()) != LIB3MF_OK)
        return SU_ERROR_OUT_OF_MEMORY;
    NMR::PLib3MFModelWriter* writer = nullptr;
    if (NMR::lib3mf_model_querywriter(pkg, "3mf", &writer) != LIB3MF_OK || !writer)
        return SU_ERROR_WRITE_FAILED;
    Owned ownWriter(writer);
    // lib3mf makes the package once to measure it and again into the buffer; neither says how
    // far it is.
    progress.stage(kMeasureShare, 1);
    ::ULONG64 size = 0;
    if (NMR::lib3mf_writer_getstreamsize(writer, &size) != LIB3MF_OK)
        return SU_ERROR_WRITE_FAILED;
    std::unique_ptr<::BYTE[]> bytes(new (std::nothrow) ::BYTE[size ? size : 1]);
    if (!bytes)
        return SU_ERROR_OUT_OF_MEMORY;
    progress.stage(kPackageShare, 1);
    if (NMR::lib3mf_writer_writetobuffer(writer, bytes.get(), size) != LIB3MF_OK)
        return SU_ERROR_WRITE_FAILED;
    progress.stage(1.0, 2 * std::uint64_t{size});
    FileOut out;
    if (!out.open(path))
        return SU_ERROR_WRITE_FAILED;
    out.reportTo(&progress, true);
    out.put(bytes.get(), std::size_t(size));
    return commitPrintFile(out, progress, mesh, report);
}

} // namespace suapi
