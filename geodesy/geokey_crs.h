// The PROJ CRS of a GeoTIFF's GeoKeys, built as GDAL reads the keys. Internal to geodesy/:
// it speaks PROJ and libgeotiff.
#pragma once

#include <proj.h>

#include <geo_normalize.h>
#include <geotiff.h>

#include "geodesy/crs.h"

// A new CRS (the caller destroys it) or null when the keys name no system PROJ can build:
// 1. ProjectedCSTypeGeoKey's EPSG code, whatever GTModelTypeGeoKey says;
// 2. an ESRI PE string of a projected system in a citation key;
// 3. a projection from ProjectionGeoKey's EPSG conversion or ProjCoordTransGeoKey with its
//    parameters, on the geographic base of the keys, in the linear unit of the keys;
// 4. GeographicTypeGeoKey's EPSG code, an ESRI PE string of a geographic system, or a
//    geographic system of the datum or ellipsoid keys.
// A deprecated EPSG code is replaced by its successor (*replaced says which). A TOWGS84 key
// on a system built from the keys (not an EPSG projected code, not a PE string, as GDAL
// reads them) makes the result a bound CRS.
// projectionFallback is tried for a coordinate transformation this unit does not map.
PJ* crsFromGeoKeys(PJ_CONTEXT* ctx, GTIF* gtif, const GTIFDefn& defn, const char* projectionFallback,
                   ReplacedCode* replaced);
