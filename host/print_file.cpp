/*
 * Reads a binary STL or a 3MF back as a flat list of triangle corners, measures their bounds and
 * enclosed volume, and words the result as one line. The path's extension picks the reader. Both
 * STL routes check the file's length before they touch a facet. An extent is built in three steps
 * that belong together: startExtent, addTriangle for each triangle, then finishExtent, which turns
 * the running sum into a volume. readPrintExtent takes an STL through these steps directly from
 * the file's bytes, while other formats are first collected in memory.
 */
#include "host/print_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include <Model/COM/NMR_DLLInterfaces.h>

#include "host/model_file.h"

namespace {

std::string lowerExtension(const std::string& path)
{
    // A dot before the last slash belongs to a folder: "/a.b/site" has no extension, while
    // "/a.b/site.STL" gives ".stl".
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

// A binary STL's bytes and its facet count, when its length matches that count.
bool openStl(const std::string& path, modelfile::FileBytes* bytes, std::uint32_t* count, std::string* error)
{
    if (!bytes->open(path, error))
        return false;
    *count = 0;
    // The facet count is the four bytes after the 80-byte header. A shorter file leaves it 0 and
    // is refused below.
    if (bytes->size() >= 84)
        std::memcpy(count, bytes->data() + 80, 4);
    // Each facet takes 50 bytes, so 2 facets need 84 + 100 = 184 bytes. The product is taken in 64
    // bits because a large count times 50 does not fit in 32. The exact match is what lets the
    // callers index every facet without a further bounds check.
    if (bytes->size() < 84 || bytes->size() != 84 + std::uint64_t(*count) * 50) {
        *error = "not a binary STL file (its length does not match its facet count)";
        return false;
    }
    return true;
}

bool readStl(const std::string& path, PrintTriangles* out, std::string* error)
{
    modelfile::FileBytes bytes;
    std::uint32_t count = 0;
    if (!openStl(path, &bytes, &count, error))
        return false;
    out->corners.resize(std::size_t(count) * 9);
    // A facet starts with a 12-byte normal, which is skipped. The next 36 bytes are its nine
    // floats, and the last 2 bytes are left unread.
    for (std::size_t t = 0; t < count; ++t)
        std::memcpy(out->corners.data() + 9 * t, bytes.data() + 84 + 50 * t + 12, 36);
    return true;
}

// Lets unique_ptr give lib3mf's handles back on each return path. The owners in read3mf are
// destroyed in reverse order, so the iterator and the reader go before the model.
struct Release {
    void operator()(NMR::PLib3MFBase* p) const { NMR::lib3mf_release(p); }
};
using Owned = std::unique_ptr<NMR::PLib3MFBase, Release>;

} // namespace

// The sanitizer build's leak checker asks for this: lib3mf's reader leaves a few of libzip's
// blocks behind (480 bytes a file, freed by no call of its interface), which are not ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libzip.so\n";
}

namespace {

bool read3mf(const std::string& path, PrintTriangles* out, std::string* error)
{
    NMR::PLib3MFModel* model = nullptr;
    if (NMR::lib3mf_createmodel(&model) != LIB3MF_OK) {
        *error = "lib3mf cannot make a model";
        return false;
    }
    Owned ownModel(model);
    NMR::PLib3MFModelReader* reader = nullptr;
    if (NMR::lib3mf_model_queryreader(model, "3mf", &reader) != LIB3MF_OK) {
        *error = "lib3mf has no 3MF reader";
        return false;
    }
    Owned ownReader(reader);
    if (NMR::lib3mf_reader_readfromfileutf8(reader, path.c_str()) != LIB3MF_OK) {
        *error = "not a 3MF file lib3mf can read";
        return false;
    }
    ::DWORD unit = 0;
    // The corners are taken as millimetres without scaling, so a model in another unit is refused
    // instead of being measured wrongly.
    if (NMR::lib3mf_model_getunit(model, &unit) != LIB3MF_OK || unit != NMR::MODELUNIT_MILLIMETER) {
        *error = "a 3MF file not in millimetres";
        return false;
    }
    NMR::PLib3MFModelBuildItemIterator* items = nullptr;
    if (NMR::lib3mf_model_getbuilditems(model, &items) != LIB3MF_OK) {
        *error = "the 3MF file's build cannot be read";
        return false;
    }
    Owned ownItems(items);
    for (;;) {
        BOOL more = false;
        if (NMR::lib3mf_builditemiterator_movenext(items, &more) != LIB3MF_OK || !more)
            break;
        NMR::PLib3MFModelBuildItem* item = nullptr;
        if (NMR::lib3mf_builditemiterator_getcurrent(items, &item) != LIB3MF_OK)
            break;
        Owned ownItem(item);
        NMR::PLib3MFModelObjectResource* object = nullptr;
        if (NMR::lib3mf_builditem_getobjectresource(item, &object) != LIB3MF_OK)
            continue;
        Owned ownObject(object);
        BOOL isMesh = false;
        // A build item whose object is not a mesh adds no triangles.
        if (NMR::lib3mf_object_ismeshobject(object, &isMesh) != LIB3MF_OK || !isMesh)
            continue;
        ::DWORD nv = 0, nt = 0;
        NMR::lib3mf_meshobject_getvertexcount(object, &nv);
        NMR::lib3mf_meshobject_gettrianglecount(object, &nt);
        std::vector<NMR::MODELMESHVERTEX> vertices(nv);
        std::vector<NMR::MODELMESHTRIANGLE> triangles(nt);
        // An empty mesh skips the calls, since an empty vector may have no buffer to hand over.
        if ((nv && NMR::lib3mf_meshobject_getvertices(object, vertices.data(), nv, nullptr) != LIB3MF_OK) ||
            (nt && NMR::lib3mf_meshobject_gettriangleindices(object, triangles.data(), nt, nullptr) != LIB3MF_OK)) {
            *error = "a 3MF mesh cannot be read";
            return false;
        }
        for (const NMR::MODELMESHTRIANGLE& t : triangles)
            for (int k = 0; k < 3; ++k) {
                // The indices come from the file, so each is checked before it is used to index
                // vertices.
                if (t.m_nIndices[k] >= nv) {
                    *error = "a 3MF triangle names a vertex it does not have";
                    return false;
                }
                const float* p = vertices[t.m_nIndices[k]].m_fPosition;
                out->corners.insert(out->corners.end(), p, p + 3);
            }
    }
    return true;
}

void appendFixed(std::string& text, double value, int decimals)
{
    // to_chars writes a decimal point whatever the locale is, so the summary reads the same
    // everywhere: 25.34 with one decimal gives "25.3".
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    text.append(buffer, r.ptr);
}

} // namespace

bool isPrintPath(const std::string& path)
{
    const std::string ext = lowerExtension(path);
    return ext == ".stl" || ext == ".3mf";
}

bool readPrintFile(const std::string& path, PrintTriangles* out, std::string* error)
{
    // Emptied first because read3mf appends. When a 3MF fails at a later mesh, the corners read
    // before it are still in out, so the result must not be used after false.
    out->corners.clear();
    const std::string ext = lowerExtension(path);
    if (ext == ".stl")
        return readStl(path, out, error);
    if (ext == ".3mf")
        return read3mf(path, out, error);
    *error = "unknown print format";
    return false;
}

namespace {

// Adds triangle c (nine floats) to the extent's bounds and to the volume's running sum.
void addTriangle(const float* c, PrintExtent* e, long double* volume)
{
    for (int k = 0; k < 3; ++k)
        for (int d = 0; d < 3; ++d) {
            e->lower[d] = std::min(e->lower[d], double(c[3 * k + d]));
            e->upper[d] = std::max(e->upper[d], double(c[3 * k + d]));
        }
    // The triple product of the corners is six times the signed volume of the tetrahedron they
    // form with the origin. Corners (1,0,0), (0,1,0), (0,0,1) add 1, which finishExtent makes 1/6.
    // Over a closed surface the parts outside the body cancel, so the place of the origin does not
    // matter.
    const double a[3] = {c[0], c[1], c[2]}, b[3] = {c[3], c[4], c[5]}, d[3] = {c[6], c[7], c[8]};
    *volume += a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
               a[2] * (b[0] * d[1] - b[1] * d[0]);
}

void startExtent(PrintExtent* e)
{
    // The bounds start inside out, so the first corner replaces both of them.
    for (int d = 0; d < 3; ++d) {
        e->lower[d] = HUGE_VAL;
        e->upper[d] = -HUGE_VAL;
    }
}

void finishExtent(PrintExtent* e, long double volume, std::size_t triangles)
{
    // Without triangles the bounds would still be infinite, so the extent goes back to zeros.
    if (triangles == 0)
        *e = PrintExtent();
    else
        e->volume = double(volume / 6);
}

} // namespace

PrintExtent printExtent(const PrintTriangles& triangles)
{
    PrintExtent e;
    startExtent(&e);
    long double volume = 0;
    for (std::size_t t = 0; t < triangles.count(); ++t)
        addTriangle(triangles.corners.data() + 9 * t, &e, &volume);
    finishExtent(&e, volume, triangles.count());
    return e;
}

bool readPrintExtent(const std::string& path, PrintExtent* extent, std::size_t* triangles, std::string* error)
{
    // Formats other than STL are collected whole first. An unknown extension also takes this way
    // and gets its error from readPrintFile.
    if (lowerExtension(path) != ".stl") {
        PrintTriangles all;
        if (!readPrintFile(path, &all, error))
            return false;
        *extent = printExtent(all);
        *triangles = all.count();
        return true;
    }
    modelfile::FileBytes bytes;
    std::uint32_t count = 0;
    if (!openStl(path, &bytes, &count, error))
        return false;
    startExtent(extent);
    long double volume = 0;
    for (std::size_t t = 0; t < count; ++t) {
        float c[9];
        // Copied out because a facet's floats need not be aligned: 50 bytes a facet is no multiple
        // of 4.
        std::memcpy(c, bytes.data() + 84 + 50 * t + 12, sizeof c);
        addTriangle(c, extent, &volume);
    }
    finishExtent(extent, volume, count);
    *triangles = count;
    return true;
}

std::string formatPrintSummary(const std::string& path, const PrintExtent& e, std::size_t triangles)
{
    std::string line =
        path + ": " + std::to_string(triangles) + (triangles == 1 ? " triangle" : " triangles") + ", printed ";
    for (int d = 0; d < 3; ++d) {
        if (d)
            line += " x ";
        appendFixed(line, e.upper[d] - e.lower[d], 1);
    }
    line += " mm, volume ";
    // 1000 cubic millimetres make one cubic centimetre, so 412700 is written as 412.70.
    appendFixed(line, e.volume / 1000.0, 2);
    line += " cm\u00b3";
    return line;
}
