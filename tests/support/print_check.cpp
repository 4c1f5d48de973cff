/*
 * Turns what two outside readers print about a model file into figures a test can compare. Each
 * report function runs its tool through runProcess, keeps the tool's complete output in text, and
 * sets ran only after the tool has succeeded. Until then the figures hold their defaults, so a
 * caller has to look at ran before trusting them. The admesh text is searched with regular
 * expressions, while the 3MF figures come from an embedded Python script whose printed keys must
 * match the ones parsed here.
 */
#include "tests/support/print_check.h"

#include <cstdlib>
#include <regex>
#include <sstream>

#include <unistd.h>

#include "tests/support/process.h"

namespace testsupport {

namespace {

// The pattern needs one capture group, which holds the digits: "Number of parts : 3" gives 3.
// Without a match the result is -1, the same value the report's counts start with.
long number(const std::string& text, const std::string& pattern)
{
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? std::atol(m[1].str().c_str()) : -1;
}

// Reads a 3MF the plain way, with zipfile and ElementTree: the 3D model named by the package
// relationships, its objects' vertices and triangles and the build's items. Prints one
// "key value" per line.
const char kThreeMfReader[] = R"PY(
import sys, zipfile, xml.etree.ElementTree as ET
ns = '{http://schemas.microsoft.com/3dmanufacturing/core/2015/02}'
z = zipfile.ZipFile(sys.argv[1])
rels = ET.fromstring(z.read('_rels/.rels'))
target = [r.get('Target') for r in rels if r.get('Type', '').endswith('/3dmodel')][0].lstrip('/')
root = ET.fromstring(z.read(target))
print('unit', root.get('unit', 'millimeter'))
objects = root.find(ns + 'resources').findall(ns + 'object')
items = root.find(ns + 'build').findall(ns + 'item')
nv = nt = 0; ok = True; closed = True; vol = 0.0
lo = [float('inf')] * 3; hi = [float('-inf')] * 3
for o in objects:
    m = o.find(ns + 'mesh')
    v = [(float(p.get('x')), float(p.get('y')), float(p.get('z'))) for p in m.find(ns + 'vertices')]
    t = [(int(q.get('v1')), int(q.get('v2')), int(q.get('v3'))) for q in m.find(ns + 'triangles')]
    nv += len(v); nt += len(t)
    for p in v:
        for d in range(3):
            lo[d] = min(lo[d], p[d]); hi[d] = max(hi[d], p[d])
    edges = {}
    for a, b, c in t:
        if max(a, b, c) >= len(v) or min(a, b, c) < 0:
            ok = False; continue
        for e in ((a, b), (b, c), (c, a)):
            edges[e] = edges.get(e, 0) + 1
        pa, pb, pc = v[a], v[b], v[c]
        vol += (pa[0] * (pb[1] * pc[2] - pb[2] * pc[1]) - pa[1] * (pb[0] * pc[2] - pb[2] * pc[0])
                + pa[2] * (pb[0] * pc[1] - pb[1] * pc[0])) / 6.0
    closed = closed and all(n == 1 and edges.get((b, a)) == 1 for (a, b), n in edges.items())
print('objects', len(objects)); print('items', len(items))
print('vertices', nv); print('triangles', nt)
print('indices', 1 if ok else 0); print('closed', 1 if closed and nt > 0 else 0)
print('volume', repr(vol))
print('lower', *lo); print('upper', *hi)
)PY";

} // namespace

bool admeshAvailable() { return ::access("/usr/bin/admesh", X_OK) == 0; }

AdmeshReport admeshReport(const std::string& stlPath)
{
    AdmeshReport r;
    const ProcessResult p = runProcess({"/usr/bin/admesh", stlPath});
    r.text = p.out + p.err;
    // The heading is required as well as a zero exit status. Otherwise ran stays false, and text
    // still holds whatever was printed, for the test's failure message.
    if (p.status != 0 || r.text.find("Results produced by ADMesh") == std::string::npos)
        return r;
    r.ran = true;
    r.facets = number(r.text, "Number of facets\\s*:\\s*(\\d+)");
    r.disconnectedFacets = number(r.text, "Total disconnected facets\\s*:\\s*(\\d+)");
    r.parts = number(r.text, "Number of parts\\s*:\\s*(\\d+)");
    r.backwardsEdges = number(r.text, "Backwards edges\\s*:\\s*(\\d+)");
    r.degenerateFacets = number(r.text, "Degenerate facets\\s*:\\s*(\\d+)");
    r.facetsReversed = number(r.text, "Facets reversed\\s*:\\s*(\\d+)");
    std::smatch m;
    // Volume can have a sign, a fraction or an exponent, which number() would not take. It stays 0
    // when the line is missing.
    if (std::regex_search(r.text, m, std::regex("Volume\\s*:\\s*([-0-9.eE+]+)")))
        r.volume = std::atof(m[1].str().c_str());
    return r;
}

bool pythonAvailable() { return ::access("/usr/bin/python3", X_OK) == 0; }

// The script sums signed tetrahedra from the origin, so a mesh wound inside out has a negative
// volume. For closed, each directed edge (a, b) must occur once and (b, a) once; two neighbours
// wound in opposite senses both use (a, b), count 2, and fail.
ThreeMfReport threeMfReport(const std::string& path)
{
    ThreeMfReport r;
    // After -c and the script, the path becomes sys.argv[1].
    const ProcessResult p = runProcess({"/usr/bin/python3", "-c", kThreeMfReader, path});
    r.text = p.out + p.err;
    if (p.status != 0)
        return r;
    r.ran = true;
    // Only standard output is parsed; a Python traceback goes to text alone.
    std::istringstream lines(p.out);
    std::string key;
    while (lines >> key) {
        if (key == "unit")
            lines >> r.unit;
        else if (key == "objects")
            lines >> r.objects;
        else if (key == "items")
            lines >> r.items;
        else if (key == "vertices")
            lines >> r.vertices;
        else if (key == "triangles")
            lines >> r.triangles;
        else if (key == "indices" || key == "closed") {
            // The script prints these flags as 1 or 0, so they are read as an int and then stored
            // in whichever field the key names.
            int v = 0;
            lines >> v;
            (key == "indices" ? r.indicesInRange : r.closed) = v != 0;
        } else if (key == "volume")
            lines >> r.volume;
        else if (key == "lower")
            lines >> r.lower[0] >> r.lower[1] >> r.lower[2];
        else if (key == "upper")
            lines >> r.upper[0] >> r.upper[1] >> r.upper[2];
    }
    return r;
}

} // namespace testsupport
