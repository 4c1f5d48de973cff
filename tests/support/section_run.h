// One section through a reader and the job's section pipeline, as an import runs them, for
// the readers' tests: what the reader returned and what the pipeline made of it. The
// pipeline takes the section whatever happens.
#pragma once

#include <cstdint>
#include <vector>

#include "core/section_record.h"
#include "job/section_pipeline.h"
#include "terrain/section_raster.h"

class ModelContext;

namespace testsupport {

struct SectionRun {
    int status = -1; // the raster's RasterStatus as a number
    RasterHeights heightsState = RasterHeights::missing;
    std::vector<float> heights; // a copy of the raster's heights, when asked for
    std::int32_t width = 0, height = 0;
    SectionOutcome outcome;
};

template <class Reader>
SectionRun runSection(Reader& reader, SectionJob& job, ModelContext* context, SectionRecord* section,
                      std::int32_t index, bool keepHeights = false)
{
    SectionPtr owned(section);
    SectionRaster raster = reader.processSection(*owned, index);
    SectionRun run;
    run.status = static_cast<int>(raster.status);
    run.heightsState = raster.heightsState;
    run.width = raster.width;
    run.height = raster.height;
    if (keepHeights && raster.heights)
        run.heights.assign(raster.heights.get(),
                           raster.heights.get() + static_cast<std::size_t>(raster.width) * raster.height);
    run.outcome = placeAndBuildSection(job, context, std::move(owned), index, std::move(raster));
    return run;
}

} // namespace testsupport
