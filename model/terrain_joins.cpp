// The joins between sections as the model takes them: each piece terrain/joins.cpp computes
// becomes a group of its own.
#include <new>

#include "core/log.h"
#include "model/model_context.h"

namespace {

// A group of its own in the model's root entities holding the triangles; *memoryShort set
// when the model answered out of memory.
void addJoinGroup(SUModelRef model, const std::vector<double>& points, const std::vector<std::uint32_t>& triangles,
                  bool* memoryShort)
{
    if (triangles.empty())
        return;
    SUEntitiesRef root{nullptr};
    if (SUModelGetEntities(model, &root) != SU_ERROR_NONE)
        return;
    SUGroupRef group{nullptr};
    if (const SUResult created = SUGroupCreate(&group); created != SU_ERROR_NONE) {
        *memoryShort = *memoryShort || created == SU_ERROR_OUT_OF_MEMORY;
        return;
    }
    SUEntitiesRef entities{nullptr};
    if (SUGroupGetEntities(group, &entities) == SU_ERROR_NONE)
        addSoftMesh(entities, points, triangles, 0, memoryShort);
    if (SUEntitiesAddGroup(root, group) == SU_ERROR_OUT_OF_MEMORY)
        *memoryShort = true;
}

} // namespace

void ModelContext::joinLastSection(const bool* debugFlag)
{
    if (!model.ptr) {
        joins.skipPending();
        return;
    }
    for (const JoinPiece& join : joins.joinLast()) {
        addJoinGroup(model, join.piece.points, join.piece.triangles, &memoryShort);
        if (join.strip && debugEnabled(debugFlag) == 1)
            logPrint(L"INFO: Joined file sections %d and %d along %d cells.\n", join.earlier, join.later, join.cells);
    }
}
