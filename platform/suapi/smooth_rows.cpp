// A span's values of one axis are kept in one of two ways, told by their code: plainly, each
// difference in the code's width; or, where the differences are near multiples of one step
// (a transform's rounding in the frame, seen in the model's finer units), as the step, then
// each difference's multiple and what remains of it. Code: bit 7 set for the second way,
// bits 0 to 2 the width code of the differences (or multiples), bits 3 to 5 of the remains.
#include "platform/suapi/smooth_rows.h"

#include <algorithm>
#include <atomic>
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

// The straight line from lo (i = 0) to hi (i = n) at i = from .. to - 1, into out. Made
// once, out of line, so that the points are read with the very operations they were kept
// with.
[[gnu::noinline]] void onLine(double lo, double hi, std::uint32_t n, std::uint32_t from, std::uint32_t to, double* out)
{
    const double step = (hi - lo) / static_cast<double>(n);
    for (std::uint32_t i = from; i < to; ++i)
        out[i - from] = lo + step * static_cast<double>(i);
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

// Values of a line made at a time.
constexpr std::uint32_t kLongestLine = 256;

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
    if (k1 - k0 < 2)
        return;
    double line[kLongestLine];
    for (std::uint32_t k = k0 + 1; k < k1; k += kLongestLine) {
        const std::uint32_t end = std::min<std::uint32_t>(k1, k + kLongestLine);
        onLine(lo, hi, k1 - k0, k - k0, end - k0, line);
        for (std::uint32_t m = k; m < end; ++m)
            d.push_back(bitsOf(row[3 * m + axis]) - bitsOf(line[m - k]));
    }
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

// Value i (0 < i < n) of one axis of a span whose bytes for that axis start at data.
std::uint64_t differenceAt(const std::uint8_t* data, std::uint32_t code, std::uint32_t i, std::uint32_t n)
{
    const std::uint32_t first = kWidth[code & 7];
    if (!(code & kStepped))
        return get(data + std::size_t{i - 1} * first, first);
    const std::uint32_t second = kWidth[(code >> 3) & 7];
    const std::uint64_t step = get(data, 4) & 0xffffffffu;
    return get(data + 4 + std::size_t{i - 1} * first, first) * step +
           get(data + 4 + std::size_t{n - 1} * first + std::size_t{i - 1} * second, second);
}

// Differences 1 .. n - 1 of one axis of a span whose bytes for that axis start at data.
template <class T> void readAll(const std::uint8_t* data, std::uint32_t count, std::uint64_t* out)
{
    for (std::uint32_t m = 0; m < count; ++m) {
        T v;
        std::memcpy(&v, data + std::size_t{m} * sizeof(T), sizeof(T));
        out[m] = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
    }
}

void readWidth(const std::uint8_t* data, std::uint32_t width, std::uint32_t count, std::uint64_t* out)
{
    switch (width) {
    case 0:
        std::fill(out, out + count, 0);
        break;
    case 1:
        readAll<std::int8_t>(data, count, out);
        break;
    case 2:
        readAll<std::int16_t>(data, count, out);
        break;
    case 4:
        readAll<std::int32_t>(data, count, out);
        break;
    default:
        readAll<std::int64_t>(data, count, out);
    }
}

void differencesAt(const std::uint8_t* data, std::uint32_t code, std::uint32_t n, std::uint64_t* out)
{
    const std::uint32_t first = kWidth[code & 7];
    if (!(code & kStepped)) {
        readWidth(data, first, n - 1, out);
        return;
    }
    const std::uint32_t second = kWidth[(code >> 3) & 7];
    const std::uint64_t step = get(data, 4) & 0xffffffffu;
    std::uint64_t rest[kLongestLine];
    readWidth(data + 4, first, n - 1, out);
    readWidth(data + 4 + std::size_t{n - 1} * first, second, n - 1, rest);
    for (std::uint32_t m = 0; m + 1 < n; ++m)
        out[m] = out[m] * step + rest[m];
}

std::atomic<std::uint64_t> lastSerial{0};

// Readers go through a lattice's points cell by cell, so each thread keeps the last two
// spans it read out whole: the rows above and below a cell.
constexpr std::uint32_t kCachedMost = 128; // the longest span kept
static_assert(kCachedMost <= kLongestLine);
struct CachedSpan {
    std::uint64_t serial = 0; // 0: none
    std::uint32_t row = 0, a = 0, b = 0; // columns a .. b of the row, anchors included
    double values[2][kCachedMost + 1];
};
struct ReadCache {
    CachedSpan spans[2];
    unsigned next = 0;
};
thread_local ReadCache readCache;

} // namespace

void SmoothRows::point(std::size_t v, double out[2]) const
{
    const auto r = static_cast<std::uint32_t>(v / columns);
    const auto k = static_cast<std::uint32_t>(v - std::size_t{r} * columns);
    ReadCache& cache = readCache;
    for (const CachedSpan& c : cache.spans)
        if (c.serial == serial && c.row == r && k >= c.a && k <= c.b) {
            out[0] = c.values[0][k - c.a];
            out[1] = c.values[1][k - c.a];
            return;
        }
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
    const std::uint32_t i = k - a, n = b - a;
    const std::uint8_t* data = bytes.data() + start[at];
    CachedSpan* keep = n <= kCachedMost ? &cache.spans[cache.next] : nullptr;
    for (int axis = 0; axis < 2; ++axis) {
        const std::uint32_t code = (codes[at] >> (8 * axis)) & 0xff;
        const double lo = rowAnchors[2 * j + axis], hi = rowAnchors[2 * (j + 1) + axis];
        if (keep) {
            double* values = keep->values[axis];
            std::uint64_t d[kCachedMost];
            onLine(lo, hi, n, 1, n, values + 1);
            differencesAt(data, code, n, d);
            for (std::uint32_t m = 1; m < n; ++m)
                values[m] = valueOf(bitsOf(values[m]) + d[m - 1]);
            values[0] = lo;
            values[n] = hi;
            out[axis] = values[i];
        } else {
            double line;
            onLine(lo, hi, n, i, i + 1, &line);
            out[axis] = valueOf(bitsOf(line) + differenceAt(data, code, i, n));
        }
        data += axisBytes(code, n - 1);
    }
    if (keep) {
        keep->serial = serial;
        keep->row = r;
        keep->a = a;
        keep->b = b;
        cache.next ^= 1;
    }
}

bool makeSmoothRows(const double* xyz, std::uint32_t columns, std::uint32_t rows, SmoothRows& out)
{
    SmoothRows s;
    s.columns = columns;
    s.rows = rows;
    // The depth that takes the least on a few rows (the first, the middle and the last; the
    // rows of a raster are alike): rows straight from end to end take one span, rows a
    // transform had to halve more often more.
    std::vector<std::uint16_t> codes;
    std::vector<std::uint64_t> d;
    {
        const std::uint32_t sample[3] = {0, rows / 2, rows - 1};
        SmoothRows row;
        row.columns = columns;
        row.rows = 1;
        std::size_t least = SIZE_MAX;
        for (row.depth = 0; row.depth < 24 && (std::uint32_t{1} << row.depth) <= columns - 1; ++row.depth) {
            std::size_t total = 0;
            for (const std::uint32_t r : sample)
                total += measure(xyz + 3 * std::size_t{r} * columns, row, codes, d);
            if (total < least) {
                least = total;
                s.depth = row.depth;
            } else {
                break; // deeper only adds anchors
            }
        }
    }
    // Every span's differences and how they are kept, then the whole if it is the smaller.
    const std::uint32_t spans = s.spansPerRow(), anchorsPerRow = s.anchorsPerRow();
    std::vector<SpanAxis> how(2 * std::size_t{rows} * spans);
    std::vector<std::uint64_t> all;
    all.reserve(2 * std::size_t{rows} * columns);
    std::vector<std::size_t> first(how.size()); // each span's first difference in all
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t j = 0; j < spans; ++j) {
            std::uint32_t k0, k1;
            spanEnds(columns, s.depth, j, &k0, &k1);
            for (int axis = 0; axis < 2; ++axis) {
                const std::size_t at = 2 * (std::size_t{r} * spans + j) + std::size_t(axis);
                differences(xyz, s, r, k0, k1, axis, d);
                how[at] = choose(d);
                first[at] = all.size();
                all.insert(all.end(), d.begin(), d.end());
            }
        }
    std::size_t total = 0;
    for (const SpanAxis& h : how)
        total += h.bytes;
    const std::size_t listed = 2 * sizeof(double) * std::size_t{rows} * columns;
    if (total > 0xffffffffu ||
        total + how.size() / 2 * (sizeof(std::uint16_t) + sizeof(std::uint32_t)) +
                std::size_t{rows} * anchorsPerRow * 2 * sizeof(double) >=
            listed)
        return false; // no smaller than a list, or beyond what a span's start holds
    s.start.resize(std::size_t{rows} * spans);
    s.codes.resize(s.start.size());
    s.anchors.resize(2 * std::size_t{rows} * anchorsPerRow);
    s.bytes.resize(total);
    std::size_t offset = 0;
    for (std::uint32_t r = 0; r < rows; ++r) {
        const double* row = xyz + 3 * std::size_t{r} * columns;
        for (std::uint32_t j = 0; j < spans; ++j) {
            std::uint32_t k0, k1;
            spanEnds(columns, s.depth, j, &k0, &k1);
            double* anchor = s.anchors.data() + 2 * (std::size_t{r} * anchorsPerRow + j);
            anchor[0] = row[3 * k0];
            anchor[1] = row[3 * k0 + 1];
            anchor[2] = row[3 * k1];
            anchor[3] = row[3 * k1 + 1];
            const std::size_t span = std::size_t{r} * spans + j;
            s.start[span] = static_cast<std::uint32_t>(offset);
            s.codes[span] = static_cast<std::uint16_t>(how[2 * span].code | how[2 * span + 1].code << 8);
            const std::size_t values = k1 > k0 ? k1 - k0 - 1 : 0;
            for (int axis = 0; axis < 2; ++axis) {
                const std::size_t at = 2 * span + std::size_t(axis);
                d.assign(all.begin() + std::ptrdiff_t(first[at]), all.begin() + std::ptrdiff_t(first[at] + values));
                write(d, how[at], s.bytes.data() + offset);
                offset += how[at].bytes;
            }
        }
    }
    s.serial = ++lastSerial;
    out = std::move(s);
    return true;
}

} // namespace suapi
