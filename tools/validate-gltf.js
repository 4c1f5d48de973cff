#!/usr/bin/env node
// Validates one .glb or .gltf file with the Khronos glTF validator.
// Prints the report as JSON on stdout; exits 0 when it has no errors, 1 when it has,
// 2 when the file cannot be read or is not glTF at all.
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

const file = process.argv[2];
if (!file) {
    console.error('usage: validate-gltf.js FILE');
    process.exit(2);
}

let bytes;
try {
    bytes = new Uint8Array(fs.readFileSync(file));
} catch (err) {
    console.error(String(err));
    process.exit(2);
}

validator.validateBytes(bytes, { uri: path.basename(file), maxIssues: 100 }).then(
    (report) => {
        console.log(JSON.stringify(report, null, 2));
        process.exit(report.issues.numErrors > 0 ? 1 : 0);
    },
    (err) => {
        console.error(String(err));
        process.exit(2);
    });
