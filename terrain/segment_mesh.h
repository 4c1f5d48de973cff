// The meshes of one segment that are not the plain grid, as values: the cells of a window
// that hold no no-data, and the simplified triangulation placed where the full-resolution
// mesh puts its vertices.
#pragma once

#include <cstdint>
#include <vector>

#include "core/placement.h"
#include "terrain/reference.h"
#include "terrain/tin.h"

// Points (model units, three per vertex) and triangles (three point indices each,
// counter-clockwise seen from above) of one group, every edge soft.
struct TerrainPiece {
    std::vector<double> points;
    std::vector<std::uint32_t> triangles;
    std::size_t edges = 0; // their number when known, else 0 (counted from the triangles)
};

// Where a segment's vertices go: sample (x, y) of the buffer at x * scale.x + originX,
// -(y * scale.y) + originY, its height times scale.z (all in model units); through a
// placement with a transform, the sample's position in the section's own system (own
// scale) goes through it, and the frame's origin comes off, times factor.
struct SegmentFrame {
    PixelScale scale;       // model units per column, row and height unit
    double originX, originY; // element (0, 0) in model units
    PixelScale own;         // the section's own pixel scale, for the transform
    double factor;          // model units per frame unit
    const FramePlacement* placement; // null or without transform: no transform
};

// Whether a sample of columns x0 .. x1 - 1 and rows y0 .. y1 - 1 is not finite (no-data).
bool windowHasHole(const float* heights, std::int32_t width, std::int32_t x0, std::int32_t x1, std::int32_t y0,
                   std::int32_t y1);

// The plain grid of a window without no-data: every sample a vertex, row after row, whose
// triangles the builder makes as the lattice's rule; a position PROJ cannot transform is left
// out (fewer points than samples then). edges: the lattice's. room: an array whose memory
// the points may take (its values are not read).
TerrainPiece gridPiece(const GridWindow& window, const SegmentFrame& frame, std::vector<double> room = {});

// The window's cells whose four corners are finite, two triangles each sharing the south-east
// to north-west diagonal; only the samples a kept cell uses become vertices, in the order of
// first use.
TerrainPiece holedPiece(const GridWindow& window, const SegmentFrame& frame);

// The simplified mesh of the window: its points where the full-resolution mesh puts them, its
// triangles as they are; one disc of triangles, so Euler's formula gives its edges.
TerrainPiece simplifiedPiece(const GridWindow& window, const SegmentFrame& frame, TinMesh mesh);
