// The .prj files of ArcInfo before WKT: lines of a keyword and its value ("Projection UTM",
// "Zone 32", "Datum WGS84", "Units METERS", "Parameters" with lines of numbers after it).
// PROJ does not read them; GDAL does, and in a build with GDAL so does the importer.
#pragma once

#include <string>

// Whether the text is of that form: its first word is "Projection" (any case).
bool isArcInfoPrj(const std::string& text);

// The system of such a text as WKT, through GDAL; empty, with the reason in *error, when it
// names none or the build has no GDAL.
std::string arcInfoPrjToWkt(const std::string& text, std::string* error);
