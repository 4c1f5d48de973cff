/*
 * Pulls a few values out of GDAL's XML, either from the side file next to a raster or from a
 * metadata text handed in. Both readers start from a result with nothing set and fill in only what
 * parses, so a missing or malformed part leaves its flag false and its default in place instead of
 * raising an error. Numbers pass through one strict helper that takes an element's text only as a
 * whole.
 */
#include "core/gdal_pam.h"

#include <cmath>
#include <cstring>

#include <tinyxml2.h>

#include "core/numbers.h"
#include "platform/os/path.h"

namespace {

// The element's whole text as one number (blanks around it allowed), in the "C" locale.
bool numberOf(const tinyxml2::XMLElement* element, double* value)
{
    const char* text = element ? element->GetText() : nullptr;
    if (!text)
        return false;
    const char* p = text;
    double v = 0.0;
    if (!scanLeadingDouble(p, &v))
        return false;
    // scanLeadingDouble has moved p past the number, so after trailing blanks only the end of the
    // text may follow: "12 " is taken, "12 m" is not.
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    if (*p != '\0')
        return false;
    *value = v;
    return true;
}

// The child of parent named name whose attribute equals value (an absent attribute counts
// as defaultValue).
const tinyxml2::XMLElement* childWith(const tinyxml2::XMLElement* parent, const char* name, const char* attribute,
                                      const char* value, const char* defaultValue)
{
    // A null parent gives null, so the result of one lookup can be passed on unchecked.
    for (const tinyxml2::XMLElement* e = parent ? parent->FirstChildElement(name) : nullptr; e;
         e = e->NextSiblingElement(name)) {
        const char* a = e->Attribute(attribute);
        if (std::strcmp(a ? a : defaultValue, value) == 0)
            return e;
    }
    return nullptr;
}

} // namespace

PamFile readPamFile(const std::string& rasterPath)
{
    PamFile pam;
    const std::string path = rasterPath + ".aux.xml";
    if (!vendral::os::pathExists(path.c_str()))
        return pam;
    tinyxml2::XMLDocument document;
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS)
        return pam;
    const tinyxml2::XMLElement* root = document.FirstChildElement("PAMDataset");
    if (!root)
        return pam;
    // Set before the band is looked up, so a file that holds only an SRS still counts as found.
    pam.found = true;
    pam.path = path;
    // The text belongs to document, which is gone on return; the assignment to a string copies it.
    if (const tinyxml2::XMLElement* srs = root->FirstChildElement("SRS"); srs && srs->GetText())
        pam.srs = srs->GetText();
    // A band element without a band attribute counts as band 1.
    const tinyxml2::XMLElement* band = childWith(root, "PAMRasterBand", "band", "1", "1");
    if (!band)
        return pam;
    double v = 0.0;
    // numberOf leaves v as it was on failure, so v may be read only after it returned true.
    // Testing for infinity alone lets NaN through as a no-data value.
    if (numberOf(band->FirstChildElement("NoDataValue"), &v) && !std::isinf(v)) {
        pam.hasNoData = true;
        pam.noData = v;
    }
    // Scale and offset are independent: with a scale of 0.1 and no offset, the offset stays 0 and
    // a raw 1234 stands for 123.4.
    if (numberOf(band->FirstChildElement("Scale"), &v) && std::isfinite(v)) {
        pam.band.hasScale = true;
        pam.band.scale = v;
    }
    if (numberOf(band->FirstChildElement("Offset"), &v) && std::isfinite(v)) {
        pam.band.hasOffset = true;
        pam.band.offset = v;
    }
    return pam;
}

BandScale bandScaleFromMetadata(const char* xml)
{
    BandScale result;
    if (!xml)
        return result;
    tinyxml2::XMLDocument document;
    if (document.Parse(xml) != tinyxml2::XML_SUCCESS)
        return result;
    const tinyxml2::XMLElement* root = document.FirstChildElement("GDALMetadata");
    for (const tinyxml2::XMLElement* item = root ? root->FirstChildElement("Item") : nullptr; item;
         item = item->NextSiblingElement("Item")) {
        const char* role = item->Attribute("role");
        const char* sample = item->Attribute("sample");
        double v = 0.0;
        // The null tests must come before strcmp. The sample is compared as text, so "00" is not
        // sample 0. An item that fails is skipped and the search goes on; when a role comes twice,
        // the last usable item wins.
        if (!role || !sample || std::strcmp(sample, "0") != 0 || !numberOf(item, &v) || !std::isfinite(v))
            continue;
        if (std::strcmp(role, "scale") == 0) {
            result.hasScale = true;
            result.scale = v;
        } else if (std::strcmp(role, "offset") == 0) {
            result.hasOffset = true;
            result.offset = v;
        }
    }
    return result;
}
