#!/usr/bin/env python3
"""Writes the text seeds of fuzz_config and fuzz_citations into fuzz/corpus/ (run once; the
results are committed)."""
import os
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")


def write(folder, name, data):
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


base = "DIR = /maps\nFILE = a.asc\nCORNERS = (0, 0) (99, 99)\n"
configs = {
    "minimal": "[NEW]\n" + base,
    "two": "[NEW]\n" + base + "[NEW]\nDIR = /b\nFILE = b.tif\nCORNERS = (0, 0) (1, 1)\n",
    "all_keys": "[NEW]\n" + base + "SCALEXY = (2.5, 2.5)\nUNIT = feet\nSEGMENTS = (4, 4)\nMESH = (8, 8)\n"
                "UTMZONE = 33 S\nNODATA = -9999\n",
    "relative_dir": "[NEW]\nDIR = maps\nFILE = a.asc\nCORNERS = (0, 0) (9, 9)\n",
    "quoted": "[NEW]\nDIR = \"/maps dir\"\nFILE = \"dem 1.asc\"\nCORNERS = (0, 0) (9, 9)\n",
    "keys_first": "DIR = /m\n[NEW]\n" + base,
    "comments": "; comment\n# other\n[NEW] ; inline\n" + base + ";DIR = /x\n[.sub]\nkey\n",
    "continued": "[NEW]\nDIR = /maps\\\nFILE = a.asc\nCORNERS = (0, 0) \\\n (9, 9)\n",
    "crlf": ("[NEW]\r\n" + base.replace("\n", "\r\n")),
    "cr_only": ("[NEW]\r" + base.replace("\n", "\r")),
    "bom_nul": b"\xef\xbb\xbf[NEW]\nDIR = /m\x00aps\nFILE = a.asc\nCORNERS = (0, 0) (9, 9)\n",
    "utf8": "[NEW]\nDIR = /m\u00e4ps/\u20ac dir\nFILE = d\u00e4tei.asc\nCORNERS = (0, 0) (9, 9)\nUNIT = Meter\n",
    "unterminated": "[NEW]\nDIR = \"/maps\nFILE = 'a.asc\nCORNERS = (0, 0) (9, 9\n[NEW\n",
    "bad_values": "[NEW]\nDIR = /m\nFILE = a.asc\nCORNERS = (a, 0) (9, 9)\nUNIT = yard\nUTMZONE = 99\n"
                  "SCALEXY = 1, 2, 3\nSEGMENTS = (0, -1)\nNODATA = nan\n",
    "repeated": "[NEW]\n" + base + base,
    "terrain_keys": "[NEW]\n" + base + "HOLES = Yes\nMAXERROR = 0.5\n[NEW]\n" + base + "HOLES = maybe\nMAXERROR = -1\n",
    "example": open(os.path.join(root, "..", "..", "examples", "example.cfg"), encoding="utf-8").read(),
}
for name, text in configs.items():
    write("config", name + ".cfg", text)

pe_grs = ('PROJCS["ETRS_1989_UTM_Zone_33N",GEOGCS["GCS_ETRS_1989",DATUM["D_ETRS_1989",'
          'SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],'
          'UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"]]')
citations = {
    "esri_north": "PCS Name = ETRS_1989_UTM_Zone_33N|Ellipsoid = GRS_1980|ESRI PE String = " + pe_grs + "|",
    "south_wgs": 'PCS Name = WGS_1984_UTM_Zone_32S|Ellipsoid = WGS_1984|ESRI PE String = '
                 'SPHEROID["WGS_1984",6378137.0,298.257223563]]|',
    "spaces": " \t PCS Name\t=\n ETRS_1989_UTM_Zone_33N \r\v\f",
    "repeated": "PCS Name = A_31N|PCS Name = A_32N",
    "huge_zone": "PCS Name = X_99999999999N|Ellipsoid = x|ESRI PE String = SPHEROID[\"x\",1e400,-0]",
    "gdal": "WGS 84 / UTM zone 33N|WGS 84|",
    "empty_pieces": "||=|a=|=b|PCS Name=|",
}
for name, text in citations.items():
    write("citations", name + ".txt", text)
