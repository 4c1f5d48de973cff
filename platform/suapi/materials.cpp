// Textures, materials and their placement on the faces of entities.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/pictures/picture_codec.h"
#include "platform/suapi/suapi_internal.h"
#include "platform/suapi/suapi_materials.h"

using namespace suapi;

namespace {

// Keeps exceptions from leaving the C functions: running short of memory and every other failure
// become result codes. Since guard is noexcept, anything that got past these handlers would end
// the program.
template <class F> SUResult guard(F&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return SU_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return SU_ERROR_INVALID_INPUT;
    }
}

// With both sides at this limit, the pixels take 16384 * 16384 * 4 = 1073741824 bytes, so neither
// that product nor a side overflows its type.
constexpr std::size_t kMostTextureSide = 16384;

// Frees object (behind *handle) unless another object owns it (its taken flag).
template <class T> SUResult releaseFree(void** handle, T* object, bool T::*taken)
{
    if (!object)
        return SU_ERROR_INVALID_HANDLE;
    // A taken object belongs to its material or model, so the caller's handle is left as it is and
    // nothing is freed.
    if (object->*taken)
        return SU_ERROR_INVALID_INPUT;
    object->kind = Kind::Dead;
    delete object;
    *handle = nullptr;
    return SU_ERROR_NONE;
}

} // namespace

extern "C" {

SUResult SUTextureCreateFromImageData(SUTextureRef* texture, size_t width, size_t height, const uint8_t* rgba)
{
    if (!texture)
        return SU_ERROR_NULL_OUTPUT;
    // An output handle must come in null; overwriting a live one would lose the object behind it.
    if (texture->ptr)
        return SU_ERROR_OVERWRITE_VALID;
    if (!rgba || width == 0 || height == 0 || width > kMostTextureSide || height > kMostTextureSide)
        return SU_ERROR_INVALID_INPUT;
    return guard([&] {
        auto* t = new Texture;
        t->width = static_cast<std::int32_t>(width);
        t->height = static_cast<std::int32_t>(height);
        // Until the handle receives it, t has no owner, so a failed copy must free it before guard
        // turns the exception into a result.
        try {
            t->rgba.assign(rgba, rgba + width * height * 4);
        } catch (...) {
            delete t;
            throw;
        }
        // Reads just the alpha bytes (3 and 7 in a picture of 2 by 1) and stops at the first one
        // below 255.
        for (std::size_t i = 3; i < t->rgba.size() && t->opaque; i += 4)
            t->opaque = t->rgba[i] == 255;
        texture->ptr = t;
        return SU_ERROR_NONE;
    });
}

SUResult SUTextureCreateFromEncodedData(SUTextureRef* texture, const uint8_t* bytes, size_t size)
{
    if (!texture)
        return SU_ERROR_NULL_OUTPUT;
    if (texture->ptr)
        return SU_ERROR_OVERWRITE_VALID;
    std::int32_t w = 0, h = 0;
    // The size is read from the encoded bytes before anything is allocated; the null test comes
    // first because pictureSize reads through the pointer.
    if (!bytes || !pictures::pictureSize(bytes, size, &w, &h) || w > static_cast<std::int32_t>(kMostTextureSide) ||
        h > static_cast<std::int32_t>(kMostTextureSide))
        return SU_ERROR_INVALID_INPUT;
    return guard([&] {
        auto* t = new Texture;
        t->width = w;
        t->height = h;
        try {
            // The bytes are kept as they came, and no pixels are filled in.
            t->encoded.assign(reinterpret_cast<const char*>(bytes), size);
        } catch (...) {
            delete t;
            throw;
        }
        // Judged by format alone: a JPEG has no alpha, while any other picture counts as not
        // opaque even if all its pixels are.
        t->opaque = pictures::isJpeg(bytes, size);
        texture->ptr = t;
        return SU_ERROR_NONE;
    });
}

SUResult SUTextureRelease(SUTextureRef* texture)
{
    return texture ? releaseFree(&texture->ptr, asTexture(texture->ptr), &Texture::held) : SU_ERROR_INVALID_HANDLE;
}

SUResult SUTextureGetDimensions(SUTextureRef texture, size_t* width, size_t* height)
{
    const Texture* t = asTexture(texture.ptr);
    if (!t)
        return SU_ERROR_INVALID_HANDLE;
    if (!width || !height)
        return SU_ERROR_NULL_OUTPUT;
    *width = static_cast<size_t>(t->width);
    *height = static_cast<size_t>(t->height);
    return SU_ERROR_NONE;
}

SUResult SUMaterialCreate(SUMaterialRef* material)
{
    if (!material)
        return SU_ERROR_NULL_OUTPUT;
    if (material->ptr)
        return SU_ERROR_OVERWRITE_VALID;
    return guard([&] {
        material->ptr = new Material;
        return SU_ERROR_NONE;
    });
}

SUResult SUMaterialRelease(SUMaterialRef* material)
{
    return material ? releaseFree(&material->ptr, asMaterial(material->ptr), &Material::owned)
                    : SU_ERROR_INVALID_HANDLE;
}

SUResult SUMaterialSetName(SUMaterialRef material, const char* name)
{
    Material* m = asMaterial(material.ptr);
    if (!m)
        return SU_ERROR_INVALID_HANDLE;
    if (!name || !*name)
        return SU_ERROR_INVALID_INPUT;
    return guard([&] {
        m->name = name;
        return SU_ERROR_NONE;
    });
}

// Moves the texture from the caller to the material. On success the caller's handle is null; on
// failure both sides are unchanged.
SUResult SUMaterialSetTexture(SUMaterialRef material, SUTextureRef* texture)
{
    Material* m = asMaterial(material.ptr);
    if (!m || !texture)
        return SU_ERROR_INVALID_HANDLE;
    Texture* t = asTexture(texture->ptr);
    if (!t)
        return SU_ERROR_INVALID_HANDLE;
    // This must come before the delete below: it also refuses the texture this material already
    // holds, which would otherwise be freed and then stored.
    if (t->held)
        return SU_ERROR_INVALID_INPUT;
    // Handles to the replaced texture that SUMaterialGetTexture gave out are dead from here on.
    delete m->texture;
    m->texture = t;
    t->held = true;
    texture->ptr = nullptr;
    return SU_ERROR_NONE;
}

SUResult SUMaterialGetTexture(SUMaterialRef material, SUTextureRef* texture)
{
    const Material* m = asMaterial(material.ptr);
    if (!m)
        return SU_ERROR_INVALID_HANDLE;
    if (!texture)
        return SU_ERROR_NULL_OUTPUT;
    if (!m->texture)
        return SU_ERROR_NO_DATA;
    // The handle is borrowed: the material still owns the texture, and SUTextureRelease refuses it
    // because held is set.
    texture->ptr = m->texture;
    return SU_ERROR_NONE;
}

// Takes all of the materials or none: the first loop only checks, and the flags change once
// nothing can fail any more.
SUResult SUModelAddMaterials(SUModelRef model, size_t count, const SUMaterialRef* materials)
{
    Model* md = asModel(model);
    if (!md)
        return SU_ERROR_INVALID_HANDLE;
    if (count && !materials)
        return SU_ERROR_INVALID_INPUT;
    for (size_t i = 0; i < count; ++i) {
        const Material* m = asMaterial(materials[i].ptr);
        if (!m)
            return SU_ERROR_INVALID_HANDLE;
        if (m->owned)
            return SU_ERROR_INVALID_INPUT;
        // The owned flags are not set during this pass, so a list such as {A, A} passes the test
        // above and is caught only by comparing with the earlier entries. The cost grows with the
        // square of count.
        for (size_t k = 0; k < i; ++k)
            if (materials[k].ptr == m)
                return SU_ERROR_INVALID_INPUT;
    }
    return guard([&] {
        // Reserving is the step that may run out of memory. Done first, it leaves no material
        // marked owned without being in the model's list.
        md->materials.reserve(md->materials.size() + count);
        for (size_t i = 0; i < count; ++i) {
            Material* m = asMaterial(materials[i].ptr);
            m->owned = true;
            md->materials.emplace_back(m);
        }
        return SU_ERROR_NONE;
    });
}

SUResult SUModelGetNumMaterials(SUModelRef model, size_t* count)
{
    const Model* md = asModel(model);
    if (!md)
        return SU_ERROR_INVALID_HANDLE;
    if (!count)
        return SU_ERROR_NULL_OUTPUT;
    *count = md->materials.size();
    return SU_ERROR_NONE;
}

// Gives the entities one material and a u, v pair per vertex, replacing what an earlier call set.
SUResult SUEntitiesSetFrontMaterialByVertexUV(SUEntitiesRef entities, SUMaterialRef material, size_t vertexCount,
                                              const double* uv)
{
    Entities* e = asEntities(entities);
    const Material* m = asMaterial(material.ptr);
    if (!e || !m)
        return SU_ERROR_INVALID_HANDLE;
    // The material must already belong to a model, as the entities keep a bare pointer to it. A
    // null uv passes only when there are no vertices.
    if (!m->owned || vertexCount != e->vertexCount() || (vertexCount && !uv))
        return SU_ERROR_INVALID_INPUT;
    // Clamping does not remove a NaN, and rounding one to an integer has no defined value, so such
    // input is refused before anything changes.
    for (size_t i = 0; i < 2 * vertexCount; ++i)
        if (!std::isfinite(uv[i]))
            return SU_ERROR_INVALID_INPUT;
    return guard([&] {
        // Built aside and swapped in at the end, so running out of memory leaves the earlier
        // coordinates and material in place.
        ArenaVector<std::uint16_t> values(2 * vertexCount);
        // Coordinates outside 0 to 1 are clamped, not wrapped: 1.25 is stored as 1 and -0.5 as 0.
        for (size_t i = 0; i < 2 * vertexCount; ++i)
            values[i] = static_cast<std::uint16_t>(std::lround(std::clamp(uv[i], 0.0, 1.0) * kUvUnit));
        e->uv.swap(values);
        e->material = m;
        return SU_ERROR_NONE;
    });
}

SUResult SUEntitiesGetFrontMaterial(SUEntitiesRef entities, SUMaterialRef* material)
{
    const Entities* e = asEntities(entities);
    if (!e)
        return SU_ERROR_INVALID_HANDLE;
    if (!material)
        return SU_ERROR_NULL_OUTPUT;
    if (!e->material)
        return SU_ERROR_NO_DATA;
    // Borrowed like the texture of SUMaterialGetTexture; the cast is there because the handle
    // holds a plain pointer while the entities keep a const one.
    material->ptr = const_cast<Material*>(e->material);
    return SU_ERROR_NONE;
}

SUResult SUEntitiesGetTextureCoordinate(SUEntitiesRef entities, size_t index, double uv[2])
{
    const Entities* e = asEntities(entities);
    if (!e)
        return SU_ERROR_INVALID_HANDLE;
    if (!uv)
        return SU_ERROR_NULL_OUTPUT;
    // Tested before the index because the coordinates are filled in only together with a material.
    if (!e->material)
        return SU_ERROR_NO_DATA;
    if (index >= e->vertexCount())
        return SU_ERROR_INVALID_INPUT;
    // Undoes the scaling of SUEntitiesSetFrontMaterialByVertexUV, so the caller gets the clamped
    // value rounded to a step of 1 / kUvUnit, not the exact input.
    uv[0] = e->uv[2 * index] / kUvUnit;
    uv[1] = e->uv[2 * index + 1] / kUvUnit;
    return SU_ERROR_NONE;
}

} // extern "C"
