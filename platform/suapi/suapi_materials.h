/* Materials with textures for the host API stand-in (see suapi.h for the general contract).
 * A texture holds 8-bit RGBA pixels; a material holds a name and at most one texture; the
 * model owns the materials added to it. Faces of entities carry a front material whose
 * texture is placed by texture coordinates at the entities' vertices, so that faces sharing
 * a vertex share its texture position.
 *
 * Saving: a .glb gets one glTF material per model material that some faces use, its texture
 * embedded as JPEG when every pixel is opaque (quality 90) and as PNG otherwise, and
 * TEXCOORD_0 (normalized unsigned shorts) on the meshes of such faces; a .obj gets a .mtl file beside it, its textures as
 * files in a folder named after the model ("site.obj": "site_textures/"), and "vt" lines. */
#ifndef VENDRAL_SUAPI_MATERIALS_H
#define VENDRAL_SUAPI_MATERIALS_H

#include "platform/suapi/suapi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct { void* ptr; } SUTextureRef;
typedef struct { void* ptr; } SUMaterialRef;

/* A texture of width x height pixels (1..16384 each) copied from rgba (four bytes a pixel,
 * row 0 at the top). *texture must be null; release with SUTextureRelease unless a material
 * took it over. */
SUResult SUTextureCreateFromImageData(SUTextureRef* texture, size_t width, size_t height, const uint8_t* rgba);
/* A texture from a JPEG or PNG held in memory (size bytes, copied), kept as it is: a save
 * embeds these bytes instead of encoding pixels, so that many large textures stay small
 * until then. SU_ERROR_INVALID_INPUT when the bytes begin as neither or give no size. */
SUResult SUTextureCreateFromEncodedData(SUTextureRef* texture, const uint8_t* bytes, size_t size);
SUResult SUTextureRelease(SUTextureRef* texture);
SUResult SUTextureGetDimensions(SUTextureRef texture, size_t* width, size_t* height);

/* A material named "material", no texture. *material must be null; release with
 * SUMaterialRelease unless a model took it over (then SU_ERROR_INVALID_INPUT). */
SUResult SUMaterialCreate(SUMaterialRef* material);
SUResult SUMaterialRelease(SUMaterialRef* material);
/* A non-empty UTF-8 name. */
SUResult SUMaterialSetName(SUMaterialRef material, const char* name);
/* The material takes the texture over (freeing one it had); *texture becomes null.
 * SU_ERROR_INVALID_INPUT for a texture another material holds. */
SUResult SUMaterialSetTexture(SUMaterialRef material, SUTextureRef* texture);
/* The material's texture, valid while the material holds it; SU_ERROR_NO_DATA without one. */
SUResult SUMaterialGetTexture(SUMaterialRef material, SUTextureRef* texture);

/* Moves count materials into the model, which owns them from then on, after those it has.
 * SU_ERROR_INVALID_INPUT (nothing moved) when one is owned already or listed twice. */
SUResult SUModelAddMaterials(SUModelRef model, size_t count, const SUMaterialRef* materials);
SUResult SUModelGetNumMaterials(SUModelRef model, size_t* count);

/* Every face of entities gets material on its front, its texture placed by uv: (u, v) for
 * each of the entities' vertexCount vertices in vertex order, u across the texture from its
 * left side, v from its bottom side, 0..1 (values outside are taken as 0 or 1), kept to a
 * 65535th of the texture. The material
 * must belong to a model. SU_ERROR_INVALID_INPUT when count is not the entities' vertex
 * count or a value is not finite. A later fill of the entities takes the material off. */
SUResult SUEntitiesSetFrontMaterialByVertexUV(SUEntitiesRef entities, SUMaterialRef material, size_t vertexCount,
                                              const double* uv);
/* The material of the entities' faces; SU_ERROR_NO_DATA when they have none. */
SUResult SUEntitiesGetFrontMaterial(SUEntitiesRef entities, SUMaterialRef* material);
/* Texture coordinates of vertex index; SU_ERROR_NO_DATA without a material. */
SUResult SUEntitiesGetTextureCoordinate(SUEntitiesRef entities, size_t index, double uv[2]);

#ifdef __cplusplus
}
#endif

#endif
