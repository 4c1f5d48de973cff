// The stand-in's solid test: every edge of the faces bounds exactly two of them, once in each
// direction.
#include <algorithm>
#include <vector>

#include "platform/suapi/suapi_internal.h"

using namespace suapi;

SUResult SUEntitiesIsClosedManifold(SUEntitiesRef entities, bool* closed)
{
    const Entities* e = asEntities(entities);
    if (!e)
        return SU_ERROR_INVALID_HANDLE;
    if (!closed)
        return SU_ERROR_NULL_OUTPUT;
    try {
        std::vector<std::uint64_t> directed;
        directed.reserve(e->cornerCount());
        std::vector<std::uint32_t> loop;
        for (std::size_t f = 0; f < e->faceCount(); ++f) {
            loop.clear();
            if (e->lattice.columns) {
                std::uint32_t three[3];
                e->lattice.corners(f, f + 1, three);
                loop.assign(three, three + 3);
            } else {
                for (std::uint32_t c = e->faceBegin(f); c < e->faceEnd(f); ++c)
                    loop.push_back(e->faceVertices[c]);
            }
            for (std::size_t k = 0; k < loop.size(); ++k)
                directed.push_back(std::uint64_t(loop[k]) << 32 | loop[(k + 1) % loop.size()]);
        }
        std::sort(directed.begin(), directed.end());
        bool ok = !directed.empty() && std::adjacent_find(directed.begin(), directed.end()) == directed.end();
        for (std::size_t i = 0; ok && i < directed.size(); ++i) {
            const std::uint64_t reverse = directed[i] << 32 | directed[i] >> 32;
            ok = std::binary_search(directed.begin(), directed.end(), reverse);
        }
        *closed = ok;
        return SU_ERROR_NONE;
    } catch (const std::bad_alloc&) {
        return SU_ERROR_OUT_OF_MEMORY;
    }
}
