// What a model file can hold, told before the build: a .glb counts its length in 32 bits.
#pragma once

#include <cstdint>
#include <string>

#include "platform/suapi/glb_layout.h"

// The largest .glb, in bytes.
constexpr std::uint64_t kGlbMostBytes = suapi::kGlbMostBytes;

// Whether path names a .glb (by its extension, in any case).
bool isGlbPath(const std::string& path);

// Bytes a .glb takes at least for a full-resolution terrain of width x height samples cut
// into segmentsX x segmentsY groups (planSegments, the terrain builder's cut): each group's
// positions and normals, its indices and a little of the scene description, as the .glb
// writer lays them out. 0 for no cell.
std::uint64_t glbTerrainBytes(std::int32_t width, std::int32_t height, std::int32_t segmentsX,
                              std::int32_t segmentsY);
