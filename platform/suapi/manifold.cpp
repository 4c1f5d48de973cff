// The stand-in's solid test: every edge of the faces bounds exactly two of them, once in each
// direction.
#include <algorithm>
#include <vector>

#include "platform/suapi/suapi_internal.h"

using namespace suapi;

SUResult SUEntitiesIsClosedManifold(SUEntitiesRef entities, bool* closed)
{
    Entities* e = nullptr;
    if (SUResult r = enterCall(FnEntitiesIsClosedManifold, entities, asEntities, &e); r != SU_ERROR_NONE)
        return r;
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
                    loop.push_back(e->cornerVertex(c));
            }
            for (std::size_t k = 0; k < loop.size(); ++k) {
                // The pair, lower index first, and the direction in the low bit: each edge of
                // a closed, oriented surface is then two neighbours after the sort.
                const std::uint64_t a = loop[k], b = loop[(k + 1) % loop.size()];
                directed.push_back(a < b ? (a << 33 | b << 1) : (b << 33 | a << 1 | 1));
            }
        }
        std::sort(directed.begin(), directed.end());
        bool ok = !directed.empty() && directed.size() % 2 == 0;
        for (std::size_t i = 0; ok && i < directed.size(); i += 2)
            ok = (directed[i] & 1) == 0 && directed[i + 1] == (directed[i] | 1);
        *closed = ok;
        return SU_ERROR_NONE;
    } catch (const std::bad_alloc&) {
        return SU_ERROR_OUT_OF_MEMORY;
    }
}
