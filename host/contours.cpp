/*
 * Cuts a triangle mesh at given heights and writes the cuts as SVG files. crossSection() takes a
 * directed segment from a triangle that straddles the plane and chains segments into loops by
 * comparing end points exactly, which relies on crossing() giving both faces of an edge the same
 * point. writeContourLayers() calls it once per sheet and moves the loops into the drawing's own
 * coordinates. A file that cannot be written ends the run, with the earlier ones left in place and
 * listed in *written.
 */
#include "host/contours.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Ordered by x, then y, and compared without tolerance, which the sorting and the chaining of
// segments both need.
struct Point {
    double x, y;
    bool operator<(const Point& o) const { return x < o.x || (x == o.x && y < o.y); }
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

struct Segment {
    Point from, to;
};

// Where the edge between corners p and q meets height z. Taken from the lower corner in
// (x, y, z) order, so that the two faces of an edge agree on the point bit for bit.
Point crossing(const float* p, const float* q, double z)
{
    if (std::lexicographical_compare(q, q + 3, p, p + 3))
        std::swap(p, q);
    // The two corners lie on different sides of z, so their heights differ and the divisor is not
    // zero. From height 2 to height 6 with z = 3, t is 0.25.
    const double t = (z - p[2]) / (double(q[2]) - p[2]);
    return {p[0] + t * (double(q[0]) - p[0]), p[1] + t * (double(q[1]) - p[1])};
}

void appendNumber(std::string& text, double value)
{
    char buffer[64];
    // to_chars ignores the locale, so the decimal mark is a point, as SVG requires.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    text.append(buffer, r.ptr);
}

} // namespace

std::vector<std::vector<double>> crossSection(const PrintTriangles& body, double z)
{
    std::vector<Segment> segments;
    for (std::size_t t = 0; t < body.count(); ++t) {
        const float* c[3] = {&body.corners[9 * t], &body.corners[9 * t + 3], &body.corners[9 * t + 6]};
        // A corner exactly at z counts as above. A triangle with corners on both sides therefore
        // has one edge going down and one going up, never a third crossing.
        bool above[3];
        for (int k = 0; k < 3; ++k)
            above[k] = c[k][2] >= z;
        if (above[0] == above[1] && above[1] == above[2])
            continue;
        Segment s{};
        // Along the face's own order: its edge going down starts the segment, the edge going
        // up ends it, which puts the body on the segment's left.
        for (int k = 0; k < 3; ++k) {
            const int n = (k + 1) % 3;
            if (above[k] && !above[n])
                s.from = crossing(c[k], c[n], z);
            else if (!above[k] && above[n])
                s.to = crossing(c[k], c[n], z);
        }
        // A triangle that touches the plane in a single corner can give two equal points, which
        // add nothing to an outline.
        if (!(s.from == s.to))
            segments.push_back(s);
    }
    // An index from start points to segment numbers, sorted so that the segment going on from a
    // point is found by binary search.
    std::vector<std::pair<Point, std::size_t>> starts(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i)
        starts[i] = {segments[i].from, i};
    std::sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    });
    std::vector<char> used(segments.size(), 0);
    std::vector<std::vector<double>> loops;
    for (std::size_t first = 0; first < segments.size(); ++first) {
        if (used[first])
            continue;
        std::vector<double> loop;
        std::size_t s = first;
        for (;;) {
            used[s] = 1;
            // Only start points are stored: a segment's end is the next one's start, and the
            // path's closing Z draws the last edge.
            loop.push_back(segments[s].from.x);
            loop.push_back(segments[s].from.y);
            const Point end = segments[s].to;
            auto it = std::lower_bound(starts.begin(), starts.end(), std::make_pair(end, std::size_t(0)),
                                       [](const auto& a, const auto& b) {
                                           return a.first < b.first || (a.first == b.first && a.second < b.second);
                                       });
            // Several segments can start at one point, where outlines touch. Passing over the used
            // ones puts each segment into one loop only and makes the chain end.
            while (it != starts.end() && it->first == end && used[it->second])
                ++it;
            if (it == starts.end() || !(it->first == end))
                break; // back at the start, or an open body
            s = it->second;
        }
        loops.push_back(std::move(loop));
    }
    return loops;
}

bool writeContourLayers(const PrintTriangles& body, double step, const std::string& outputPath,
                        std::vector<std::string>* written, std::string* error)
{
    // Written as a negation so that NaN is refused too.
    if (!(step > 0) || !std::isfinite(step)) {
        *error = "the layer thickness must be a positive number of millimetres";
        return false;
    }
    const PrintExtent extent = printExtent(body);
    const double height = extent.upper[2] - extent.lower[2];
    // Rounded up, so the last sheet may reach past the top: height 10 with step 3 gives 4 layers.
    // A body of height 0 gives none, and the call succeeds without files.
    const auto layers = std::size_t(std::ceil(height / step));
    if (layers > 10000) {
        *error = "more than 10000 layers; take thicker sheets";
        return false;
    }
    std::string stem = outputPath;
    const auto slash = stem.find_last_of('/');
    const auto dot = stem.find_last_of('.');
    // A dot before the last slash belongs to a folder: "out.v2/part" stays whole, while
    // "out.v2/part.stl" loses ".stl".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        stem.erase(dot);
    const double width = extent.upper[0] - extent.lower[0], depth = extent.upper[1] - extent.lower[1];
    // All numbers get the same width, so the names sort in layer order: 7 layers give 01 to 07,
    // 120 layers 001 to 120.
    const int digits = std::max(2, int(std::to_string(layers).size()));
    for (std::size_t k = 1; k <= layers; ++k) {
        const double z = extent.lower[2] + (double(k) - 0.5) * step;
        // With height 10 and step 3 the middles are 1.5, 4.5, 7.5 and 10.5; the last is above the
        // body and is cut at 10 instead. Corners at the top count as above there, so a flat top
        // still gives its outline.
        const auto loops = crossSection(body, std::min(z, extent.upper[2]));
        std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
        appendNumber(svg, width);
        svg += "mm\" height=\"";
        appendNumber(svg, depth);
        svg += "mm\" viewBox=\"0 0 ";
        appendNumber(svg, width);
        svg += " ";
        appendNumber(svg, depth);
        svg += "\">\n<!-- layer " + std::to_string(k) + " of " + std::to_string(layers) + ", ";
        appendNumber(svg, step);
        svg += " mm thick, cut at ";
        appendNumber(svg, z - extent.lower[2]);
        svg += " mm -->\n<path fill=\"none\" fill-rule=\"evenodd\" stroke=\"#ff0000\" stroke-width=\"0.1\" d=\"";
        for (const auto& loop : loops) {
            for (std::size_t i = 0; i + 1 < loop.size(); i += 2) {
                svg += i == 0 ? "M" : " L";
                appendNumber(svg, loop[i] - extent.lower[0]);
                svg += " ";
                // SVG's y grows downwards, so y is measured from the upper edge; otherwise the
                // drawing would be mirrored. With y from 0 to 20, a point at 5 goes to 15.
                appendNumber(svg, extent.upper[1] - loop[i + 1]);
            }
            svg += " Z\n";
        }
        svg += "\"/>\n</svg>\n";
        std::string number = std::to_string(k);
        number.insert(0, std::size_t(std::max(0, digits - int(number.size()))), '0');
        const std::string path = stem + "-layer-" + number + ".svg";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const bool ok = f && std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
        // fclose comes before ok in the test so that the file is closed after a short write as
        // well. Its own failure counts, because buffered data may be written only then.
        if (f && std::fclose(f) != 0 && ok) {
            *error = "cannot write " + path;
            return false;
        }
        if (!ok) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        written->push_back(path);
    }
    return true;
}
