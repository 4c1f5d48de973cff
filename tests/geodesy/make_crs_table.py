#!/usr/bin/env python3
"""Regenerates data/crs_wgs84.txt and data/crs_transform.txt from PROJ's own command-line tools
(cs2cs and projinfo, Debian package proj-bin).

crs_wgs84.txt: for a position of each system, the WGS 84 latitude and longitude that cs2cs gives
(datum shift included, as PROJ chooses it offline).
crs_transform.txt: positions of one system and cs2cs's transform of them into another.

Positions are written as (easting, northing), or (longitude, latitude) for a geographic system,
whatever axis order the system's definition has; projinfo tells which systems want northing
first, and those are fed to cs2cs swapped.

Usage: tests/geodesy/make_crs_table.py tests/geodesy/data
"""
import json
import subprocess
import sys

# system, position (east, north), what it stands for
WGS84_ROWS = [
    ("EPSG:32633", 395005.0, 5272195.0, "WGS 84 / UTM 33N, Austria"),
    ("EPSG:32723", 333000.0, 7395000.0, "WGS 84 / UTM 23S, Sao Paulo"),
    ("EPSG:31983", 333000.0, 7395000.0, "SIRGAS 2000 / UTM 23S"),
    ("EPSG:25833", 389000.0, 5819000.0, "ETRS89 / UTM 33N, Berlin"),
    ("EPSG:23033", 389100.0, 5819200.0, "ED50 / UTM 33N"),
    ("EPSG:26717", 630000.0, 4833000.0, "NAD27 / UTM 17N, Toronto"),
    ("EPSG:26918", 583000.0, 4507000.0, "NAD83 / UTM 18N, New York"),
    ("EPSG:28356", 334000.0, 6252000.0, "GDA94 / MGA 56, Sydney"),
    ("EPSG:2056", 2600000.0, 1200000.0, "CH1903+ / LV95, Bern"),
    ("EPSG:27700", 530000.0, 180000.0, "OSGB36 / British National Grid, London"),
    ("EPSG:3857", 1113194.9, 6106854.8, "Web Mercator, 10E 48N"),
    ("EPSG:2263", 984000.0, 204000.0, "NAD83 / New York Long Island (US ft)"),
    ("EPSG:4326", 13.6, 47.6, "WGS 84 geographic"),
    ("EPSG:4269", -77.0, 38.9, "NAD83 geographic"),
    ("EPSG:2193", 1749000.0, 5428000.0, "NZGD2000 / NZTM, Wellington (northing first)"),
    ("EPSG:3067", 385000.0, 6672000.0, "ETRS-TM35FIN, Helsinki"),
    ("EPSG:3035", 4321000.0, 3210000.0, "LAEA Europe"),
]

# source, target, positions in the source (east, north)
TRANSFORM_ROWS = [
    ("EPSG:4326", "EPSG:32633", [(13.6, 47.6), (13.61, 47.59), (16.5, 48.2)]),
    ("EPSG:4269", "EPSG:32618", [(-74.0, 40.7), (-73.99, 40.69)]),
    ("EPSG:32632", "EPSG:32633", [(800000.0, 5272195.0), (790000.0, 5300000.0)]),
    ("EPSG:23033", "EPSG:32633", [(389100.0, 5819200.0)]),
    ("EPSG:2263", "EPSG:32618", [(984000.0, 204000.0)]),
    ("EPSG:3857", "EPSG:32632", [(1113194.9, 6106854.8)]),
    ("EPSG:2193", "EPSG:32760", [(1749000.0, 5428000.0)]),
    ("EPSG:4326", "EPSG:32723", [(-46.6, -23.5)]),
]


def northing_first(system):
    out = subprocess.run(["projinfo", "-o", "PROJJSON", "-q", system], check=True, capture_output=True, text=True)
    definition = json.loads(out.stdout)
    if definition.get("type") == "CompoundCRS":
        definition = definition["components"][0]
    if definition.get("type") == "BoundCRS":
        definition = definition["source_crs"]
    direction = definition["coordinate_system"]["axis"][0]["direction"]
    return direction in ("north", "south")


def cs2cs(source, target, points):
    swap_in = northing_first(source)
    swap_out = northing_first(target)
    text = "".join(f"{(y if swap_in else x)!r} {(x if swap_in else y)!r}\n" for x, y in points)
    out = subprocess.run(["cs2cs", "-f", "%.12f", source, target], input=text, check=True, capture_output=True,
                         text=True, env={"LC_ALL": "C", "PROJ_NETWORK": "OFF", "PATH": "/usr/bin:/bin"})
    result = []
    for line in out.stdout.splitlines():
        a, b = line.split()[:2]
        if "*" in (a, b):
            sys.exit(f"cs2cs failed for {source} -> {target}: {line}")
        a, b = float(a), float(b)
        result.append((b, a) if swap_out else (a, b))
    return result


def version():
    out = subprocess.run(["projinfo"], capture_output=True, text=True)
    first = (out.stdout + out.stderr).splitlines()[0]
    return first.split()[1].rstrip(",") if len(first.split()) > 1 else "?"


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "tests/geodesy/data"
    with open(f"{folder}/crs_wgs84.txt", "w") as f:
        f.write(f"# PROJ {version()}: cs2cs -f %.12f SYSTEM EPSG:4326, offline.\n")
        f.write("# Regenerate with tests/geodesy/make_crs_table.py tests/geodesy/data.\n")
        f.write("# system x y latitude longitude  (x, y: easting and northing, or longitude and latitude)\n")
        for system, x, y, what in WGS84_ROWS:
            lon, lat = cs2cs(system, "EPSG:4326", [(x, y)])[0]
            f.write(f"{system} {x!r} {y!r} {lat:.12f} {lon:.12f}  # {what}\n")
    with open(f"{folder}/crs_transform.txt", "w") as f:
        f.write(f"# PROJ {version()}: cs2cs -f %.12f SOURCE TARGET, offline; positions east/north.\n")
        f.write("# Regenerate with tests/geodesy/make_crs_table.py tests/geodesy/data.\n")
        f.write("# source target x y target_x target_y\n")
        for source, target, points in TRANSFORM_ROWS:
            for (x, y), (tx, ty) in zip(points, cs2cs(source, target, points)):
                f.write(f"{source} {target} {x!r} {y!r} {tx:.12f} {ty:.12f}\n")


main()
