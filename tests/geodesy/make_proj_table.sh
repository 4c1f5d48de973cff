#!/bin/sh
# Regenerates data/proj_utm_inverse.txt: latitudes and longitudes that PROJ's own UTM inverse
# (proj -I, Debian package proj-bin) gives for a grid of UTM positions on several ellipsoids
# of the importer's table. Each ellipsoid is passed as +a/+rf with the table's numbers, so no
# PROJ ellipsoid name with slightly different constants (Clarke 1866 is defined by its minor
# axis there) can creep in.
#
# Northings are the importer's: metres from the equator, negative in the south. PROJ wants the
# southern hemisphere as +south with a 10000000 m false northing, so those rows are fed to it
# shifted and written back unshifted.
#
# Usage: tests/geodesy/make_proj_table.sh > tests/geodesy/data/proj_utm_inverse.txt
set -eu
LC_ALL=C
export LC_ALL

# id a 1/f zones
ELLIPSOIDS='
0 6377563.396 299.3249646 30
1 6377340.189 299.3249646 29
2 6378160 298.25 55
3 6377483.865 299.1528128 33
4 6377397.155 299.1528128 1,33,60
5 6378206.4 294.9786982 1,17,60
6 6378249.145 293.465 36
7 6377276.345 300.8017 44
8 6377298.556 300.8017 50
9 6377301.243 300.8017 43
10 6377295.664 300.8017 47
11 6377304.063 300.8017 48
12 6377309.613 300.8017 42
13 6378155 298.3 49
14 6378200 298.3 34
15 6378270 297 51
16 6378160 298.247 52
17 6378388 297 1,31,60
18 6378245 298.3 37
19 6378137 298.257222101 1,32,60
20 6378160 298.25 21
21 6378135 298.26 10
22 6378137 298.257223563 1,33,60
'

echo "# PROJ $(proj 2>&1 | sed -n '1s/^Rel\. \([^ ,]*\).*/\1/p') inverse UTM (proj -I +proj=utm +a=A +rf=RF [+south] -f %.12f)."
echo "# Regenerate with tests/geodesy/make_proj_table.sh. Northing in metres from the equator."
echo "# ellipseId zone northing easting latitude longitude"

# One grid, fed to proj in one batch per ellipsoid, zone and hemisphere. proj -I prints
# "longitude<TAB>latitude" for each "easting northing" line, or "*" where it fails.
grid() {
    for northing in $(seq -9000000 1000000 9000000); do
        for easting in $(seq 200000 100000 800000); do
            if { [ "$1" = south ] && [ "$northing" -lt 0 ]; } || { [ "$1" = north ] && [ "$northing" -ge 0 ]; }; then
                echo "$northing $easting"
            fi
        done
    done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "$ELLIPSOIDS" | while read -r id a rf zones; do
    [ -n "$id" ] || continue
    for zone in $(echo "$zones" | tr ',' ' '); do
        for hemisphere in south north; do
            if [ "$hemisphere" = south ]; then
                south=+south
                offset=10000000
            else
                south=
                offset=0
            fi
            grid "$hemisphere" >"$work/points"
            awk -v offset="$offset" '{ print $2, $1 + offset }' "$work/points" |
                proj -I +proj=utm +zone="$zone" $south +a="$a" +rf="$rf" -f %.12f >"$work/lonlat"
            paste -d ' ' "$work/points" "$work/lonlat" |
                awk -v id="$id" -v zone="$zone" '
                    NF != 4 || $3 == "*" || $4 == "*" { print "proj failed: " $0 > "/dev/stderr"; exit 1 }
                    { print id, zone, $1, $2, $4, $3 }'
        done
    done
done
