// The GeoTIFF reader: one section's image (tiled or stripped, classic or BigTIFF) read block
// by block into a height buffer, placed at its pixel centres, and handed to the terrain
// builder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <tiffio.h>

#include "core/placement.h"
#include "core/section_record.h"
#include "geotiff/block_copy.h"
#include "geotiff/image_tags.h"
#include "model/section_reader.h"

class ModelContext;

// A height buffer from libtiff's allocator.
struct TiffFree {
    void operator()(float* heights) const { _TIFFfree(heights); }
};
using HeightsBuffer = std::unique_ptr<float, TiffFree>;

// One per section; owns nothing.
class TifImporter {
public:
    TifImporter(const bool* debugFlag, ReaderJob* job, ModelContext* modelContext);

    // kSectionRead: the section ended normally (blocks absent from the file or not
    // decodable take the section's NODATA value), or the file could not be opened (not
    // taken), had a sample layout that is not read, or its pixels could not be buffered
    // (taken: the record stays on the list without a mesh);
    // kSectionRefused: no usable pixel scale, a rectangle outside the image, or a rotated
    // ModelTransformation or world file (no record; the rotation is reported whatever the
    // debug flag);
    // kSectionNoMemory: the MapParameters record could not be allocated.
    SectionResult processSection(SectionRecord* section, std::int32_t index);

private:
    bool debug() const;
    // The image's coordinate system, first match: the CRS key, the GeoKeys (named), then the
    // UTM zone of the citations, the GeoKey tables or the UTMZONE key. The key fills in only
    // when it agrees with what the image names; *keyIgnored when it does not.
    SectionSystem resolveSystem(TIFF* tif, const SectionRecord& section, GeoTiffBlock* geo, bool* keyIgnored);
    // The steps between the record's append and its overlap scan: tiling and sample layout
    // checks, the height buffer (*heights, *dstSiz), the no-data fields
    // and the tie point moved to the window. false when there is nothing to mesh.
    bool readHeights(TIFF* tif, SectionRecord* section, ImageTags* imageTags, MapParameters* record,
                     HeightsBuffer* heights, BufferSize* dstSiz);

    std::string damage;           // the first block of the section that could not be read, as a clause
    ReaderJob* job;               // not owned: receives the MapParameters record
    ModelContext* modelContext;   // not owned: reference offer and mesh hand-over
    const bool* debugFlag;        // not owned: the job's flag, read before every debug line
};

// The reader's row in the section loop: a TifImporter on the job's flag, list and model.
SectionResult readTifSection(ReaderJob& job, SectionRecord* section, std::int32_t index);
