#!/usr/bin/env node
// @mapbox/martini on a raw float32 grid, for the level-of-detail benchmark (lod_bench).
//   martini_bench.js GRID N WIDTH ERROR...
// GRID holds N x N floats (N = 2^k + 1), row after row. For each error prints
//   martini ERROR TRIANGLES TRIANGLES_PER_WIDTH SECONDS MEASURED
// where TRIANGLES_PER_WIDTH scales the count to a WIDTH x WIDTH grid of the same detail and
// MEASURED is the largest vertical error found at every sample of the grid; then
//   matched ERROR PARAMETER TRIANGLES MEASURED
// for the largest martini error parameter (by bisection) whose measured error is ERROR or less.
'use strict';
const fs = require('fs');
const path = require('path');

let Martini;
try {
    Martini = require(path.join(__dirname, '../../tools/node_modules/@mapbox/martini'));
} catch (err) {
    Martini = require('@mapbox/martini');
}

const [gridPath, nText, widthText, ...errorTexts] = process.argv.slice(2);
const n = Number(nText);
const width = Number(widthText);
const bytes = fs.readFileSync(gridPath);
const terrain = new Float32Array(bytes.buffer, bytes.byteOffset, n * n);

let start = process.hrtime.bigint();
const martini = new Martini(n);
const tile = martini.createTile(terrain);
const setup = Number(process.hrtime.bigint() - start) / 1e9;
console.log(`martini setup (tables and errors) ${setup.toFixed(2)} s`);

// Largest |height - surface| over every sample, by barycentric coordinates per triangle.
function measure(vertices, triangles) {
    const error = new Float32Array(n * n).fill(-1);
    for (let t = 0; t < triangles.length; t += 3) {
        const a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
        const ax = vertices[2 * a], ay = vertices[2 * a + 1];
        const bx = vertices[2 * b], by = vertices[2 * b + 1];
        const cx = vertices[2 * c], cy = vertices[2 * c + 1];
        const za = terrain[ay * n + ax], zb = terrain[by * n + bx], zc = terrain[cy * n + cx];
        const a2 = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        if (a2 === 0) continue;
        const x0 = Math.min(ax, bx, cx), x1 = Math.max(ax, bx, cx);
        const y0 = Math.min(ay, by, cy), y1 = Math.max(ay, by, cy);
        for (let y = y0; y <= y1; y++) {
            for (let x = x0; x <= x1; x++) {
                const w0 = ((bx - x) * (cy - y) - (by - y) * (cx - x)) / a2;
                const w1 = ((cx - x) * (ay - y) - (cy - y) * (ax - x)) / a2;
                const w2 = 1 - w0 - w1;
                if (w0 < -1e-9 || w1 < -1e-9 || w2 < -1e-9) continue;
                const e = Math.abs(terrain[y * n + x] - (w0 * za + w1 * zb + w2 * zc));
                const k = y * n + x;
                if (e > error[k]) error[k] = e;
            }
        }
    }
    let largest = 0, uncovered = 0;
    for (let k = 0; k < error.length; k++) {
        if (error[k] < 0) uncovered++;
        else if (error[k] > largest) largest = error[k];
    }
    return { largest, uncovered };
}

for (const text of errorTexts) {
    const maxError = Number(text);
    start = process.hrtime.bigint();
    const mesh = tile.getMesh(maxError);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    const triangles = mesh.triangles.length / 3;
    const perWidth = Math.round(triangles * ((width - 1) * (width - 1)) / ((n - 1) * (n - 1)));
    const m = measure(mesh.vertices, mesh.triangles);
    console.log(`martini ${maxError} ${triangles} ${perWidth} ${seconds.toFixed(3)} ${m.largest.toFixed(4)}` +
                (m.uncovered ? ` (${m.uncovered} samples uncovered)` : ''));
}

// martini's own error is not a bound on every sample; find the parameter that meets ERROR.
for (const text of errorTexts) {
    const target = Number(text);
    let low = 0, high = target, best = null;
    for (let step = 0; step < 8; step++) {
        const parameter = step === 0 ? high : (low + high) / 2;
        const mesh = tile.getMesh(parameter);
        const m = measure(mesh.vertices, mesh.triangles);
        if (m.largest <= target && m.uncovered === 0) {
            best = { parameter, triangles: mesh.triangles.length / 3, measured: m.largest };
            low = parameter;
            if (step === 0) break;
        } else {
            high = parameter;
        }
    }
    if (best)
        console.log(`matched ${target} ${best.parameter.toFixed(4)} ${best.triangles} ${best.measured.toFixed(4)}`);
}
