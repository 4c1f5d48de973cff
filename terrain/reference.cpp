/*
 * Keeps the first section's georeference as the model's origin and expresses later sections
 * relative to it. An accepted offer may also choose a frame; place() then subtracts the reference
 * point in frame units, or the plain tie point when there is no frame. Offers must therefore come
 * before the placements that rely on them.
 */
#include "terrain/reference.h"

bool ModelReference::offer(const TiePoint& tie, UtmZone zone, std::int32_t ellipse, double radius,
                           double flatteningInv, std::string countryName, std::string cityName)
{
    if (isSet)
        return false;
    tiePoint = tie;
    utmZone = zone;
    ellipseId = ellipse;
    ellipseRadius = radius;
    ellipseFlatteningInv = flatteningInv;
    country = std::move(countryName);
    city = std::move(cityName);
    isSet = true;
    return true;
}

bool ModelReference::offer(const MapParameters& record, const SectionSystem* sectionSystem)
{
    // A null name becomes an empty string, as std::string cannot be built from null. A refused
    // offer returns before the system is touched, so tie point and frame stay those of one
    // section.
    if (!offer(record.tiePoint, record.utmZone, record.ellipseId, record.ellipseRadius, record.ellipseFlatteningInv,
               record.country ? record.country : "", record.city ? record.city : ""))
        return false;
    if (sectionSystem)
        chooseFrame(*sectionSystem);
    return true;
}

void ModelReference::chooseFrame(const SectionSystem& sectionSystem)
{
    system.crs = sectionSystem.crs.clone();
    system.named = sectionSystem.named;
    frame = ModelFrame::choose(system.crs, tiePoint.X, tiePoint.Y, !sectionSystem.named);
    frameOriginX = tiePoint.X;
    frameOriginY = tiePoint.Y;
    // The origin set above is right only if the frame is the system itself; otherwise the tie
    // point has to be carried into the frame.
    if (frame && !frame.isReferenceSystem()) {
        const FrameTransform toFrame = FrameTransform::between(system.crs, frame);
        // Without the reference point in the frame nothing could be placed against it, so the
        // frame is given up.
        if (!toFrame || toFrame.transform(&frameOriginX, &frameOriginY, 1) != 0)
            frame = ModelFrame();
    }
    // The failed transform may have overwritten the origin, so it is set back to the tie point.
    if (!frame) {
        frameOriginX = tiePoint.X;
        frameOriginY = tiePoint.Y;
    }
}

SectionPlacement ModelReference::place(const TiePoint& tie, const FrameTransform* transform) const
{
    SectionPlacement out;
    out.origin[0] = tie.X;
    out.origin[1] = tie.Y;
    // The height is not reduced by the reference's: only x and y become relative.
    out.origin[2] = tie.Z;
    if (frame) {
        FramePlacement& placement = out.placement;
        placement.metresPerUnit = frame.metresPerUnit();
        placement.originX = frameOriginX;
        placement.originY = frameOriginY;
        if (transform && *transform && !transform->isIdentity()) {
            // Only the pointer is kept, so the transform must outlive the placement.
            placement.transform = transform;
            placement.tieX = tie.X;
            placement.tieY = tie.Y;
        }
        out.origin[0] -= placement.originX;
        // Tie x 500100 against a reference at 500000 gives origin 100. With no reference set, the
        // coordinates stay absolute.
        out.origin[1] -= placement.originY;
    } else if (isSet) {
        out.origin[0] -= tiePoint.X;
        out.origin[1] -= tiePoint.Y;
    }
    return out;
}
