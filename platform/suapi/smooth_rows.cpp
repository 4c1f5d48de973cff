// A span's values of one axis are kept in one of two ways, told by their code: plainly, each
// difference in the code's width; or, where the differences are near multiples of one step
// (a transform's rounding in the frame, seen in the model's finer units), as the step, then
// each difference's multiple and what remains of it. Code: bit 7 set for the second way,
// bits 0 to 2 the width code of the differences (or multiples), bits 3 to 5 of the remains.
#include "platform/suapi/smooth_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace suapi {

namespace {

// Byte counts of the width codes.
constexpr std::uint32_t kWidth[5] = {0, 1, 2, 4, 8};
constexpr std::uint32_t kStepped = 0x80;

std::uint64_t bitsOf(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double valueOf(std::uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// The straight line from lo (i = 0) to hi (i = n) at i. Made once, out of line, so that the
// points are read with the very operations they were kept with.
[[gnu::noinline]] double onLine(double lo, double hi, std::uint32_t i, std::uint32_t n)
{
    const double t = static_cast<double>(i) / static_cast<double>(n);
    return lo + (hi - lo) * t;
}

// The fewest bytes that hold d, taken as signed.
std::uint32_t widthCode(std::uint64_t d)
{
    const auto s = static_cast<std::int64_t>(d);
    if (s == 0)
        return 0;
    if (s >= INT8_MIN && s <= INT8_MAX)
        return 1;
    if (s >= INT16_MIN && s <= INT16_MAX)
        return 2;
    if (s >= INT32_MIN && s <= INT32_MAX)
        return 3;
    return 4;
}

void put(std::uint8_t* at, std::uint64_t v, std::uint32_t width)
{
    for (std::uint32_t b = 0; b < width; ++b)
        at[b] = static_cast<std::uint8_t>(v >> (8 * b));
}

std::uint64_t get(const std::uint8_t* at, std::uint32_t width)
{
    std::uint64_t v = 0;
    for (std::uint32_t b = 0; b < width; ++b)
        v |= std::uint64_t{at[b]} << (8 * b);
    if (width && width < 8 && (v >> (8 * width - 1)) != 0)
        v |= ~std::uint64_t{0} << (8 * width); // negative
    return v;
}

// The columns of span j's anchors.
void spanEnds(std::uint32_t columns, std::uint32_t depth, std::uint32_t j, std::uint32_t* a, std::uint32_t* b)
{
    *a = 0;
    *b = columns - 1;
    for (std::uint32_t level = depth; level-- > 0;) {
        const std::uint32_t m = *a + (*b - *a) / 2;
        if ((j >> level) & 1)
            *a = m;
        else
            *b = m;
    }
}

// How one span's values of one axis are kept: the code, the step (0: none) and the bytes.
struct SpanAxis {
    std::uint32_t code = 0;
    std::uint64_t step = 0;
    std::size_t bytes = 0;
};

// The differences of span j's values of one axis in row r (bits from the line) into d.
void differences(const double* xyz, const SmoothRows& s, std::uint32_t r, std::uint32_t k0, std::uint32_t k1,
                 int axis, std::vector<std::uint64_t>& d)
{
    const double* row = xyz + 3 * std::size_t{r} * s.columns;
    const double lo = row[3 * k0 + axis], hi = row[3 * k1 + axis];
    d.clear();
    for (std::uint32_t k = k0 + 1; k < k1; ++k)
        d.push_back(bitsOf(row[3 * k + axis]) - bitsOf(onLine(lo, hi, k - k0, k1 - k0)));
}

// The nearest multiple of step to d (as signed), by count; d - count * step remains.
std::uint64_t multipleOf(std::uint64_t d, std::uint64_t step)
{
    const auto s = static_cast<std::int64_t>(d), g = static_cast<std::int64_t>(step);
    std::int64_t q = s / g;
    const std::int64_t rest = s % g;
    if (2 * (rest < 0 ? -rest : rest) > g)
        q += rest < 0 ? -1 : 1;
    return static_cast<std::uint64_t>(q);
}

SpanAxis choose(const std::vector<std::uint64_t>& d)
{
    SpanAxis plain;
    std::uint64_t least = 0;
    for (const std::uint64_t v : d) {
        plain.code = std::max(plain.code, widthCode(v));
        const auto s = static_cast<std::int64_t>(v);
        const std::uint64_t size = s < 0 ? 0 - v : v;
        if (size != 0 && (least == 0 || size < least) && s != INT64_MIN)
            least = size;
    }
    plain.bytes = d.size() * kWidth[plain.code];
    if (least < 2 || least > 0xffffffffu)
        return plain;
    SpanAxis stepped;
    stepped.step = least;
    std::uint32_t countCode = 0, restCode = 0;
    for (const std::uint64_t v : d) {
        const std::uint64_t q = multipleOf(v, least);
        countCode = std::max(countCode, widthCode(q));
        restCode = std::max(restCode, widthCode(v - q * least));
    }
    stepped.code = kStepped | countCode | restCode << 3;
    stepped.bytes = 4 + d.size() * (kWidth[countCode] + kWidth[restCode]);
    return stepped.bytes < plain.bytes ? stepped : plain;
}

void write(const std::vector<std::uint64_t>& d, const SpanAxis& how, std::uint8_t* at)
{
    const std::uint32_t first = kWidth[how.code & 7];
    if (!(how.code & kStepped)) {
        for (std::size_t i = 0; i < d.size(); ++i)
            put(at + i * first, d[i], first);
        return;
    }
    const std::uint32_t second = kWidth[(how.code >> 3) & 7];
    put(at, how.step, 4);
    at += 4;
    for (std::size_t i = 0; i < d.size(); ++i) {
        const std::uint64_t q = multipleOf(d[i], how.step);
        put(at + i * first, q, first);
        put(at + d.size() * first + i * second, d[i] - q * how.step, second);
    }
}

// Each span's codes at s.depth into codes, and the bytes of the whole in all.
std::size_t measure(const double* xyz, const SmoothRows& s, std::vector<std::uint16_t>& codes,
                    std::vector<std::uint64_t>& d)
{
    const std::uint32_t spans = s.spansPerRow();
    codes.assign(std::size_t{s.rows} * spans, 0);
    std::size_t total = codes.size() * (sizeof(std::uint16_t) + sizeof(std::uint32_t)) +
                        std::size_t{s.rows} * s.anchorsPerRow() * 2 * sizeof(double);
    for (std::uint32_t j = 0; j < spans; ++j) {
        std::uint32_t k0, k1;
        spanEnds(s.columns, s.depth, j, &k0, &k1);
        for (std::uint32_t r = 0; r < s.rows; ++r)
            for (int axis = 0; axis < 2; ++axis) {
                differences(xyz, s, r, k0, k1, axis, d);
                const SpanAxis how = choose(d);
                codes[std::size_t{r} * spans + j] |= static_cast<std::uint16_t>(how.code << (8 * axis));
                total += how.bytes;
            }
    }
    return total;
}

std::size_t axisBytes(std::uint32_t code, std::size_t values)
{
    return (code & kStepped ? 4 : 0) + values * (kWidth[code & 7] + kWidth[(code >> 3) & 7]);
}

} // namespace

void SmoothRows::point(std::size_t v, double out[2]) const
{
    const auto r = static_cast<std::uint32_t>(v / columns);
    const auto k = static_cast<std::uint32_t>(v % columns);
    const double* rowAnchors = anchors.data() + 2 * std::size_t{r} * anchorsPerRow();
    std::uint32_t a = 0, b = columns - 1, j = 0;
    for (std::uint32_t level = 0; level < depth; ++level) {
        const std::uint32_t m = a + (b - a) / 2;
        j *= 2;
        if (k >= m) {
            a = m;
            ++j;
        } else {
            b = m;
        }
    }
    if (k == a || k == b) {
        const std::uint32_t anchor = k == a ? j : j + 1;
        out[0] = rowAnchors[2 * anchor];
        out[1] = rowAnchors[2 * anchor + 1];
        return;
    }
    const std::size_t at = std::size_t{r} * spansPerRow() + j;
    const std::uint8_t* data = bytes.data() + start[at];
    const std::uint32_t i = k - a, n = b - a;
    for (int axis = 0; axis < 2; ++axis) {
        const std::uint32_t code = (codes[at] >> (8 * axis)) & 0xff;
        const std::uint32_t first = kWidth[code & 7];
        std::uint64_t d;
        if (code & kStepped) {
            const std::uint32_t second = kWidth[(code >> 3) & 7];
            const std::uint64_t step = get(data, 4) & 0xffffffffu;
            d = get(data + 4 + std::size_t{i - 1} * first, first) * step +
                get(data + 4 + std::size_t{n - 1} * first + std::size_t{i - 1} * second, second);
        } else {
            d = get(data + std::size_t{i - 1} * first, first);
        }
        const double line = onLine(rowAnchors[2 * j + axis], rowAnchors[2 * (j + 1) + axis], i, n);
        out[axis] = valueOf(bitsOf(line) + d);
        data += axisBytes(code, n - 1);
    }
}

bool makeSmoothRows(const double* xyz, std::uint32_t columns, std::uint32_t rows, SmoothRows& out)
{
    SmoothRows s;
    s.columns = columns;
    s.rows = rows;
    // The depth that takes the least: rows straight from end to end take one span, rows a
    // transform had to halve more often more.
    std::vector<std::uint16_t> codes, best;
    std::vector<std::uint64_t> d;
    std::size_t least = 2 * sizeof(double) * std::size_t{rows} * columns; // a list's x and y
    std::uint32_t chosen = 0;
    bool found = false;
    for (s.depth = 0; s.depth < 24 && (std::uint32_t{1} << s.depth) <= columns - 1; ++s.depth) {
        const std::size_t total = measure(xyz, s, codes, d);
        if (total < least) {
            least = total;
            chosen = s.depth;
            found = true;
            best.swap(codes);
        } else if (found) {
            break; // deeper only adds anchors
        }
    }
    if (!found)
        return false;
    s.depth = chosen;
    const std::uint32_t spans = s.spansPerRow(), anchorsPerRow = s.anchorsPerRow();
    std::size_t total = 0;
    s.start.resize(best.size());
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t j = 0; j < spans; ++j) {
            const std::size_t at = std::size_t{r} * spans + j;
            if (total > 0xffffffffu)
                return false; // beyond what a span's start holds: listed
            s.start[at] = static_cast<std::uint32_t>(total);
            std::uint32_t k0, k1;
            spanEnds(columns, s.depth, j, &k0, &k1);
            const std::size_t values = k1 > k0 ? k1 - k0 - 1 : 0;
            total += axisBytes(best[at] & 0xff, values) + axisBytes(best[at] >> 8, values);
        }
    s.codes.assign(best.begin(), best.end());
    s.anchors.resize(2 * std::size_t{rows} * anchorsPerRow);
    s.bytes.resize(total);
    for (std::uint32_t j = 0; j < spans; ++j) {
        std::uint32_t k0, k1;
        spanEnds(columns, s.depth, j, &k0, &k1);
        for (std::uint32_t r = 0; r < rows; ++r) {
            const double* row = xyz + 3 * std::size_t{r} * columns;
            double* anchor = s.anchors.data() + 2 * (std::size_t{r} * anchorsPerRow + j);
            anchor[0] = row[3 * k0];
            anchor[1] = row[3 * k0 + 1];
            anchor[2] = row[3 * k1];
            anchor[3] = row[3 * k1 + 1];
            const std::size_t at = std::size_t{r} * spans + j;
            std::uint8_t* data = s.bytes.data() + s.start[at];
            for (int axis = 0; axis < 2; ++axis) {
                differences(xyz, s, r, k0, k1, axis, d);
                const SpanAxis how = choose(d);
                write(d, how, data);
                data += how.bytes;
            }
        }
    }
    out = std::move(s);
    return true;
}

} // namespace suapi
