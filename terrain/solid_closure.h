// Closing a terrain surface into a solid on a flat base: side walls from the surface's open
// edges straight down to the base and a bottom under every face. Pure geometry: points are
// x, y, z triples, triangles three indices each, faces up (counter-clockwise seen from above).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SurfaceMesh {
    std::vector<double> points;
    std::vector<std::uint32_t> triangles;
};

// Makes one vertex of points that are equal bit for bit, in the order they first come.
class PointWelder {
public:
    // The index of the point (x, y, z) in mesh->points, added when new.
    std::uint32_t add(const double p[3], SurfaceMesh* mesh);

private:
    struct Slot {
        double x, y, z;
        std::uint32_t index;
    };
    std::vector<Slot> slots_; // open addressing; size a power of two
    std::size_t used_ = 0;
    void grow();
};

// The base height: BASE metres below the lowest point (a negative depth: a tenth of the height
// range, or a metre on flat ground), or the absolute height `absolute` when hasAbsolute.
// unitsPerMetre turns metres into the points' units. false with *why when the base would not
// lie below the lowest point.
bool solidBaseHeight(const SurfaceMesh& surface, double depthMetres, bool hasAbsolute, double absoluteMetres,
                     double unitsPerMetre, double* base, std::string* why);

struct ClosureCounts {
    std::size_t wallTriangles = 0;
    std::size_t bottomTriangles = 0;
    std::size_t openEdges = 0; // the surface's edges that got a wall
    std::size_t cornerTriangles = 0; // faces taken off where holes or outlines touched at a point
};

// Appends to mesh (a welded surface, faces up) its walls and bottom at height base, which lies
// below every point. Each open edge gets a wall of two triangles down to the base; the bottom
// is the surface's own triangulation laid flat at the base, facing down, so that its outline
// is the walls' lower edges exactly, whatever the outline (holes become shafts), then thinned
// inside: points off the outline go as long as the rest stays a triangulation. Where two
// holes, or a hole and the outline, touch only at a point, the faces at that point but its
// largest fan are taken off first (their walls would meet at one vertical edge). false with
// *why, mesh unchanged, when the surface is no single sheet: an edge used by more than two
// faces, or twice in one direction (surfaces over one another).
bool closeSurface(SurfaceMesh* mesh, double base, ClosureCounts* counts, std::string* why);

// The volume a closed mesh encloses (positive when its faces point outward).
double enclosedVolume(const SurfaceMesh& mesh);
