// Radii and inverse flattenings as the importer has always carried them; only a and e2 are kept.
#include "geodesy/ellipsoids.h"

namespace {

// e2 = 2f - f^2, written with the inverse flattening the rows are given in.
constexpr Ellipsoid makeEllipsoid(const char* name, double a, double inverseFlattening)
{
    // With r the inverse flattening, f = 1/r and the sum is 2/r - 1/r^2: for 298.257223563 that is
    // 0.0067056 - 0.0000112 = 0.0066944. A row needs a nonzero r, since 0, a common way to write a
    // sphere, would divide by zero.
    return Ellipsoid{name, a, 2.0 / inverseFlattening - 1.0 / (inverseFlattening * inverseFlattening)};
}

} // namespace

// A row's position is its identifier, so a row inserted or moved renumbers those behind it and
// breaks kEllipsoidGrs80 and kEllipsoidWgs84. The extern declaration in the header gives this
// constexpr array external linkage.
constexpr Ellipsoid kEllipsoids[kEllipsoidCount] = {
    makeEllipsoid("Airy1830", 6377563.396, 299.3249646),
    makeEllipsoid("AiryModified", 6377340.189, 299.3249646),
    makeEllipsoid("AustralianNational", 6378160, 298.25),
    makeEllipsoid("Bessel1841Namibia", 6377483.865, 299.1528128),
    makeEllipsoid("Bessel1841", 6377397.155, 299.1528128),
    makeEllipsoid("Clarke1866", 6378206.4, 294.9786982),
    makeEllipsoid("Clarke1880", 6378249.145, 293.465),
    makeEllipsoid("EverestIndia1830", 6377276.345, 300.8017),
    makeEllipsoid("EverestSabahSarawak", 6377298.556, 300.8017),
    makeEllipsoid("EverestIndia1956", 6377301.243, 300.8017),
    makeEllipsoid("EverestMalaysia1969", 6377295.664, 300.8017),
    makeEllipsoid("EverestMalay_Sing", 6377304.063, 300.8017),
    makeEllipsoid("EverestPakistan", 6377309.613, 300.8017),
    makeEllipsoid("Fischer1960Modified", 6378155, 298.3),
    makeEllipsoid("Helmert1906", 6378200, 298.3),
    makeEllipsoid("Hough1960", 6378270, 297),
    makeEllipsoid("Indonesian1974", 6378160, 298.247),
    makeEllipsoid("International1924", 6378388, 297),
    makeEllipsoid("Krassovsky1940", 6378245, 298.3),
    makeEllipsoid("GRS80", 6378137, 298.257222101),
    makeEllipsoid("SouthAmerican1969", 6378160, 298.25),
    makeEllipsoid("WGS72", 6378135, 298.26),
    makeEllipsoid("WGS84", 6378137, 298.257223563),
};

const Ellipsoid* findEllipsoid(std::int32_t id)
{
    // Row 0 is a real ellipsoid, Airy1830, so a caller for whom 0 means "none given" has to
    // replace it first.
    if (id < 0 || id >= kEllipsoidCount)
        return nullptr;
    return &kEllipsoids[id];
}
