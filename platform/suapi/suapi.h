/* In-memory stand-in for the host application's C API: models, entities, groups, faces,
 * welded vertices, edges with soft flags, geo reference, shadow info, typed values, units,
 * and saving to .glb and .obj. C linkage; no C++ type crosses this surface.
 * (Being completed with the model issue: keep the handle names below.) */
#ifndef VENDRAL_SUAPI_H
#define VENDRAL_SUAPI_H

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles: one pointer each, null when not set. */
typedef struct { void* ptr; } SUModelRef;
typedef struct { void* ptr; } SUEntitiesRef;
typedef struct { void* ptr; } SUGroupRef;
typedef struct { void* ptr; } SUEdgeRef;
typedef struct { void* ptr; } SUGeometryInputRef;
typedef struct { void* ptr; } SULoopInputRef;
typedef struct { void* ptr; } SUShadowInfoRef;
typedef struct { void* ptr; } SUTypedValueRef;

#ifdef __cplusplus
}
#endif

#endif
