/*
 * Estimates how many bytes a .glb will take, so that a model too big for the format can be refused
 * before it is written. Two routes share glbGroupBytes: glbTerrainBytes works from a section's
 * planned cut before anything is built, and glbModelBytes walks the finished model's groups and
 * asks for their real counts. Nothing is kept between calls; the caller adds up sections and
 * pictures.
 */
#include "model/output_limit.h"

#include <vector>

#include "platform/suapi/suapi_materials.h"
#include "terrain/segment_plan.h"

namespace {

// The file's headers, the asset, scene and material text: whatever the group count.
constexpr std::uint64_t kGlbFixedBytes = 1024;

// Whether the writer lays the group's vertices out with texture coordinates: a front material
// with a texture, and coordinates for its vertices.
bool isTextured(SUEntitiesRef entities)
{
    SUMaterialRef material{nullptr};
    SUTextureRef texture{nullptr};
    double uv[2];
    // The material must be fetched before its texture. Vertex 0 is asked on behalf of the whole
    // group; uv itself is not used.
    return SUEntitiesGetFrontMaterial(entities, &material) == SU_ERROR_NONE &&
           SUMaterialGetTexture(material, &texture) == SU_ERROR_NONE &&
           SUEntitiesGetTextureCoordinate(entities, 0, uv) == SU_ERROR_NONE;
}

std::uint64_t entitiesBytes(SUEntitiesRef entities)
{
    std::uint64_t total = 0;
    std::size_t faces = 0, vertices = 0;
    // Entities without faces, such as a root that holds just groups, add nothing of their own, not
    // even a scene description.
    if (SUEntitiesGetNumFaces(entities, &faces) == SU_ERROR_NONE && faces > 0 &&
        SUEntitiesGetNumVertices(entities, &vertices) == SU_ERROR_NONE)
        total += glbGroupBytes(vertices, faces, isTextured(entities));
    std::size_t count = 0;
    if (SUEntitiesGetNumGroups(entities, &count) != SU_ERROR_NONE || count == 0)
        return total;
    std::vector<SUGroupRef> groups(count);
    // The call writes back how many groups it gave, and the loop goes by that number.
    if (SUEntitiesGetGroups(entities, count, groups.data(), &count) != SU_ERROR_NONE)
        return total;
    for (std::size_t i = 0; i < count; ++i) {
        SUEntitiesRef inner{nullptr};
        if (SUGroupGetEntities(groups[i], &inner) == SU_ERROR_NONE)
            total += entitiesBytes(inner);
    }
    return total;
}

} // namespace

bool isGlbPath(const std::string& path)
{
    // Keeps size() - 4 from wrapping around on a short path.
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".glb";
}

std::uint64_t glbGroupBytes(std::uint64_t vertices, std::uint64_t triangles, bool textured)
{
    const std::uint64_t indexBytes = 3 * triangles * suapi::glbIndexBytes(vertices);
    const std::uint64_t align = suapi::kGlbIndexAlignment;
    const std::uint64_t vertexBytes = textured ? suapi::kGlbTexturedVertexBytes : suapi::kGlbVertexBytes;
    // Index bytes are rounded up to the alignment: were it 4, one triangle with 2-byte indices, 6
    // bytes, would count as 8.
    return vertices * vertexBytes + (indexBytes + align - 1) / align * align + suapi::kGlbMostJsonPerGroup +
           (textured ? suapi::kGlbMostJsonPerTexturedGroup : 0);
}

std::uint64_t glbPictureBytes(std::uint64_t encodedBytes, std::uint64_t nameBytes)
{
    const std::uint64_t align = suapi::kGlbPictureAlignment;
    return (encodedBytes + align - 1) / align * align + suapi::kGlbMostJsonPerPicture +
           nameBytes * suapi::kGlbMostJsonPerNameByte;
}

std::uint64_t glbTerrainBytes(std::int32_t width, std::int32_t height, std::int32_t segmentsX,
                              std::int32_t segmentsY)
{
    const SegmentPlan plan = planSegments(width, height, segmentsX, segmentsY);
    std::uint64_t total = 0;
    for (const SegmentRange& row : plan.rows)
        for (const SegmentRange& column : plan.columns) {
            // Widened before multiplying, so large segments do not overflow 32 bits. A range of
            // 101 columns by 51 rows has 5151 vertices and 2 * 100 * 50 = 10000 triangles.
            const auto c = static_cast<std::uint64_t>(column.end - column.begin);
            const auto r = static_cast<std::uint64_t>(row.end - row.begin);
            total += glbGroupBytes(c * r, 2 * (c - 1) * (r - 1));
        }
    return total;
}

std::uint64_t glbModelBytes(SUModelRef model)
{
    SUEntitiesRef root{nullptr};
    if (SUModelGetEntities(model, &root) != SU_ERROR_NONE)
        return 0;
    return kGlbFixedBytes + entitiesBytes(root);
}
