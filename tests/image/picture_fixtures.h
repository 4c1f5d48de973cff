// The pictures of make_pictures.py, written once per test program by GDAL into a folder of
// their own, with GDAL's reading of each beside it.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/temp_folder.h"

inline bool gdalAvailable()
{
    return std::system("/usr/bin/python3 -c 'import osgeo.gdal' >/dev/null 2>&1") == 0;
}

// The folder, or empty when GDAL is missing or the script failed.
inline const std::string& pictureFixtures()
{
    static std::unique_ptr<testsupport::TempFolder> folder;
    static std::string path;
    if (!folder && gdalAvailable()) {
        folder = std::make_unique<testsupport::TempFolder>("vendral_pictures");
        const std::string script = std::string(VENDRAL_SOURCE_DIR) + "/tests/image/make_pictures.py";
        if (std::system(("/usr/bin/python3 '" + script + "' '" + folder->path() + "'").c_str()) == 0)
            path = folder->path();
    }
    return path;
}

#define REQUIRE_PICTURE_FIXTURES()                                                                                    \
    if (pictureFixtures().empty())                                                                                 \
    GTEST_SKIP() << "GDAL (/usr/bin/python3 with osgeo) is needed to make the pictures; scripts/setup.sh installs it"
