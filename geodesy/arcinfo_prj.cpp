/*
 * Recognises the keyword form of a .prj file and, in a build with GDAL, has GDAL turn its lines
 * into WKT that PROJ can read.
 */
#include "geodesy/arcinfo_prj.h"

#include <strings.h>

#include <vector>

#ifdef VENDRAL_WITH_GDAL
#include <cpl_conv.h>
#include <ogr_srs_api.h>
#endif

bool isArcInfoPrj(const std::string& text)
{
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    // The word must end there: "Projection UTM" passes, while "Projections" fails at its eleventh
    // character.
    return start != std::string::npos && strncasecmp(text.c_str() + start, "projection", 10) == 0 &&
           (text.size() == start + 10 || text[start + 10] == ' ' || text[start + 10] == '\t');
}

std::string arcInfoPrjToWkt(const std::string& text, std::string* error)
{
#ifdef VENDRAL_WITH_GDAL
    // GDAL takes the file as its lines.
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos)
            end = text.size();
        // A CR LF pair gives an empty line between two full ones.
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    std::vector<char*> pointers;
    // Pointers are taken once lines is complete, since growing it could move the strings' buffers.
    for (std::string& line : lines)
        pointers.push_back(line.data());
    pointers.push_back(nullptr);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    std::string wkt;
    char* exported = nullptr;
    const char* options[] = {"FORMAT=WKT2_2019", nullptr};
    if (srs && OSRImportFromESRI(srs, pointers.data()) == OGRERR_NONE &&
        OSRExportToWktEx(srs, &exported, options) == OGRERR_NONE && exported)
        wkt = exported;
    // Reached on failure too, when exported is still null; CPLFree accepts that.
    CPLFree(exported);
    if (srs)
        OSRDestroySpatialReference(srs);
    if (wkt.empty() && error)
        *error = "GDAL reads no coordinate system in its ArcInfo lines";
    return wkt;
#else
    (void)text;
    if (error)
        *error = "an ArcInfo .prj is read only by a build with GDAL";
    return {};
#endif
}
