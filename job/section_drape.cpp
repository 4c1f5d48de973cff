/*
 * Drapes a section's picture on the root groups from firstGroup on, giving each group a texture
 * and material of its own. drapeSection opens the picture and finds the transform from the model's
 * frame to the picture's system, then goes through the groups in batches. In each batch the
 * calling thread turns vertices into picture pixels through PictureMapping, workers cut and encode
 * the textures, and the calling thread hands them to the model. A group that fails is counted and
 * passed over, and the others go on. rootGroupCount has to be read before the terrain is built, so
 * that its result can serve as firstGroup.
 */
#include "job/section_drape.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cmath>
#include <vector>

#include "core/log.h"
#include "core/parallel.h"
#include "geodesy/crs.h"
#include "image/geo_picture.h"
#include "image/group_texture.h"
#include "model/model_context.h"
#include "terrain/reference.h"
#include "platform/os/text.h"
#include "platform/os/threads.h"
#include "platform/pictures/picture_codec.h"
#include "platform/suapi/suapi.h"
#include "platform/suapi/suapi_materials.h"

namespace {

// Frame positions to the picture's pixel space. A transform through PROJ is evaluated
// exactly on a lattice over the group and bilinearly between, the lattice made finer until
// its cell centres are within a twentieth of a pixel of PROJ; failing that, every vertex
// goes through PROJ.
class PictureMapping {
public:
    PictureMapping(const FrameTransform& transform, const PictureGeoreference& geo) : t_(transform), geo_(geo) {}

    // Rows grow downwards while y grows upwards, hence originY - y. With an origin of (1000, 2000)
    // and scales of 0.5, the position (1010, 1990) becomes column 20, row 20. x and y are taken by
    // value, so the outputs may be the very elements the inputs came from.
    void toPixel(double x, double y, double* column, double* row) const
    {
        *column = (x - geo_.originX) / geo_.scaleX;
        *row = (geo_.originY - y) / geo_.scaleY;
    }

    // Positions in place: (x, y) becomes (column, row); false when PROJ failed on one.
    bool place(std::vector<double>& x, std::vector<double>& y) const
    {
        const std::size_t n = x.size();
        if (t_.isIdentity()) {
            for (std::size_t i = 0; i < n; ++i)
                toPixel(x[i], y[i], &x[i], &y[i]);
            return true;
        }
        // The coarsest lattice already costs 81 points and 64 centres through PROJ, so a small
        // group is cheaper vertex by vertex.
        if (n >= 64 && placeByLattice(x, y))
            return true;
        // A lattice that was refused has left x and y untouched, so the exact way starts from the
        // original positions.
        if (t_.transform(x.data(), y.data(), n) != 0)
            return false;
        for (std::size_t i = 0; i < n; ++i)
            toPixel(x[i], y[i], &x[i], &y[i]);
        return true;
    }

private:
    // Spans the group's bounding box with a lattice of pixel positions and interpolates the
    // vertices in it. Writes to x and y only once a lattice has passed its check; false leaves the
    // work to place.
    bool placeByLattice(std::vector<double>& x, std::vector<double>& y) const
    {
        const auto [x0, x1] = std::minmax_element(x.begin(), x.end());
        const auto [y0, y1] = std::minmax_element(y.begin(), y.end());
        // Copied out of the iterators, which point into x and y: the final loop overwrites those
        // vectors while the interpolation still needs the bounds.
        const double ax = *x0, bx = *x1, ay = *y0, by = *y1;
        // A box without width or height would make the interpolation divide by zero. Written as a
        // negation, the test also turns away NaN bounds.
        if (!(bx > ax) || !(by > ay))
            return false;
        // Tries 8, 16, 32 and 64 cells a side, the last with 4225 lattice points and 4096 centres.
        for (int cells = 8; cells <= 64; cells *= 2) {
            const int m = cells + 1;
            std::vector<double> gx(std::size_t(m) * m), gy(gx.size());
            // Lattice points and, after them, the cell centres to check against.
            std::vector<double> cx(std::size_t(cells) * cells), cy(cx.size());
            for (int j = 0; j < m; ++j)
                for (int i = 0; i < m; ++i) {
                    gx[std::size_t(j) * m + i] = ax + (bx - ax) * i / cells;
                    gy[std::size_t(j) * m + i] = ay + (by - ay) * j / cells;
                }
            for (int j = 0; j < cells; ++j)
                for (int i = 0; i < cells; ++i) {
                    cx[std::size_t(j) * cells + i] = ax + (bx - ax) * (i + 0.5) / cells;
                    cy[std::size_t(j) * cells + i] = ay + (by - ay) * (j + 0.5) / cells;
                }
            // A corner of the box may lie where PROJ fails though no vertex does, so a failure
            // here gives up the lattice and not the group.
            if (t_.transform(gx.data(), gy.data(), gx.size()) != 0 || t_.transform(cx.data(), cy.data(), cx.size()) != 0)
                return false;
            // The lattice is held in pixels, so that interpolating gives pixels directly and the
            // error below is measured in them.
            for (std::size_t k = 0; k < gx.size(); ++k)
                toPixel(gx[k], gy[k], &gx[k], &gy[k]);
            auto at = [&](double px, double py, double* c, double* r) {
                // For a box from 0 to 80 in 8 cells, px = 25 gives fx = 2.5: cell 2, with u = 0.5.
                const double fx = std::clamp((px - ax) / (bx - ax) * cells, 0.0, double(cells));
                const double fy = std::clamp((py - ay) / (by - ay) * cells, 0.0, double(cells));
                // A position on the far edge gives fx = cells. Held to the last cell it gets u =
                // 1, and k + 1 and k + m stay inside the lattice.
                const int i = std::min(static_cast<int>(fx), cells - 1), j = std::min(static_cast<int>(fy), cells - 1);
                const double u = fx - i, v = fy - j;
                const std::size_t k = std::size_t(j) * m + i;
                *c = (1 - v) * ((1 - u) * gx[k] + u * gx[k + 1]) + v * ((1 - u) * gx[k + m] + u * gx[k + m + 1]);
                *r = (1 - v) * ((1 - u) * gy[k] + u * gy[k + 1]) + v * ((1 - u) * gy[k + m] + u * gy[k + m + 1]);
            };
            bool close = true;
            for (int j = 0; j < cells && close; ++j)
                for (int i = 0; i < cells && close; ++i) {
                    const std::size_t k = std::size_t(j) * cells + i;
                    double c, r, ec, er;
                    at(ax + (bx - ax) * (i + 0.5) / cells, ay + (by - ay) * (j + 0.5) / cells, &c, &r);
                    toPixel(cx[k], cy[k], &ec, &er);
                    // A NaN on either side fails the comparison, so such a lattice is not
                    // accepted.
                    close = std::fabs(c - ec) <= 0.05 && std::fabs(r - er) <= 0.05;
                }
            if (!close)
                continue;
            for (std::size_t k = 0; k < x.size(); ++k)
                at(x[k], y[k], &x[k], &y[k]);
            return true;
        }
        return false;
    }

    // Held by reference: the transform must outlive the mapping.
    const FrameTransform& t_;
    PictureGeoreference geo_;
};

// As the model's own save encodes photos.
constexpr int kJpegQuality = 90;

std::wstring wide(const std::string& s) { return vendral::os::utf8ToWide(s); }

} // namespace

// Zero also stands for a failed call. drapeSection takes groups by their position in the same
// list, so it counts on the model listing new groups after the old ones.
std::size_t rootGroupCount(ModelContext& context)
{
    SUEntitiesRef root{nullptr};
    size_t count = 0;
    if (!context.model.ptr || SUModelGetEntities(context.model, &root) != SU_ERROR_NONE ||
        SUEntitiesGetNumGroups(root, &count) != SU_ERROR_NONE)
        return 0;
    return count;
}

DrapeOutcome drapeSection(ModelContext& context, const ModelReference& reference, const DrapeRequest& request,
                          std::size_t firstGroup, bool debug)
{
    DrapeOutcome outcome;
    // Ends the drape before any group is touched: keeps the reason, logs it and hands back the
    // outcome with no groups draped.
    auto fail = [&](std::string why) {
        outcome.failure = std::move(why);
        logPrint(L"WARNING: The image of file section %d is not draped: %s.\n", request.index,
                 wide(outcome.failure).c_str());
        return outcome;
    };
    GeoPicture picture;
    std::string error;
    if (!picture.open(request.imagePath, request.imageCrs, &error))
        return fail("the image " + request.imagePath + " cannot be used: " + error);

    // The model's positions are frame positions less the reference point, in metres times
    // the unit factor.
    const CoordinateSystem& frameSystem = reference.frame ? reference.frame.system() : reference.system.crs;
    const double metresPerFrameUnit = reference.frame ? reference.frame.metresPerUnit() : 1.0;
    FrameTransform transform;
    std::string systemNote;
    if (!picture.crs() || !frameSystem) {
        // Without two systems there is nothing to transform between: the picture is taken
        // to be in the terrain's own.
        transform = FrameTransform::identity();
        systemNote = "taken in the terrain's system";
    } else {
        transform = FrameTransform::toSystem(frameSystem, picture.crs());
        if (!transform)
            return fail("PROJ knows no way from the model's system to the image's");
        systemNote = picture.crs().name() + " from " + picture.crsSource();
    }
    const PictureMapping mapping(transform, picture.georeference());

    SUEntitiesRef root{nullptr};
    size_t groupCount = 0;
    if (SUModelGetEntities(context.model, &root) != SU_ERROR_NONE ||
        SUEntitiesGetNumGroups(root, &groupCount) != SU_ERROR_NONE)
        return fail("the model's groups are not available");
    std::vector<SUGroupRef> groups(groupCount);
    size_t got = 0;
    // An empty model skips the call, and the loop below then has nothing to do.
    if (groupCount && SUEntitiesGetGroups(root, groupCount, groups.data(), &got) != SU_ERROR_NONE)
        return fail("the model's groups are not available");
    groups.resize(got);

    // A batch of groups at a time: their positions placed on this thread (PROJ objects are
    // this thread's), their textures cut on the workers, each through a cursor of its own, and
    // handed to the model here in group order. Memory holds one batch's textures.
    struct GroupWork {
        // Left null for a group without vertices or one that cannot be read; the later stages skip
        // it and it does not count as a failure.
        SUEntitiesRef entities{nullptr};
        std::vector<double> x, y;
        GroupTexture texture;
        std::string encoded; // the texture as JPEG (opaque) or PNG, its pixels dropped
        std::string error;
        bool ok = false;
    };
    const unsigned threads = vendral::os::threadCount();
    std::vector<std::unique_ptr<GeoPicture::Cursor>> cursors;
    for (unsigned t = 0; t < threads; ++t)
        cursors.push_back(std::make_unique<GeoPicture::Cursor>());
    // With 8 threads a batch is 32 groups.
    const std::size_t batch = std::size_t{4} * threads;
    std::int32_t failed = 0;
    std::string firstFailure;
    std::vector<GroupWork> work;
    for (std::size_t g0 = firstGroup; g0 < groups.size(); g0 += batch) {
        const std::size_t g1 = std::min(groups.size(), g0 + batch);
        work.assign(g1 - g0, GroupWork());
        for (std::size_t g = g0; g < g1; ++g) {
            GroupWork& w = work[g - g0];
            size_t vertices = 0;
            if (SUGroupGetEntities(groups[g], &w.entities) != SU_ERROR_NONE ||
                SUEntitiesGetNumVertices(w.entities, &vertices) != SU_ERROR_NONE || vertices == 0) {
                w.entities.ptr = nullptr; // nothing to drape
                continue;
            }
            w.x.resize(vertices);
            w.y.resize(vertices);
            for (size_t v = 0; v < vertices; ++v) {
                double p[3];
                SUEntitiesGetVertex(w.entities, v, p);
                // Undoes the model's scaling and offset. With a unit factor of 10, 0.5 metres per
                // frame unit and an origin of 5000, p[0] = 100 is 10 metres, 20 frame units, and
                // so 5020. The group's own transformation is not applied, so its vertices must
                // already be in the model's coordinates.
                w.x[v] = p[0] / context.unitFactor / metresPerFrameUnit + reference.frameOriginX;
                w.y[v] = p[1] / context.unitFactor / metresPerFrameUnit + reference.frameOriginY;
            }
            w.ok = mapping.place(w.x, w.y);
            if (!w.ok)
                w.error = "PROJ could not place a vertex on the image";
        }
        TaskTickets tickets(static_cast<std::int64_t>(work.size()));
        std::atomic<unsigned> nextCursor{0};
        // Each run of the function claims the next cursor, so it must not run more often than
        // there are cursors; the count given is at most threads.
        runOnWorkers(std::min<unsigned>(threads, static_cast<unsigned>(work.size())), [&] {
            GeoPicture::Cursor& cursor = *cursors[nextCursor.fetch_add(1)];
            for (std::int64_t t; (t = tickets.take()) >= 0;) {
                GroupWork& w = work[static_cast<std::size_t>(t)];
                if (!w.entities.ptr || !w.ok)
                    continue;
                w.ok = makeGroupTexture(picture, w.x.data(), w.y.data(), w.x.size(), kMostTextureSide, &w.texture,
                                        &w.error, &cursor);
                // Encoded here, on every core, so that the model holds a few bytes a pixel less
                // than the picture would take.
                if (w.ok) {
                    const pictures::Rgba& t = w.texture.pixels;
                    // JPEG has no alpha channel, so a texture with transparent pixels has to go as
                    // PNG.
                    w.ok = t.opaque() ? pictures::encodeJpeg(t, kJpegQuality, &w.encoded)
                                      : pictures::encodePng(t, &w.encoded);
                    if (!w.ok)
                        w.error = "a texture could not be encoded";
                    // Swapping with an empty vector gives the memory back, which clear() need not
                    // do. The texture coordinates stay, since the model needs them below.
                    std::vector<std::uint8_t>().swap(w.texture.pixels.pixels);
                }
            }
        });
        for (std::size_t g = g0; g < g1; ++g) {
            GroupWork& w = work[g - g0];
            if (!w.entities.ptr)
                continue;
            bool ok = w.ok;
            SUTextureRef tex{nullptr};
            SUMaterialRef material{nullptr};
            // noMemory stays set once a call has run out of memory, even if later groups succeed;
            // placeAndBuildSection then reports the section as incomplete.
            const auto accepted = [&](SUResult r) {
                outcome.noMemory = outcome.noMemory || r == SU_ERROR_OUT_OF_MEMORY;
                return r == SU_ERROR_NONE;
            };
            ok = ok && accepted(SUTextureCreateFromEncodedData(
                           &tex, reinterpret_cast<const std::uint8_t*>(w.encoded.data()), w.encoded.size()));
            if (ok) {
                // Groups are numbered from 1 over the whole root: g = 4 in section 2 gives
                // "section 2 group 5".
                const std::string name = "section " + std::to_string(request.index) + " group " + std::to_string(g + 1);
                ok = accepted(SUMaterialCreate(&material)) && accepted(SUMaterialSetName(material, name.c_str())) &&
                     accepted(SUMaterialSetTexture(material, &tex)) &&
                     accepted(SUModelAddMaterials(context.model, 1, &material));
                // The chain stops at its first refusal, before the model has taken the material,
                // so it is still to be released here.
                if (!ok) {
                    SUMaterialRelease(&material);
                    SUTextureRelease(&tex);
                } else {
                    context.notePicture(w.encoded.size(), name.size()); // for the .glb's limit
                }
            }
            // The coordinates go by vertex index, so they must keep the order and the count in
            // which the vertices were read above.
            ok = ok &&
                 accepted(SUEntitiesSetFrontMaterialByVertexUV(w.entities, material, w.x.size(), w.texture.uv.data()));
            if (ok)
                ++outcome.groupsDraped;
            else if (failed++ == 0)
                firstFailure = w.error.empty() ? "the model refused a texture" : w.error;
            w = GroupWork(); // its texture is the model's now
        }
    }
    // Some groups may be draped all the same, so failure can be set along with a groupsDraped
    // above zero.
    if (failed > 0) {
        logPrint(L"WARNING: The image of file section %d is not draped on %d of its groups: %s.\n", request.index,
                 failed, wide(firstFailure).c_str());
        outcome.failure = firstFailure;
    }
    if (debug)
        logPrint(L"INFO: Image of file section %d draped on %d groups (%s).\n", request.index, outcome.groupsDraped,
                 wide(systemNote).c_str());
    return outcome;
}
