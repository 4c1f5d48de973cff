// What a model file can hold: a .glb counts its length in 32 bits.
#pragma once

#include <cstdint>
#include <string>

#include "platform/suapi/glb_layout.h"
#include "platform/suapi/suapi.h"

// The largest .glb, in bytes.
constexpr std::uint64_t kGlbMostBytes = suapi::kGlbMostBytes;

// Whether path names a .glb (by its extension, in any case).
bool isGlbPath(const std::string& path);

// Bytes a .glb group of so many vertices and triangles takes, as the .glb writer lays it
// out: positions and normals (and texture coordinates when textured), padded indices, and
// the most its scene description takes.
std::uint64_t glbGroupBytes(std::uint64_t vertices, std::uint64_t triangles, bool textured = false);

// The most an embedded picture of encodedBytes (its JPEG or PNG) takes in a .glb, with its
// material of a name of nameBytes.
std::uint64_t glbPictureBytes(std::uint64_t encodedBytes, std::uint64_t nameBytes);

// Bytes a .glb takes for a full-resolution terrain of width x height samples cut into
// segmentsX x segmentsY groups (planSegments, the terrain builder's cut). 0 for no cell.
std::uint64_t glbTerrainBytes(std::int32_t width, std::int32_t height, std::int32_t segmentsX,
                              std::int32_t segmentsY);

// Bytes a .glb of the model as built takes: every group with faces, at any depth, by its
// counts (a group with a textured front material and texture coordinates as textured), and
// the file's headers and fixed scene description. The pictures are not counted: their
// encoded sizes are the model's callers' to add (glbPictureBytes).
std::uint64_t glbModelBytes(SUModelRef model);
