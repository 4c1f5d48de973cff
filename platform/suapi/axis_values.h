// x and y of points that take few distinct values each, as a simplified or holed raster's
// samples do (one x per column, one y per row): the values, and per vertex two indices into
// them, of 8 bits while each axis has at most 256 values, else of 16, which keeps a point's
// x and y in 2 or 4 bytes instead of 16.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/suapi/arena.h"

#pragma GCC visibility push(hidden)

namespace suapi {

struct AxisValues {
    ArenaVector<double> x, y;         // the distinct values, in order of first use
    ArenaVector<std::uint16_t> index;     // per vertex: its x's, then its y's
    ArenaVector<std::uint8_t> shortIndex; // the same in 8 bits (one of the two is empty)

    bool empty() const { return index.empty() && shortIndex.empty(); }
    void point(std::size_t v, double out[2]) const
    {
        if (!shortIndex.empty()) {
            out[0] = x[shortIndex[2 * v]];
            out[1] = y[shortIndex[2 * v + 1]];
            return;
        }
        out[0] = x[index[2 * v]];
        out[1] = y[index[2 * v + 1]];
    }
};

// The x and y of count points, point(i) giving point i (x, y, z), kept as above into out;
// false, out untouched, when either axis has more than 65536 values or when that would save
// nothing. Values are told apart by their bits. May throw std::bad_alloc (out untouched).
template <class PointOf> bool makeAxisValues(std::size_t count, const PointOf& point, AxisValues& out)
{
    constexpr std::size_t kMostValues = 0x10000;
    if (count == 0)
        return false;
    std::size_t slots = 64;
    while (slots < 2 * count && slots < 4 * kMostValues)
        slots *= 2;
    std::vector<std::uint32_t> table[2] = {std::vector<std::uint32_t>(slots, 0), std::vector<std::uint32_t>(slots, 0)};
    std::vector<std::uint64_t> values[2];
    std::vector<std::uint16_t> index(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const double* p = point(i);
        for (int axis = 0; axis < 2; ++axis) {
            std::uint64_t bits;
            std::memcpy(&bits, &p[axis], sizeof bits);
            std::uint64_t h = bits * 0x9e3779b97f4a7c15ull;
            h ^= h >> 29;
            for (std::size_t s = h & (slots - 1);; s = (s + 1) & (slots - 1)) {
                const std::uint32_t id = table[axis][s];
                if (id == 0) {
                    if (values[axis].size() == kMostValues)
                        return false;
                    values[axis].push_back(bits);
                    table[axis][s] = static_cast<std::uint32_t>(values[axis].size());
                    index[2 * i + std::size_t(axis)] = static_cast<std::uint16_t>(values[axis].size() - 1);
                    break;
                }
                if (values[axis][id - 1] == bits) {
                    index[2 * i + std::size_t(axis)] = static_cast<std::uint16_t>(id - 1);
                    break;
                }
            }
        }
    }
    const bool shortOnes = values[0].size() <= 0x100 && values[1].size() <= 0x100;
    if ((values[0].size() + values[1].size()) * sizeof(double) + index.size() * (shortOnes ? 1 : 2) >=
        2 * sizeof(double) * count)
        return false;
    AxisValues made;
    made.x.resize(values[0].size());
    made.y.resize(values[1].size());
    std::memcpy(made.x.data(), values[0].data(), values[0].size() * sizeof(double));
    std::memcpy(made.y.data(), values[1].data(), values[1].size() * sizeof(double));
    if (shortOnes)
        made.shortIndex.assign(index.begin(), index.end());
    else
        made.index.assign(index.begin(), index.end());
    out = std::move(made);
    return true;
}

} // namespace suapi

#pragma GCC visibility pop
