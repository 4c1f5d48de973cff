/*
 * Finds how many metres one unit of height makes, from a system's text, a GeoKey directory or a
 * .prj file, and gives 0 when none is found. Text and EPSG codes become PROJ objects on the shared
 * context, and a recursive helper goes from there to the axis that holds heights. The .prj reader
 * only loads the file and passes its content to the text reader. The shared pointer to the context
 * is taken before a PROJ object is made on it, so the context outlives the object.
 */
#include "geodesy/vertical_units.h"

#include <cstdio>
#include <memory>

#include <proj.h>

#include "geodesy/proj_context.h"
#include "platform/os/input_file.h"

namespace {

struct Destroy {
    void operator()(PJ* pj) const { proj_destroy(pj); }
};
using Pj = std::unique_ptr<PJ, Destroy>;

// Metres per unit of the axis that holds heights: a vertical system's only axis, or a 3D
// system's third.
double heightAxisMetres(PJ_CONTEXT* ctx, PJ* crs)
{
    if (!crs)
        return 0.0;
    const PJ_TYPE type = proj_get_type(crs);
    // A bound system adds a transformation to another system. Its heights are in the unit of that
    // source, which may itself be compound, hence the recursion.
    if (type == PJ_TYPE_BOUND_CRS) {
        Pj base(proj_get_source_crs(ctx, crs));
        return heightAxisMetres(ctx, base.get());
    }
    // Component 0 is the horizontal system and 1 the vertical one. A null component ends the
    // recursion with 0.
    if (type == PJ_TYPE_COMPOUND_CRS) {
        Pj vertical(proj_crs_get_sub_crs(ctx, crs, 1));
        return heightAxisMetres(ctx, vertical.get());
    }
    Pj cs(proj_crs_get_coordinate_system(ctx, crs));
    if (!cs)
        return 0.0;
    const int axes = proj_cs_get_axis_count(ctx, cs.get());
    // A 2D system has no height axis: -1 makes the next test return 0.
    const int axis = type == PJ_TYPE_VERTICAL_CRS ? 0 : (axes == 3 ? 2 : -1);
    double factor = 0.0;
    if (axis < 0 || !proj_cs_get_axis_info(ctx, cs.get(), axis, nullptr, nullptr, nullptr, &factor, nullptr, nullptr,
                                           nullptr))
        return 0.0;
    return factor > 0.0 ? factor : 0.0;
}

} // namespace

double heightMetresFromText(const char* text)
{
    const std::shared_ptr<PJ_CONTEXT> shared = sharedProjContext();
    PJ_CONTEXT* ctx = shared.get();
    if (!ctx || !text || !*text)
        return 0.0;
    Pj crs(proj_create(ctx, text));
    return crs && proj_is_crs(crs.get()) ? heightAxisMetres(ctx, crs.get()) : 0.0;
}

double heightMetresFromGeoKeys(const std::uint16_t* directory, std::size_t count)
{
    constexpr std::uint16_t kVerticalCsType = 4096, kVerticalUnits = 4099;
    const std::shared_ptr<PJ_CONTEXT> shared = sharedProjContext();
    PJ_CONTEXT* ctx = shared.get();
    if (!ctx || !directory || count < 4)
        return 0.0;
    std::uint16_t crsCode = 0, unitCode = 0;
    // The header takes four shorts, the last of them the number of keys, and a key takes four
    // more. The second test stops at the last whole key when the header claims more than count
    // holds: with count 10, key 0 ends at index 7 and is read, key 1 would end at 11 and is not.
    for (std::size_t k = 0; k < directory[3] && 4 + 4 * k + 3 < count; ++k) {
        const std::uint16_t* key = directory + 4 + 4 * k;
        if (key[1] != 0) // the value is not in the directory itself
            continue;
        if (key[0] == kVerticalUnits)
            unitCode = key[3];
        else if (key[0] == kVerticalCsType)
            crsCode = key[3];
    }
    // 32767 is "user-defined", which states nothing the directory holds.
    if (unitCode != 0 && unitCode != 32767) {
        double factor = 0.0;
        const std::string code = std::to_string(unitCode);
        // A code the database does not know falls through to the vertical system's own unit.
        if (proj_uom_get_info_from_database(ctx, "EPSG", code.c_str(), nullptr, &factor, nullptr) && factor > 0.0)
            return factor;
    }
    if (crsCode != 0 && crsCode != 32767) {
        const std::string code = std::to_string(crsCode);
        Pj crs(proj_create_from_database(ctx, "EPSG", code.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
        return heightAxisMetres(ctx, crs.get());
    }
    return 0.0;
}

double heightMetresFromPrjFile(const std::string& path)
{
    std::FILE* in = vendral::os::openInputFile(path.c_str(), vendral::os::InputKind::regularFile, "rb", nullptr);
    if (!in)
        return 0.0;
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        text.append(chunk, n);
    std::fclose(in);
    // A UTF-8 byte order mark is not part of the definition, so it is dropped before PROJ parses
    // the text.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    return heightMetresFromText(text.c_str());
}
