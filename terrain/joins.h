// Joining strips: sections cut from one grid that touch (the column or row after one window's
// edge is the first of the other's) leave a gap of one cell between their facing sides. Each
// section keeps its sides; when a later section touches an earlier one, the gap is closed by
// a strip between the two sides, and corner cells where three or four sections meet are
// closed by a patch of their own. Every vertex is computed as the group beside it computes
// it, so the surfaces meet exactly. Pure: the pieces go to the model as values.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "core/placement.h"
#include "core/rect_index.h"
#include "geodesy/crs.h"
#include "terrain/reference.h"
#include "terrain/segment_mesh.h"
#include "terrain/terrain_plan.h"

// What joining strips need of a built section: its place on its grid and the heights of its
// window's four sides, with the samples its groups kept on each (all of them without MAXERROR).
struct SectionSides {
    std::int32_t index = 0; // the section's position in the configuration
    std::int32_t width = 0, height = 0;
    double scaleX = 0, scaleY = 0;   // metres per column and per row
    double originX = 0, originY = 0; // element (0, 0), metres from the reference
    // Model units, as the section's groups compute their vertices.
    double unitScaleX = 0, unitScaleY = 0, unitOriginX = 0, unitOriginY = 0, unitFactor = 1;
    // Placed through a coordinate transform: its grid is that of its own system, in which
    // scale and origin are given (the system's units; origin the own position of element
    // (0, 0)), and frameXY holds each side sample's model position as its groups compute it.
    bool transformed = false;
    CoordinateSystem system;        // a transformed section's own system
    std::vector<double> frameXY[4]; // x, y per side sample, model units
    // Sides in the order top, right, bottom, left; top and bottom run west to east, left and
    // right north to south.
    std::vector<float> heights[4];
    std::vector<std::uint8_t> kept[4];
};


// One piece that closes a gap: a strip between two sections (logged with their indices and
// its length in cells) or a corner patch.
struct JoinPiece {
    TerrainPiece piece;
    bool strip = false;
    std::int32_t earlier = 0, later = 0; // the sections' configuration indices
    std::int32_t cells = 0;              // a strip's length
};

// The sections built so far, as their joins need them.
class TerrainJoins {
public:
    // Marks in plan->forcedSide the samples of a section about to be built (width x height
    // samples of scale, element (0, 0) at origin, metres from the reference) where strips to
    // the earlier sections will end, so that the simplified groups keep a vertex there.
    void forceStretchEnds(std::int32_t width, std::int32_t height, const PixelScale& scale, const double origin[3],
                          const FramePlacement* placement, TerrainPlan* plan) const;
    // Records the sides of the section just built (index: its configuration position) as its
    // groups placed them: model units are metres times unitFactor, frame units times the
    // placement's metres per unit.
    void recordSides(std::int32_t index, std::int32_t width, std::int32_t height, const PixelScale& scale,
                     const float* heights, const double origin[3], const TerrainPlan& plan, double unitFactor,
                     const FramePlacement* placement);
    // The pieces that close the gaps between the section recorded last and the earlier
    // sections on its grid that touch it, in build order: the strips, then the corner cells
    // where three or four sections meet. Only once per recorded section; empty when nothing
    // is pending.
    std::vector<JoinPiece> joinLast();
    // Forgets the pending section without joining it.
    void skipPending() { joinPending_ = false; }

    const std::vector<SectionSides>& sections() const { return built_; }

private:
    // Sections with one window on one grid lie alike against any other, so each such group is
    // looked at once: many identical overlapping sections would otherwise cost quadratic time.
    using WindowKey = std::tuple<bool, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::int32_t,
                                 std::int32_t>;
    static WindowKey windowKey(const SectionSides& s);
    // Groups (positions in groups_) that may touch or overlap s (within a cell).
    std::vector<std::int32_t> groupsNear(const SectionSides& s) const;

    std::vector<SectionSides> built_;               // every section recorded, in order
    std::vector<std::vector<std::int32_t>> groups_; // positions in built_ sharing one window, ascending
    std::map<WindowKey, std::vector<std::int32_t>> groupsOf_; // the groups with a window (one per system)
    RectIndex builtRects_; // groups_' windows in metres, so that a section meets only those near it
    bool joinPending_ = false;        // the last recorded section is not joined yet
};
