// Terrain mesh builder: the pipeline's mesh step, the section driver that cuts the height
// buffer into overlapping segments, and the per-segment group, mesh and soft edges.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log.h"
#include "model/model_context.h"
#include "terrain/segment_budget.h"
#include "terrain/tin.h"
#include "platform/os/threads.h"
#include "terrain/segment_mesh.h"
#include "terrain/segment_plan.h"

namespace {

std::size_t countEdges(const std::vector<std::uint32_t>& triangles)
{
    std::vector<std::uint64_t> edges;
    edges.reserve(triangles.size());
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t a = triangles[t + k], b = triangles[t + (k + 1) % 3];
            edges.push_back(a < b ? (a << 32 | b) : (b << 32 | a));
        }
    std::sort(edges.begin(), edges.end());
    return std::size_t(std::unique(edges.begin(), edges.end()) - edges.begin());
}

// Makes every edge of entities soft; true when there are exactly `expected` edges.
bool softenEdges(SUEntitiesRef entities, std::size_t expected)
{
    auto* edges = new (std::nothrow) SUEdgeRef[expected + 1];
    if (!edges)
        return false;
    size_t nEdgesFound = 0;
    SUEntitiesGetEdges(entities, false, expected, edges, &nEdgesFound);
    for (size_t i = 0; i < nEdgesFound; ++i)
        SUEdgeSetSoft(edges[i], true);
    delete[] edges;
    return nEdgesFound == expected;
}

} // namespace

// Simplifies the segments, row after row, on worker threads, a bounded number ahead of the
// one the builder takes next, so that the model is filled while later segments are made.
class SimplifyAhead {
public:
    using Ranges = std::vector<SegmentRange>;
    SimplifyAhead(const TerrainPlan& plan, const float* heights, std::int32_t width, const Ranges& columns,
                  const Ranges& rows, unsigned workers)
        : plan_(plan), heights_(heights), width_(width), columns_(columns), rows_(rows),
          meshes_(columns.size() * rows.size()), ready_(meshes_.size(), 0), window_(workers * 2 + 2)
    {
        try {
            for (unsigned t = 0; t < workers; ++t)
                threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer workers; with none, take makes each mesh itself.
        }
    }
    ~SimplifyAhead()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    SimplifyAhead(const SimplifyAhead&) = delete;
    SimplifyAhead& operator=(const SimplifyAhead&) = delete;

    // The mesh of segment k (row-major); waits until it is made.
    TinMesh take(std::size_t k)
    {
        if (threads_.empty()) {
            TinMesh mesh;
            make(k, &mesh);
            return mesh;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        taken_ = std::max(taken_, k); // segments skipped before k no longer hold the workers back
        changed_.notify_all();
        changed_.wait(lock, [&] { return ready_[k] != 0; });
        TinMesh mesh = std::move(meshes_[k]);
        taken_ = std::max(taken_, k + 1);
        changed_.notify_all();
        return mesh;
    }

private:
    // Segment k's mesh; empty for a segment with no-data, or when memory ran short.
    void make(std::size_t k, TinMesh* mesh) const
    {
        const auto i = std::int32_t(k / columns_.size()), j = std::int32_t(k % columns_.size());
        if (plan_.hasHole(i, j))
            return;
        bool fullSide[4];
        const std::uint8_t* forced[4];
        plan_.sideRules(i, j, fullSide, forced);
        simplifyWindow(GridWindow{heights_, width_, columns_[std::size_t(j)].begin, columns_[std::size_t(j)].end,
                                  rows_[std::size_t(i)].begin, rows_[std::size_t(i)].end},
                       plan_.maxError, fullSide, mesh, forced);
    }

    void work()
    {
        for (;;) {
            std::size_t k = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || next_ >= meshes_.size() || next_ < taken_ + window_; });
                if (stop_ || next_ >= meshes_.size())
                    return;
                k = next_++;
            }
            TinMesh mesh;
            make(k, &mesh);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                meshes_[k] = std::move(mesh);
                ready_[k] = 1;
            }
            changed_.notify_all();
        }
    }

    const TerrainPlan& plan_;
    const float* heights_;
    std::int32_t width_;
    const Ranges& columns_;
    const Ranges& rows_;
    std::vector<TinMesh> meshes_;
    std::vector<std::uint8_t> ready_;
    std::size_t window_;
    std::size_t next_ = 0, taken_ = 0;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
};

bool addSoftMesh(SUEntitiesRef entities, const std::vector<double>& points, const std::vector<std::uint32_t>& triangles,
                 std::size_t edges, bool* memoryShort)
{
    bool unused = false;
    bool& shortOfMemory = memoryShort ? *memoryShort : unused;
    const auto noted = [&](SUResult r) {
        if (r == SU_ERROR_OUT_OF_MEMORY)
            shortOfMemory = true;
        return r;
    };
    SUGeometryInputRef geomInput{nullptr};
    if (noted(SUGeometryInputCreate(&geomInput)) != SU_ERROR_NONE)
        return false;
    bool result = true;
    std::size_t added = 0;
    for (std::size_t v = 0; v + 2 < points.size(); v += 3)
        if (noted(SUGeometryInputAddVertex(geomInput, &points[v])) == SU_ERROR_NONE)
            ++added;
    if (added == points.size() / 3) {
        for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
            SULoopInputRef loopInput{nullptr};
            SULoopInputCreate(&loopInput);
            for (int k = 0; k < 3; ++k)
                SULoopInputAddVertexIndex(loopInput, triangles[t + k]);
            size_t idx = 0;
            if (noted(SUGeometryInputAddFace(geomInput, &loopInput, &idx)) != SU_ERROR_NONE)
                SULoopInputRelease(&loopInput);
        }
    } else {
        result = false;
    }
    if (noted(SUEntitiesFill(entities, geomInput, true)) != SU_ERROR_NONE)
        result = false;
    SUGeometryInputRelease(&geomInput);
    if (result)
        result = softenEdges(entities, edges ? edges : countEdges(triangles));
    return result;
}

const char* meshOutcomeText(MeshOutcome outcome)
{
    switch (outcome) {
    case MeshOutcome::built:
        return "built";
    case MeshOutcome::incomplete:
        return "incomplete";
    case MeshOutcome::noHeights:
        return "no heights";
    case MeshOutcome::tooSmall:
        return "too small";
    case MeshOutcome::tooLarge:
        return "too large";
    case MeshOutcome::noMesh:
        break;
    }
    return "no mesh";
}

bool createMesh(const bool* debugFlag, ModelContext* modelContext, const float* heights, std::int32_t width,
                std::int32_t height, MapParameters* mapParameters, const FrameTransform* transform,
                const ModelReference* reference, const CoordinateSystem* system)
{
    return meshSection(debugFlag, modelContext, heights, width, height, mapParameters, transform, reference, system)
        .lastSegment;
}

MeshResult meshSection(const bool* debugFlag, ModelContext* modelContext, const float* heights, std::int32_t width,
                       std::int32_t height, MapParameters* mapParameters, const FrameTransform* transform,
                       const ModelReference* reference, const CoordinateSystem* system)
{
    if (!heights) {
        if (debugEnabled(debugFlag) == 1)
            logPrint(L"ERROR: No buffer with pixel data.");
        return MeshResult{MeshOutcome::noHeights, false};
    }
    if (width < 2 || height < 2) {
        if (debugEnabled(debugFlag) == 1)
            logPrint(L"ERROR: Map section is too small to build a mesh.\n");
        return MeshResult{MeshOutcome::tooSmall, false};
    }
    if (!modelContext || !mapParameters || !mapParameters->section)
        return MeshResult{MeshOutcome::noMesh, false};

    // Simplified or holed terrain has far fewer triangles than cells: without a SEGMENTS
    // key its groups follow a triangle budget, kept in the record for the build.
    SectionRecord* record = mapParameters->section;
    if ((record->maxError > 0.0 || record->holes != 0) && (record->segmentsX == 0 || record->segmentsY == 0)) {
        const SegmentCounts counts = budgetSegments(heights, width, height, record->maxError);
        if (record->segmentsX == 0)
            record->segmentsX = counts.x;
        if (record->segmentsY == 0)
            record->segmentsY = counts.y;
    }
    const SectionRecord* section = record;
    if (!modelContext->reserveOutput(width, height, section->segmentsX, section->segmentsY, section->maxError > 0.0))
        return MeshResult{MeshOutcome::tooLarge, false};

    const SectionPlacement placed = reference ? reference->place(mapParameters->tiePoint, transform)
                                              : ModelReference().place(mapParameters->tiePoint, transform);
    const double* modelSpaceExtractedRel = placed.origin;
    FramePlacement placement = placed.placement;
    placement.system = system;

    const std::uint64_t timestamp = currentFileTime();
    const std::int64_t built = modelContext->segmentsBuilt;
    const std::int64_t refused = modelContext->segmentsRefused;
    modelContext->memoryShort = false;
    const bool result =
        modelContext->buildTerrain(width, height, mapParameters, heights, modelSpaceExtractedRel, &placement);
    const MeshOutcome outcome = modelContext->segmentsRefused != refused ? MeshOutcome::incomplete
                                : modelContext->segmentsBuilt != built   ? MeshOutcome::built
                                                                         : MeshOutcome::noMesh;
    try {
        modelContext->joinLastSection(debugFlag);
    } catch (const std::bad_alloc&) {
        modelContext->memoryShort = true; // joins left open would be seams in the model
    }
    if (debugEnabled(debugFlag) == 1)
        logPrint(L"Mesh created after %f sec\n", elapsedSeconds(elapsedSince(timestamp)));
    if (modelContext->memoryShort && outcome != MeshOutcome::noMesh)
        return MeshResult{MeshOutcome::incomplete, result};
    return MeshResult{outcome, result};
}

bool ModelContext::buildTerrain(std::int32_t width, std::int32_t height, MapParameters* mapParameters,
                                const float* heights, const double modelSpaceExtractedRel[3],
                                const FramePlacement* placement)
{
    // Fewer than two samples along an axis is no cell at all.
    if (!mapParameters || !mapParameters->section || !heights || width < 2 || height < 2)
        return false;
    const PixelScale scale = mapParameters->scale;

    // Cut: the one segment plan, so that the output's limit counted these very groups.
    const SegmentPlan cut =
        planSegments(width, height, mapParameters->section->segmentsX, mapParameters->section->segmentsY);
    const std::vector<SegmentRange>& columns = cut.columns;
    const std::vector<SegmentRange>& rows = cut.rows;

    SUEntitiesRef entities{nullptr};
    if (SUModelGetEntities(model, &entities) != SU_ERROR_NONE) {
        ++segmentsRefused;
        return false;
    }
    // Progress after every segment, counted over the segments there are (fewer than asked
    // when a segment would be one sample wide).
    if (progress)
        progress->setSegmentCount(std::int32_t(rows.size() * columns.size()));

    // Plan: with MAXERROR, where strips to earlier sections end (those samples stay) and which
    // segments hold no-data (built cell by cell, and so are the sides they share).
    TerrainPlan plan;
    plan.maxError = mapParameters->section->maxError > 0 ? mapParameters->section->maxError : 0.0;
    for (const auto& c : columns)
        plan.columnStarts.push_back(c.begin);
    for (const auto& r : rows)
        plan.rowStarts.push_back(r.begin);
    if (plan.maxError > 0) {
        joins.forceStretchEnds(width, height, mapParameters->scale, modelSpaceExtractedRel, placement, &plan);
        plan.segmentHasHole.resize(columns.size() * rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t j = 0; j < columns.size(); ++j)
                plan.segmentHasHole[i * columns.size() + j] = windowHasHole(
                    heights, width, columns[j].begin, columns[j].end, rows[i].begin, rows[i].end);
    }

    // Simplify ahead: the calling thread fills the model while the others simplify; with one
    // thread, each segment is simplified where it is built.
    plan_ = &plan;
    ahead_ = nullptr;
    bool result = false;
    std::unique_ptr<SimplifyAhead> ahead;
    if (plan.maxError > 0) {
        const unsigned threads = vendral::os::threadCount();
        if (threads > 1) {
            try {
                ahead = std::make_unique<SimplifyAhead>(plan, heights, width, columns, rows, threads - 1);
                ahead_ = ahead.get();
            } catch (const std::bad_alloc&) {
                // Each segment is simplified where it is built.
            }
        }
    }
    // Groups: one per segment, row by row, in the order the model lists them.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < columns.size(); ++j) {
            result = buildSegment(width, height, scale, heights, columns[j].begin, columns[j].end, rows[i].begin,
                                  rows[i].end, modelSpaceExtractedRel, placement);
            if (progress) {
                progress->setSegmentIndex(std::int32_t(i * columns.size() + j + 1));
                progress->update();
            }
        }
    }
    plan_ = nullptr;
    ahead_ = nullptr;

    // Sides: what later sections need to be joined to this one.
    try {
        joins.recordSides(sectionIndex, width, height, mapParameters->scale, heights, modelSpaceExtractedRel, plan,
                          unitFactor, placement);
    } catch (const std::bad_alloc&) {
        memoryShort = true; // later sections would not be joined to it
    }
    return result;
}

bool ModelContext::buildSegment(std::int32_t width, std::int32_t height, PixelScale scale, const float* heights,
                                std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1,
                                const double origin[3], const FramePlacement* placement)
{
    SUEntitiesRef entities{nullptr};
    SUModelGetEntities(model, &entities);

    bool result = false;
    SUGroupRef group{nullptr};
    const SUResult created = SUGroupCreate(&group);
    memoryShort = memoryShort || created == SU_ERROR_OUT_OF_MEMORY;
    if (created == SU_ERROR_NONE) {
        SUEntitiesRef groupEntities{nullptr};
        if (SUGroupGetEntities(group, &groupEntities) == SU_ERROR_NONE) {
            double originCopy[3] = {origin[0], origin[1], origin[2]};
            result =
                buildSegmentMesh(width, height, scale, heights, x0, x1, y0, y1, originCopy, groupEntities, placement);
        }
    }
    // Added in every case, also with a null handle when creation failed.
    SUEntitiesAddGroup(entities, group);
    ++(result ? segmentsBuilt : segmentsRefused);
    return result;
}

bool ModelContext::buildSegmentMesh(std::int32_t width, std::int32_t, PixelScale scale, const float* heights,
                                    std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1,
                                    double origin[3], SUEntitiesRef groupEntities,
                                    const FramePlacement* placement)
{
    const std::int32_t c = x1 - x0;
    const std::int32_t r = y1 - y0;
    bool result = true;

    const PixelScale own = scale; // the section's own units, for the transformed path
    // Horizontal lengths in frame units become metres, then model units; heights are metres
    // whatever the section's z scale says.
    const double f = unitFactor * (placement ? placement->metresPerUnit : 1.0);
    scale.x *= f;
    scale.y *= f;
    scale.z = unitFactor;
    origin[0] *= f;
    origin[1] *= f;
    const FrameTransform* transform = placement ? placement->transform : nullptr;
    std::vector<double> xs(transform ? static_cast<std::size_t>(c) : 0), ys(xs.size());

    // Simplified when asked for and the segment holds no no-data; cell by cell, leaving out
    // cells with a no-data corner, when it holds some; else the plain grid.
    const std::int32_t segmentColumn = plan_ ? plan_->columnOf(x0) : -1;
    const std::int32_t segmentRow = plan_ ? plan_->rowOf(y0) : -1;
    const bool simplify = plan_ && plan_->maxError > 0 && segmentColumn >= 0 && segmentRow >= 0 &&
                          !plan_->hasHole(segmentRow, segmentColumn);
    if (simplify || windowHasHole(heights, width, x0, x1, y0, y1)) try {
        const GridWindow window{heights, width, x0, x1, y0, y1};
        const SegmentFrame frame{scale, origin[0], origin[1], own, f, placement};
        TerrainPiece piece;
        if (simplify) {
            bool fullSide[4];
            const std::uint8_t* forced[4];
            plan_->sideRules(segmentRow, segmentColumn, fullSide, forced);
            TinMesh mesh;
            if (ahead_)
                mesh = ahead_->take(std::size_t(segmentRow) * plan_->columnStarts.size() +
                                          std::size_t(segmentColumn));
            if (mesh.triangles.empty() && !simplifyWindow(window, plan_->maxError, fullSide, &mesh, forced)) {
                memoryShort = true; // the segment gets no geometry
                return false;
            }
            piece = simplifiedPiece(window, frame, std::move(mesh));
        } else {
            piece = holedPiece(window, frame);
        }
        return addSoftMesh(groupEntities, piece.points, piece.triangles, piece.edges, &memoryShort);
    } catch (const std::bad_alloc&) {
        memoryShort = true; // the segment gets no geometry
        return false;
    }

    const auto noted = [&](SUResult r) {
        if (r == SU_ERROR_OUT_OF_MEMORY)
            memoryShort = true;
        return r;
    };
    SUGeometryInputRef geomInput{nullptr};
    if (noted(SUGeometryInputCreate(&geomInput)) == SU_ERROR_NONE) {
        std::int64_t added = 0;
        for (std::int32_t j = 0; j < r; ++j) {
            const float* row = heights + static_cast<std::int64_t>(y0 + j) * width + x0;
            if (transform) {
                // Positions move, heights stay the DEM's samples. A millimetre is far below
                // any DEM's accuracy and lets PROJ skip most of a row.
                transform->transformRow(placement->tieX + x0 * own.x, own.x, placement->tieY - (y0 + j) * own.y,
                                        xs.size(), xs.data(), ys.data(), 0.001 / placement->metresPerUnit);
                for (std::int32_t k = 0; k < c; ++k) {
                    const double x = xs[static_cast<std::size_t>(k)], y = ys[static_cast<std::size_t>(k)];
                    if (x == HUGE_VAL || y == HUGE_VAL)
                        continue;
                    const double pt[3] = {(x - placement->originX) * f, (y - placement->originY) * f,
                                          row[k] * scale.z};
                    if (noted(SUGeometryInputAddVertex(geomInput, pt)) == SU_ERROR_NONE)
                        ++added;
                }
                continue;
            }
            const double y = -((y0 + j) * scale.y) + origin[1];
            for (std::int32_t k = 0; k < c; ++k) {
                const double pt[3] = {(x0 + k) * scale.x + origin[0], y, row[k] * scale.z};
                if (noted(SUGeometryInputAddVertex(geomInput, pt)) == SU_ERROR_NONE)
                    ++added;
            }
        }
        if (transform && added != static_cast<std::int64_t>(r) * c)
            result = false;

        if (added == static_cast<std::int64_t>(r) * c) {
            // Two triangles per cell, counter-clockwise seen from above (normals up), sharing
            // the south-east to north-west diagonal, cell after cell and row after row: a
            // regular lattice, which the model may keep as its rule instead of face by face.
            auto addTriangle = [&](std::size_t a, std::size_t b, std::size_t d) {
                SULoopInputRef loopInput{nullptr};
                SULoopInputCreate(&loopInput);
                SULoopInputAddVertexIndex(loopInput, a);
                SULoopInputAddVertexIndex(loopInput, b);
                SULoopInputAddVertexIndex(loopInput, d);
                size_t idx = 0;
                if (noted(SUGeometryInputAddFace(geomInput, &loopInput, &idx)) != SU_ERROR_NONE)
                    SULoopInputRelease(&loopInput);
            };
            const auto cols = static_cast<std::size_t>(c);
            for (std::size_t j = 1; j < static_cast<std::size_t>(r); ++j) {
                for (std::size_t k = 1; k < cols; ++k) {
                    addTriangle(j * cols + k, (j - 1) * cols + k - 1, j * cols + k - 1);
                    addTriangle(j * cols + k, (j - 1) * cols + k, (j - 1) * cols + k - 1);
                }
            }
        }

        if (noted(SUEntitiesFill(groupEntities, geomInput, true)) != SU_ERROR_NONE)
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
    return softenEdges(entities, static_cast<std::size_t>(expected));
}
