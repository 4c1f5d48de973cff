/*
 * Writes the pictures and the material list that accompany a textured .obj. The path is split into
 * folder and stem, from which the other names are built. Encoding comes first because it yields
 * the bytes and formats, then the folder, the pictures and last the .mtl, so a failed picture
 * leaves no new list naming it.
 */
#include "platform/suapi/obj_materials.h"

#include <cerrno>
#include <sys/stat.h>

namespace suapi {

namespace {

// The model's folder (with its slash, or empty) and its name without the extension.
void splitPath(const std::string& path, std::string* folder, std::string* stem)
{
    const auto slash = path.find_last_of('/');
    *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last extension goes: "a/site.v2.obj" gives "a/" and "site.v2", while ".obj" stays
    // whole.
    const auto dot = name.find_last_of('.');
    *stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool writeWhole(const std::string& path, const std::string& bytes)
{
    FileOut out;
    if (!out.open(path.c_str()))
        return false;
    out.put(bytes);
    return out.commit();
}

} // namespace

std::string objMaterialFileName(const std::string& objPath)
{
    std::string folder, stem;
    splitPath(objPath, &folder, &stem);
    return stem + ".mtl";
}

SUResult writeObjMaterials(GlbPictures& pictures, const std::deque<std::string>& names, const std::string& objPath)
{
    if (!pictures.encode())
        return SU_ERROR_OUT_OF_MEMORY;
    std::string folder, stem;
    splitPath(objPath, &folder, &stem);
    const std::string textures = stem + "_textures";
    // A folder left by an earlier save is used again.
    if (::mkdir((folder + textures).c_str(), 0777) != 0 && errno != EEXIST)
        return SU_ERROR_WRITE_FAILED;
    std::string mtl = "# Vendral materials\n";
    for (std::size_t i = 0; i < pictures.count(); ++i) {
        // Relative to the .mtl, so the files can be moved together.
        const std::string file = textures + "/" + names[i] + (pictures.png(i) ? ".png" : ".jpg");
        if (!writeWhole(folder + file, pictures.encoded(i)))
            return SU_ERROR_WRITE_FAILED;
        mtl += "newmtl " + names[i] + "\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\nd 1\nillum 1\nmap_Kd " + file + "\n";
    }
    return writeWhole(folder + stem + ".mtl", mtl) ? SU_ERROR_NONE : SU_ERROR_WRITE_FAILED;
}

} // namespace suapi
