// The GeoTIFF reader: one section's image (tiled or stripped, classic or BigTIFF) read block
// by block into a height buffer, placed at its pixel centres, and returned as a SectionRaster.
#pragma once

#include <string>

#include <cstdint>
#include <memory>

#include <tiffio.h>

#include "core/placement.h"
#include "core/section_record.h"
#include "geotiff/block_copy.h"
#include "geotiff/image_tags.h"
#include "terrain/section_raster.h"

// One per section; owns nothing.
class TifImporter {
public:
    // None is owned: debugFlag gates the debug lines (read before each line), systems
    // makes the sections' coordinate systems, blocks (may be null) keeps decoded blocks for
    // the windows after this one.
    TifImporter(const bool* debugFlag, SystemCache* systems, BlockCache* blocks = nullptr);

    // Reads the section's image. RasterStatus::read: placed, with its heights (blocks absent
    // from the file or not decodable take the section's NODATA value), or with them
    // unreadable (a sample layout that is not read, or pixels that could not be buffered);
    // RasterStatus::refused: the file could not be opened, no usable pixel scale, a
    // rectangle outside the image, or a rotated ModelTransformation or world file (the
    // rotation is reported whatever the debug flag). The reason says why there are no heights.
    SectionRaster processSection(const SectionRecord& section, std::int32_t index);

    // More cells per byte of file than this: the raster is mostly blocks absent from the file.
    static constexpr std::uint64_t kCellsPerByteLimit = 1000;

private:
    bool debug() const;
    // The warning, whatever the debug flag, for an image that declares more than
    // kCellsPerByteLimit cells per byte of its file.
    void warnIfMostlyAbsent(TIFF* tif, const BaselineTags& baseline, std::int32_t index) const;
    // The image's coordinate system, first match: the CRS key, the GeoKeys (named), then the
    // UTM zone of the citations, the GeoKey tables or the UTMZONE key. The key fills in only
    // when it agrees with what the image names; *keyIgnored when it does not.
    // libtiff's messages about the file not yet logged, in the debug log.
    void logTiffMessages(class TiffMessages& messages) const;
    SectionSystem resolveSystem(TIFF* tif, const SectionRecord& section, const GeoTags& geoTags, GeoTiffBlock* geo,
                                bool* keyIgnored, ReplacedCode* replaced, const std::string& sideSystem = {});
    // The heights of the fitted window into raster, with the no-data fields and the tie
    // point moved to the window; false (raster.reason set) when there is nothing to mesh.
    bool readHeights(TIFF* tif, const SectionRecord& section, const ImageTags& imageTags, SectionRaster* raster);

    SystemCache* systems;  // not owned
    BlockCache* blocks;    // not owned; may be null
    const bool* debugFlag; // not owned: the job's flag, read before every debug line
    std::int32_t sectionIndex = 0; // the section being read, for its log lines
};
