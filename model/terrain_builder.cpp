// Terrain mesh builder: the readers' hand-over, the section driver that cuts the height
// buffer into overlapping segments, and the per-segment group, mesh and soft edges.
#include <new>

#include "core/log.h"
#include "model/model_context.h"

std::int32_t defaultSegments(std::int32_t samples)
{
    const std::int32_t n = (samples + 25) / 50;
    if (n == 0)
        return 1;
    // Never 25 (mod 50): those round up.
    return n % 50 >= 25 ? n + 1 : n;
}

bool createMesh(const bool* debugFlag, ModelContext* modelContext, const float* heights, std::int32_t width,
                std::int32_t height, MapParameters* mapParameters)
{
    if (!heights) {
        if (debugEnabled(debugFlag) == 1)
            logPrint(L"ERROR: No buffer with pixel data.");
        return false;
    }
    if (width < 2 || height < 2) {
        if (debugEnabled(debugFlag) == 1)
            logPrint(L"ERROR: Map section is too small to build a mesh.\n");
        return false;
    }
    if (!modelContext || !mapParameters || !mapParameters->section)
        return false;

    SectionRecord* section = mapParameters->section;
    if (section->segmentsX == 0)
        section->segmentsX = defaultSegments(width);
    if (section->segmentsY == 0)
        section->segmentsY = defaultSegments(height);

    if (!modelContext->reserveOutput(width, height, section->segmentsX, section->segmentsY))
        return false;

    double modelSpaceExtractedRel[3] = {mapParameters->tiePoint.X, mapParameters->tiePoint.Y,
                                        mapParameters->tiePoint.Z};
    TiePoint reference{};
    if (modelContext->getReferenceTiePoint(&reference) == 1) {
        modelSpaceExtractedRel[0] -= reference.X;
        modelSpaceExtractedRel[1] -= reference.Y;
    }

    const std::uint64_t timestamp = currentFileTime();
    const bool result = modelContext->buildTerrain(width, height, mapParameters, heights, modelSpaceExtractedRel);
    if (debugEnabled(debugFlag) == 1)
        logPrint(L"Mesh created after %f sec\n", elapsedSeconds(elapsedSince(timestamp)));
    return result;
}

bool ModelContext::buildTerrain(std::int32_t width, std::int32_t height, MapParameters* mapParameters,
                                const float* heights, const double modelSpaceExtractedRel[3])
{
    // Fewer than two samples along an axis is no cell at all.
    if (!mapParameters || !mapParameters->section || !heights || width < 2 || height < 2)
        return false;
    const PixelScale scale = mapParameters->scale;
    std::int32_t sx = mapParameters->section->segmentsX;
    std::int32_t sy = mapParameters->section->segmentsY;
    // No count would divide by zero below; take the default, as the hand-over does. (A
    // negative count is caught by the rule below: one cell per segment.)
    if (sx == 0)
        sx = defaultSegments(width);
    if (sy == 0)
        sy = defaultSegments(height);

    SUEntitiesRef entities{nullptr};
    if (SUModelGetEntities(model, &entities) != SU_ERROR_NONE)
        return false;

    if (width / sx < 1)
        sx = width - 1;
    if (height / sy < 1)
        sy = height - 1;
    if (progress)
        progress->setSegmentCount(sx * sy);

    const std::int32_t pc = sx == 1 ? width : width / sx + 1;
    const std::int32_t pr = sy == 1 ? height : height / sy + 1;

    bool result = false;
    std::int32_t y0 = 0, y1 = pr;
    for (std::int32_t i = 0;;) {
        std::int32_t x0 = 0, x1 = pc;
        for (std::int32_t j = 0;;) {
            result = buildSegment(width, height, scale, heights, x0, x1, y0, y1, modelSpaceExtractedRel);
            ++j;
            if (j == sx)
                break;
            // The next segment starts on this one's last column.
            x0 = x1 - 1;
            x1 = x0 + pc;
            if (x1 >= width) {
                x1 = width;
                if (width - x0 <= 1)
                    break;
            } else if (j + 1 == sx) {
                x1 = width;
            }
            if (progress) {
                progress->setSegmentIndex(i * sx + j);
                progress->update();
            }
        }
        ++i;
        if (i == sy)
            break;
        y0 = y1 - 1;
        y1 = y0 + pr;
        if (y1 >= height) {
            y1 = height;
            if (height - y0 <= 1)
                break;
        } else if (i + 1 == sy) {
            y1 = height;
        }
    }
    return result;
}

bool ModelContext::buildSegment(std::int32_t width, std::int32_t height, PixelScale scale, const float* heights,
                                std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1,
                                const double origin[3])
{
    SUEntitiesRef entities{nullptr};
    SUModelGetEntities(model, &entities);

    bool result = false;
    SUGroupRef group{nullptr};
    if (SUGroupCreate(&group) == SU_ERROR_NONE) {
        SUEntitiesRef groupEntities{nullptr};
        if (SUGroupGetEntities(group, &groupEntities) == SU_ERROR_NONE) {
            double originCopy[3] = {origin[0], origin[1], origin[2]};
            result = buildSegmentMesh(width, height, scale, heights, x0, x1, y0, y1, originCopy, groupEntities);
        }
    }
    // Added in every case, also with a null handle when creation failed.
    SUEntitiesAddGroup(entities, group);
    return result;
}

bool ModelContext::buildSegmentMesh(std::int32_t width, std::int32_t, PixelScale scale, const float* heights,
                                    std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1,
                                    double origin[3], SUEntitiesRef groupEntities)
{
    const std::int32_t c = x1 - x0;
    const std::int32_t r = y1 - y0;
    bool result = true;

    const double f = unitFactor;
    scale.x *= f;
    scale.y *= f;
    scale.z = f; // heights are metres whatever the section's z scale says
    origin[0] *= f;
    origin[1] *= f;

    SUGeometryInputRef geomInput{nullptr};
    if (SUGeometryInputCreate(&geomInput) == SU_ERROR_NONE) {
        std::int64_t added = 0;
        for (std::int32_t j = 0; j < r; ++j) {
            const float* row = heights + static_cast<std::int64_t>(y0 + j) * width + x0;
            const double y = -((y0 + j) * scale.y) + origin[1];
            for (std::int32_t k = 0; k < c; ++k) {
                const double pt[3] = {(x0 + k) * scale.x + origin[0], y, row[k] * scale.z};
                if (SUGeometryInputAddVertex(geomInput, pt) == SU_ERROR_NONE)
                    ++added;
            }
        }

        if (added == static_cast<std::int64_t>(r) * c) {
            // Two triangles per cell, clockwise seen from above, sharing the south-east to
            // north-west diagonal.
            auto addTriangle = [&](std::size_t a, std::size_t b, std::size_t d) {
                SULoopInputRef loopInput{nullptr};
                SULoopInputCreate(&loopInput);
                SULoopInputAddVertexIndex(loopInput, a);
                SULoopInputAddVertexIndex(loopInput, b);
                SULoopInputAddVertexIndex(loopInput, d);
                size_t idx = 0;
                if (SUGeometryInputAddFace(geomInput, &loopInput, &idx) != SU_ERROR_NONE)
                    SULoopInputRelease(&loopInput);
            };
            const auto cols = static_cast<std::size_t>(c);
            for (std::size_t j = 1; j < static_cast<std::size_t>(r); ++j) {
                for (std::size_t k = 1; k < cols; ++k) {
                    addTriangle(j * cols + k, j * cols + k - 1, (j - 1) * cols + k - 1);
                    addTriangle(j * cols + k, (j - 1) * cols + k - 1, (j - 1) * cols + k);
                }
            }
        }

        if (SUEntitiesFill(groupEntities, geomInput, true) != SU_ERROR_NONE)
            result = false;
        SUGeometryInputRelease(&geomInput);
    }

    if (result)
        result = softenSegmentEdges(c, r, groupEntities);
    return result;
}

bool ModelContext::softenSegmentEdges(std::int32_t columns, std::int32_t rows, SUEntitiesRef entities)
{
    const std::int64_t c = columns, r = rows;
    const std::int64_t expected = (c - 1) * r + (r - 1) * c + (c - 1) * (r - 1);
    if (expected < 0)
        return false;
    auto* edges = new (std::nothrow) SUEdgeRef[static_cast<std::size_t>(expected) + 1];
    if (!edges)
        return false;
    size_t nEdgesFound = 0;
    SUEntitiesGetEdges(entities, false, static_cast<size_t>(expected), edges, &nEdgesFound);
    for (size_t i = 0; i < nEdgesFound; ++i)
        SUEdgeSetSoft(edges[i], true);
    delete[] edges;
    return static_cast<std::int64_t>(nEdgesFound) == expected;
}
