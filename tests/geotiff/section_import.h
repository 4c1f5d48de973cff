// One GeoTIFF section through the reader into a model, for the tests: the job, its model
// context, the records it collects and the vertices that reach the model.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/section_record.h"
#include "geotiff/tif_importer.h"
#include "job/import_job.h"
#include "model/model_context.h"
#include "platform/suapi/suapi.h"
#include "tests/support/section_run.h"
#include "tiff_fixture.h"

struct Vertex {
    double x, y, z;
};

// An import job with its model context, a created model and the records it collects.
struct Import {
    Import()
    {
        job.debugFlag = true;
        context.createModel(tempPath("out.glb").c_str());
    }
    ~Import()
    {
        while (ListLinks* e = job.mapParameters.popFront())
            releaseMapParameters(reinterpret_cast<MapParameters*>(e));
        context.saveAndClose();
    }

    SectionRecord* section(const std::string& path, PixelCorners corners)
    {
        SectionRecord* s = allocSectionRecord();
        std::snprintf(s->path, sizeof s->path, "%s", path.c_str());
        s->corners = corners;
        s->cornersCount = 4;
        s->scaleXY[0] = s->scaleXY[1] = 1.0f;
        s->segmentsX = s->segmentsY = 1;
        return s;
    }

    // Runs the section through the reader and the section pipeline, which takes it, and
    // returns what it logged; *result: the raster's status.
    std::string run(SectionRecord* s, std::int32_t index, int* result)
    {
        testing::internal::CaptureStdout();
        *result = testsupport::runSection(importer, job, &context, s, index).status;
        return testing::internal::GetCapturedStdout();
    }

    MapParameters* record(int i)
    {
        ListLinks* e = job.mapParameters.first();
        while (e && i-- > 0)
            e = job.mapParameters.next(e);
        return reinterpret_cast<MapParameters*>(e);
    }

    std::size_t groups()
    {
        SUEntitiesRef entities{};
        size_t n = 0;
        if (SUModelGetEntities(context.model, &entities) == SU_ERROR_NONE)
            SUEntitiesGetNumGroups(entities, &n);
        return n;
    }

    // The vertices of every group, in model units.
    std::vector<Vertex> vertices()
    {
        std::vector<Vertex> out;
        SUEntitiesRef root{};
        size_t n = 0;
        if (SUModelGetEntities(context.model, &root) != SU_ERROR_NONE || SUEntitiesGetNumGroups(root, &n) != SU_ERROR_NONE)
            return out;
        std::vector<SUGroupRef> groups(n);
        SUEntitiesGetGroups(root, n, groups.data(), &n);
        for (const SUGroupRef group : groups) {
            SUEntitiesRef entities{};
            size_t count = 0;
            if (SUGroupGetEntities(group, &entities) != SU_ERROR_NONE ||
                SUEntitiesGetNumVertices(entities, &count) != SU_ERROR_NONE)
                continue;
            for (size_t i = 0; i < count; ++i) {
                double xyz[3];
                if (SUEntitiesGetVertex(entities, i, xyz) == SU_ERROR_NONE)
                    out.push_back(Vertex{xyz[0], xyz[1], xyz[2]});
            }
        }
        return out;
    }

    ImportJob job;
    ModelContext context{&job.progress};
    TifImporter importer{&job.debugFlag, &job.systems};
};
