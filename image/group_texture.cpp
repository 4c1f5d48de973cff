#include "image/group_texture.h"

#include <algorithm>
#include <cmath>

namespace {

// Where source cell i of n falls among m target cells (m <= n): it covers [i, i + 1) of the
// source, and target cell t covers [t * n / m, (t + 1) * n / m); at most two targets share it.
struct Share {
    std::int32_t first;
    double firstWeight; // in source cells; the rest, 1 - firstWeight, goes to first + 1
};

std::vector<Share> sharesOf(std::int32_t n, std::int32_t m)
{
    std::vector<Share> shares(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        // Integer arithmetic for the boundary, so that the result is the same everywhere.
        const std::int64_t t = std::int64_t{i} * m / n;
        const std::int64_t boundaryScaled = (t + 1) * n; // the end of target t, times m
        const std::int64_t endScaled = std::int64_t{i + 1} * m;
        Share s{static_cast<std::int32_t>(t), 1.0};
        if (endScaled > boundaryScaled && t + 1 < m)
            s.firstWeight = 1.0 - static_cast<double>(endScaled - boundaryScaled) / m;
        shares[static_cast<std::size_t>(i)] = s;
    }
    return shares;
}

struct WindowSource {
    const GeoPicture* picture;
    std::int32_t x0, y0, w;
    std::string* error;
    GeoPicture::Cursor* cursor;
};

bool readWindowRows(void* context, std::int32_t y, std::int32_t rows, pictures::Rgba* band)
{
    auto* s = static_cast<WindowSource*>(context);
    return s->cursor ? s->picture->readWindow(s->x0, s->y0 + y, s->w, rows, band, s->error, *s->cursor)
                     : s->picture->readWindow(s->x0, s->y0 + y, s->w, rows, band, s->error);
}

} // namespace

bool reduceByArea(std::int32_t sw, std::int32_t sh, std::int32_t tw, std::int32_t th, SourceRows read, void* context,
                  pictures::Rgba* out)
{
    const std::vector<Share> across = sharesOf(sw, tw), down = sharesOf(sh, th);
    const double area = (static_cast<double>(sw) / tw) * (static_cast<double>(sh) / th);
    out->width = tw;
    out->height = th;
    out->pixels.assign(std::size_t(tw) * th * 4, 0);
    // Sums of the target rows that the current source rows reach: this one and the next.
    std::vector<double> sum(std::size_t(tw) * 4 * 2, 0.0);
    std::vector<double> line(std::size_t(tw) * 4);
    std::int32_t current = 0; // the target row sum[0 ..] holds
    auto emit = [&] {
        std::uint8_t* dst = out->at(0, current);
        for (std::size_t k = 0; k < std::size_t(tw) * 4; ++k)
            dst[k] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[k] / area), 0l, 255l));
        std::copy(sum.begin() + tw * 4, sum.end(), sum.begin());
        std::fill(sum.begin() + tw * 4, sum.end(), 0.0);
        ++current;
    };
    constexpr std::int32_t kBandRows = 64;
    pictures::Rgba band;
    for (std::int32_t y0 = 0; y0 < sh; y0 += kBandRows) {
        const std::int32_t rows = std::min(kBandRows, sh - y0);
        if (!read(context, y0, rows, &band) || band.width != sw || band.height != rows)
            return false;
        for (std::int32_t r = 0; r < rows; ++r) {
            std::fill(line.begin(), line.end(), 0.0);
            const std::uint8_t* src = band.at(0, r);
            for (std::int32_t x = 0; x < sw; ++x, src += 4) {
                const Share& s = across[static_cast<std::size_t>(x)];
                double* a = &line[std::size_t(s.first) * 4];
                for (int c = 0; c < 4; ++c)
                    a[c] += s.firstWeight * src[c];
                if (s.firstWeight < 1.0)
                    for (int c = 0; c < 4; ++c)
                        a[4 + c] += (1.0 - s.firstWeight) * src[c];
            }
            const Share& s = down[static_cast<std::size_t>(y0 + r)];
            while (current < s.first)
                emit();
            for (std::size_t k = 0; k < line.size(); ++k) {
                sum[k] += s.firstWeight * line[k];
                if (s.firstWeight < 1.0)
                    sum[line.size() + k] += (1.0 - s.firstWeight) * line[k];
            }
        }
    }
    while (current < th)
        emit();
    return true;
}

bool makeGroupTexture(const GeoPicture& picture, const double* column, const double* row, std::size_t count,
                      std::int32_t mostSide, GroupTexture* out, std::string* error, GeoPicture::Cursor* cursor)
{
    if (count == 0) {
        *error = "the group has no vertices";
        return false;
    }
    double c0 = HUGE_VAL, c1 = -HUGE_VAL, r0 = HUGE_VAL, r1 = -HUGE_VAL;
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(column[i]) || !std::isfinite(row[i])) {
            *error = "a vertex could not be placed on the picture";
            return false;
        }
        c0 = std::min(c0, column[i]);
        c1 = std::max(c1, column[i]);
        r0 = std::min(r0, row[i]);
        r1 = std::max(r1, row[i]);
    }
    // Far outside the picture nothing but its edge colour is left to show; the window is
    // kept to a sane size there.
    constexpr double kFar = 1e8;
    if (c0 < -kFar || r0 < -kFar || c1 > kFar || r1 > kFar) {
        *error = "the group lies too far outside the picture";
        return false;
    }
    const auto x0 = static_cast<std::int32_t>(std::floor(c0)) - 1, x1 = static_cast<std::int32_t>(std::ceil(c1)) + 1;
    const auto y0 = static_cast<std::int32_t>(std::floor(r0)) - 1, y1 = static_cast<std::int32_t>(std::ceil(r1)) + 1;
    const std::int32_t w = x1 - x0, h = y1 - y0;
    const std::int32_t tw = std::min(w, mostSide), th = std::min(h, mostSide);
    if (tw == w && th == h) {
        const bool read = cursor ? picture.readWindow(x0, y0, w, h, &out->pixels, error, *cursor)
                                 : picture.readWindow(x0, y0, w, h, &out->pixels, error);
        if (!read)
            return false;
    } else {
        WindowSource source{&picture, x0, y0, w, error, cursor};
        if (!reduceByArea(w, h, tw, th, readWindowRows, &source, &out->pixels))
            return false;
    }
    out->uv.resize(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        out->uv[2 * i] = (column[i] - x0) / w;
        out->uv[2 * i + 1] = 1.0 - (row[i] - y0) / h;
    }
    return true;
}
