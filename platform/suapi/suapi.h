/* In-memory stand-in for the host application's C API: models, entities, groups, faces,
 * welded vertices, edges with soft flags, geo reference, shadow info, typed values, units,
 * and saving to .glb and .obj. C linkage; no C++ type crosses this surface.
 *
 * General contract
 * - Every function returns an SUResult: SU_ERROR_NONE (0) on success, a non-zero code
 *   otherwise. On failure no output is written and nothing changes, unless a function says
 *   otherwise.
 * - Handles are opaque structs holding one pointer; a null pointer is "no object". A handle
 *   of the wrong kind or a null one gives SU_ERROR_INVALID_HANDLE. Create calls take a
 *   pointer to a handle that must be null first (else SU_ERROR_OVERWRITE_VALID).
 * - Lengths are in model units; the model's unit code says what one unit is (SUModelGetUnits).
 * - Not thread-safe: one thread uses the API at a time.
 * - No C++ exception leaves any function; a lack of memory is SU_ERROR_OUT_OF_MEMORY.
 */
#ifndef VENDRAL_SUAPI_H
#define VENDRAL_SUAPI_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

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

typedef enum SUResult {
    SU_ERROR_NONE = 0,
    SU_ERROR_INVALID_HANDLE = 1,  /* a null handle, or one of another kind */
    SU_ERROR_NULL_OUTPUT = 2,     /* an output pointer is null */
    SU_ERROR_INVALID_INPUT = 3,   /* an input out of range, not finite, null or malformed */
    SU_ERROR_UNSUPPORTED = 4,     /* a request the stand-in cannot serve (a file type) */
    SU_ERROR_WRITE_FAILED = 5,    /* the file could not be written; nothing was left behind */
    SU_ERROR_NO_DATA = 6,         /* the value asked for does not exist */
    SU_ERROR_OVERWRITE_VALID = 7, /* a create call got a handle that is not null */
    SU_ERROR_OUT_OF_MEMORY = 8,
    SU_ERROR_TEST_FAILURE = 9     /* a failure made on purpose through SUTestFailCall */
} SUResult;

/* A short English text for a result code; never null. */
const char* SUResultText(SUResult result);

/* ---- API life ------------------------------------------------------------------------- */

/* Starts (or, nested, counts) a use of the API. */
void SUInitialize(void);
/* Ends one use. When the last use ends, groups that were created but never added to any
 * entities are freed, and so are cached loop inputs. Models are not touched: release them
 * with SUModelRelease. Harmless without a matching SUInitialize. */
void SUTerminate(void);

/* ---- Model ---------------------------------------------------------------------------- */

/* Unit codes of a model: what one model length unit is. */
enum SUModelUnits {
    SUModelUnits_Inches = 0,
    SUModelUnits_Feet = 1,
    SUModelUnits_Millimeters = 2,
    SUModelUnits_Centimeters = 3,
    SUModelUnits_Meters = 4
};

/* A new, empty model: unit code 0 (inches), no geo reference, and shadow info holding the
 * keys "City" and "Country" as empty strings. *model must be null; release with
 * SUModelRelease. */
SUResult SUModelCreate(SUModelRef* model);
/* Frees the model with everything in it and sets *model to null. Handles into it become
 * invalid. */
SUResult SUModelRelease(SUModelRef* model);
/* The model's unit code (enum SUModelUnits). */
SUResult SUModelGetUnits(SUModelRef model, int32_t* units);
/* Sets the unit code; SU_ERROR_INVALID_INPUT for a code outside 0..4. Existing geometry
 * keeps its numbers (it is not converted). */
SUResult SUModelSetUnits(SUModelRef model, int32_t units);
/* The model's root entities; valid while the model lives. */
SUResult SUModelGetEntities(SUModelRef model, SUEntitiesRef* entities);

/* Geo-references the model at latitude and longitude (degrees) and altitude (model units).
 * SU_ERROR_INVALID_INPUT (and the model unchanged) for a latitude outside -90..90, a
 * longitude outside -180..180 or any value that is not finite. The two flags are stored. */
SUResult SUModelSetGeoReference(SUModelRef model, double latitude, double longitude, double altitude,
                                bool isZValueCentered, bool isOnOceanFloor);
/* Whether a geo reference was accepted. */
SUResult SUModelIsGeoReferenced(SUModelRef model, bool* isGeoReferenced);
/* The accepted geo reference; SU_ERROR_NO_DATA when there is none. Null outputs are
 * skipped, but at least one must be given. */
SUResult SUModelGetGeoReference(SUModelRef model, double* latitude, double* longitude, double* altitude);
/* The model's shadow info; valid while the model lives, never released by the caller. */
SUResult SUModelGetShadowInfo(SUModelRef model, SUShadowInfoRef* shadowInfo);

/* Writes the model to path (UTF-8). The format follows the extension, case-insensitively:
 * ".glb" (binary glTF 2.0) or ".obj" (Wavefront OBJ); any other gives SU_ERROR_UNSUPPORTED
 * and writes nothing. The file is written under a temporary name in the same folder and
 * renamed at the end: on SU_ERROR_WRITE_FAILED no partial file is left and an existing file
 * at path is untouched, and errno holds the system's reason (0 when there was none). The
 * new file takes a replaced file's permission bits. Lengths are written in metres, converted with the unit code.
 * .glb: one root node, under it one node per group in the order the groups were added (a
 *   group's own groups under its node); each group's faces become one triangle mesh with
 *   float32 positions, vertex normals (smooth across soft edges, split at hard ones) and
 *   uint16 or uint32 indices. y is up: model (x, y, z) is written as (x, z, -y). asset.extras
 *   holds "geoReference" {"latitude_deg", "longitude_deg", "altitude_m"} when the model is
 *   geo-referenced, and "city" and "country" when the shadow info holds them as strings.
 * .obj: a comment header with the geo reference and the texts, then per group "g" with its
 *   "v" lines (x east, y north, z up) and 1-based "f" lines. */
SUResult SUModelSaveToFile(SUModelRef model, const char* path);

/* What a save wrote, and the caller's hook that hears how far it has come. */
typedef struct SUSaveReport {
    /* In: called on the saving thread while the file is made, with the share of the save
     * done (0 to 1, never falling; 1 only once the file is in place). May be null. */
    void (*progress)(void* context, double done);
    void* context;
    /* Out, set when the save succeeded: the sets of entities written as groups of their own
     * (a .glb's nodes with a mesh, an .obj's "g" lines, a print's bodies), the triangles
     * written (polygons fanned), and whether a geo reference was written with which latitude
     * and longitude (a print file holds none). */
    size_t groups;
    size_t triangles;
    bool geoReferenced;
    double latitude;
    double longitude;
} SUSaveReport;

/* SUModelSaveToFile, telling report->progress how far it is and filling in report's outputs.
 * report may be null. */
SUResult SUModelSaveToFileWithReport(SUModelRef model, const char* path, SUSaveReport* report);

/* ---- Entities and groups ------------------------------------------------------------------ */

/* A new group with empty entities, owned by nobody until SUEntitiesAddGroup. *group must be
 * null. A group never added is freed by the last SUTerminate. */
SUResult SUGroupCreate(SUGroupRef* group);
/* The group's own entities; valid while the group lives. */
SUResult SUGroupGetEntities(SUGroupRef group, SUEntitiesRef* entities);
/* Moves a group that no entities own yet into entities (after those already there), which
 * own it from then on. SU_ERROR_INVALID_INPUT when the group is owned already or when it
 * would end up inside itself. */
SUResult SUEntitiesAddGroup(SUEntitiesRef entities, SUGroupRef group);

/* Counts of what the entities hold directly (a group's contents are its own). */
SUResult SUEntitiesGetNumGroups(SUEntitiesRef entities, size_t* count);
SUResult SUEntitiesGetNumFaces(SUEntitiesRef entities, size_t* count);
SUResult SUEntitiesGetNumVertices(SUEntitiesRef entities, size_t* count);
SUResult SUEntitiesGetNumEdges(SUEntitiesRef entities, size_t* count);
/* Up to capacity group handles, in the order they were added; *count is how many were
 * written. groups may be null when capacity is 0. */
SUResult SUEntitiesGetGroups(SUEntitiesRef entities, size_t capacity, SUGroupRef* groups, size_t* count);
/* The position of vertex index (0-based) in xyz[0..2]; SU_ERROR_INVALID_INPUT past the end. */
SUResult SUEntitiesGetVertex(SUEntitiesRef entities, size_t index, double xyz[3]);
/* Up to capacity vertex indices of face index, in loop order; *count is the face's full
 * number of vertices (which may exceed capacity). */
SUResult SUEntitiesGetFace(SUEntitiesRef entities, size_t index, size_t capacity, uint32_t* vertexIndices,
                           size_t* count);

/* The edges of the entities, in the order they were made, up to capacity; *count is how
 * many were written. With standAloneOnly only edges that bound no face are listed (the
 * stand-in makes none, so that count is 0). Edge handles stay valid until the entities
 * are filled again. */
SUResult SUEntitiesGetEdges(SUEntitiesRef entities, bool standAloneOnly, size_t capacity, SUEdgeRef* edges,
                            size_t* count);
SUResult SUEdgeSetSoft(SUEdgeRef edge, bool soft);
SUResult SUEdgeGetSoft(SUEdgeRef edge, bool* soft);
/* The two vertex indices (into the edge's entities) that the edge joins. */
SUResult SUEdgeGetVertexIndices(SUEdgeRef edge, uint32_t* first, uint32_t* second);

/* ---- Geometry input --------------------------------------------------------------------- */

/* An empty collection of vertices and faces to fill entities with. *input must be null. */
SUResult SUGeometryInputCreate(SUGeometryInputRef* input);
SUResult SUGeometryInputRelease(SUGeometryInputRef* input);
/* Appends a vertex (three doubles, model units); SU_ERROR_INVALID_INPUT for a value that is
 * not finite. Vertex indices count from 0 in order of addition. */
SUResult SUGeometryInputAddVertex(SUGeometryInputRef input, const double point[3]);
/* Adds a face whose outer loop is *loop. Every index must name a vertex already added and
 * the loop must hold at least three (else SU_ERROR_INVALID_INPUT). On success the input
 * takes the loop over: it is freed and *loop becomes null; on failure the caller keeps it.
 * faceIndex (may be null) receives the face's index within the input. */
SUResult SUGeometryInputAddFace(SUGeometryInputRef input, SULoopInputRef* loop, size_t* faceIndex);

/* An empty loop of vertex indices. *loop must be null. */
SUResult SULoopInputCreate(SULoopInputRef* loop);
SUResult SULoopInputRelease(SULoopInputRef* loop);
SUResult SULoopInputAddVertexIndex(SULoopInputRef loop, size_t vertexIndex);

/* Puts the input's faces into entities. With weldVertices, coincident vertices (the same
 * coordinates, also those already in the entities) become one vertex; without it each
 * input vertex stays its own. Every edge is made once and shared by the faces that use it;
 * new edges are hard. A face with fewer than three distinct vertices or no area is left out
 * and the fill still succeeds. Vertices that no face uses are not added. The input is not
 * changed. Edge handles taken from these entities before become invalid. */
SUResult SUEntitiesFill(SUEntitiesRef entities, SUGeometryInputRef input, bool weldVertices);

/* ---- Shadow info and typed values ------------------------------------------------------- */

/* Type codes of a typed value. */
enum SUTypedValueType {
    SUTypedValueType_Empty = 0,
    SUTypedValueType_Int32 = 3,
    SUTypedValueType_Double = 5,
    SUTypedValueType_String = 9
};

/* Copies the value stored under key into value; SU_ERROR_NO_DATA (value unchanged) when the
 * key holds nothing. */
SUResult SUShadowInfoGetValue(SUShadowInfoRef shadowInfo, const char* key, SUTypedValueRef value);
/* Stores a copy of value under key (a non-empty UTF-8 text). */
SUResult SUShadowInfoSetValue(SUShadowInfoRef shadowInfo, const char* key, SUTypedValueRef value);

/* A new empty typed value. *value must be null; release with SUTypedValueRelease. */
SUResult SUTypedValueCreate(SUTypedValueRef* value);
SUResult SUTypedValueRelease(SUTypedValueRef* value);
/* The value's type code (enum SUTypedValueType). */
SUResult SUTypedValueGetType(SUTypedValueRef value, int32_t* type);
/* Makes the value a string; SU_ERROR_INVALID_INPUT for null or text that is not UTF-8. */
SUResult SUTypedValueSetString(SUTypedValueRef value, const char* utf8);
/* Copies the string, NUL-terminated, into text when it fits in capacity bytes; *length (may
 * be null) receives its length in bytes without the NUL. SU_ERROR_INVALID_INPUT when the
 * value is not a string, and when capacity is too small (then only *length is set, so that
 * the caller can retry; text may be null for that). */
SUResult SUTypedValueGetString(SUTypedValueRef value, char* text, size_t capacity, size_t* length);
SUResult SUTypedValueSetInt32(SUTypedValueRef value, int32_t number);
/* SU_ERROR_INVALID_INPUT when the value is not an int32. */
SUResult SUTypedValueGetInt32(SUTypedValueRef value, int32_t* number);

/* ---- Solids and printing ------------------------------------------------------------------ */

/* Whether the faces of entities (not those of its groups) close up as the host's solid test
 * asks: there is a face, every edge bounds exactly two faces, and those two run along it in
 * opposite directions (one orientation throughout). */
SUResult SUEntitiesIsClosedManifold(SUEntitiesRef entities, bool* closed);

/* SUModelSaveToFile also writes ".stl" (binary STL, one facet per triangle, polygons fanned)
 * and ".3mf" (3D Manufacturing Format, one mesh object and build item per group that holds
 * faces), both in millimetres, as the host's export for printing does. The export's scale is
 * the host's setting, read from the environment when the file is written:
 *   VENDRAL_PRINT_SCALE  "1:N": one millimetre of print for N of the model
 *   VENDRAL_PRINT_SIZE   millimetres of print along the model's longer horizontal side
 *                        (over VENDRAL_PRINT_SCALE when both are set)
 *   VENDRAL_PRINT_ZSCALE heights multiplied on top of that (default 1)
 * Without either the print is true to size. The model's lowest point rests at z = 0 and its
 * south-west corner at x = y = 0. A setting that is not a positive number is
 * SU_ERROR_INVALID_INPUT, nothing written. */

#ifdef __cplusplus
}
#endif

#endif
