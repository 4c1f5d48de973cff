/*
 * Opens a georeferenced picture and hands out rectangular windows of it as RGBA pixels. Opening
 * picks one of two paths by the file's first bytes: a TIFF keeps only its layout and placement and
 * is decoded block by block on demand, while other pictures are decoded whole and placed by a
 * world file. A window is clamped to the picture, its blocks are gathered into an inner image, and
 * that image is spread so that edge pixels repeat outside. One reader decodes with parallel
 * workers, each with its own handle; the other runs on a cursor that keeps a handle and recent
 * blocks between calls.
 */
#include "image/geo_picture.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include <tiffio.h>

#include "core/parallel.h"
#include "geotiff/georeference.h"
#include "geotiff/image_tags.h"
#include "geotiff/tiff_handle.h"
#include "geotiff/tiff_sniff.h"
#include "platform/os/threads.h"

struct GeoPicture::Impl {
    std::string path;
    std::int32_t width = 0, height = 0;
    // The origin is the outer upper-left corner of the first pixel, not its centre, and both
    // scales are positive once a picture has opened; y decreases as rows go down.
    PictureGeoreference geo;
    CoordinateSystem crs;
    // Points at string literals only, so nothing owns or frees it; it stays empty while no
    // coordinate system is known.
    const char* crsSource = "";
    // A GeoTIFF is read a block at a time; a JPEG or PNG is held decoded.
    bool tiff = false;
    bool tiled = false;
    std::uint32_t blockWidth = 0, blockHeight = 0; // a strip's width is the image's
    bool jpegYCbCr = false;
    // libtiff premultiplies an unassociated alpha; a texture's colours are not.
    bool unassociatedAlpha = false;
    pictures::Rgba decoded;
};

// Defaulted here, after Impl is complete, because destroying or moving the owned Impl needs its
// full type. A moved-from picture behaves like one that was never opened.
GeoPicture::GeoPicture() = default;
GeoPicture::~GeoPicture() = default;
GeoPicture::GeoPicture(GeoPicture&&) noexcept = default;
GeoPicture& GeoPicture::operator=(GeoPicture&&) noexcept = default;

std::int32_t GeoPicture::width() const { return impl_ ? impl_->width : 0; }
std::int32_t GeoPicture::height() const { return impl_ ? impl_->height : 0; }
// Unlike the sizes, this and crs() dereference impl_ unchecked, so they may be called only after
// open() has succeeded.
const PictureGeoreference& GeoPicture::georeference() const { return impl_->geo; }
const CoordinateSystem& GeoPicture::crs() const { return impl_->crs; }
const char* GeoPicture::crsSource() const { return impl_ ? impl_->crsSource : ""; }

namespace {

// S_ISREG turns away folders and devices, while stat follows symbolic links, so a link to a
// regular file counts as one.
bool isFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// names pass through unchanged.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return s;
}

// The TIFF and BigTIFF signatures, in either byte order (quietly: the DEM reader's sniff logs).
bool looksLikeTiff(const std::string& path)
{
    unsigned char head[4] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    const bool got = std::fread(head, 1, 4, f) == 4;
    std::fclose(f);
    return got && ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
                   (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)));
}

// Appends to bytes, so callers pass an empty string. An empty file succeeds with nothing added.
bool readWhole(const std::string& path, std::string* bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes->append(buffer, n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart, and
    // must be asked before the file is closed.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// A JPEG in a TIFF with YCbCr samples is decoded straight to RGB by libjpeg. An unassociated
// alpha is declared associated on this handle only, so that libtiff hands the colours over
// as they are stored instead of multiplied by the alpha (which a texture does not want and
// which cannot be undone exactly).
void setColourMode(TIFF* tif, bool jpegYCbCr, bool unassociatedAlpha)
{
    if (jpegYCbCr)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    if (unassociatedAlpha) {
        std::uint16_t count = 0;
        std::uint16_t* kinds = nullptr;
        if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0 && kinds) {
            // kinds points into the handle's own directory, so the list is copied before it is
            // changed and set again. Only the first extra sample is redeclared, the same one
            // openTiff tests.
            std::vector<std::uint16_t> declared(kinds, kinds + count);
            declared[0] = EXTRASAMPLE_ASSOCALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, declared.data());
        }
    }
}

// Fills p with size, block layout, colour mode and placement, but keeps no handle: the readers
// open their own. The checks come after releaseImageTags, so that each refusal leaves with the
// tags already released.
bool openTiff(GeoPicture::Impl& p, std::string* error)
{
    installGeoTiffTagExtender();
    std::string failure;
    TiffHandle tif = TiffHandle::openRaster(p.path.c_str(), &failure);
    if (!tif) {
        *error = failure.empty() ? "it cannot be read as TIFF" : failure;
        return false;
    }
    ImageTags tags{};
    GeoTags geoTags;
    readImageTags(tif.get(), &tags, &geoTags);
    // Runs before the georeference is looked at below, since it may change the GeoTIFF block that
    // the placement is taken from.
    applyWorldFile(p.path.c_str(), &tags.geoTiff);
    const GeoTiffBlock& g = tags.geoTiff;
    // The cap at 2^30 keeps the unsigned TIFF sizes positive when they become signed 32-bit
    // numbers.
    p.width = static_cast<std::int32_t>(std::min<std::uint32_t>(tags.baseline.imageWidth, 1u << 30));
    p.height = static_cast<std::int32_t>(std::min<std::uint32_t>(tags.baseline.imageLength, 1u << 30));
    p.tiled = TIFFIsTiled(tif.get()) != 0;
    if (p.tiled) {
        p.blockWidth = tags.tiling.tileWidth;
        p.blockHeight = tags.tiling.tileLength;
    } else {
        std::uint32_t rows = 0;
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &rows);
        p.blockWidth = static_cast<std::uint32_t>(p.width);
        // A missing ROWSPERSTRIP defaults to a huge number, meaning one strip for the whole image,
        // so it is cut to the height. A stored 0 becomes 1, because blocksOf divides by the block
        // height.
        p.blockHeight = std::min<std::uint32_t>(rows ? rows : 1, static_cast<std::uint32_t>(p.height));
    }
    std::uint16_t compression = 0, photometric = 0;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    p.jpegYCbCr = compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    // libtiff owns the array behind extra, so only the answer is kept. It is read before
    // setColourMode, which changes this very tag on the handle.
    if (TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra)
        p.unassociatedAlpha = extra[0] == EXTRASAMPLE_UNASSALPHA;
    setColourMode(tif.get(), p.jpegYCbCr, p.unassociatedAlpha);
    char message[1024] = "";
    // Asked after the colour mode is set, so the answer holds for the handle as the readers will
    // set it up. On refusal libtiff puts its reason in message, which needs room for 1024
    // characters.
    const bool rgbaOk = TIFFRGBAImageOK(tif.get(), message) != 0;
    // g refers into tags, so the values needed from it are copied out before releaseImageTags.
    const bool rotated = g.rotated;
    const bool placed = g.georeference != Georeference::none && g.pixelScale[0] > 0 && g.pixelScale[1] > 0;
    PixelScale scale{g.pixelScale[0], g.pixelScale[1], 1.0};
    TiePoint tie{};
    if (g.tiePointCount > 0) {
        const double* t = g.tiePoints;
        tie = TiePoint{t[0], t[1], t[2], t[3], t[4], t[5]};
    }
    const TiePoint centre = firstPixelCentre(tie, scale, tiePointIsPixelCentre(g));
    releaseImageTags(&tags);
    // Also protects the readers: clampTo needs at least one pixel, and blocksOf would divide by
    // zero with an empty block.
    if (p.width <= 0 || p.height <= 0 || p.blockWidth == 0 || p.blockHeight == 0) {
        *error = "it has no pixels";
        return false;
    }
    if (!rgbaOk) {
        *error = std::string("its samples cannot be shown as colours (") + message + ")";
        return false;
    }
    if (rotated) {
        *error = "it is rotated, which is not handled";
        return false;
    }
    if (!placed) {
        *error = "it has no georeference";
        return false;
    }
    p.geo.scaleX = scale.x;
    p.geo.scaleY = scale.y;
    // Half a pixel leads from the centre of the first pixel to its corner: a centre at X 500000.25
    // with a scale of 0.5 gives an origin of 500000. Y grows upwards, so there the half is added.
    p.geo.originX = centre.X - scale.x / 2;
    p.geo.originY = centre.Y + scale.y / 2;
    p.crs = readGeoKeySystem(tif.get());
    if (p.crs)
        p.crsSource = "GeoKeys";
    p.tiff = true;
    return true;
}

// The path for pictures that are not TIFF. The decoded pixels stay in p for as long as the picture
// is open, and the coordinate system is left unset for open() to find.
bool openPicture(GeoPicture::Impl& p, std::string* error)
{
    std::string bytes;
    if (!readWhole(p.path, &bytes)) {
        *error = "it cannot be read";
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string why;
    if (!pictures::decodePicture(data, bytes.size(), &p.decoded, &why)) {
        *error = "it cannot be decoded (" + why + ")";
        return false;
    }
    p.width = p.decoded.width;
    p.height = p.decoded.height;
    const std::string world = findPictureWorldFile(p.path);
    std::string text;
    AffinePlacement placement{};
    // The order matters: the name is tested before the file is read, and the text is parsed only
    // if the read succeeded. These failures share one message.
    if (world.empty() || !readWhole(world, &text) || !parseWorldFile(text, &placement)) {
        *error = "it has no world file";
        return false;
    }
    if (placement.rotated) {
        *error = "its world file rotates it, which is not handled";
        return false;
    }
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(placement.scaleX > 0) || !(placement.scaleY > 0)) {
        *error = "its world file gives no pixel size";
        return false;
    }
    // A world file places the first pixel's centre.
    p.geo.scaleX = placement.scaleX;
    p.geo.scaleY = placement.scaleY;
    p.geo.originX = placement.x - placement.scaleX / 2;
    p.geo.originY = placement.y + placement.scaleY / 2;
    return true;
}

} // namespace

// Tries the short form, the full extension with a w, then wld, each in lower case before upper
// case. For photo.jpeg that is photo.jgw, photo.JGW, photo.jpegw, photo.JPEGW, photo.wld,
// photo.WLD; the first regular file wins, and an empty string means none.
std::string findPictureWorldFile(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder name. Refusing a dot at the very end keeps
    // ext non-empty, which front() and back() below rely on.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 >= path.size())
        return std::string();
    const std::string stem = path.substr(0, dot + 1), ext = lower(path.substr(dot + 1));
    const std::string names[] = {std::string{ext.front(), ext.back(), 'w'}, ext + "w", "wld"};
    for (const std::string& n : names)
        for (const std::string& spelled : {n, upper(n)})
            if (isFile(stem + spelled))
                return stem + spelled;
    return std::string();
}

// Works on a fresh Impl and installs it only at the end, so a failed open leaves an earlier
// picture as it was. error must not be null, since the failures write through it.
bool GeoPicture::open(const std::string& path, const std::string& crsText, std::string* error)
{
    auto p = std::make_unique<Impl>();
    p->path = path;
    if (!isFile(path)) {
        *error = "it is not found";
        return false;
    }
    if (looksLikeTiff(path)) {
        if (!openTiff(*p, error))
            return false;
    } else if (!openPicture(*p, error)) {
        return false;
    }
    // The order of preference is the caller's text, then the GeoKeys, then a .prj file. Text that
    // cannot be understood is an error and does not fall back, whereas a picture with no system at
    // all still opens, with crs() empty.
    if (!crsText.empty()) {
        std::string why;
        p->crs = CoordinateSystem::fromText(crsText.c_str(), &why);
        if (!p->crs) {
            *error = "its IMAGECRS names no coordinate system PROJ knows";
            return false;
        }
        p->crsSource = "IMAGECRS";
    } else if (!p->crs) {
        const std::string prj = findPrjBeside(path);
        if (!prj.empty()) {
            p->crs = readPrjFile(prj);
            if (p->crs)
                p->crsSource = ".prj";
        }
    }
    impl_ = std::move(p);
    return true;
}

namespace {

// One block's pixels into out (the window [wx0, wx0 + out.width) x [wy0, ...)).
bool decodeBlock(TIFF* tif, const GeoPicture::Impl& p, std::uint32_t bx, std::uint32_t by, std::int32_t wx0,
                 std::int32_t wy0, pictures::Rgba& out, std::vector<std::uint32_t>& raster)
{
    const std::uint32_t bw = p.blockWidth, bh = p.blockHeight;
    raster.assign(std::size_t(bw) * bh, 0);
    // The raster's origin is its lower-left corner: block row i is raster row rows - 1 - i.
    std::uint32_t rows;
    if (p.tiled) {
        if (!TIFFReadRGBATile(tif, bx, by, raster.data()))
            return false;
        // A tile is returned at its full height even where it hangs over the picture's lower edge.
        rows = bh;
    } else {
        if (!TIFFReadRGBAStrip(tif, by, raster.data()))
            return false;
        // The last strip holds only the rows that are left, and the flip below must count from
        // those. With height 100 and strips of 16, the strip at 96 has 4 rows: picture row 96 is
        // raster row 3 and row 99 is raster row 0.
        rows = std::min<std::uint32_t>(bh, static_cast<std::uint32_t>(p.height) - by);
    }
    const std::int32_t x0 = std::max<std::int32_t>(wx0, static_cast<std::int32_t>(bx));
    // The sums are made in 64 bits, so a window near the end of the 32-bit range cannot overflow
    // before the minimum is taken.
    const std::int32_t x1 = std::min<std::int64_t>({std::int64_t{wx0} + out.width, std::int64_t{bx} + bw, p.width});
    const std::int32_t y0 = std::max<std::int32_t>(wy0, static_cast<std::int32_t>(by));
    const std::int32_t y1 =
        std::min<std::int64_t>({std::int64_t{wy0} + out.height, std::int64_t{by} + rows, p.height});
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::uint32_t* src = raster.data() + std::size_t(rows - 1 - (y - by)) * bw + (x0 - bx);
        std::uint8_t* dst = out.at(x0 - wx0, y - wy0);
        for (std::int32_t x = x0; x < x1; ++x, ++src, dst += 4) {
            // libtiff packs a pixel into one 32-bit number; its macros take the channels out by
            // value, so the byte order in out is R, G, B, A on any machine.
            dst[0] = static_cast<std::uint8_t>(TIFFGetR(*src));
            dst[1] = static_cast<std::uint8_t>(TIFFGetG(*src));
            dst[2] = static_cast<std::uint8_t>(TIFFGetB(*src));
            dst[3] = static_cast<std::uint8_t>(TIFFGetA(*src));
        }
    }
    return true;
}

} // namespace

namespace {

// A decoded block, kept by a cursor.
struct CachedBlock {
    // The block's upper-left pixel, which is the cache key; it names no picture.
    std::uint32_t bx = 0, by = 0;
    std::uint64_t used = 0; // when last asked for
    pictures::Rgba pixels;  // the block's own pixels (its rows and columns inside the picture)
    // False records a block that failed to decode, so it is not tried again while it stays in the
    // cache.
    bool ok = false;
};

} // namespace

// Lasts from one readWindow call to the next. The handle and blocks belong to the picture the
// cursor was first used with, so a cursor must not be passed to another picture, nor used by two
// threads at once.
struct GeoPicture::Cursor::State {
    TiffHandle tif;
    // Set on the first attempt, whether or not it succeeds, so a failed open is not repeated on
    // later calls.
    bool opened = false;
    std::vector<std::uint32_t> raster;
    std::vector<CachedBlock> blocks;
    // Counts block requests, not time; a larger value in used means more recently asked for.
    std::uint64_t clock = 0;
};

GeoPicture::Cursor::Cursor() : state_(std::make_unique<State>()) {}
GeoPicture::Cursor::~Cursor() = default;

namespace {

// The limit is a number of blocks, not bytes, so the memory a cursor holds grows with the
// picture's block size.
constexpr std::size_t kCachedBlocks = 12;

// The part of the window inside the picture, or the edge pixels nearest to it.
struct InnerWindow {
    std::int32_t x0, y0, x1, y1; // inclusive
};

// n must be at least 1, as std::clamp is undefined when its upper bound lies below the lower. The
// 64-bit argument lets callers add offsets without overflow.
std::int32_t clampTo(std::int64_t v, std::int32_t n) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, n - 1)); }

std::vector<std::pair<std::uint32_t, std::uint32_t>> blocksOf(const GeoPicture::Impl& p, const InnerWindow& r)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;
    // Rounds down to the start of a block by integer division: with blocks 256 wide, x0 = 300
    // gives 256, and an x1 of 600 then yields blocks 256 and 512. Since r lies inside the picture,
    // so does each block's corner.
    const std::uint32_t bx0 = static_cast<std::uint32_t>(r.x0) / p.blockWidth * p.blockWidth;
    const std::uint32_t by0 = static_cast<std::uint32_t>(r.y0) / p.blockHeight * p.blockHeight;
    for (std::uint32_t by = by0; by <= static_cast<std::uint32_t>(r.y1); by += p.blockHeight)
        for (std::uint32_t bx = bx0; bx <= static_cast<std::uint32_t>(r.x1); bx += p.blockWidth)
            blocks.emplace_back(bx, by);
    return blocks;
}

// Copies the part of block (bx, by), decoded into its own pixels, that lies in inner.
void copyBlock(const pictures::Rgba& block, std::uint32_t bx, std::uint32_t by, const InnerWindow& r,
               pictures::Rgba& inner)
{
    const std::int32_t x0 = std::max<std::int32_t>(r.x0, static_cast<std::int32_t>(bx));
    // r is inclusive, hence the + 1. The block's own width is used because edge blocks are cut to
    // the picture.
    const std::int32_t x1 = std::min<std::int32_t>(r.x1 + 1, static_cast<std::int32_t>(bx) + block.width);
    const std::int32_t y0 = std::max<std::int32_t>(r.y0, static_cast<std::int32_t>(by));
    const std::int32_t y1 = std::min<std::int32_t>(r.y1 + 1, static_cast<std::int32_t>(by) + block.height);
    for (std::int32_t y = y0; y < y1; ++y)
        std::memcpy(inner.at(x0 - r.x0, y - r.y0), block.at(x0 - static_cast<std::int32_t>(bx), y - static_cast<std::int32_t>(by)),
                    std::size_t(x1 - x0) * 4);
}

// Block (bx, by) decoded into its own pixels.
bool decodeWholeBlock(TIFF* tif, const GeoPicture::Impl& p, std::uint32_t bx, std::uint32_t by,
                      std::vector<std::uint32_t>& raster, pictures::Rgba* out)
{
    // bx must be less than the picture's width, or the unsigned subtraction wraps. In a picture
    // 1000 wide with tiles of 256, the tile at 768 keeps 232 columns.
    out->width = static_cast<std::int32_t>(std::min<std::uint32_t>(p.blockWidth, static_cast<std::uint32_t>(p.width) - bx));
    out->height =
        static_cast<std::int32_t>(std::min<std::uint32_t>(p.blockHeight, static_cast<std::uint32_t>(p.height) - by));
    out->pixels.resize(std::size_t(out->width) * out->height * 4);
    // Passing the block's own corner as the window origin makes the window exactly the block, so
    // decodeBlock fills it completely.
    return decodeBlock(tif, p, bx, by, static_cast<std::int32_t>(bx), static_cast<std::int32_t>(by), *out, raster);
}

// Fills out (w x h from (x0, y0)) from inner, repeating the edge pixels outside the picture.
void spread(const GeoPicture::Impl& p, const InnerWindow& r, pictures::Rgba&& inner, std::int32_t x0, std::int32_t y0,
            std::int32_t w, std::int32_t h, pictures::Rgba* out)
{
    // A window wholly inside the picture is the inner image already, so its pixels are moved
    // rather than copied.
    if (r.x0 == x0 && r.y0 == y0 && inner.width == w && inner.height == h) {
        *out = std::move(inner);
        return;
    }
    out->width = w;
    out->height = h;
    out->pixels.resize(std::size_t(w) * h * 4);
    for (std::int32_t y = 0; y < h; ++y) {
        // Each output row and column is clamped to the picture, then made relative to inner. With
        // x0 = -3 and w = 8 in a wide picture, inner holds columns 0 to 4, and the output takes 0,
        // 0, 0, 0, 1, 2, 3, 4.
        const std::int32_t sy = clampTo(std::int64_t{y0} + y, p.height) - r.y0;
        std::uint8_t* dst = out->at(0, y);
        for (std::int32_t x = 0; x < w; ++x, dst += 4)
            std::memcpy(dst, inner.at(clampTo(std::int64_t{x0} + x, p.width) - r.x0, sy), 4);
    }
}

// The result holds at least one pixel even when the window misses the picture: x0 = 120, w = 4 in
// a picture 100 wide gives column 99 alone, which spread then repeats.
InnerWindow innerOf(const GeoPicture::Impl& p, std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h)
{
    return InnerWindow{clampTo(x0, p.width), clampTo(y0, p.height), clampTo(std::int64_t{x0} + w - 1, p.width),
                       clampTo(std::int64_t{y0} + h - 1, p.height)};
}

// Pixels that no block writes keep fill. Both readers pass 0, so a block that fails to decode
// shows as transparent black.
pictures::Rgba innerPixels(const InnerWindow& r, std::uint8_t fill)
{
    pictures::Rgba inner;
    inner.width = r.x1 - r.x0 + 1;
    inner.height = r.y1 - r.y0 + 1;
    inner.pixels.assign(std::size_t(inner.width) * inner.height * 4, fill);
    return inner;
}

} // namespace

// Decodes the window's blocks afresh on each call, in parallel. open() must have succeeded first.
// An empty window returns false without touching error.
bool GeoPicture::readWindow(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h, pictures::Rgba* out,
                            std::string* error) const
{
    const Impl& p = *impl_;
    if (w <= 0 || h <= 0)
        return false;
    const InnerWindow r = innerOf(p, x0, y0, w, h);
    pictures::Rgba inner = innerPixels(r, 0);
    if (p.tiff) {
        const auto blocks = blocksOf(p, r);
        TaskTickets tickets(static_cast<std::int64_t>(blocks.size()));
        std::atomic<std::int64_t> decoded{0};
        // Each block writes only its own pixels of the window, so the workers share nothing else.
        runOnWorkers(std::min<unsigned>(vendral::os::threadCount(), static_cast<unsigned>(blocks.size())), [&] {
            std::string failure;
            // A libtiff handle has a current position and buffers of its own, so it cannot be
            // shared between threads. A worker that gets no handle leaves before taking a ticket,
            // and the blocks remain for the others.
            TiffHandle tif = TiffHandle::openRaster(p.path.c_str(), &failure);
            if (!tif)
                return;
            setColourMode(tif.get(), p.jpegYCbCr, p.unassociatedAlpha);
            std::vector<std::uint32_t> raster;
            InnerWindow shifted = r;
            for (std::int64_t t; (t = tickets.take()) >= 0;) {
                const auto& b = blocks[static_cast<std::size_t>(t)];
                // Relaxed order is enough, as the count guards no other data and is read only
                // after runOnWorkers.
                if (decodeBlock(tif.get(), p, b.first, b.second, shifted.x0, shifted.y0, inner, raster))
                    decoded.fetch_add(1, std::memory_order_relaxed);
            }
        });
        // Only a complete failure is an error; if some blocks decode, the window is returned with
        // the others left transparent.
        if (decoded.load() == 0) {
            *error = "no block of the picture could be decoded";
            return false;
        }
    } else {
        for (std::int32_t y = 0; y < inner.height; ++y)
            std::memcpy(inner.at(0, y), p.decoded.at(r.x0, r.y0 + y), std::size_t(inner.width) * 4);
    }
    spread(p, r, std::move(inner), x0, y0, w, h, out);
    return true;
}

// Gives the same pixels as the reader above but works in the calling thread, which suits many
// small windows that fall on the same blocks.
bool GeoPicture::readWindow(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h, pictures::Rgba* out,
                            std::string* error, Cursor& cursor) const
{
    const Impl& p = *impl_;
    // A picture held decoded has no blocks to cache, so the cursor is left unused.
    if (!p.tiff)
        return readWindow(x0, y0, w, h, out, error);
    if (w <= 0 || h <= 0)
        return false;
    Cursor::State& c = *cursor.state_;
    if (!c.opened) {
        c.opened = true;
        std::string failure;
        c.tif = TiffHandle::openRaster(p.path.c_str(), &failure);
        if (c.tif)
            setColourMode(c.tif.get(), p.jpegYCbCr, p.unassociatedAlpha);
    }
    if (!c.tif) {
        *error = "the picture cannot be opened again";
        return false;
    }
    const InnerWindow r = innerOf(p, x0, y0, w, h);
    pictures::Rgba inner = innerPixels(r, 0);
    std::size_t decoded = 0;
    for (const auto& [bx, by] : blocksOf(p, r)) {
        CachedBlock* hit = nullptr;
        for (CachedBlock& b : c.blocks)
            if (b.bx == bx && b.by == by) {
                hit = &b;
                break;
            }
        if (!hit) {
            if (c.blocks.size() < kCachedBlocks) {
                c.blocks.emplace_back();
                hit = &c.blocks.back();
            } else {
                // With the cache full, the block asked for longest ago gives up its slot. A window
                // may span more than kCachedBlocks blocks, because each is copied into inner
                // before a later one can replace it.
                hit = &*std::min_element(c.blocks.begin(), c.blocks.end(),
                                         [](const CachedBlock& a, const CachedBlock& b) { return a.used < b.used; });
            }
            // The key is rewritten together with the pixels, even when decoding fails, so the slot
            // never answers for its former block.
            hit->bx = bx;
            hit->by = by;
            hit->ok = decodeWholeBlock(c.tif.get(), p, bx, by, c.raster, &hit->pixels);
        }
        hit->used = ++c.clock;
        if (hit->ok) {
            copyBlock(hit->pixels, bx, by, r, inner);
            ++decoded;
        }
    }
    if (decoded == 0) {
        *error = "no block of the picture could be decoded";
        return false;
    }
    spread(p, r, std::move(inner), x0, y0, w, h, out);
    return true;
}
