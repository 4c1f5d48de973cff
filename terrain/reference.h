// The reference the first section sets for the whole model, and how every section is placed
// against it: its tie point (the model's origin and geolocation), its system and the model's
// frame chosen from that system.
#pragma once

#include <cstdint>
#include <string>

#include "core/placement.h"
#include "geodesy/crs.h"

// How one section's vertices reach the model's frame when its system is not the frame's:
// each vertex's position in the section's own system (tieX + column * scale.x, tieY - row *
// scale.y, the buffer's element (0, 0) at the tie point) goes through transform, then the
// reference point's frame position comes off and the frame's units become metres.
struct FramePlacement {
    const FrameTransform* transform = nullptr; // not owned; null: plain subtraction
    double tieX = 0.0, tieY = 0.0;
    double originX = 0.0, originY = 0.0;
    double metresPerUnit = 1.0;
    const CoordinateSystem* system = nullptr; // not owned: the section's own system, when known
};

// Where a section's buffer lies relative to the reference: origin is element (0, 0) in
// metres (x, y, z); placement says how the vertices reach the frame.
struct SectionPlacement {
    double origin[3] = {0.0, 0.0, 0.0};
    FramePlacement placement;
};

class ModelReference {
public:
    // The first offer becomes the reference (true); later offers change nothing (false).
    // system (null: none) chooses the model's frame at the tie point (a system not named by
    // a file or the user is the frame whatever its scale); an empty one leaves no frame, and
    // sections are then placed by subtraction of the reference tie point.
    bool offer(const MapParameters& record, const SectionSystem* system);
    // The same for a reference given field by field (no system).
    bool offer(const TiePoint& tiePoint, UtmZone utmZone, std::int32_t ellipseId, double ellipseRadius,
               double ellipseFlatteningInv, std::string country, std::string city);

    // A section with tie point tie (element (0, 0) of its buffer) placed against the
    // reference; transform: the section's way into the frame (null or the identity: plain
    // subtraction of the reference point's frame position, the frame's units made metres).
    SectionPlacement place(const TiePoint& tie, const FrameTransform* transform) const;

    bool isSet = false;
    TiePoint tiePoint{};
    UtmZone utmZone{};
    std::int32_t ellipseId = 0;
    double ellipseRadius = 0.0;
    double ellipseFlatteningInv = 0.0;
    std::string country;
    std::string city;
    SectionSystem system; // the reference section's; empty when it had none
    ModelFrame frame;     // empty without a reference system
    double frameOriginX = 0.0; // the reference tie point in the frame's units
    double frameOriginY = 0.0;

private:
    void chooseFrame(const SectionSystem& sectionSystem);
};
