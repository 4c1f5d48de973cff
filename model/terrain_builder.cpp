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
#include "core/parallel.h"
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

// One segment's piece as the model is to be given it: the plain grid's points (whose
// triangles are the lattice's rule), or the points and triangles of a simplified or holed
// segment, with the edge count either has.
struct ReadySegment {
    TerrainPiece piece;
    bool grid = false;
};

// How the segments of one section are placed and meshed: what making a segment's piece needs
// besides the model, so that it can be made on any thread.
struct SegmentMaker {
    const TerrainPlan* plan; // null: no simplification
    const float* heights;
    std::int32_t width;
    SegmentFrame frame; // its placement, when given, is the section's

    // Columns x0 .. x1 - 1 and rows y0 .. y1 - 1, as the model will be given them. false when
    // memory ran short (the segment then gets no geometry).
    // room: an array whose memory the grid's points may take.
    bool make(std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1, ReadySegment* out,
              std::vector<double> room = {}) const
    {
        try {
            const GridWindow window{heights, width, x0, x1, y0, y1};
            // Simplified when asked for and the segment holds no no-data; cell by cell, leaving
            // out cells with a no-data corner, when it holds some; else the plain grid.
            const std::int32_t column = plan ? plan->columnOf(x0) : -1;
            const std::int32_t row = plan ? plan->rowOf(y0) : -1;
            const bool simplify = plan && plan->maxError > 0 && column >= 0 && row >= 0 && !plan->hasHole(row, column);
            if (simplify) {
                bool fullSide[4];
                const std::uint8_t* forced[4];
                plan->sideRules(row, column, fullSide, forced);
                TinMesh mesh;
                if (!simplifyWindow(window, plan->maxError, fullSide, &mesh, forced))
                    return false;
                out->piece = simplifiedPiece(window, frame, std::move(mesh));
                out->grid = false;
            } else if (windowHasHole(heights, width, x0, x1, y0, y1)) {
                out->piece = holedPiece(window, frame);
                if (out->piece.edges == 0)
                    out->piece.edges = countEdges(out->piece.triangles);
                out->grid = false;
            } else {
                out->piece = gridPiece(window, frame, std::move(room));
                out->grid = true;
            }
            return true;
        } catch (const std::bad_alloc&) {
            *out = ReadySegment{};
            return false;
        }
    }
};

// Makes the segments' pieces, row after row, on worker threads, a bounded number ahead of the
// one the builder takes next, so that the model is filled while later pieces are made. Each
// worker places through a copy of the section's transform of its own.
class SegmentsAhead {
public:
    using Ranges = std::vector<SegmentRange>;
    SegmentsAhead(const SegmentMaker& maker, const Ranges& columns, const Ranges& rows, unsigned workers)
        : columns_(columns), rows_(rows), ready_(columns.size() * rows.size()),
          state_(ready_.size(), kWaiting)
    {
        // Two segments a worker, fewer when segments are large: what waits here is points and
        // triangles the model has not taken yet.
        constexpr std::size_t kMostCellsAhead = std::size_t{2} << 20;
        const std::size_t cells = std::size_t(columns.front().end - columns.front().begin) *
                                  std::size_t(rows.front().end - rows.front().begin);
        window_ = std::clamp<std::size_t>(kMostCellsAhead / std::max<std::size_t>(cells, 1), 1,
                                          std::size_t{workers} * 2 + 2);
        const FramePlacement* placement = maker.frame.placement;
        const FrameTransform* transform = placement ? placement->transform : nullptr;
        try {
            for (unsigned t = 0; t < workers; ++t) {
                auto own = std::make_unique<Worker>();
                own->maker = maker;
                if (transform) {
                    own->transform = transform->copy();
                    if (!own->transform)
                        break; // PROJ could not copy it: this thread makes the rest
                    own->placement = *placement;
                    own->placement.transform = &own->transform;
                    own->maker.frame.placement = &own->placement;
                }
                workers_.push_back(std::move(own));
            }
            for (auto& w : workers_)
                threads_.emplace_back([this, m = &w->maker] { work(*m); });
        } catch (const std::system_error&) {
            // Fewer workers; with none, take leaves each segment to the builder.
        } catch (const std::bad_alloc&) {
        }
    }
    ~SegmentsAhead()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        roomMade_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    SegmentsAhead(const SegmentsAhead&) = delete;
    SegmentsAhead& operator=(const SegmentsAhead&) = delete;

    // Segment k's piece (row-major), once made; false when the builder must make it itself
    // (no worker, or a worker ran short of memory). A wake-up costs the waker a system call,
    // so this thread wakes one worker once half the window is free (each worker woken wakes
    // the next while there is room), and is woken only when it waits for the very piece made.
    bool take(std::size_t k, ReadySegment* out)
    {
        if (threads_.empty() || k >= ready_.size())
            return false;
        std::unique_lock<std::mutex> lock(mutex_);
        // Segments skipped before k (their group could not be made) go, and no longer hold the
        // workers back.
        for (std::size_t i = taken_; i < k; ++i)
            ready_[i] = ReadySegment{};
        taken_ = std::max(taken_, k);
        if (state_[k] == kWaiting) {
            if (idle_ > 0) {
                lock.unlock();
                roomMade_.notify_one();
                lock.lock();
            }
            awaited_ = k;
            pieceMade_.wait(lock, [&] { return state_[k] != kWaiting; });
            awaited_ = kNone;
        }
        const bool made = state_[k] == kMade;
        if (made)
            *out = std::move(ready_[k]);
        ready_[k] = ReadySegment{};
        taken_ = std::max(taken_, k + 1);
        const bool wake = idle_ > 0 && next_ <= taken_ + window_ / 2;
        lock.unlock();
        if (wake)
            roomMade_.notify_one(); // which wakes the next while there is room
        return made;
    }

    // The points of a piece the model has taken, for a worker to fill again: memory freed on
    // this thread would go back to the worker's heap, which may then be trimmed by a system
    // call here. Only arrays of modest size are kept, at most a window's worth.
    void giveBack(std::vector<double>&& points) noexcept
    {
        constexpr std::size_t kMostKeptBytes = std::size_t{1} << 20;
        std::vector<double> kept = std::move(points);
        if (kept.capacity() * sizeof(double) > kMostKeptBytes)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            if (spare_.size() < window_)
                spare_.push_back(std::move(kept));
        } catch (const std::bad_alloc&) {
            // Not kept: freed here.
        }
    }

private:
    enum : std::uint8_t { kWaiting, kMade, kFailed };
    static constexpr std::size_t kNone = ~std::size_t{0};
    struct Worker {
        SegmentMaker maker;
        FrameTransform transform;
        FramePlacement placement;
    };

    void work(const SegmentMaker& maker)
    {
        for (;;) {
            std::size_t k = 0;
            std::vector<double> room;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ++idle_;
                roomMade_.wait(lock, [&] { return stop_ || next_ >= ready_.size() || next_ < taken_ + window_; });
                --idle_;
                if (stop_ || next_ >= ready_.size())
                    return;
                k = next_++;
                if (!spare_.empty()) {
                    room = std::move(spare_.back());
                    spare_.pop_back();
                }
                if (idle_ > 0 && next_ < taken_ + window_) {
                    lock.unlock();
                    roomMade_.notify_one();
                }
            }
            const SegmentRange& column = columns_[k % columns_.size()];
            const SegmentRange& row = rows_[k / columns_.size()];
            ReadySegment segment;
            const bool made = maker.make(column.begin, column.end, row.begin, row.end, &segment, std::move(room));
            bool awaited;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (k >= taken_) // not skipped meanwhile
                    ready_[k] = std::move(segment);
                state_[k] = made ? kMade : kFailed;
                awaited = awaited_ == k;
            }
            if (awaited)
                pieceMade_.notify_one();
        }
    }

    const Ranges& columns_;
    const Ranges& rows_;
    std::vector<ReadySegment> ready_;
    std::vector<std::uint8_t> state_;
    std::vector<std::vector<double>> spare_; // see giveBack
    std::size_t window_ = 1;
    std::size_t next_ = 0, taken_ = 0;
    std::size_t awaited_ = kNone; // the segment this thread waits for
    unsigned idle_ = 0;           // workers waiting for room
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable roomMade_, pieceMade_;
    std::vector<std::unique_ptr<Worker>> workers_;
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
        return MeshResult{MeshOutcome::incomplete, result, true};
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
        TaskTickets tickets(std::int64_t(plan.segmentHasHole.size()));
        runOnWorkers(vendral::os::threadCount(), [&] {
            for (std::int64_t k; (k = tickets.take()) >= 0;) {
                const SegmentRange& c = columns[std::size_t(k) % columns.size()];
                const SegmentRange& r = rows[std::size_t(k) / columns.size()];
                plan.segmentHasHole[std::size_t(k)] = windowHasHole(heights, width, c.begin, c.end, r.begin, r.end);
            }
        });
    }

    // Make ahead: the calling thread fills the model while the others make the segments'
    // pieces; with one thread, each segment is made where it is built.
    plan_ = &plan;
    ahead_ = nullptr;
    bool result = false;
    std::unique_ptr<SegmentsAhead> ahead;
    const SegmentMaker maker = segmentMaker(scale, heights, width, modelSpaceExtractedRel, placement);
    if (const unsigned threads = vendral::os::threadCount(); threads > 1 && rows.size() * columns.size() > 1) {
        try {
            ahead = std::make_unique<SegmentsAhead>(maker, columns, rows, threads - 1);
            ahead_ = ahead.get();
        } catch (const std::bad_alloc&) {
            // Each segment is made where it is built.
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

SegmentMaker ModelContext::segmentMaker(PixelScale scale, const float* heights, std::int32_t width,
                                       const double origin[3], const FramePlacement* placement) const
{
    const PixelScale own = scale; // the section's own units, for the transformed path
    // Horizontal lengths in frame units become metres, then model units; heights are metres
    // whatever the section's z scale says.
    const double f = unitFactor * (placement ? placement->metresPerUnit : 1.0);
    scale.x *= f;
    scale.y *= f;
    scale.z = unitFactor;
    return SegmentMaker{plan_, heights, width, SegmentFrame{scale, origin[0] * f, origin[1] * f, own, f, placement}};
}

bool ModelContext::buildSegmentMesh(std::int32_t width, std::int32_t, PixelScale scale, const float* heights,
                                    std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1,
                                    double origin[3], SUEntitiesRef groupEntities,
                                    const FramePlacement* placement)
{
    const std::int32_t c = x1 - x0;
    const std::int32_t r = y1 - y0;

    // The piece: made ahead on a worker, else here.
    ReadySegment ready;
    const std::int32_t segmentColumn = plan_ ? plan_->columnOf(x0) : -1;
    const std::int32_t segmentRow = plan_ ? plan_->rowOf(y0) : -1;
    const bool madeAhead = ahead_ && segmentColumn >= 0 && segmentRow >= 0 &&
                           ahead_->take(std::size_t(segmentRow) * plan_->columnStarts.size() + std::size_t(segmentColumn),
                                        &ready);
    if (!madeAhead && !segmentMaker(scale, heights, width, origin, placement).make(x0, x1, y0, y1, &ready)) {
        memoryShort = true; // the segment gets no geometry
        return false;
    }
    if (!ready.grid) {
        try {
            const bool added =
                addSoftMesh(groupEntities, ready.piece.points, ready.piece.triangles, ready.piece.edges, &memoryShort);
            if (madeAhead)
                ahead_->giveBack(std::move(ready.piece.points));
            return added;
        } catch (const std::bad_alloc&) {
            memoryShort = true; // the segment gets no geometry
            return false;
        }
    }

    // The plain grid: its vertices (a transformed one PROJ could not place is missing), then
    // its faces when every vertex is in.
    bool result = true;
    const bool transformed = placement && placement->transform;
    const auto noted = [&](SUResult r) {
        if (r == SU_ERROR_OUT_OF_MEMORY)
            memoryShort = true;
        return r;
    };
    SUGeometryInputRef geomInput{nullptr};
    if (noted(SUGeometryInputCreate(&geomInput)) == SU_ERROR_NONE) {
        std::int64_t added = 0;
        const std::vector<double>& points = ready.piece.points;
        for (std::size_t v = 0; v + 2 < points.size(); v += 3)
            if (noted(SUGeometryInputAddVertex(geomInput, &points[v])) == SU_ERROR_NONE)
                ++added;
        // The input holds them now.
        if (madeAhead)
            ahead_->giveBack(std::move(ready.piece.points));
        else
            std::vector<double>().swap(ready.piece.points);
        if (transformed && added != static_cast<std::int64_t>(r) * c)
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
