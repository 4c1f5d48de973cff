/*
 * Turns the GeoKeys of a GeoTIFF into one PROJ coordinate system, trying the most complete
 * statement first: an EPSG projected code, an ESRI PE string in a citation, a projection put
 * together from single keys, a fallback text, then a geographic system. A projection from keys
 * needs three parts, a conversion, a geographic base and a pair of axes, and fails as a whole when
 * one is missing. The method table says which keys feed which EPSG parameter. Intermediate PROJ
 * objects sit in an owning holder, so an early return frees them. A datum shift from the keys is
 * wrapped around the finished system last.
 */
#include "geodesy/geokey_crs.h"

#include <proj_experimental.h>

#include <geovalues.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// PROJ describes an angular unit by its radians per unit, so this is the factor handed over with
// each value in degrees.
constexpr double kRadiansPerDegree = kPi / 180.0;

// Owns one PJ until released.
class Owned {
public:
    explicit Owned(PJ* pj = nullptr) : pj_(pj) {}
    ~Owned()
    {
        if (pj_)
            proj_destroy(pj_);
    }
    // A copy would leave two holders destroying the same PJ.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    // Takes ownership of pj and destroys what was held before, so pj must not be the object
    // already held. Assigning nullptr empties the holder, which is how a candidate of the wrong
    // type is dropped.
    Owned& operator=(PJ* pj)
    {
        if (pj_)
            proj_destroy(pj_);
        pj_ = pj;
        return *this;
    }
    PJ* get() const { return pj_; }
    // The caller becomes the owner; the holder is left empty and its destructor does nothing.
    PJ* release()
    {
        PJ* pj = pj_;
        pj_ = nullptr;
        return pj;
    }
    explicit operator bool() const { return pj_ != nullptr; }

private:
    PJ* pj_;
};

// 0 means that the key gave no code, and KvUserDefined that other keys describe the object;
// neither can be looked up in the EPSG database.
bool knownCode(int code) { return code > 0 && code != KvUserDefined; }

// GeoKey numbers of the projection parameters.
enum : std::uint16_t {
    kStdParallel1 = 3078,
    kStdParallel2 = 3079,
    kNatOriginLong = 3080,
    kNatOriginLat = 3081,
    kFalseEasting = 3082,
    kFalseNorthing = 3083,
    kFalseOriginLong = 3084,
    kFalseOriginLat = 3085,
    kFalseOriginEasting = 3086,
    kFalseOriginNorthing = 3087,
    kCenterLong = 3088,
    kCenterLat = 3089,
    kCenterEasting = 3090,
    kCenterNorthing = 3091,
    kScaleAtNatOrigin = 3092,
    kScaleAtCenter = 3093,
    kAzimuthAngle = 3094,
    kStraightVertPoleLong = 3095,
    kRectifiedGridAngle = 3096,
    // The citations hold text and are read through citation(), not keyDouble().
    kGtCitation = 1026,
    kGeogCitation = 2049,
    kPcsCitation = 3073,
};

// The kind settles both the unit a value is passed to PROJ in and its default when no key is
// present: 1 for a scale, 0 for the rest. An azimuth is kept apart from an angle because it is not
// converted from the file's angular unit.
enum class Kind { angle, length, scale, azimuth };

// One EPSG parameter of a method and the GeoKeys that may carry it, the first present wins.
struct Parameter {
    // 0 marks the end of a method's list: the entries a row leaves out are zero-initialised.
    int code;
    const char* name;
    Kind kind;
    // In order of preference; unused places are 0.
    std::uint16_t keys[4];
};

// A GeoTIFF coordinate transformation as its EPSG method.
struct Method {
    // A negated value marks a variant that methodFor chooses from the other keys. A file cannot
    // ask for it directly, because knownCode lets only positive codes through.
    int coordTrans; // ProjCoordTransGeoKey value
    int code;       // EPSG method
    const char* name;
    bool southOriented;
    // Seven is the longest list in the table (Hotine and Krovak). Such a row has no closing zero
    // entry, so a reader must also stop at the array's end. A longer list needs the reserve in
    // conversionFromKeys raised with it.
    Parameter parameters[7];
};

#define LAT_ORIGIN(...) {8801, "Latitude of natural origin", Kind::angle, {__VA_ARGS__}}
#define LON_ORIGIN(...) {8802, "Longitude of natural origin", Kind::angle, {__VA_ARGS__}}
#define SCALE_ORIGIN {8805, "Scale factor at natural origin", Kind::scale, {kScaleAtNatOrigin, kScaleAtCenter}}
#define FALSE_EASTING {8806, "False easting", Kind::length, {kFalseEasting, kFalseOriginEasting, kCenterEasting}}
#define FALSE_NORTHING {8807, "False northing", Kind::length, {kFalseNorthing, kFalseOriginNorthing, kCenterNorthing}}
// The natural and centre forms name the same two EPSG parameters and accept the same keys; they
// differ only in which key wins when a file carries several.
#define NATURAL_ORIGIN_KEYS                                                                                            \
    LAT_ORIGIN(kNatOriginLat, kCenterLat, kFalseOriginLat), LON_ORIGIN(kNatOriginLong, kCenterLong, kFalseOriginLong)
#define CENTRE_ORIGIN_KEYS                                                                                             \
    LAT_ORIGIN(kCenterLat, kNatOriginLat, kFalseOriginLat), LON_ORIGIN(kCenterLong, kNatOriginLong, kFalseOriginLong)
#define FALSE_ORIGIN_CONIC                                                                                             \
    {8821, "Latitude of false origin", Kind::angle, {kFalseOriginLat, kNatOriginLat, kCenterLat}},                     \
        {8822, "Longitude of false origin", Kind::angle, {kFalseOriginLong, kNatOriginLong, kCenterLong}},             \
        {8823, "Latitude of 1st standard parallel", Kind::angle, {kStdParallel1}},                                      \
        {8824, "Latitude of 2nd standard parallel", Kind::angle, {kStdParallel2}},                                      \
        {8826, "Easting at false origin", Kind::length, {kFalseOriginEasting, kFalseEasting, kCenterEasting}},         \
        {8827, "Northing at false origin", Kind::length, {kFalseOriginNorthing, kFalseNorthing, kCenterNorthing}}
// Shared by both Hotine variants, which differ in where the false easting and northing apply. The
// azimuth key stands in for a missing rectified grid angle: an azimuth of 30 alone gives 30 for
// both 8813 and 8814.
#define HOTINE_CENTRE                                                                                                  \
    {8811, "Latitude of projection centre", Kind::angle, {kCenterLat, kNatOriginLat}},                                 \
        {8812, "Longitude of projection centre", Kind::angle, {kCenterLong, kNatOriginLong}},                          \
        {8813, "Azimuth of initial line", Kind::azimuth, {kAzimuthAngle}},                                              \
        {8814, "Angle from Rectified to Skew Grid", Kind::azimuth, {kRectifiedGridAngle, kAzimuthAngle}},              \
        {8815, "Scale factor on initial line", Kind::scale, {kScaleAtCenter, kScaleAtNatOrigin}}

// A transformation without a row here yields no conversion from keys, and crsFromGeoKeys is left
// with its fallback text. The names and codes go to PROJ as they stand, so they must be those of
// the EPSG method and its parameters.
const Method kMethods[] = {
    {CT_TransverseMercator, 9807, "Transverse Mercator", false,
     {NATURAL_ORIGIN_KEYS, SCALE_ORIGIN, FALSE_EASTING, FALSE_NORTHING}},
    {CT_TransvMercator_SouthOrientated, 9808, "Transverse Mercator (South Orientated)", true,
     {NATURAL_ORIGIN_KEYS, SCALE_ORIGIN, FALSE_EASTING, FALSE_NORTHING}},
    {CT_ObliqueStereographic, 9809, "Oblique Stereographic", false,
     {NATURAL_ORIGIN_KEYS, SCALE_ORIGIN, FALSE_EASTING, FALSE_NORTHING}},
    {CT_LambertConfConic_1SP, 9801, "Lambert Conic Conformal (1SP)", false,
     {NATURAL_ORIGIN_KEYS, SCALE_ORIGIN, FALSE_EASTING, FALSE_NORTHING}},
    {CT_LambertConfConic_2SP, 9802, "Lambert Conic Conformal (2SP)", false, {FALSE_ORIGIN_CONIC}},
    {CT_AlbersEqualArea, 9822, "Albers Equal Area", false, {FALSE_ORIGIN_CONIC}},
    // Mercator with a standard parallel is variant B (chosen in mercatorVariant).
    {CT_Mercator, 9804, "Mercator (variant A)", false,
     {NATURAL_ORIGIN_KEYS, SCALE_ORIGIN, FALSE_EASTING, FALSE_NORTHING}},
    {-CT_Mercator, 9805, "Mercator (variant B)", false,
     {{8823, "Latitude of 1st standard parallel", Kind::angle, {kStdParallel1}},
      LON_ORIGIN(kNatOriginLong, kCenterLong, kFalseOriginLong), FALSE_EASTING, FALSE_NORTHING}},
    {CT_CassiniSoldner, 9806, "Cassini-Soldner", false, {NATURAL_ORIGIN_KEYS, FALSE_EASTING, FALSE_NORTHING}},
    {CT_ObliqueMercator, 9812, "Hotine Oblique Mercator (variant A)", false,
     {HOTINE_CENTRE, FALSE_EASTING, FALSE_NORTHING}},
    {CT_HotineObliqueMercatorAzimuthCenter, 9815, "Hotine Oblique Mercator (variant B)", false,
     {HOTINE_CENTRE,
      {8816, "Easting at projection centre", Kind::length, {kCenterEasting, kFalseEasting}},
      {8817, "Northing at projection centre", Kind::length, {kCenterNorthing, kFalseNorthing}}}},
    {CT_LambertAzimEqualArea, 9820, "Lambert Azimuthal Equal Area", false,
     {CENTRE_ORIGIN_KEYS, FALSE_EASTING, FALSE_NORTHING}},
    // Polar stereographic with its origin off the pole is variant B (polarVariant).
    {CT_PolarStereographic, 9810, "Polar Stereographic (variant A)", false,
     {LAT_ORIGIN(kNatOriginLat, kCenterLat), LON_ORIGIN(kStraightVertPoleLong, kNatOriginLong, kCenterLong),
      SCALE_ORIGIN, FALSE_EASTING, FALSE_NORTHING}},
    {-CT_PolarStereographic, 9829, "Polar Stereographic (variant B)", false,
     {{8832, "Latitude of standard parallel", Kind::angle, {kNatOriginLat, kStdParallel1, kCenterLat}},
      {8833, "Longitude of origin", Kind::angle, {kStraightVertPoleLong, kNatOriginLong, kCenterLong}},
      FALSE_EASTING, FALSE_NORTHING}},
    {CT_Equirectangular, 1028, "Equidistant Cylindrical", false,
     {{8823, "Latitude of 1st standard parallel", Kind::angle, {kStdParallel1}}, CENTRE_ORIGIN_KEYS, FALSE_EASTING,
      FALSE_NORTHING}},
    {CT_Orthographic, 9840, "Orthographic", false, {CENTRE_ORIGIN_KEYS, FALSE_EASTING, FALSE_NORTHING}},
    {CT_Polyconic, 9818, "American Polyconic", false, {NATURAL_ORIGIN_KEYS, FALSE_EASTING, FALSE_NORTHING}},
    {CT_NewZealandMapGrid, 9811, "New Zealand Map Grid", false, {NATURAL_ORIGIN_KEYS, FALSE_EASTING, FALSE_NORTHING}},
    {CT_CylindricalEqualArea, 9835, "Lambert Cylindrical Equal Area", false,
     {{8823, "Latitude of 1st standard parallel", Kind::angle, {kStdParallel1}},
      LON_ORIGIN(kNatOriginLong, kCenterLong), FALSE_EASTING, FALSE_NORTHING}},
    // Keys of an EPSG method code in ProjCoordTransGeoKey, as GDAL writes Krovak.
    {9819, 9819, "Krovak", false,
     {{8811, "Latitude of projection centre", Kind::angle, {kCenterLat, kNatOriginLat}},
      {8833, "Longitude of origin", Kind::angle, {kCenterLong, kNatOriginLong}},
      {1036, "Co-latitude of cone axis", Kind::azimuth, {kAzimuthAngle}},
      {8818, "Latitude of pseudo standard parallel", Kind::angle, {kRectifiedGridAngle, kStdParallel1}},
      {8819, "Scale factor on pseudo standard parallel", Kind::scale, {kScaleAtCenter, kScaleAtNatOrigin}},
      FALSE_EASTING, FALSE_NORTHING}},
};

#undef LAT_ORIGIN
#undef LON_ORIGIN
#undef SCALE_ORIGIN
#undef FALSE_EASTING
#undef FALSE_NORTHING
#undef NATURAL_ORIGIN_KEYS
#undef CENTRE_ORIGIN_KEYS
#undef FALSE_ORIGIN_CONIC
#undef HOTINE_CENTRE

bool keyDouble(GTIF* gtif, std::uint16_t key, double* value)
{
    // The call returns the number of values read, so a missing key gives 0 and leaves *value as
    // the caller set it; the defaults in conversionFromKeys rely on that.
    return GTIFKeyGetDOUBLE(gtif, static_cast<geokey_t>(key), value, 0, 1) == 1 && std::isfinite(*value);
}

// The first of keys present, if any.
bool firstKey(GTIF* gtif, const std::uint16_t (&keys)[4], double* value)
{
    // A key whose value is not finite is passed over like a missing one, and the next is tried.
    for (const std::uint16_t key : keys)
        if (key != 0 && keyDouble(gtif, key, value))
            return true;
    return false;
}

const Method* methodFor(GTIF* gtif, int coordTrans)
{
    double value = 0;
    // A standard parallel of 45 selects variant B (9805). One of 0 is the equator, which variant A
    // already describes with its scale factor, so it stays 9804.
    if (coordTrans == CT_Mercator && keyDouble(gtif, kStdParallel1, &value) && value != 0.0)
        coordTrans = -CT_Mercator;
    // An origin latitude of 71 is 19 away from the pole and is really a standard parallel, hence
    // variant B (9829); 90 or -90 gives a difference of 0 and stays variant A (9810). The
    // tolerance absorbs rounding in the stored double.
    if (coordTrans == CT_PolarStereographic && keyDouble(gtif, kNatOriginLat, &value) &&
        std::fabs(std::fabs(value) - 90.0) > 1e-9)
        coordTrans = -CT_PolarStereographic;
    for (const Method& method : kMethods)
        if (method.coordTrans == coordTrans)
            return &method;
    return nullptr;
}

std::string citation(GTIF* gtif, std::uint16_t key)
{
    int size = 0;
    tagtype_t type{};
    const int count = GTIFKeyInfo(gtif, static_cast<geokey_t>(key), &size, &type);
    // A missing key and one that holds numbers both read as an empty citation.
    if (count <= 0 || type != TYPE_ASCII)
        return std::string();
    // The extra zero byte ends the text even when the key's own characters fill the whole count.
    std::vector<char> text(static_cast<std::size_t>(count) + 1, '\0');
    GTIFKeyGetASCII(gtif, static_cast<geokey_t>(key), text.data(), count + 1);
    // Construction from a pointer stops at the first zero byte, so padding after the text is
    // dropped.
    return std::string(text.data());
}

// The ESRI PE string of the citations: "ESRI PE String = PROJCS[...]" up to a '|'.
std::string peString(GTIF* gtif)
{
    static const std::string kLead = "ESRI PE String = ";
    // The projected citation is asked first, then the general one, then the geographic one; the
    // first that contains the lead text decides, even if another holds a PE string too.
    for (const std::uint16_t key : {kPcsCitation, kGtCitation, kGeogCitation}) {
        const std::string text = citation(gtif, key);
        const std::size_t at = text.find(kLead);
        if (at == std::string::npos)
            continue;
        const std::size_t from = at + kLead.size();
        const std::size_t bar = text.find('|', from);
        // "ESRI PE String = PROJCS[...]|more" gives "PROJCS[...]"; without a bar the rest of the
        // citation is taken.
        return text.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    }
    return std::string();
}

// A citation as a name: "PCS Name = X" gives X; a PE string or nothing gives "unknown".
std::string nameFromCitation(GTIF* gtif, std::uint16_t key)
{
    std::string text = citation(gtif, key);
    // Cutting at the bar comes before the lead is removed: "PCS Name = A|GCS Name = B" becomes
    // "PCS Name = A" and then "A".
    const std::size_t bar = text.find('|');
    if (bar != std::string::npos)
        text.erase(bar);
    for (const char* lead : {"PCS Name = ", "GCS Name = "})
        if (text.rfind(lead, 0) == 0)
            text.erase(0, std::string(lead).size());
    // A bracket is the sign of WKT, which would make a poor name for a system.
    if (text.empty() || text.find('[') != std::string::npos)
        return "unknown";
    return text;
}

bool isType(PJ* crs, bool projected)
{
    // Accepting null lets callers check in one test that a lookup succeeded and that it gave the
    // right kind. Bound and compound systems count as neither kind.
    if (!crs)
        return false;
    const PJ_TYPE type = proj_get_type(crs);
    if (projected)
        return type == PJ_TYPE_PROJECTED_CRS;
    return type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

// An EPSG object of the database; a deprecated one gives way to its first successor.
PJ* epsgObject(PJ_CONTEXT* ctx, int code, PJ_CATEGORY category, ReplacedCode* replaced)
{
    const std::string text = std::to_string(code);
    // The category matters because EPSG numbers its systems, datums and operations separately, so
    // one number can name different objects.
    Owned object(proj_create_from_database(ctx, "EPSG", text.c_str(), category, 0, nullptr));
    if (!object || !proj_is_deprecated(object.get()))
        return object.release();
    // When PROJ lists no successor, the deprecated object itself is returned, since it still
    // defines a usable system.
    PJ_OBJ_LIST* successors = proj_get_non_deprecated(ctx, object.get());
    if (successors) {
        if (proj_list_get_count(successors) > 0) {
            Owned successor(proj_list_get(ctx, successors, 0));
            const char* id = successor ? proj_get_id_code(successor.get(), 0) : nullptr;
            if (id) {
                // Only the first replacement is recorded. If both a conversion and its geographic
                // base are deprecated, the caller hears of the conversion, which projectedFromKeys
                // looks up earlier.
                if (replaced && replaced->deprecated == 0) {
                    replaced->deprecated = code;
                    replaced->successor = std::atoi(id);
                }
                object = successor.release();
            }
        }
        // proj_list_get hands out an object of its own, so the successor outlives the list.
        proj_list_destroy(successors);
    }
    return object.release();
}

PJ* ellipsoidalCs(PJ_CONTEXT* ctx, const GTIFDefn& defn)
{
    // The test also turns a missing (0) or NaN unit into degrees. For grads, 0.9 degrees each, the
    // factor passed on is 0.9 * 0.0174533 = 0.0157080 radians.
    const double degrees = defn.UOMAngleInDegrees > 0 ? defn.UOMAngleInDegrees : 1.0;
    return proj_create_ellipsoidal_2D_cs(ctx, PJ_ELLPS2D_LONGITUDE_LATITUDE,
                                         degrees == 1.0 ? "degree" : "unknown", degrees * kRadiansPerDegree);
}

// The geographic base: GeographicTypeGeoKey's code, else the datum's code, else the
// ellipsoid the keys give on a datum of no name.
PJ* geographicBase(PJ_CONTEXT* ctx, GTIF* gtif, const GTIFDefn& defn, ReplacedCode* replaced)
{
    if (knownCode(defn.GCS)) {
        Owned gcs(epsgObject(ctx, defn.GCS, PJ_CATEGORY_CRS, replaced));
        // A code that is unknown, or that names something other than a geographic system, falls
        // through to the datum and then to the ellipsoid.
        if (isType(gcs.get(), false))
            return gcs.release();
    }
    Owned cs(ellipsoidalCs(ctx, defn));
    if (!cs)
        return nullptr;
    const std::string name = nameFromCitation(gtif, kGeogCitation);
    if (knownCode(defn.Datum)) {
        Owned datum(epsgObject(ctx, defn.Datum, PJ_CATEGORY_DATUM, replaced));
        if (datum)
            if (PJ* crs = proj_create_geographic_crs_from_datum(ctx, name.c_str(), datum.get(), cs.get()))
                return crs;
    }
    // Written as a negated comparison so that a NaN radius is refused along with 0 and negative
    // ones.
    if (!(defn.SemiMajor > 0) || !std::isfinite(defn.SemiMajor) || !std::isfinite(defn.SemiMinor))
        return nullptr;
    // For radii 6378137 and 6356752.3142 this is 21384.6858 / 6378137 = 0.00335281, an inverse of
    // about 298.257. PROJ reads an inverse flattening of 0 as a sphere, which also avoids dividing
    // by zero when the radii are equal.
    const double flattening = (defn.SemiMajor - defn.SemiMinor) / defn.SemiMajor;
    const double inverseFlattening = flattening > 1e-12 ? 1.0 / flattening : 0.0;
    // The prime meridian's offset is passed in degrees even when the axes use another angular
    // unit.
    return proj_create_geographic_crs(ctx, name.c_str(), "unknown", "unknown", defn.SemiMajor, inverseFlattening,
                                      "Reference meridian", defn.PMLongToGreenwich, "degree", kRadiansPerDegree,
                                      cs.get());
}

// The conversion of ProjCoordTransGeoKey and its parameters, the angles in the keys'
// angular unit, the lengths in their linear unit.
PJ* conversionFromKeys(PJ_CONTEXT* ctx, GTIF* gtif, const GTIFDefn& defn, const Method& method)
{
    const double degreesPerAngle = defn.UOMAngleInDegrees > 0 ? defn.UOMAngleInDegrees : 1.0;
    const double metresPerLength = defn.UOMLengthInMeters > 0 ? defn.UOMLengthInMeters : 1.0;
    std::vector<PJ_PARAM_DESCRIPTION> params;
    std::vector<std::string> codes;
    // The descriptions keep pointers into these strings. Growing the vector would move them and
    // leave earlier code pointers dangling, so the reserve must cover the longest parameter list.
    codes.reserve(7);
    for (const Parameter& p : method.parameters) {
        if (p.code == 0)
            break;
        // The defaults leave a projection unchanged: no offset, no rotation, true scale.
        double value = p.kind == Kind::scale ? 1.0 : 0.0;
        if (!firstKey(gtif, p.keys, &value) && p.code == 8814) // the rectified grid angle defaults to the azimuth
            keyDouble(gtif, kAzimuthAngle, &value);
        codes.push_back(std::to_string(p.code));
        PJ_PARAM_DESCRIPTION d{};
        d.name = p.name;
        d.auth_name = "EPSG";
        d.code = codes.back().c_str();
        switch (p.kind) {
        case Kind::angle:
            // Converted here instead of being passed with its own unit: an origin of 50 grads
            // becomes 50 * 0.9 = 45 degrees.
            d.value = value * degreesPerAngle;
            d.unit_name = "degree";
            d.unit_conv_factor = kRadiansPerDegree;
            d.unit_type = PJ_UT_ANGULAR;
            break;
        case Kind::azimuth: // GeogAzimuthUnitsGeoKey is degrees in practice
            d.value = value;
            d.unit_name = "degree";
            d.unit_conv_factor = kRadiansPerDegree;
            d.unit_type = PJ_UT_ANGULAR;
            break;
        case Kind::length:
            // Left in the file's unit, with the factor beside it: a false easting of 2000000 US
            // survey feet stays 2000000 at 0.3048006 metres each.
            d.value = value;
            d.unit_name = metresPerLength == 1.0 ? "metre" : "unknown";
            d.unit_conv_factor = metresPerLength;
            d.unit_type = PJ_UT_LINEAR;
            break;
        case Kind::scale:
            d.value = value;
            d.unit_name = "unity";
            d.unit_conv_factor = 1.0;
            d.unit_type = PJ_UT_SCALE;
            break;
        }
        params.push_back(d);
    }
    const std::string code = std::to_string(method.code);
    // PROJ reads the parameters during this call, so params and codes have to live until it
    // returns.
    return proj_create_conversion(ctx, "unknown", nullptr, nullptr, method.name, "EPSG", code.c_str(),
                                  static_cast<int>(params.size()), params.data());
}

// Asks the conversion itself, because one fetched by its EPSG code never passed through the method
// table.
bool southOrientedMethod(PJ_CONTEXT* ctx, PJ* conversion)
{
    const char* code = nullptr;
    if (!proj_coordoperation_get_method_info(ctx, conversion, nullptr, nullptr, &code) || !code)
        return false;
    return std::string(code) == "9808";
}

PJ* projectedFromKeys(PJ_CONTEXT* ctx, GTIF* gtif, const GTIFDefn& defn, ReplacedCode* replaced)
{
    Owned conversion;
    // A conversion code, such as 16033 for UTM zone 33N, is preferred to the single parameter
    // keys; these are used when there is no such code or the database lacks it.
    if (knownCode(defn.ProjCode))
        conversion = epsgObject(ctx, defn.ProjCode, PJ_CATEGORY_COORDINATE_OPERATION, replaced);
    if (!conversion && knownCode(defn.CTProjection))
        if (const Method* method = methodFor(gtif, defn.CTProjection))
            conversion = conversionFromKeys(ctx, gtif, defn, *method);
    if (!conversion)
        return nullptr;
    Owned base(geographicBase(ctx, gtif, defn, replaced));
    if (!base)
        return nullptr;
    const double metres = defn.UOMLengthInMeters > 0 ? defn.UOMLengthInMeters : 1.0;
    // The axes must match the method: 9808 counts its coordinates west and south, and east and
    // north axes would contradict its formulas.
    Owned cs(proj_create_cartesian_2D_cs(
        ctx, southOrientedMethod(ctx, conversion.get()) ? PJ_CART2D_WESTING_SOUTHING : PJ_CART2D_EASTING_NORTHING,
        metres == 1.0 ? "metre" : "unknown", metres));
    if (!cs)
        return nullptr;
    // The general citation serves as the name only when the projected one gives none; both may
    // still end as "unknown".
    const std::string name = nameFromCitation(gtif, kPcsCitation) != "unknown" ? nameFromCitation(gtif, kPcsCitation)
                                                                               : nameFromCitation(gtif, kGtCitation);
    return proj_create_projected_crs(ctx, name.c_str(), base.get(), conversion.get(), cs.get());
}

// The TOWGS84 key's shift from the base's datum to WGS 84: three translations, or the
// seven parameters of a position vector transformation (rotations in arc-seconds, the
// scale in parts per million).
PJ* boundToWgs84(PJ_CONTEXT* ctx, PJ* crs, const GTIFDefn& defn)
{
    // The shift belongs to the datum, so for a projected system it starts from the geographic
    // system underneath; a geographic system is its own source.
    Owned geographic(proj_crs_get_geodetic_crs(ctx, crs));
    Owned wgs84(proj_create_from_database(ctx, "EPSG", "4326", PJ_CATEGORY_CRS, 0, nullptr));
    if (!geographic || !wgs84)
        return nullptr;
    static const char* const kNames[7] = {"X-axis translation", "Y-axis translation", "Z-axis translation",
                                          "X-axis rotation",    "Y-axis rotation",    "Z-axis rotation",
                                          "Scale difference"};
    static const char* const kCodes[7] = {"8605", "8606", "8607", "8608", "8609", "8610", "8611"};
    // shiftGiven has already limited the count to 3 or 7, so each parameter read here was present
    // in the keys.
    const int count = defn.TOWGS84Count >= 7 ? 7 : 3;
    PJ_PARAM_DESCRIPTION params[7]{};
    for (int i = 0; i < count; ++i) {
        params[i].name = kNames[i];
        params[i].auth_name = "EPSG";
        params[i].code = kCodes[i];
        params[i].value = defn.TOWGS84[i];
        if (i < 3) {
            params[i].unit_name = "metre";
            params[i].unit_conv_factor = 1.0;
            params[i].unit_type = PJ_UT_LINEAR;
        } else if (i < 6) {
            params[i].unit_name = "arc-second";
            // An arc-second is 1/3600 of a degree, about 4.848e-6 radians.
            params[i].unit_conv_factor = kRadiansPerDegree / 3600.0;
            params[i].unit_type = PJ_UT_ANGULAR;
        } else {
            params[i].unit_name = "parts per million";
            params[i].unit_conv_factor = 1e-6;
            params[i].unit_type = PJ_UT_SCALE;
        }
    }
    const bool seven = count == 7;
    // The position vector method (9606) and the coordinate frame method take rotations of opposite
    // sign, so changing the code without negating the three rotations would turn the datum the
    // wrong way. The final -1.0 tells PROJ that the accuracy is unknown.
    Owned transformation(proj_create_transformation(
        ctx, "Transformation from unknown to WGS84", nullptr, nullptr, geographic.get(), wgs84.get(), nullptr,
        seven ? "Position Vector transformation (geog2D domain)" : "Geocentric translations (geog2D domain)", "EPSG",
        seven ? "9606" : "9603", count, params, -1.0));
    if (!transformation)
        return nullptr;
    return proj_crs_create_bound_crs(ctx, crs, wgs84.get(), transformation.get());
}

bool shiftGiven(const GTIFDefn& defn)
{
    // Other counts fit neither transformation method, so the shift is left out, as it is when one
    // of its values is not finite.
    if (defn.TOWGS84Count != 3 && defn.TOWGS84Count != 7)
        return false;
    for (int i = 0; i < defn.TOWGS84Count; ++i)
        if (!std::isfinite(defn.TOWGS84[i]))
            return false;
    return true;
}

} // namespace

// Returns a new PJ that the caller must destroy, or null when nothing in the keys gives a system.
// defn must have been decoded from the same gtif, since both are read side by side.
// projectionFallback may be null or empty; replaced may be null.
PJ* crsFromGeoKeys(PJ_CONTEXT* ctx, GTIF* gtif, const GTIFDefn& defn, const char* projectionFallback,
                   ReplacedCode* replaced)
{
    // Returns at once, so a TOWGS84 key is not applied to a system that the database defines. A
    // code of another kind falls through to the other keys.
    if (knownCode(defn.PCS)) {
        Owned pcs(epsgObject(ctx, defn.PCS, PJ_CATEGORY_CRS, replaced));
        if (isType(pcs.get(), true))
            return pcs.release();
    }
    // A model type that is neither geographic nor projected goes through both branches, the
    // projected one first.
    const bool geographicModel = defn.Model == ModelTypeGeographic;
    const std::string pe = peString(gtif);
    Owned crs;
    // A PE string is the whole system: GDAL adds no TOWGS84 key to it.
    bool whole = false;
    if (!pe.empty() && !geographicModel) {
        crs = proj_create(ctx, pe.c_str());
        if (!isType(crs.get(), true))
            crs = nullptr;
        whole = static_cast<bool>(crs);
    }
    if (!crs && !geographicModel) {
        crs = projectedFromKeys(ctx, gtif, defn, replaced);
        // The fallback text is used only when the file names a transformation that could not be
        // built from its keys, not when it names none.
        if (!crs && projectionFallback && *projectionFallback && knownCode(defn.CTProjection)) {
            crs = proj_create(ctx, projectionFallback);
            if (!isType(crs.get(), true))
                crs = nullptr;
        }
    }
    // A file that declares a projected model ends with null here, because its geographic base
    // alone would misread eastings and northings as degrees.
    if (!crs && defn.Model != ModelTypeProjected) {
        // With a PE string but no geographic code, the string is tried instead of a system guessed
        // from the ellipsoid keys.
        if (knownCode(defn.GCS) || pe.empty())
            crs = geographicBase(ctx, gtif, defn, replaced);
        if (!crs && !pe.empty()) {
            crs = proj_create(ctx, pe.c_str());
            if (!isType(crs.get(), false))
                crs = nullptr;
            whole = static_cast<bool>(crs);
        }
    }
    if (!crs)
        return nullptr;
    // If the shift cannot be built, the system is returned without it. The bound system keeps its
    // own hold on its parts, so the assignment may destroy the plain one.
    if (!whole && shiftGiven(defn))
        if (PJ* bound = boundToWgs84(ctx, crs.get(), defn))
            crs = bound;
    return crs.release();
}
