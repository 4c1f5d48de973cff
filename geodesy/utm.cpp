// Inverse transverse Mercator in the series form of J. P. Snyder, "Map Projections: A Working
// Manual", USGS Professional Paper 1395 (1987), chapter 8 (Transverse Mercator), inverse
// formulas for the ellipsoid, with the UTM constants. The terms follow the published series
// one for one; the series is meant for points within a few degrees of the central meridian.
#include "geodesy/utm.h"

#include <cmath>

#include "geodesy/ellipsoids.h"

namespace {

constexpr double kScaleFactor = 0.9996;
constexpr double kFalseEasting = 500000.0;
const double kPi = 4.0 * std::atan(1.0);

} // namespace

bool utmToGeographic(std::int32_t ellipseId, double northing, double easting, std::int32_t zone, double* latitude,
                     double* longitude)
{
    const Ellipsoid* ellipsoid = findEllipsoid(ellipseId);
    if (!ellipsoid)
        return false;

    const double a = ellipsoid->a;
    const double e2 = ellipsoid->e2;
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    const double ep2 = e2 / (1.0 - e2);
    const double root = std::sqrt(1.0 - e2);
    const double e1 = (1.0 - root) / (1.0 + root);

    const double x = easting - kFalseEasting;
    const double y = northing; // no false northing: south of the equator is negative
    // In integers as always; 64 bits so that no zone number can overflow.
    const std::int64_t centralMeridian = 6 * static_cast<std::int64_t>(zone) - 183;

    const double M = y / kScaleFactor;
    const double mu = M / (a * (1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0));

    // Footpoint latitude.
    const double phi1 = mu + (3.0 * e1 / 2.0 - 27.0 * e1 * e1 * e1 / 32.0) * std::sin(2.0 * mu) +
                        (21.0 * e1 * e1 / 16.0 - 55.0 * e1 * e1 * e1 * e1 / 32.0) * std::sin(4.0 * mu) +
                        (151.0 * e1 * e1 * e1 / 96.0) * std::sin(6.0 * mu);

    const double sinPhi1 = std::sin(phi1);
    const double cosPhi1 = std::cos(phi1);
    const double tanPhi1 = std::tan(phi1);
    const double w = 1.0 - e2 * sinPhi1 * sinPhi1;
    const double N1 = a / std::sqrt(w);
    const double T1 = tanPhi1 * tanPhi1;
    const double C1 = ep2 * cosPhi1 * cosPhi1;
    const double R1 = a * (1.0 - e2) / std::pow(w, 1.5);
    const double D = x / (N1 * kScaleFactor);
    const double D2 = D * D;
    const double D3 = D2 * D;
    const double D4 = D3 * D;
    const double D5 = D4 * D;
    const double D6 = D5 * D;

    const double phi =
        phi1 - (N1 * tanPhi1 / R1) *
                   (D2 / 2.0 - (5.0 + 3.0 * T1 + 10.0 * C1 - 4.0 * C1 * C1 - 9.0 * ep2) * D4 / 24.0 +
                    (61.0 + 90.0 * T1 + 298.0 * C1 + 45.0 * T1 * T1 - 252.0 * ep2 - 3.0 * C1 * C1) * D6 / 720.0);
    const double deltaLambda =
        (D - (1.0 + 2.0 * T1 + C1) * D3 / 6.0 +
         (5.0 - 2.0 * C1 + 28.0 * T1 - 3.0 * C1 * C1 + 8.0 * ep2 + 24.0 * T1 * T1) * D5 / 120.0) /
        cosPhi1;

    *latitude = phi * 180.0 / kPi;
    *longitude = static_cast<double>(centralMeridian) + deltaLambda * 180.0 / kPi;
    return true;
}
