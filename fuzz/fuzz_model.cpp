// The model files: a small model made from the bytes (units, geo reference, texts, nested
// groups of welded triangles, soft edges), saved as .glb or .obj, read back and compared with
// what the API says the model holds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "host/model_summary.h"
#include "platform/suapi/suapi.h"
#include "tests/support/model_check.h"


namespace {

// A broken expectation names its line before the abort that libFuzzer records.
void fail(int line)
{
    // The text goes to stderr because stdout is sent to /dev/null at start-up.
    std::fprintf(stderr, "fuzz_model: check failed at line %d\n", line);
    std::abort();
}
// The condition is evaluated once in every build, unlike assert, so calls that change the model
// may stand inside it. The line printed is that of the use, not of the macro.
#define check(condition) ((condition) ? (void)0 : fail(__LINE__))

// What the API says the model holds; the file read back must give the same two numbers.
struct Counts {
    std::int64_t meshes = 0; // entities (the root's or a group's) with at least one face
    std::int64_t triangles = 0;
};

// Each entities with faces is one node with a mesh, the root's too.
void countEntities(SUEntitiesRef entities, Counts* counts)
{
    std::size_t faces = 0;
    check(SUEntitiesGetNumFaces(entities, &faces) == SU_ERROR_NONE);
    // Entities without faces add no mesh, but the groups inside them are still visited below.
    counts->meshes += faces > 0 ? 1 : 0;
    // A face of n corners is written as n - 2 triangles.
    for (std::size_t f = 0; f < faces; ++f) {
        std::size_t corners = 0;
        // Capacity 0 with a null array asks for the corner count alone.
        check(SUEntitiesGetFace(entities, f, 0, nullptr, &corners) == SU_ERROR_NONE && corners >= 3);
        // A quad gives 4 - 2 = 2 triangles, a triangle gives 1.
        counts->triangles += static_cast<std::int64_t>(corners) - 2;
    }
    std::size_t n = 0;
    check(SUEntitiesGetNumGroups(entities, &n) == SU_ERROR_NONE);
    std::vector<SUGroupRef> groups(n);
    std::size_t got = 0;
    check(SUEntitiesGetGroups(entities, n, groups.data(), &got) == SU_ERROR_NONE && got == n);
    for (SUGroupRef group : groups) {
        SUEntitiesRef inner{nullptr};
        check(SUGroupGetEntities(group, &inner) == SU_ERROR_NONE);
        // The recursion ends because a group is attached only to entities made before its own, so
        // no group can contain itself.
        countEntities(inner, counts);
    }
}

// Draws vertices, faces and soft edges from the input. A FuzzedDataProvider that has run dry
// returns the low end of each range, so a short input still gives a valid, smaller model.
void fillGroup(FuzzedDataProvider& in, SUEntitiesRef entities)
{
    SUGeometryInputRef input{nullptr};
    check(SUGeometryInputCreate(&input) == SU_ERROR_NONE);
    const std::size_t vertices = in.ConsumeIntegralInRange<std::size_t>(0, 24);
    // On the lattice each coordinate is one of seven integers, so coincident vertices, shared
    // edges and flat or degenerate faces come up often; random doubles would hardly ever meet.
    const bool lattice = in.ConsumeBool();
    for (std::size_t i = 0; i < vertices; ++i) {
        double point[3];
        for (double& v : point)
            v = lattice ? in.ConsumeIntegralInRange<int>(-3, 3) : in.ConsumeFloatingPointInRange<double>(-1e6, 1e6);
        check(SUGeometryInputAddVertex(input, point) == SU_ERROR_NONE);
    }
    const std::size_t faces = in.ConsumeIntegralInRange<std::size_t>(0, 24);
    // Without vertices no face is tried, though the face count has already been drawn.
    for (std::size_t f = 0; f < faces && vertices > 0; ++f) {
        SULoopInputRef loop{nullptr};
        check(SULoopInputCreate(&loop) == SU_ERROR_NONE);
        // Two corners are too few for a face, so the refusal path is exercised as well.
        const std::size_t corners = in.ConsumeIntegralInRange<std::size_t>(2, 4);
        // The range includes vertices itself, one past the last index: with 5 vertices, index 5
        // names none. The result is left unchecked because a refusal is expected here.
        for (std::size_t c = 0; c < corners; ++c)
            SULoopInputAddVertexIndex(loop, in.ConsumeIntegralInRange<std::size_t>(0, vertices));
        // A face that is accepted takes the loop over; after a refusal the loop still belongs to
        // the caller and has to be released.
        if (SUGeometryInputAddFace(input, &loop, nullptr) != SU_ERROR_NONE)
            check(SULoopInputRelease(&loop) == SU_ERROR_NONE);
        // Taken or released, the reference must be null by now, or the loop would leak or be
        // released twice.
        check(loop.ptr == nullptr);
    }
    // Filling must succeed even when no face was accepted. The drawn flag chooses whether
    // coincident vertices are welded.
    check(SUEntitiesFill(entities, input, in.ConsumeBool()) == SU_ERROR_NONE);
    check(SUGeometryInputRelease(&input) == SU_ERROR_NONE);

    std::size_t edges = 0;
    check(SUEntitiesGetNumEdges(entities, &edges) == SU_ERROR_NONE);
    std::vector<SUEdgeRef> list(edges);
    std::size_t got = 0;
    // Passing false asks for the edges that bound faces too, so the list has to match the full
    // count.
    check(SUEntitiesGetEdges(entities, false, edges, list.data(), &got) == SU_ERROR_NONE && got == edges);
    for (SUEdgeRef edge : list)
        if (in.ConsumeBool())
            check(SUEdgeSetSoft(edge, true) == SU_ERROR_NONE);
}

void setText(SUModelRef model, const char* key, const std::string& text)
{
    SUShadowInfoRef shadow{nullptr};
    check(SUModelGetShadowInfo(model, &shadow) == SU_ERROR_NONE);
    SUTypedValueRef value{nullptr};
    check(SUTypedValueCreate(&value) == SU_ERROR_NONE);
    // A text the value refuses leaves the key unset, and the value is released either way. c_str()
    // also cuts the text at its first NUL.
    if (SUTypedValueSetString(value, text.c_str()) == SU_ERROR_NONE)
        check(SUShadowInfoSetValue(shadow, key, value) == SU_ERROR_NONE);
    check(SUTypedValueRelease(&value) == SU_ERROR_NONE);
}

// The .glb's header and chunk lengths agree with the file.
void checkGlbLayout(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Reads a little-endian number after checking that its four bytes exist: 10 01 00 00 in hex
    // gives 16 + 256 = 272.
    auto u32 = [&](std::size_t at) {
        check(at + 4 <= bytes.size());
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    };
    // The 12-byte header holds magic, version and total length, four bytes each, so the length
    // sits at offset 8.
    check(u32(8) == bytes.size());
    std::size_t at = 12;
    while (at < bytes.size()) {
        const std::uint32_t length = u32(at);
        // A chunk's length leaves out its own 8 bytes of length and type. A chunk of 100 bytes at
        // offset 12 puts the next one at 12 + 8 + 100 = 120.
        check(length % 4 == 0 && at + 8 + length <= bytes.size());
        at += 8 + length;
    }
    check(at == bytes.size());
}

// Every mesh decodes through its accessors: finite positions and normals, one normal per
// position, whole triangles, indices that name a vertex.
void checkGlbMeshes(const std::string& path)
{
    testfiles::GlbFile file;
    std::string error;
    check(testfiles::readGlb(path, &file, &error));
    const std::size_t meshes = file.json["meshes"].size();
    for (std::size_t m = 0; m < meshes; ++m) {
        const testfiles::GlbMesh mesh = testfiles::decodeMesh(file, m);
        // Positions are flat, three floats to a vertex: 12 floats are 4 vertices, so the indices
        // may run from 0 to 3.
        check(!mesh.positions.empty() && mesh.positions.size() % 3 == 0);
        check(mesh.normals.size() == mesh.positions.size());
        check(!mesh.indices.empty() && mesh.indices.size() % 3 == 0);
        for (const float v : mesh.positions)
            check(std::isfinite(v));
        for (const float v : mesh.normals)
            check(std::isfinite(v));
        for (const std::uint32_t i : mesh.indices)
            check(i < mesh.positions.size() / 3);
    }
    // An accessor past the BIN chunk is reported outside any test, as an ad hoc failure.
    check(!::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::silenceStdout();
    return 0;
}

// Builds the model, counts it, saves it, then checks the file against the counts. The order of the
// draws is the input format: adding or moving one changes what stored inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string glb = fuzzsupport::TempFolder::get().file("model.glb");
    static const std::string obj = fuzzsupport::TempFolder::get().file("model.obj");
    FuzzedDataProvider in(data, size);
    SUInitialize();
    SUModelRef model{nullptr};
    check(SUModelCreate(&model) == SU_ERROR_NONE);
    // The result is not checked, so a unit that is refused does not stop the run.
    SUModelSetUnits(model, in.ConsumeIntegralInRange<int32_t>(-1, 5));

    bool geo = false;
    double latitude = 0.0, longitude = 0.0;
    if (in.ConsumeBool()) {
        // Both ranges reach past the valid degrees so that refusals are tried as well.
        latitude = in.ConsumeFloatingPointInRange<double>(-100.0, 100.0);
        longitude = in.ConsumeFloatingPointInRange<double>(-200.0, 200.0);
        const double altitude = in.ConsumeFloatingPointInRange<double>(-1e4, 1e4);
        geo = SUModelSetGeoReference(model, latitude, longitude, altitude, in.ConsumeBool(), in.ConsumeBool()) ==
              SU_ERROR_NONE;
        // Checked in both directions: latitude 90 must be accepted and 95 refused. After a refusal
        // geo stays false, and the saved file must carry no location.
        check(geo == (std::fabs(latitude) <= 90.0 && std::fabs(longitude) <= 180.0));
    }
    if (in.ConsumeBool())
        setText(model, "City", in.ConsumeRandomLengthString(64));
    if (in.ConsumeBool())
        setText(model, "Country", in.ConsumeRandomLengthString(64));

    SUEntitiesRef root{nullptr};
    check(SUModelGetEntities(model, &root) == SU_ERROR_NONE);
    // Entities a new group may be placed in, the root first; the first group can therefore only go
    // to the root.
    std::vector<SUEntitiesRef> parents{root};
    const int groups = in.ConsumeIntegralInRange<int>(0, 5);
    for (int g = 0; g < groups; ++g) {
        SUGroupRef group{nullptr};
        check(SUGroupCreate(&group) == SU_ERROR_NONE);
        SUEntitiesRef entities{nullptr};
        check(SUGroupGetEntities(group, &entities) == SU_ERROR_NONE);
        fillGroup(in, entities);
        const SUEntitiesRef parent = parents[in.ConsumeIntegralInRange<std::size_t>(0, parents.size() - 1)];
        check(SUEntitiesAddGroup(parent, group) == SU_ERROR_NONE);
        // Added after its parent was drawn, so a group is never its own ancestor, while later
        // groups may nest in it.
        parents.push_back(entities);
    }
    // Filled last, so the root can hold faces beside its groups.
    if (in.ConsumeBool())
        fillGroup(in, root);

    Counts counts;
    countEntities(root, &counts);
    const bool asObj = in.ConsumeBool();
    const std::string& path = asObj ? obj : glb;
    check(SUModelSaveToFile(model, path.c_str()) == SU_ERROR_NONE);
    if (!asObj) {
        checkGlbLayout(path);
        checkGlbMeshes(path);
    }
    ModelSummary summary;
    std::string error;
    check(readModelSummary(path, &summary, &error));
    if (summary.triangles != counts.triangles)
        std::fprintf(stderr, "triangles: file %lld, model %lld (%s)\n", static_cast<long long>(summary.triangles),
                     static_cast<long long>(counts.triangles), path.c_str());
    check(summary.triangles == counts.triangles);
    // The summary's groups are compared with the entities that have faces, not with the groups
    // created: an empty group does not count.
    check(summary.groups == counts.meshes);
    check(summary.hasGeolocation == geo);
    if (geo)
        check(std::fabs(summary.latitude - latitude) < 1e-6 && std::fabs(summary.longitude - longitude) < 1e-6);

    // The model goes before SUTerminate, and the groups attached to it need no release of their
    // own.
    check(SUModelRelease(&model) == SU_ERROR_NONE);
    SUTerminate();
    // Removed so that a later input cannot read this model by mistake.
    std::remove(path.c_str());
    return 0;
}
