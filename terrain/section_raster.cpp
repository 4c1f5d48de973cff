/*
 * Turns read states into log text, builds the raster that stands for a failed read, and formats
 * the debug line for a section's system.
 */
#include "terrain/section_raster.h"

#include "core/log.h"

const char* rasterStatusText(RasterStatus status)
{
    switch (status) {
    case RasterStatus::read:
        return "read";
    case RasterStatus::refused:
        return "refused";
    case RasterStatus::noMemory:
        return "no memory";
    }
    // Reached only by a value outside the enum; leaving out a default lets compilers warn of an
    // unhandled state.
    return "unknown";
}

const char* rasterHeightsText(RasterHeights heights)
{
    switch (heights) {
    case RasterHeights::read:
        return "heights read";
    case RasterHeights::unreadable:
        return "heights unreadable";
    case RasterHeights::missing:
        return "heights missing";
    }
    return "unknown";
}

SectionRaster SectionRaster::failed(RasterStatus status, std::string reason)
{
    // Everything but status and reason keeps its default, so heights is null and the size is 0 x
    // 0.
    SectionRaster raster;
    raster.status = status;
    raster.reason = std::move(reason);
    return raster;
}

std::wstring sectionSystemLine(const bool* debugFlag, std::int32_t index, const SectionSystem& system)
{
    if (!system.crs || debugEnabled(debugFlag) != 1)
        return {};
    return logFormat(L"INFO: Coordinate system of file section %d: %s.\n", index,
                     logWide(system.crs.name()).c_str());
}
