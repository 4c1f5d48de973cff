// The debug log of the example import (examples/example.cfg), with the build times masked
// as "#"; the run and the host tests compare against it.
#pragma once

// Holds the whole expected log as one string: the compiler joins the adjacent literals, so each
// needs its own \n, and a blank line is a literal of its own. The figures depend on each other and
// must change together with the example's input: 160 by 120 pixels in tiles of 64 need 3 by 2 = 6
// tiles, and bounds count from 0, hence (159,119).
inline constexpr const char* kExampleDebugLog =
    "INFO: Found a total of 2 sections in the configuration file.\n"
    "\n"
    "Processing ASC file section ---> 0.\n"
    "Width=160 Height=120\n"
    "Bounding rectangle:(0,0),(159,119)\n"
    "UTM Zone: 33 North\n"
    "INFO: Coordinate system of file section 0: WGS 84 / UTM zone 33N.\n"
    "Mesh created after # sec\n"
    "INFO: Image of file section 0 draped on 6 groups (ETRS89 / UTM zone 33N from GeoKeys).\n"
    "\n"
    "File is TIFF (0x4949 42)\n"
    "Processing TIFF file section ---> 1.\n"
    "Image width=160 Image length=120\n"
    "BitsPerSample=32 Compression=8 SamplesPerPixel=1\n"
    "UTM Zone: 33 North\n"
    "UTM Ellipse id: 19 R0 = 6378137.000000 R1 = 298.257222\n"
    "INFO: Coordinate system of file section 1: ETRS89 / UTM zone 33N.\n"
    "TileWidth=64 TileHeight=64 Number of tiles=6\n"
    "Bounding rectangle:(0,0),(159,119)\n"
    "Relative tiepoint x=396605.000000 y=5272195.000000\n"
    "INFO: Joined file sections 0 and 1 along 119 cells.\n"
    "Mesh created after # sec\n"
    "INFO: Image of file section 1 draped on 7 groups (ETRS89 / UTM zone 33N from GeoKeys).\n"
    "\n"
    "Reference tie point (UTM) E: 395005.000000 N: 5272195.000000\n"
    "Ellipse Id: 22\n"
    "Reference tie point (deg) latitude: 47.594660 longitude: 13.603368\n"
    "Saved geolocation to model.\n";
