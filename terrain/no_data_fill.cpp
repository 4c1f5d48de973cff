/*
 * Finds the NaN cells of a height grid and gives them heights. The fill first numbers the cells it
 * may reach by a breadth-first walk from the valid ones, then makes a rough guess for each in that
 * order, and then relaxes the guesses until each filled cell is the mean of its neighbours. The
 * buffer keeps its NaNs until the last step, because they are what tells unknown cells from given
 * ones during the walk and the passes; the working heights sit in a separate array of doubles.
 */
#include "terrain/no_data_fill.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

std::int64_t countNoData(const float* heights, std::size_t count)
{
    std::int64_t n = 0;
    for (std::size_t i = 0; i < count; ++i)
        n += std::isnan(heights[i]) ? 1 : 0;
    return n;
}

void replaceNoData(float* heights, std::size_t count, float value)
{
    for (std::size_t i = 0; i < count; ++i)
        if (std::isnan(heights[i]))
            heights[i] = value;
}

std::int64_t fillNoData(float* heights, std::int32_t width, std::int32_t height, std::int32_t limit)
{
    if (width <= 0 || height <= 0 || limit <= 0)
        return 0;
    // Widened before the product, which could overflow 32 bits.
    const std::size_t cells = std::size_t(width) * std::size_t(height);
    if (countNoData(heights, cells) == 0)
        return 0;
    // Breadth first from the valid cells: the no-data cells within the limit, nearest first,
    // each numbered in that order (slot[i] = its number + 1, or 0 for any other cell).
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> slot(cells, 0);
    // Visits the two to four side neighbours inside the grid, fewer in a grid one cell wide or
    // high; diagonal cells do not count.
    const auto neighbours = [&](std::size_t i, auto visit) {
        const std::size_t x = i % std::size_t(width), y = i / std::size_t(width);
        if (x > 0)
            visit(i - 1);
        if (x + 1 < std::size_t(width))
            visit(i + 1);
        if (y > 0)
            visit(i - std::size_t(width));
        if (y + 1 < std::size_t(height))
            visit(i + std::size_t(width));
    };
    for (std::size_t i = 0; i < cells; ++i) {
        if (!std::isnan(heights[i]))
            continue;
        bool edge = false;
        // The first ring: no-data cells that touch a valid one. An all-NaN buffer has none, so
        // order stays empty and nothing is filled.
        neighbours(i, [&](std::size_t j) { edge = edge || !std::isnan(heights[j]); });
        if (edge) {
            slot[i] = static_cast<std::uint32_t>(order.size() + 1);
            order.push_back(static_cast<std::uint32_t>(i));
        }
    }
    std::size_t ringBegin = 0;
    std::int32_t rings = 1;
    // Each turn adds the cells one step farther out, so with limit 1 the first ring is all there
    // is. In a gap three cells wide the first turn adds the middle, rings becomes 2, and the
    // second turn finds nothing and ends the loop.
    for (std::int32_t ring = 1; ring < limit && ringBegin < order.size(); ++ring) {
        // Fixed before the walk because order grows during it; cells added now belong to the next
        // ring.
        const std::size_t ringEnd = order.size();
        for (std::size_t k = ringBegin; k < ringEnd; ++k)
            neighbours(order[k], [&](std::size_t j) {
                if (std::isnan(heights[j]) && slot[j] == 0) {
                    slot[j] = static_cast<std::uint32_t>(order.size() + 1);
                    order.push_back(static_cast<std::uint32_t>(j));
                }
            });
        rings = order.size() > ringEnd ? ring + 1 : rings;
        ringBegin = ringEnd;
    }
    if (order.empty())
        return 0;

    // A first guess, nearest first: the mean of the neighbours that already have one.
    std::vector<double> value(order.size(), 0.0);
    std::vector<bool> guessed(order.size(), false);
    double largest = 0.0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        double sum = 0.0;
        int n = 0;
        neighbours(order[k], [&](std::size_t j) {
            if (!std::isnan(heights[j])) {
                sum += heights[j];
                ++n;
            } else if (slot[j] != 0 && guessed[slot[j] - 1]) {
                sum += value[slot[j] - 1];
                ++n;
            }
        });
        // A cell's ring was reached from the one before it, so a neighbour already has a value
        // here. For a row 10, NaN, NaN, 40 the guesses are 10 and (10 + 40) / 2 = 25; the passes
        // below move them to 20 and 30.
        value[k] = n ? sum / n : 0.0;
        guessed[k] = true;
        largest = std::max(largest, std::fabs(value[k]));
    }

    // Successive over-relaxation to the harmonic surface, in the same order every time, so
    // the result never depends on anything but the buffer. The factor suits the widest gap.
    const double span = 2.0 * rings + 1.0;
    // With 2 rings a gap is at most 4 cells wide, 5 steps from valid cell to valid cell, so span
    // is 5 and omega about 1.26. It stays below 2, beyond which the passes would not converge.
    const double omega = 2.0 / (1.0 + std::sin(std::numbers::pi / span));
    // Relative to the heights, but never finer than 1e-7: with a largest guess of 3000 the passes
    // stop once no cell moves by 0.0003.
    const double tolerance = 1e-7 * std::max(1.0, largest);
    const int most = static_cast<int>(50 * span) + 100;
    for (int pass = 0; pass < most; ++pass) {
        double change = 0.0;
        for (std::size_t k = 0; k < order.size(); ++k) {
            double sum = 0.0;
            int n = 0;
            neighbours(order[k], [&](std::size_t j) {
                if (!std::isnan(heights[j])) {
                    sum += heights[j];
                    // Cells beyond the limit have slot 0 and are left out of both sum and n, so
                    // they exert no pull.
                    ++n;
                } else if (slot[j] != 0) {
                    sum += value[slot[j] - 1];
                    ++n;
                }
            });
            const double next = value[k] + omega * (sum / n - value[k]);
            change = std::max(change, std::fabs(next - value[k]));
            // Stored at once, so later cells of the same pass already use it; this makes the
            // result depend on the order, which is therefore fixed.
            value[k] = next;
        }
        if (change < tolerance)
            break;
    }
    for (std::size_t k = 0; k < order.size(); ++k)
        heights[order[k]] = static_cast<float>(value[k]);
    return static_cast<std::int64_t>(order.size());
}
