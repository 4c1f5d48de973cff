// Coordinate systems of DEM sections through PROJ: resolving a section's system (from a CRS
// text, a GeoTIFF's GeoKeys, an ASCII grid's .prj, or a UTM zone), choosing the model's frame
// from the reference section, transforming positions into it, and the reference's WGS 84
// latitude and longitude. No PROJ type leaves this unit.
//
// Positions are always (x, y) = (easting, northing) or (longitude, latitude) in degrees,
// whatever axis order the system's definition gives: the files a DEM reader meets store them
// so (GeoTIFF, ASCII grids).
//
// One thread uses a system and everything made from it; each thread gets its own PROJ
// context, shared by the objects made on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

// A deprecated EPSG code met in a definition and the successor used in its place (0, 0: none).
struct ReplacedCode {
    int deprecated = 0;
    int successor = 0;
};

class CoordinateSystem {
public:
    CoordinateSystem();
    ~CoordinateSystem();
    CoordinateSystem(CoordinateSystem&&) noexcept;
    CoordinateSystem& operator=(CoordinateSystem&&) noexcept;
    CoordinateSystem(const CoordinateSystem&) = delete;
    CoordinateSystem& operator=(const CoordinateSystem&) = delete;

    // Any text PROJ takes for a CRS: "EPSG:2056", OGC or ESRI WKT, PROJJSON, a PROJ string
    // (+type=crs is implied). A compound system keeps its horizontal part. Empty, with PROJ's
    // reason in *error when error is not null, when the text names no horizontal CRS.
    static CoordinateSystem fromText(const char* text, std::string* error = nullptr);

    // The GeoKeys of a GeoTIFF, as the three tags hold them: GeoKeyDirectory (count shorts),
    // GeoDoubleParams and GeoAsciiParams (either may be null with a count of 0), read as GDAL
    // reads them: an EPSG projected system (ProjectedCSTypeGeoKey) whatever the model type
    // says, then an ESRI PE string in the citations, then the user-defined projection keys at
    // full precision on their geographic base, then the geographic system. A TOWGS84 key
    // carries its datum shift; a deprecated EPSG code is replaced by its successor (named in
    // *replaced when not null). Empty when the keys name no system PROJ can build.
    static CoordinateSystem fromGeoKeys(const std::uint16_t* directory, std::size_t directoryCount,
                                        const double* doubles, std::size_t doubleCount, const char* ascii,
                                        std::size_t asciiCount, ReplacedCode* replaced = nullptr);

    // UTM zone 1..60 on an ellipsoid of the table (geodesy/ellipsoids.h; 0 means WGS84) with
    // the usual false northing of 10000000 m in the south. WGS84 gives the EPSG system
    // "WGS 84 / UTM zone 33N"; another ellipsoid a system of unknown datum on it. Empty for a
    // zone outside 1..60 or an unknown ellipsoid.
    static CoordinateSystem fromUtmZone(std::int32_t zone, bool south, std::int32_t ellipseId);

    explicit operator bool() const { return impl_ != nullptr; }

    // PROJ's name, for example "ETRS89 / UTM zone 33N"; empty for an empty system.
    std::string name() const;
    bool isGeographic() const;
    bool isProjected() const;
    // Metres per unit of the horizontal axes of a projected system (0.3048006096012192 for US
    // survey feet); 0 for others.
    double metresPerUnit() const;
    // Same horizontal system, so positions need no transform (EPSG:32633 and the WGS84 UTM
    // zone 33 system are the same; axis order does not count).
    bool sameAs(const CoordinateSystem& other) const;
    // Positions carry over unchanged (to well under a millimetre): the same system, or the
    // same projection and units on datums that PROJ shifts by nothing (ETRS89 / UTM zone 33N
    // and WGS 84 / UTM zone 33N). (lon, lat) is a position to test the shift at.
    bool sameGrid(const CoordinateSystem& other, double lon, double lat) const;
    // The zone of a UTM system (transverse Mercator on a zone's meridian, scale 0.9996, false
    // easting 500000 m, false northing 0 or 10000000 m, metres east and north); false for
    // any other system.
    bool utmZone(std::int32_t* zone, bool* south) const;
    // The id in the ellipsoid table (geodesy/ellipsoids.h) of the system's ellipsoid; 0 when
    // it is not in the table.
    std::int32_t ellipseId() const;
    // A second holder of the same system (empty for an empty one).
    CoordinateSystem clone() const;

    // WGS 84 latitude and longitude (degrees) of a position of this system, datum shift
    // included when PROJ knows one. false, outputs untouched, when PROJ cannot transform it.
    bool toWgs84(double x, double y, double* latitude, double* longitude) const;

    // The area where the system is meant to be used, in degrees of longitude and latitude as
    // its definition states it (west > east across the antimeridian). false when the
    // definition states none (a PROJ string, a system of the importer's own).
    struct AreaOfUse {
        double west = 0, south = 0, east = 0, north = 0;
    };
    bool areaOfUse(AreaOfUse* area) const;

    struct Impl;

private:
    explicit CoordinateSystem(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend class ModelFrame;
    friend class FrameTransform;
};

// Systems made once per definition and handed out as clones: PROJ looks a definition up
// anew each time, which many sections of one system would pay for each. Used by one thread,
// like the systems it holds; failures are not kept.
class SystemCache {
public:
    CoordinateSystem fromText(const char* text, std::string* error = nullptr);
    CoordinateSystem fromUtmZone(std::int32_t zone, bool south, std::int32_t ellipseId);
    void clear();

private:
    // Past this many definitions the cache starts over, so that it stays small.
    static constexpr std::size_t kMostSystems = 64;
    CoordinateSystem keep(std::string key, CoordinateSystem system);
    std::unordered_map<std::string, CoordinateSystem> systems_;
};

// A section's coordinate system and whether a file or the user named it (the CRS key,
// GeoKeys, a .prj) rather than the importer's UTM guesswork (citations, UTMZONE, zone 33).
struct SectionSystem {
    CoordinateSystem crs; // empty: none
    bool named = false;
    // Nothing stated it (the zone-33 default of an ASCII grid): the system geolocates a
    // reference, but a section of it is placed on the reference's grid by subtraction.
    bool assumed = false;
    double heightMetres = 0.0; // metres per height unit where a file or key states it, else 0
};

// The model's horizontal frame: the reference section's projected system when its scale at
// the reference point is within 1% of true along both the meridian and the parallel and its
// axes point east and north (a south-oriented system is not), else the WGS 84 UTM zone (north or south) that holds the reference point. Model positions are
// frame positions times metresPerUnit, so the model is in metres.
class ModelFrame {
public:
    ModelFrame();
    ~ModelFrame();
    ModelFrame(ModelFrame&&) noexcept;
    ModelFrame& operator=(ModelFrame&&) noexcept;

    // (x, y): the reference point in the reference's own system. anyScale takes a projected
    // reference as it is, whatever its scale there (the importer's own guessed UTM zones, so
    // that their models stay as they have always been). Empty when the reference is empty or
    // PROJ cannot place the point.
    static ModelFrame choose(const CoordinateSystem& reference, double x, double y, bool anyScale = false);

    explicit operator bool() const { return static_cast<bool>(system_); }
    const CoordinateSystem& system() const { return system_; }
    // The frame is the reference's own system (its positions go in unchanged).
    bool isReferenceSystem() const { return isReferenceSystem_; }
    double metresPerUnit() const { return metresPerUnit_; }
    // Scale of the reference's system at the reference point, along the meridian and the
    // parallel (1 for a true-to-scale point; 0 when the reference is not projected).
    double meridionalScale() const { return meridionalScale_; }
    double parallelScale() const { return parallelScale_; }
    // WGS 84 position of the reference point, degrees.
    double latitude() const { return latitude_; }
    double longitude() const { return longitude_; }

private:
    CoordinateSystem system_;
    bool isReferenceSystem_ = false;
    double metresPerUnit_ = 0.0;
    double meridionalScale_ = 0.0;
    double parallelScale_ = 0.0;
    double latitude_ = 0.0;
    double longitude_ = 0.0;
};

// Positions of one section's system into the frame's system (frame units, not yet metres).
class FrameTransform {
public:
    FrameTransform();
    ~FrameTransform();
    FrameTransform(FrameTransform&&) noexcept;
    FrameTransform& operator=(FrameTransform&&) noexcept;

    // Empty when PROJ knows no way between the two. A source on the frame's grid (sameGrid
    // at the reference point) gives the identity: no PROJ call on transform.
    static FrameTransform between(const CoordinateSystem& source, const ModelFrame& frame);
    // Between any two systems (a frame's positions into a picture's system, say): the
    // identity when they are the same system.
    static FrameTransform toSystem(const CoordinateSystem& source, const CoordinateSystem& target);
    // Positions kept as they are.
    static FrameTransform identity();

    // The same transform on a PROJ context of its own, for use on one other thread while this
    // one is used here (a context serves one thread at a time). Empty when PROJ cannot copy it.
    // Made on the thread that uses this one.
    FrameTransform copy() const;

    explicit operator bool() const { return identity_ || impl_ != nullptr; }
    bool isIdentity() const { return identity_; }

    // count positions in place: x[i * stride], y[i * stride]. Returns the number of positions
    // PROJ could not transform (those become HUGE_VAL).
    std::size_t transform(double* x, double* y, std::size_t count, std::size_t stride = 1) const;

    // The evenly spaced positions (x0 + i * dx, y), i < count, into outX[i], outY[i]. PROJ
    // is asked only for the ends and midpoints of spans, recursively, until linear
    // interpolation within a span misses PROJ's midpoint by at most tolerance (frame units);
    // a DEM's rows are smooth, so this is a few calls a row. A span where PROJ fails is
    // transformed point by point. Returns the number of positions that failed (HUGE_VAL).
    std::size_t transformRow(double x0, double dx, double y, std::size_t count, double* outX, double* outY,
                             double tolerance) const;

    struct Impl;

private:
    bool identity_ = false;
    std::unique_ptr<Impl> impl_;
};

// The .prj file beside a grid: same folder and name, the extension ".prj" in any case
// ("dem.asc" finds "dem.prj" or "dem.PRJ"). Empty when there is none.
std::string findPrjBeside(const std::string& gridPath);

// The system in a .prj file (ESRI or OGC WKT, or any text fromText takes). Empty, with the
// reason in *error when not null, when the file cannot be read or names no system.
CoordinateSystem readPrjFile(const std::string& prjPath, std::string* error = nullptr);
