/*
 * Turns coordinate system texts, GeoTIFF keys, UTM zones and .prj files into PROJ objects, and
 * transforms positions between them. Each PROJ object travels with a shared pointer to its
 * context, so the context outlives the objects made on it. A ModelFrame is chosen from a reference
 * system and a position; a FrameTransform then leads from a source system to that frame and
 * converts points in batches or by rows. Transforms take x before y, with east or longitude first.
 * A context serves one thread at a time, so a transform for another thread goes through copy().
 */
#include "geodesy/crs.h"

#include <proj.h>
#include <proj_experimental.h>

#include <geo_normalize.h>
#include <geo_simpletags.h>
#include <geo_tiffp.h>
#include <geotiff.h>
#include <geovalues.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <new>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "geodesy/arcinfo_prj.h"
#include "geodesy/ellipsoids.h"
#include "geodesy/geokey_crs.h"
#include "geodesy/proj_context.h"
#include "platform/os/input_file.h"
#include "platform/os/path.h"

namespace {

// One PROJ context per thread, alive while any object made on it is.
// PROJ's last error message on a context (its error codes alone say little, such as
// "Unknown error" for a code it does not know); kept with the context, never printed. Not in
// a thread_local: the plug-in is unloaded before its threads end.
struct ContextDeleter {
    std::string* message;
    void operator()(PJ_CONTEXT* ctx) const
    {
        // The context goes first, because its log callback still points at the message until it is
        // destroyed.
        proj_context_destroy(ctx);
        delete message;
    }
};
using SharedContext = std::shared_ptr<PJ_CONTEXT>;

void keepProjMessage(void* kept, int level, const char* message)
{
    if (level == PJ_LOG_ERROR && message && kept)
        *static_cast<std::string*>(kept) = message;
}

std::string* projMessage(const SharedContext& ctx)
{
    const ContextDeleter* d = std::get_deleter<ContextDeleter>(ctx);
    return d ? d->message : nullptr;
}

SharedContext newContext()
{
    PJ_CONTEXT* raw = proj_context_create();
    if (!raw)
        return nullptr;
    // Everything must work offline: grids come from proj-data or not at all.
    proj_context_set_enable_network(raw, 0);
    std::string* message = new (std::nothrow) std::string;
    proj_log_level(raw, message ? PJ_LOG_ERROR : PJ_LOG_NONE);
    proj_log_func(raw, message, keepProjMessage);
    return SharedContext(raw, ContextDeleter{message});
}

SharedContext threadContext()
{
    // Only a weak reference stays with the thread: a strong one would hold the context until
    // thread exit. Once the last owner is gone, the next call makes a new context, so the caller
    // must hold the returned pointer while using it.
    thread_local std::weak_ptr<PJ_CONTEXT> current;
    SharedContext ctx = current.lock();
    if (!ctx) {
        ctx = newContext();
        current = ctx;
    }
    return ctx;
}

// A PJ object; destroyed before the context it was made on (members in that order).
class Object {
public:
    Object() = default;
    Object(SharedContext ctx, PJ* pj) : ctx_(std::move(ctx)), pj_(pj) {}
    ~Object() { reset(); }
    Object(Object&& o) noexcept : ctx_(std::move(o.ctx_)), pj_(o.pj_) { o.pj_ = nullptr; }
    Object& operator=(Object&& o) noexcept
    {
        if (this != &o) {
            // The old PJ is destroyed while ctx_ still holds its context; the assignment below may
            // release that context.
            reset();
            ctx_ = std::move(o.ctx_);
            pj_ = o.pj_;
            o.pj_ = nullptr;
        }
        return *this;
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    PJ* get() const { return pj_; }
    PJ_CONTEXT* ctx() const { return ctx_.get(); }
    const SharedContext& shared() const { return ctx_; }
    explicit operator bool() const { return pj_ != nullptr; }

private:
    void reset()
    {
        if (pj_)
            proj_destroy(pj_);
        pj_ = nullptr;
    }
    SharedContext ctx_;
    PJ* pj_ = nullptr;
};

std::string lastError(const SharedContext& shared)
{
    PJ_CONTEXT* ctx = shared.get();
    const std::string* kept = projMessage(shared);
    if (kept && !kept->empty()) {
        std::string message = *kept;
        // "proj_create: some reason" becomes "some reason"; a message without that prefix stays
        // whole, even when it has a colon of its own.
        const std::size_t colon = message.find(": ");
        if (message.rfind("proj_", 0) == 0 && colon != std::string::npos)
            message.erase(0, colon + 2); // the function's name means nothing to a user
        return message;
    }
    const int code = proj_context_errno(ctx);
    const char* text = code ? proj_context_errno_string(ctx, code) : nullptr;
    return text ? text : "not a coordinate reference system";
}

// Geocentric, vertical and engineering systems fall to the default, and so does a bound system
// unless the caller unwraps it first, as baseType does.
bool isHorizontalType(PJ_TYPE type)
{
    switch (type) {
    case PJ_TYPE_GEOGRAPHIC_2D_CRS:
    case PJ_TYPE_GEOGRAPHIC_3D_CRS:
    case PJ_TYPE_PROJECTED_CRS:
        return true;
    default:
        return false;
    }
}

// The CRS below a bound CRS (one with +towgs84), for its type and axes.
Object unbound(const Object& crs)
{
    if (proj_get_type(crs.get()) == PJ_TYPE_BOUND_CRS)
        return Object(crs.shared(), proj_get_source_crs(crs.ctx(), crs.get()));
    return Object(crs.shared(), proj_clone(crs.ctx(), crs.get()));
}

PJ_TYPE baseType(const Object& crs)
{
    Object base = unbound(crs);
    return base ? proj_get_type(base.get()) : PJ_TYPE_UNKNOWN;
}

// The horizontal part of a CRS: a compound system gives its first component. Empty when
// the object is no horizontal CRS.
Object horizontalPart(Object crs)
{
    if (!crs)
        return crs;
    if (proj_get_type(crs.get()) == PJ_TYPE_COMPOUND_CRS)
        crs = Object(crs.shared(), proj_crs_get_sub_crs(crs.ctx(), crs.get(), 0));
    if (!crs || !isHorizontalType(baseType(crs)))
        return Object();
    return crs;
}

} // namespace

struct CoordinateSystem::Impl {
    Object crs;
};

struct FrameTransform::Impl {
    Object op;
};

namespace {

CoordinateSystem::Impl* newImpl(Object crs)
{
    auto* impl = new CoordinateSystem::Impl;
    impl->crs = std::move(crs);
    return impl;
}

// Looks at the start alone, after blanks: "+proj=utm +zone=33" and "proj=utm zone=33" pass, WKT
// and "EPSG:32633" do not.
bool looksLikeProjString(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    return *text == '+' || std::string_view(text).rfind("proj=", 0) == 0;
}

// A transform between two CRS, axes in (east, north) / (longitude, latitude) order.
Object transformBetween(const Object& from, const Object& to)
{
    PJ_CONTEXT* ctx = from.ctx();
    Object raw(from.shared(), proj_create_crs_to_crs_from_pj(ctx, from.get(), to.get(), nullptr, nullptr));
    if (!raw)
        return raw;
    // PROJ keeps the axis order of the authority, so EPSG:4326 would want latitude first; the
    // normalised copy takes and gives x before y. raw is freed on return.
    return Object(from.shared(), proj_normalize_for_visualization(ctx, raw.get()));
}

Object wgs84(const SharedContext& ctx)
{
    return Object(ctx, proj_create(ctx.get(), "EPSG:4326"));
}

} // namespace

CoordinateSystem::CoordinateSystem() = default;
CoordinateSystem::~CoordinateSystem() = default;
CoordinateSystem::CoordinateSystem(CoordinateSystem&&) noexcept = default;
CoordinateSystem& CoordinateSystem::operator=(CoordinateSystem&&) noexcept = default;
CoordinateSystem::CoordinateSystem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CoordinateSystem CoordinateSystem::fromText(const char* text, std::string* error)
{
    SharedContext ctx = threadContext();
    if (!ctx || !text || !*text) {
        if (error)
            *error = ctx ? "empty text" : "no PROJ context";
        return CoordinateSystem();
    }
    // A message kept from an earlier call on this thread would otherwise be reported as this
    // text's error.
    if (std::string* kept = projMessage(ctx))
        kept->clear();
    Object crs(ctx, proj_create(ctx.get(), text));
    // "+proj=utm +zone=33" alone is an operation to PROJ; as a section's system it means the CRS.
    if (crs && !proj_is_crs(crs.get()) && looksLikeProjString(text)) {
        const std::string withType = std::string(text) + " +type=crs";
        crs = Object(ctx, proj_create(ctx.get(), withType.c_str()));
    }
    if (!crs) {
        if (error)
            *error = lastError(ctx);
        return CoordinateSystem();
    }
    Object horizontal = horizontalPart(std::move(crs));
    if (!horizontal) {
        if (error)
            *error = "not a horizontal coordinate reference system";
        return CoordinateSystem();
    }
    return CoordinateSystem(std::unique_ptr<Impl>(newImpl(std::move(horizontal))));
}

namespace {

// libgeotiff's own tag access over three in-memory tags, so no TIFF file is needed.
class SimpleTags {
public:
    // A broken key is the file's fault and ends in an empty system; nothing goes to stderr.
    static void quiet(GTIF*, int, const char*, ...) {}

    SimpleTags() : tags_(ST_Create()) {}
    ~SimpleTags()
    {
        // The GTIF reads through the tags, so it is freed before them.
        if (gtif_)
            GTIFFree(gtif_);
        if (tags_)
            ST_Destroy(tags_);
    }
    SimpleTags(const SimpleTags&) = delete;
    SimpleTags& operator=(const SimpleTags&) = delete;

    ST_TIFF* tags() const { return tags_; }
    GTIF* open()
    {
        TIFFMethod methods{};
        GTIFSetSimpleTagsMethods(&methods);
        gtif_ = GTIFNewWithMethodsEx(tags_, &methods, quiet, nullptr);
        return gtif_;
    }

private:
    ST_TIFF* tags_;
    GTIF* gtif_ = nullptr;
};

constexpr int kGeoKeyDirectoryTag = 34735;
constexpr int kGeoDoubleParamsTag = 34736;
constexpr int kGeoAsciiParamsTag = 34737;

std::string epsgCode(int code)
{
    return "EPSG:" + std::to_string(code);
}

} // namespace

CoordinateSystem CoordinateSystem::fromGeoKeys(const std::uint16_t* directory, std::size_t directoryCount,
                                               const double* doubles, std::size_t doubleCount, const char* ascii,
                                               std::size_t asciiCount, ReplacedCode* replaced)
{
    // The directory's header (4 shorts) and each key (4 shorts) must be whole.
    if (!directory || directoryCount < 4 || directoryCount > 0x7fffffff)
        return CoordinateSystem();
    SharedContext ctx = threadContext();
    if (!ctx)
        return CoordinateSystem();

    SimpleTags tags;
    if (!tags.tags())
        return CoordinateSystem();
    // ST_SetKey copies what it is given; a count past the directory's end is cut to what is there.
    std::vector<std::uint16_t> dir(directory, directory + directoryCount);
    // The smaller of the count stated and the count that fits: 20 shorts with a stated 10 keys
    // hold (20 - 4) / 4 = 4, so 4 + 4 * 4 = 20 shorts are set. The header is rewritten to agree.
    const std::size_t keys = std::min<std::size_t>(dir[3], (directoryCount - 4) / 4);
    dir[3] = static_cast<std::uint16_t>(keys);
    ST_SetKey(tags.tags(), kGeoKeyDirectoryTag, static_cast<int>(4 + 4 * keys), STT_SHORT, dir.data());
    std::vector<double> params(doubles, doubles + (doubles ? doubleCount : 0));
    if (!params.empty())
        ST_SetKey(tags.tags(), kGeoDoubleParamsTag, static_cast<int>(params.size()), STT_DOUBLE, params.data());
    // ascii need not end in a null within asciiCount; strnlen stops at the first null or at the
    // count, and the size passed below adds the terminator.
    std::string text(ascii ? std::string(ascii, strnlen(ascii, asciiCount)) : std::string());
    if (!text.empty())
        ST_SetKey(tags.tags(), kGeoAsciiParamsTag, static_cast<int>(text.size() + 1), STT_ASCII, text.data());

    GTIF* gtif = tags.open();
    if (!gtif)
        return CoordinateSystem();
    GTIFAttachPROJContext(gtif, ctx.get());
    GTIFDefn defn{};
    if (!GTIFGetDefn(gtif, &defn) || !defn.DefnSet)
        return CoordinateSystem();

    // A UTM zone given only by ProjectionGeoKey on a known datum has its EPSG system.
    if ((defn.PCS <= 0 || defn.PCS == KvUserDefined) &&
        (defn.MapSys == MapSys_UTM_North || defn.MapSys == MapSys_UTM_South)) {
        // Zone 33 north on WGS 84 gives 32633. The WGS 84 zones end at 32760, which still fits the
        // short that the code is cast to.
        const int pcs = GTIFMapSysToPCS(defn.MapSys, defn.Datum, defn.Zone);
        if (pcs > 0 && pcs != KvUserDefined)
            defn.PCS = static_cast<short>(pcs);
    }
    // libgeotiff's PROJ string (six decimals) only for projections not mapped here.
    std::string fallback;
    if (char* proj4 = GTIFGetProj4Defn(&defn)) {
        if (*proj4)
            fallback = std::string(proj4) + " +type=crs";
        GTIFFreeMemory(proj4);
    }
    ReplacedCode codes;
    Object crs(ctx, crsFromGeoKeys(ctx.get(), gtif, defn, fallback.c_str(), &codes));
    if (!crs)
        return CoordinateSystem();
    if (replaced)
        *replaced = codes;
    return CoordinateSystem(std::unique_ptr<Impl>(newImpl(std::move(crs))));
}

CoordinateSystem CoordinateSystem::fromUtmZone(std::int32_t zone, bool south, std::int32_t ellipseId)
{
    if (zone < 1 || zone > 60)
        return CoordinateSystem();
    // An id of 0 counts as WGS 84. Zone 33 south becomes 32700 + 33, EPSG:32733, and zone 33 north
    // EPSG:32633.
    if (ellipseId == 0 || ellipseId == kEllipsoidWgs84)
        return fromText(epsgCode((south ? 32700 : 32600) + zone).c_str());
    const Ellipsoid* ellipsoid = findEllipsoid(ellipseId);
    if (!ellipsoid)
        return CoordinateSystem();
    char text[200];
    // 17 significant digits are enough to bring both doubles back unchanged from text. es is the
    // squared eccentricity, which is what e2 holds.
    std::snprintf(text, sizeof text, "+proj=utm +zone=%d%s +a=%.17g +es=%.17g +units=m +no_defs +type=crs", zone,
                  south ? " +south" : "", ellipsoid->a, ellipsoid->e2);
    CoordinateSystem system = fromText(text);
    if (system) {
        char name[120];
        std::snprintf(name, sizeof name, "%s / UTM zone %d%c", ellipsoid->name, zone, south ? 'S' : 'N');
        Object& crs = system.impl_->crs;
        if (PJ* renamed = proj_alter_name(crs.ctx(), crs.get(), name))
            crs = Object(crs.shared(), renamed);
    }
    return system;
}

CoordinateSystem SystemCache::keep(std::string key, CoordinateSystem system)
{
    // A failed system is not kept, so the same key is parsed again at the next call and yields its
    // error text again.
    if (!system)
        return system;
    // The whole map is dropped when full, which bounds the memory without any record of use.
    // Systems handed out before are objects of their own and stay valid.
    if (systems_.size() >= kMostSystems)
        systems_.clear();
    CoordinateSystem copy = system.clone();
    if (copy)
        systems_.emplace(std::move(key), std::move(system));
    else
        copy = std::move(system);
    return copy;
}

CoordinateSystem SystemCache::fromText(const char* text, std::string* error)
{
    // Null or empty text goes straight to the parser for its error message; building a key from
    // null would be undefined.
    if (!text || !*text)
        return CoordinateSystem::fromText(text, error);
    // The leading T keeps texts apart from the U keys of zones. A hit leaves *error unwritten.
    std::string key = std::string("T") + text;
    if (auto it = systems_.find(key); it != systems_.end())
        return it->second.clone();
    return keep(std::move(key), CoordinateSystem::fromText(text, error));
}

CoordinateSystem SystemCache::fromUtmZone(std::int32_t zone, bool south, std::int32_t ellipseId)
{
    // The letter between the numbers keeps keys distinct: zone 3 with ellipsoid 31 gives U3N31,
    // zone 33 with ellipsoid 1 gives U33N1.
    std::string key = "U" + std::to_string(zone) + (south ? "S" : "N") + std::to_string(ellipseId);
    if (auto it = systems_.find(key); it != systems_.end())
        return it->second.clone();
    return keep(std::move(key), CoordinateSystem::fromUtmZone(zone, south, ellipseId));
}

void SystemCache::clear() { systems_.clear(); }

std::string CoordinateSystem::name() const
{
    if (!impl_)
        return std::string();
    const char* name = proj_get_name(impl_->crs.get());
    return name ? name : "";
}

bool CoordinateSystem::isGeographic() const
{
    if (!impl_)
        return false;
    const PJ_TYPE type = baseType(impl_->crs);
    return type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

bool CoordinateSystem::isProjected() const
{
    return impl_ && baseType(impl_->crs) == PJ_TYPE_PROJECTED_CRS;
}

double CoordinateSystem::metresPerUnit() const
{
    if (!isProjected())
        return 0.0;
    Object base = unbound(impl_->crs);
    Object cs(base.shared(), proj_crs_get_coordinate_system(base.ctx(), base.get()));
    double factor = 0.0;
    // Only the first axis is asked for its factor to metres: 1 for metres, 0.3048 for
    // international feet.
    if (!cs || !proj_cs_get_axis_info(cs.ctx(), cs.get(), 0, nullptr, nullptr, nullptr, &factor, nullptr, nullptr,
                                      nullptr))
        return 0.0;
    return factor;
}

bool CoordinateSystem::sameAs(const CoordinateSystem& other) const
{
    if (!impl_ || !other.impl_)
        return false;
    // Geographic systems that differ just in whether latitude or longitude comes first count as
    // the same, which fits the transforms here, since they are normalised to longitude first.
    return proj_is_equivalent_to_with_ctx(impl_->crs.ctx(), impl_->crs.get(), other.impl_->crs.get(),
                                          PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS) != 0;
}

// Two projected systems share a grid when unit and conversion are equal and the datum shift
// between their base systems is nothing at (lon, lat). Two UTM 32N systems on different datums
// pass where PROJ applies a null shift between them. The shift is tested at that one position,
// which the callers here take from the frame.
bool CoordinateSystem::sameGrid(const CoordinateSystem& other, double lon, double lat) const
{
    if (sameAs(other))
        return true;
    // A bound system (+towgs84) names its own shift; only the same one carries over.
    if (!isProjected() || !other.isProjected() || metresPerUnit() != other.metresPerUnit() ||
        proj_get_type(impl_->crs.get()) == PJ_TYPE_BOUND_CRS ||
        proj_get_type(other.impl_->crs.get()) == PJ_TYPE_BOUND_CRS)
        return false;
    Object a = unbound(impl_->crs), b = unbound(other.impl_->crs);
    PJ_CONTEXT* ctx = a.ctx();
    // The conversions are compared apart from the datums: zone 32 against zone 33 differs in its
    // central meridian and stops here.
    Object convA(a.shared(), proj_crs_get_coordoperation(ctx, a.get()));
    Object convB(a.shared(), proj_crs_get_coordoperation(ctx, b.get()));
    if (!convA || !convB || !proj_is_equivalent_to_with_ctx(ctx, convA.get(), convB.get(), PJ_COMP_EQUIVALENT))
        return false;
    Object geogA(a.shared(), proj_crs_get_geodetic_crs(ctx, impl_->crs.get()));
    Object geogB(a.shared(), proj_crs_get_geodetic_crs(ctx, other.impl_->crs.get()));
    if (!geogA || !geogB)
        return false;
    Object shift = transformBetween(geogA, geogB);
    if (!shift)
        return false;
    const PJ_COORD out = proj_trans(shift.get(), PJ_FWD, proj_coord(lon, lat, 0, 0));
    // The comparison is exact, so the smallest shift makes another grid, and a failed transform
    // gives HUGE_VAL, which equals no real position.
    return out.lp.lam == lon && out.lp.phi == lat;
}

CoordinateSystem CoordinateSystem::clone() const
{
    if (!impl_)
        return CoordinateSystem();
    const Object& crs = impl_->crs;
    // The clone shares the context with its source, so both belong to the same thread.
    // FrameTransform::copy is the way to get an object on a context of its own.
    return CoordinateSystem(std::unique_ptr<Impl>(newImpl(Object(crs.shared(), proj_clone(crs.ctx(), crs.get())))));
}

// x is east or longitude and y north or latitude, whatever order the system itself states. The
// outputs are written only on success. The operation is built anew for each call, which suits
// single positions rather than grids.
bool CoordinateSystem::toWgs84(double x, double y, double* latitude, double* longitude) const
{
    if (!impl_)
        return false;
    Object target = wgs84(impl_->crs.shared());
    if (!target)
        return false;
    Object op = transformBetween(impl_->crs, target);
    if (!op)
        return false;
    PJ_COORD in = proj_coord(x, y, 0, 0);
    PJ_COORD out = proj_trans(op.get(), PJ_FWD, in);
    if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y) || out.xy.x == HUGE_VAL)
        return false;
    *longitude = out.lp.lam;
    *latitude = out.lp.phi;
    return true;
}

bool CoordinateSystem::areaOfUse(AreaOfUse* area) const
{
    if (!impl_)
        return false;
    double w = 0, s = 0, e = 0, n = 0;
    const char* name = nullptr;
    PJ_CONTEXT* ctx = impl_->crs.ctx();
    bool found = proj_get_area_of_use(ctx, impl_->crs.get(), &w, &s, &e, &n, &name) != 0;
    // A system with a datum shift attached states its area on the system it shifts.
    if (!found && proj_get_type(impl_->crs.get()) == PJ_TYPE_BOUND_CRS) {
        Object source(impl_->crs.shared(), proj_get_source_crs(ctx, impl_->crs.get()));
        found = source && proj_get_area_of_use(ctx, source.get(), &w, &s, &e, &n, &name) != 0;
    }
    // PROJ gives -1000 for a bound it does not know.
    if (!found || w < -180.0 || s < -90.0 || e > 180.0 || n > 90.0 || s > n)
        return false;
    *area = AreaOfUse{w, s, e, n};
    return true;
}

ModelFrame::ModelFrame() = default;
ModelFrame::~ModelFrame() = default;
ModelFrame::ModelFrame(ModelFrame&&) noexcept = default;
ModelFrame& ModelFrame::operator=(ModelFrame&&) noexcept = default;

namespace {

// One percent: a UTM zone's 0.9996 on its central meridian passes, while Web Mercator at 60
// degrees, with a scale near 2, does not.
constexpr double kScaleTolerance = 0.01;
const double kRadiansPerDegree = std::atan(1.0) / 45.0;

struct Scale {
    double meridional = 0;
    double parallel = 0;
};

// Scale of a projected system at a position along the meridian and the parallel, by central
// differences through PROJ's own transform from the base geographic system, against the arc
// lengths on its ellipsoid. (proj_factors of PROJ 9.1 misreports systems in feet and those
// with northing first.)
bool scaleAt(const Object& projected, double x, double y, double metresPerUnit, Scale* scale)
{
    Object base = unbound(projected);
    Object geographic(base.shared(), proj_crs_get_geodetic_crs(base.ctx(), base.get()));
    if (!geographic)
        return false;
    Object ellipsoid(base.shared(), proj_get_ellipsoid(base.ctx(), geographic.get()));
    double a = 0, b = 0, invFlattening = 0;
    int computed = 0;
    if (!ellipsoid || !proj_ellipsoid_get_parameters(ellipsoid.ctx(), ellipsoid.get(), &a, &b, &computed,
                                                     &invFlattening))
        return false;
    // Both directions run between the base system and its own geographic system, so no datum shift
    // enters the scale.
    Object inverse = transformBetween(base, geographic);
    Object forward = transformBetween(geographic, base);
    if (!inverse || !forward)
        return false;
    const PJ_COORD lp = proj_trans(inverse.get(), PJ_FWD, proj_coord(x, y, 0, 0));
    const double lon = lp.lp.lam, lat = lp.lp.phi;
    // Towards the poles the parallel's arc, and with it the divisor below, goes to zero.
    if (!std::isfinite(lon) || !std::isfinite(lat) || std::fabs(lat) > 89.0)
        return false;

    constexpr double kStep = 1e-5; // degrees, about a metre
    auto distance = [&](double lon1, double lat1, double lon2, double lat2) {
        const PJ_COORD p = proj_trans(forward.get(), PJ_FWD, proj_coord(lon1, lat1, 0, 0));
        const PJ_COORD q = proj_trans(forward.get(), PJ_FWD, proj_coord(lon2, lat2, 0, 0));
        return std::hypot(q.xy.x - p.xy.x, q.xy.y - p.xy.y) * metresPerUnit;
    };
    const double e2 = 1.0 - (b * b) / (a * a);
    const double phi = lat * kRadiansPerDegree;
    const double w = std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    // The radii of curvature are a(1 - e2) / w^3 along the meridian and a / w across it, the
    // latter times cos(phi) for the parallel. At the equator, 2e-5 degrees of parallel are 6378137
    // * 2e-5 * pi / 180 = 2.2264 m; a projected distance of 2.2255 m then gives a scale of 0.9996.
    const double meridianArc = a * (1.0 - e2) / (w * w * w) * 2.0 * kStep * kRadiansPerDegree;
    const double parallelArc = a / w * std::cos(phi) * 2.0 * kStep * kRadiansPerDegree;
    scale->meridional = distance(lon, lat - kStep, lon, lat + kStep) / meridianArc;
    scale->parallel = distance(lon - kStep, lat, lon + kStep, lat) / parallelArc;
    // A position that failed in distance ends as NaN or infinity, and so as a false result.
    return std::isfinite(scale->meridional) && std::isfinite(scale->parallel);
}

// The axes of a projected system point east and north (in either order): positions of a
// south-oriented or westing system must go through PROJ to be placed the right way round.
bool eastNorthAxes(const Object& projected)
{
    Object base = unbound(projected);
    Object cs(base.shared(), proj_crs_get_coordinate_system(base.ctx(), base.get()));
    if (!cs || proj_cs_get_axis_count(cs.ctx(), cs.get()) < 2)
        return false;
    bool east = false, north = false;
    for (int i = 0; i < 2; ++i) {
        const char* direction = nullptr;
        if (!proj_cs_get_axis_info(cs.ctx(), cs.get(), i, nullptr, nullptr, &direction, nullptr, nullptr, nullptr,
                                   nullptr) ||
            !direction)
            return false;
        const std::string d(direction);
        east = east || d == "east" || d == "East";
        north = north || d == "north" || d == "North";
    }
    return east && north;
}

} // namespace

ModelFrame ModelFrame::choose(const CoordinateSystem& reference, double x, double y, bool anyScale)
{
    ModelFrame frame;
    double latitude = 0, longitude = 0;
    if (!reference)
        return frame;
    const bool placed = reference.toWgs84(x, y, &latitude, &longitude);
    // A reference that cannot be placed on the globe goes on just when any scale is accepted and
    // it is projected, because it can then serve as the frame without a position.
    if (!placed && !(anyScale && reference.isProjected()))
        return frame;
    frame.latitude_ = latitude;
    frame.longitude_ = longitude;
    const Object& crs = reference.impl_->crs;

    if (reference.isProjected()) {
        const double metres = reference.metresPerUnit();
        Scale scale;
        if (metres > 0 && scaleAt(crs, x, y, metres, &scale)) {
            frame.meridionalScale_ = scale.meridional;
            frame.parallelScale_ = scale.parallel;
        }
        const bool trueToScale = std::fabs(frame.meridionalScale_ - 1.0) <= kScaleTolerance &&
                                 std::fabs(frame.parallelScale_ - 1.0) <= kScaleTolerance;
        // The reference itself becomes the frame when its lengths are near true at this position
        // (or anyScale waives that), its unit is known and its axes run east and north. Otherwise
        // a UTM zone takes its place below.
        if ((trueToScale || anyScale) && metres > 0 && eastNorthAxes(crs)) {
            frame.system_ = CoordinateSystem(std::unique_ptr<CoordinateSystem::Impl>(
                newImpl(Object(crs.shared(), proj_clone(crs.ctx(), crs.get())))));
            frame.isReferenceSystem_ = true;
            frame.metresPerUnit_ = metres;
            return frame;
        }
    }

    // Longitude 13.4 gives floor(193.4 / 6) + 1 = 33. Longitude 180 would give 61, which the clamp
    // brings to 60. Zones are plain 6-degree strips, without the exceptions around Norway and
    // Svalbard.
    int zone = static_cast<int>(std::floor((longitude + 180.0) / 6.0)) + 1;
    zone = std::clamp(zone, 1, 60);
    frame.system_ = CoordinateSystem::fromUtmZone(zone, latitude < 0, kEllipsoidWgs84);
    // A fresh ModelFrame drops the latitude, longitude and scales already stored, so a failed
    // choice carries nothing.
    if (!frame.system_)
        return ModelFrame();
    // The reference may be that very zone, though too far from its meridian to pass.
    frame.isReferenceSystem_ = frame.system_.sameGrid(reference, longitude, latitude);
    frame.metresPerUnit_ = 1.0;
    return frame;
}

FrameTransform::FrameTransform() = default;
FrameTransform::~FrameTransform() = default;
FrameTransform::FrameTransform(FrameTransform&&) noexcept = default;
FrameTransform& FrameTransform::operator=(FrameTransform&&) noexcept = default;

FrameTransform FrameTransform::between(const CoordinateSystem& source, const ModelFrame& frame)
{
    FrameTransform t;
    if (!source || !frame)
        return t;
    // An equal grid skips PROJ altogether, and coordinates pass through unchanged. A result with
    // neither identity_ nor impl_ stands for failure, and its transform marks every position as
    // failed.
    if (source.sameGrid(frame.system(), frame.longitude(), frame.latitude())) {
        t.identity_ = true;
        return t;
    }
    Object op = transformBetween(source.impl_->crs, frame.system().impl_->crs);
    if (!op)
        return t;
    t.impl_ = std::make_unique<Impl>();
    t.impl_->op = std::move(op);
    return t;
}

FrameTransform FrameTransform::copy() const
{
    FrameTransform t;
    t.identity_ = identity_;
    if (!impl_)
        return t;
    // A new context rather than the thread's: a PROJ context must not be used by two threads at
    // once, and this lets the copy go to another thread. If the context or the clone fails, the
    // copy has no operation and fails all positions. An identity needs neither.
    SharedContext ctx = newContext();
    if (!ctx)
        return t;
    Object op(ctx, proj_clone(ctx.get(), impl_->op.get()));
    if (!op)
        return t;
    t.impl_ = std::make_unique<Impl>();
    t.impl_->op = std::move(op);
    return t;
}

FrameTransform FrameTransform::identity()
{
    FrameTransform t;
    t.identity_ = true;
    return t;
}

FrameTransform FrameTransform::toSystem(const CoordinateSystem& source, const CoordinateSystem& target)
{
    FrameTransform t;
    if (!source || !target)
        return t;
    // With no frame position at which to test a datum shift, this uses sameAs rather than the
    // looser sameGrid.
    if (source.sameAs(target)) {
        t.identity_ = true;
        return t;
    }
    Object op = transformBetween(source.impl_->crs, target.impl_->crs);
    if (!op)
        return t;
    t.impl_ = std::make_unique<Impl>();
    t.impl_->op = std::move(op);
    return t;
}

// Works in place. stride counts doubles, not bytes: interleaved x, y pairs go in as y = x + 1 with
// stride 2. Returns how many positions failed; both coordinates of such a position become
// HUGE_VAL.
std::size_t FrameTransform::transform(double* x, double* y, std::size_t count, std::size_t stride) const
{
    if (identity_ || count == 0)
        return 0;
    if (!impl_) {
        for (std::size_t i = 0; i < count; ++i)
            x[i * stride] = y[i * stride] = HUGE_VAL;
        return count;
    }
    const std::size_t bytes = stride * sizeof(double);
    proj_trans_generic(impl_->op.get(), PJ_FWD, x, bytes, count, y, bytes, count, nullptr, 0, 0, nullptr, 0, 0);
    proj_errno_reset(impl_->op.get());
    std::size_t failed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        double& px = x[i * stride];
        double& py = y[i * stride];
        if (!std::isfinite(px) || !std::isfinite(py) || px == HUGE_VAL || py == HUGE_VAL) {
            px = py = HUGE_VAL;
            ++failed;
        }
    }
    return failed;
}

namespace {

bool failedPosition(double x, double y)
{
    return !std::isfinite(x) || !std::isfinite(y) || x == HUGE_VAL || y == HUGE_VAL;
}

// Span [a, b] of a row whose ends are already in out; fills the inside.
struct RowSpans {
    const FrameTransform& transform;
    double x0, dx, y, tolerance;
    double* outX;
    double* outY;

    void exact(std::size_t i)
    {
        outX[i] = x0 + static_cast<double>(i) * dx;
        outY[i] = y;
        transform.transform(&outX[i], &outY[i], 1);
    }

    // Halves the span until a straight line fits. Over indices 0 to 8 the middle is 4: if the mean
    // of outputs 0 and 8 lies within tolerance of the exact output 4, the other six are
    // interpolated, so 3 exact transforms serve 9 points. Otherwise 0 to 4 and 4 to 8 are each
    // tried the same way.
    void fill(std::size_t a, std::size_t b)
    {
        if (b - a < 2)
            return;
        const std::size_t m = a + (b - a) / 2;
        exact(m);
        const bool failed = failedPosition(outX[a], outY[a]) || failedPosition(outX[b], outY[b]) ||
                            failedPosition(outX[m], outY[m]);
        if (failed) {
            // No line can be drawn to a failed point, so each remaining one is transformed singly.
            // This also finds where inside the span the valid positions stop.
            for (std::size_t i = a + 1; i < b; ++i)
                if (i != m)
                    exact(i);
            return;
        }
        // The middle index is not always halfway: from 0 to 3, m is 1 and t is 1/3.
        const double t = static_cast<double>(m - a) / static_cast<double>(b - a);
        const double ix = outX[a] + (outX[b] - outX[a]) * t, iy = outY[a] + (outY[b] - outY[a]) * t;
        // The tolerance is a distance in the target system's units, and it is tested at the middle
        // of the span only.
        if (std::hypot(ix - outX[m], iy - outY[m]) > tolerance) {
            fill(a, m);
            fill(m, b);
            return;
        }
        lerp(a, m);
        lerp(m, b);
    }

    void lerp(std::size_t a, std::size_t b)
    {
        const double n = static_cast<double>(b - a);
        for (std::size_t i = a + 1; i < b; ++i) {
            const double t = static_cast<double>(i - a) / n;
            outX[i] = outX[a] + (outX[b] - outX[a]) * t;
            outY[i] = outY[a] + (outY[b] - outY[a]) * t;
        }
    }
};

} // namespace

std::size_t FrameTransform::transformRow(double x0, double dx, double y, std::size_t count, double* outX, double* outY,
                                         double tolerance) const
{
    if (count == 0)
        return 0;
    RowSpans spans{*this, x0, dx, y, tolerance, outX, outY};
    if (identity_) {
        for (std::size_t i = 0; i < count; ++i) {
            outX[i] = x0 + static_cast<double>(i) * dx;
            outY[i] = y;
        }
        return 0;
    }
    spans.exact(0);
    if (count > 1) {
        spans.exact(count - 1);
        spans.fill(0, count - 1);
    }
    std::size_t failed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (failedPosition(outX[i], outY[i])) {
            outX[i] = outY[i] = HUGE_VAL;
            ++failed;
        }
    }
    return failed;
}

std::string findPrjBeside(const std::string& gridPath)
{
    namespace fs = std::filesystem;
    const fs::path grid(gridPath);
    // Only the last extension goes: "n47.dem.tif" leads to "n47.dem.prj".
    const std::string stem = grid.stem().string();
    // The spellings of ".prj" are probed in a fixed order, ".prj" itself first.
    const std::string base = grid.has_parent_path() ? (grid.parent_path() / stem).string() : stem;
    return vendral::os::findExtensionInAnyCase(base, ".prj");
}

CoordinateSystem readPrjFile(const std::string& prjPath, std::string* error)
{
    // Opened as the rasters are: a FIFO put in its place after it was found must not wait.
    std::FILE* in = vendral::os::openInputFile(prjPath.c_str(), vendral::os::InputKind::regularFile, "rb", nullptr);
    if (!in) {
        if (error)
            *error = "cannot be read";
        return CoordinateSystem();
    }
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        text.append(chunk, n);
    std::fclose(in);
    // A byte order mark and trailing line breaks are no part of the WKT.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    // Tested after the byte order mark is gone, because isArcInfoPrj skips just blanks and line
    // breaks before its keyword.
    if (isArcInfoPrj(text)) {
        const std::string wkt = arcInfoPrjToWkt(text, error);
        // An empty wkt has already left its reason in *error; calling fromText would replace it
        // with "empty text".
        return wkt.empty() ? CoordinateSystem() : CoordinateSystem::fromText(wkt.c_str(), error);
    }
    return CoordinateSystem::fromText(text.c_str(), error);
}

namespace {

// A parameter of a conversion by its EPSG code, in the SI unit of its kind.
bool conversionParameter(const Object& op, const char* code, double* value)
{
    const int count = proj_coordoperation_get_param_count(op.ctx(), op.get());
    for (int i = 0; i < count; ++i) {
        const char* paramCode = nullptr;
        double v = 0, factor = 1;
        // The factor turns the stated unit into SI: a longitude of 9 degrees comes out as 9 *
        // 0.0174533 = 0.15708 radians, an easting of 500 km as 500000. A parameter without a code
        // is passed over.
        if (proj_coordoperation_get_param(op.ctx(), op.get(), i, nullptr, nullptr, &paramCode, &v, nullptr, &factor,
                                          nullptr, nullptr, nullptr, nullptr) &&
            paramCode && std::strcmp(paramCode, code) == 0) {
            *value = v * factor;
            return true;
        }
    }
    return false;
}

} // namespace

// Recognises a zone by its parameters, so the system's name and code do not matter. The datum is
// not looked at; ellipseId tells the ellipsoid. Outputs are written only on success.
bool CoordinateSystem::utmZone(std::int32_t* zone, bool* south) const
{
    if (!isProjected() || metresPerUnit() != 1.0)
        return false;
    Object base = unbound(impl_->crs);
    if (!eastNorthAxes(base))
        return false;
    Object op(base.shared(), proj_crs_get_coordoperation(base.ctx(), base.get()));
    const char* method = nullptr;
    // 9807 is EPSG's code for Transverse Mercator; a method that carries no code is refused as
    // well.
    if (!op || !proj_coordoperation_get_method_info(op.ctx(), op.get(), nullptr, nullptr, &method) || !method ||
        std::strcmp(method, "9807") != 0)
        return false;
    double lat0 = 1, lon0 = 0, k = 0, fe = 0, fn = 1;
    // The EPSG codes are those of latitude and longitude of natural origin, scale factor, false
    // easting and false northing; if one is absent the system is no zone.
    if (!conversionParameter(op, "8801", &lat0) || !conversionParameter(op, "8802", &lon0) ||
        !conversionParameter(op, "8805", &k) || !conversionParameter(op, "8806", &fe) ||
        !conversionParameter(op, "8807", &fn))
        return false;
    const double lon0Degrees = lon0 / kRadiansPerDegree;
    // Central meridian 9 gives 192 / 6 = 32; meridian 12 gives 32.5 and is refused below. The
    // tolerance of 1e-9 there absorbs the rounding of degrees to radians and back.
    const double z = (lon0Degrees + 183.0) / 6.0;
    const long rounded = std::lround(z);
    if (lat0 != 0.0 || std::fabs(z - static_cast<double>(rounded)) > 1e-9 || rounded < 1 || rounded > 60 ||
        std::fabs(k - 0.9996) > 1e-12 || fe != 500000.0 || (fn != 0.0 && fn != 10000000.0))
        return false;
    *zone = static_cast<std::int32_t>(rounded);
    *south = fn != 0.0;
    return true;
}

std::int32_t CoordinateSystem::ellipseId() const
{
    if (!impl_)
        return 0;
    Object base = unbound(impl_->crs);
    Object geographic(base.shared(), proj_crs_get_geodetic_crs(base.ctx(), base.get()));
    Object ellipsoid(base.shared(), geographic ? proj_get_ellipsoid(base.ctx(), geographic.get()) : nullptr);
    double a = 0, b = 0, invFlattening = 0;
    int computed = 0;
    if (!ellipsoid ||
        !proj_ellipsoid_get_parameters(ellipsoid.ctx(), ellipsoid.get(), &a, &b, &computed, &invFlattening))
        return 0;
    const double e2 = 1.0 - (b * b) / (a * a);
    for (std::int32_t id = 1; id < kEllipsoidCount; ++id) {
        const Ellipsoid* e = findEllipsoid(id);
        // e2 must agree this closely because GRS 80 and WGS 84 share a = 6378137 and differ in e2
        // by about 3.3e-11, which is more than 1e-12. The first id that fits is returned.
        if (e && std::fabs(e->a - a) < 1e-3 && std::fabs(e->e2 - e2) < 1e-12)
            return id;
    }
    return 0;
}

// Callers get the context of the thread they run on, and must keep the pointer as long as any
// object they make on it.
std::shared_ptr<PJ_CONTEXT> sharedProjContext() { return threadContext(); }
