"""The harmonic fill of a grid's no-data cells, solved directly with numpy, as the fill
test's reference: python3 harmonic_fill.py GRID LIMIT writes the filled grid to stdout.

GRID: a first line "width height", then the values row by row, "nan" for no-data. Cells
within LIMIT side steps (through no-data) of a valid cell are unknowns; each equals the mean
of its side neighbours that are valid or unknown. Farther cells stay nan."""
import sys

import numpy as np

with open(sys.argv[1]) as f:
    width, height = (int(v) for v in f.readline().split())
    grid = np.array([float(v) for v in f.read().split()]).reshape(height, width)
limit = int(sys.argv[2])

missing = np.isnan(grid)
distance = np.full(grid.shape, -1)
frontier = []
for y, x in zip(*np.nonzero(missing)):
    for dy, dx in ((0, 1), (0, -1), (1, 0), (-1, 0)):
        ny, nx = y + dy, x + dx
        if 0 <= ny < height and 0 <= nx < width and not missing[ny, nx]:
            distance[y, x] = 1
            frontier.append((y, x))
            break
step = 1
while frontier and step < limit:
    step += 1
    following = []
    for y, x in frontier:
        for dy, dx in ((0, 1), (0, -1), (1, 0), (-1, 0)):
            ny, nx = y + dy, x + dx
            if 0 <= ny < height and 0 <= nx < width and missing[ny, nx] and distance[ny, nx] < 0:
                distance[ny, nx] = step
                following.append((ny, nx))
    frontier = following

unknowns = [tuple(c) for c in zip(*np.nonzero(distance > 0))]
number = {c: i for i, c in enumerate(unknowns)}
a = np.zeros((len(unknowns), len(unknowns)))
b = np.zeros(len(unknowns))
for i, (y, x) in enumerate(unknowns):
    for dy, dx in ((0, 1), (0, -1), (1, 0), (-1, 0)):
        ny, nx = y + dy, x + dx
        if not (0 <= ny < height and 0 <= nx < width):
            continue
        if not missing[ny, nx]:
            a[i, i] += 1
            b[i] += grid[ny, nx]
        elif (ny, nx) in number:
            a[i, i] += 1
            a[i, number[(ny, nx)]] -= 1
filled = grid.copy()
if unknowns:
    for (y, x), v in zip(unknowns, np.linalg.solve(a, b)):
        filled[y, x] = v
for row in filled:
    print(" ".join(repr(float(v)) for v in row))
