// The section loop of one import: each section to its reader by the raster's extension (the
// table of readers below), then the reference's geolocation and the save.
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <strings.h>

#include "ascgrid/asc_importer.h"
#include "config/configuration.h"
#include "geodesy/utm.h"
#include "geotiff/tif_importer.h"
#include "geotiff/tiff_sniff.h"
#ifdef VENDRAL_WITH_GDAL
#include "gdalraster/gdal_importer.h"
#endif
#include "job/import_job.h"
#include "job/import_run.h"
#include "core/log.h"
#include "core/saved_model.h"
#include "platform/os/input_file.h"
#include "platform/os/path.h"
#include "platform/os/text.h"

namespace {

constexpr std::int32_t kWgs84 = 22;
constexpr double kSouthernFalseNorthing = 10000000.0;

// One row per raster format. A section goes to the first row whose extension matches the
// first four characters of its file's extension, in any case (DEM.TIF and map.tiff are
// GeoTIFFs); a row with a sniff reads only the files its sniff accepts.
struct SectionReader {
    const char* extension;
    // 1: read it; 0: not this format; -1: not found or not readable. Null: every file with
    // the extension is read.
    int (*sniff)(const char* path);
    SectionRaster (*read)(SectionJob& job, const SectionRecord& section, std::int32_t index);
};

SectionRaster readTif(SectionJob& job, const SectionRecord& section, std::int32_t index)
{
    return TifImporter(&job.debugFlag, &job.systems, &job.blocks).processSection(section, index);
}

SectionRaster readAsc(SectionJob& job, const SectionRecord& section, std::int32_t index)
{
    return AscImporter(&job.debugFlag, &job.systems).processSection(section, index);
}

#ifdef VENDRAL_WITH_GDAL
SectionRaster readGdal(SectionJob& job, const SectionRecord& section, std::int32_t index)
{
    return readGdalSection(&job.debugFlag, &job.systems, section, index);
}
#endif

// The last row, with an empty extension, takes every file the rows before it do not; a build
// without GDAL has no such row.
const SectionReader kSectionReaders[] = {
#ifdef VENDRAL_WITH_GDAL
    // A TIFF of a sample layout the TIFF reader does not handle (several bands, 12 bits)
    // goes on to GDAL's row, which takes band 1.
    {".tif", isPlainTiff, readTif},
#else
    {".tif", isTiffFile, readTif},
#endif
    {".asc", nullptr, readAsc},
#ifdef VENDRAL_WITH_GDAL
    {"", isGdalRaster, readGdal},
#endif
};

// The first row at or after from whose extension matches.
const SectionReader* findSectionReader(const char* extension, const SectionReader* from = kSectionReaders)
{
    for (const SectionReader* reader = from; reader != std::end(kSectionReaders); ++reader) {
        if (reader->extension[0] == '\0' || strncasecmp(extension, reader->extension, 4) == 0)
            return reader;
    }
    return nullptr;
}

// The section read and taken through the pipeline; memory running out on the way counts as
// terrain built in part. Whoever holds the section when that happens releases it.
SectionOutcome readAndBuild(ImportJob& job, const SectionReader& reader, SectionPtr section, std::int32_t index)
{
    try {
        SectionRaster raster = reader.read(job, *section, index);
        return placeAndBuildSection(job, job.modelContext.get(), std::move(section), index, std::move(raster));
    } catch (const std::bad_alloc&) {
        return SectionOutcome{SectionTerrain::incomplete, kOutOfMemory};
    }
}

} // namespace

void geolocateReference(ModelContext* context, const ModelReference& reference, const bool* debugFlag)
{
    if (!reference.isSet)
        return;
    const TiePoint& tiePoint = reference.tiePoint;
    const UtmZone utmZone = reference.utmZone;
    std::int32_t ellipseId = reference.ellipseId;
    const std::string& country = reference.country;
    const std::string& city = reference.city;

    const bool debug = debugEnabled(debugFlag) == 1;
    const bool utm = utmZone.zone >= 1 && utmZone.zone <= 60;
    // A system a file or the user named goes through PROJ, datum shift included.
    const SectionSystem& system = reference.system;
    double latitude = 0.0;
    double longitude = 0.0;
    if (system.named && system.crs.toWgs84(tiePoint.X, tiePoint.Y, &latitude, &longitude)) {
        if (debug) {
            std::int32_t zone = 0;
            bool south = false;
            // A UTM system logs as the importer's own zones do, with its ellipsoid's id.
            if (utm || system.crs.utmZone(&zone, &south)) {
                const std::int32_t id = ellipseId != 0 ? ellipseId : system.crs.ellipseId();
                logPrint(L"Reference tie point (UTM) E: %f N: %f\n", tiePoint.X, tiePoint.Y);
                logPrint(L"Ellipse Id: %d\n", id != 0 ? id : kWgs84);
            } else {
                logPrint(L"Reference tie point (%s) E: %f N: %f\n",
                         vendral::os::utf8ToWide(system.crs.name()).c_str(), tiePoint.X, tiePoint.Y);
            }
            logPrint(L"Reference tie point (deg) latitude: %f longitude: %f\n", latitude, longitude);
        }
        if (context->setGeolocation(latitude, longitude, tiePoint.Z, city, country) && debug)
            logPrint(L"Saved geolocation to model.\n");
        return;
    }

    if (debug)
        logPrint(L"Reference tie point (UTM) E: %f N: %f\n", tiePoint.X, tiePoint.Y);
    if (ellipseId == 0)
        ellipseId = kWgs84;
    if (!utm) {
        // Zone 0 (a GeoTIFF without a usable citation) has no central meridian.
        if (debugEnabled(debugFlag) == 1)
            logPrint(L"WARNING: UTM zone %d of the reference is outside 1 to 60. No geolocation saved.\n",
                     utmZone.zone);
        return;
    }
    // The southern hemisphere's northings carry the UTM false northing.
    const double northing = utmZone.south ? tiePoint.Y - kSouthernFalseNorthing : tiePoint.Y;
    if (!utmToGeographic(ellipseId, northing, tiePoint.X, utmZone.zone, &latitude, &longitude)) {
        ellipseId = kWgs84;
        utmToGeographic(ellipseId, northing, tiePoint.X, utmZone.zone, &latitude, &longitude);
    }
    if (debugEnabled(debugFlag) == 1) {
        logPrint(L"Ellipse Id: %d\n", ellipseId);
        logPrint(L"Reference tie point (deg) latitude: %f longitude: %f\n", latitude, longitude);
    }
    if (context->setGeolocation(latitude, longitude, tiePoint.Z, city, country) && debugEnabled(debugFlag) == 1)
        logPrint(L"Saved geolocation to model.\n");
}

bool ImportJob::run(const char* outputPath, HostProgressCallback* progressCallback)
{
    if (debugEnabled(&debugFlag) == 1)
        logPrint(L"INFO: Found a total of %d sections in the configuration file.\n\n", SectionList.count);
    // Nothing to build means no model file, which the caller hears as a failure.
    if (SectionList.empty())
        return false;

    modelContext = std::make_unique<ModelContext>(&progress);
    reference = ModelReference();
    bool anyTerrain = false;
    bool incomplete = false;
    SolidRequest solid;
    std::int32_t sectionsBuilt = 0;
    const std::int32_t sectionCount = SectionList.count;
    const bool created = modelContext->createModel(outputPath);
    if (!created) {
        discardSections();
    } else {
        releaseMapParameters();
        installGeoTiffTagExtender();
        progress.setCallback(progressCallback);
        progress.sectionCount = SectionList.count;
        progress.sectionIndex = 0;

        std::int32_t index = 0;
        while (ListLinks* links = SectionList.popFront()) {
            SectionPtr section(reinterpret_cast<SectionRecord*>(links));
            noteSolidKeys(*section, &solid);
            const char* extension = vendral::os::pathFindExtension(section->path);
            const SectionReader* reader = findSectionReader(extension);
            SectionOutcome outcome;
            // A file the row's sniff leaves to others goes on to the next row that matches and
            // sniffs for itself.
            int sniffed = 1;
            while (reader && reader->sniff && (sniffed = reader->sniff(section->path)) == 0) {
                const SectionReader* next = findSectionReader(extension, reader + 1);
                if (!next || !next->sniff)
                    break;
                reader = next;
            }
            if (!reader) {
                // Said whatever the debug flag: the file may well be a DEM, only this build
                // (without GDAL) cannot read it.
                logPrint(L"ERROR: %s is not a raster format this build reads (GeoTIFF .tif/.tiff, ESRI ASCII grid "
                         L".asc).\n",
                         vendral::os::utf8ToWide(section->path).c_str());
                outcome.reason = "not a raster format this build reads";
            } else if (reader->sniff && sniffed <= 0) {
                if (debugEnabled(&debugFlag) == 1)
                    logPrint(L"ERROR: Input file not found or unknown file type. Ignoring file section %d.\n", index);
                if (sniffed < 0)
                    outcome.reason = vendral::os::inputFailure(section->path, vendral::os::InputKind::regularFile);
                if (outcome.reason.empty())
                    outcome.reason = "unknown file type";
            } else {
                modelContext->beginSection(index); // joins are logged with the configuration index
                outcome = readAndBuild(*this, *reader, std::move(section), index);
                ++progress.sectionIndex;
            }
            // Said whatever the debug flag: without it a model short of a section, or no
            // model at all, would have no explanation.
            if (outcome.terrain == SectionTerrain::none)
                logPrint(L"WARNING: File section %d built no terrain: %s.\n", index,
                         vendral::os::utf8ToWide(outcome.reason).c_str());
            else if (outcome.terrain == SectionTerrain::incomplete && outcome.reason.empty())
                logPrint(L"ERROR: The terrain of file section %d could not be built completely.\n", index);
            else if (outcome.terrain == SectionTerrain::incomplete)
                logPrint(L"ERROR: The terrain of file section %d could not be built completely: %s.\n", index,
                         vendral::os::utf8ToWide(outcome.reason).c_str());
            if (debugEnabled(&debugFlag) == 1)
                logPrint(L"\n");
            ++index;
            progress.sectionDone(); // skipped ones too, so that the share reaches the save's
            if (outcome.terrain == SectionTerrain::built) {
                anyTerrain = true;
                ++sectionsBuilt;
            }
            if (outcome.terrain == SectionTerrain::incomplete) {
                // The model would lack part of what it should hold; nothing more is read.
                incomplete = true;
                discardSections();
            }
        }
        releaseMapParameters();
    }

    // A model is written only when it holds terrain, all the terrain it was given.
    bool save = created && anyTerrain && !incomplete;
    if (save && !modelContext->closeIntoSolid(solid, &debugFlag))
        save = false;
    if (save)
        geolocateReference(modelContext.get(), reference, &debugFlag);
    else
        modelContext->discardOutput();
    const bool written = modelContext->saveAndClose();
    if (save && written) {
        progress.finish();
        SavedModel saved;
        saved.groups = static_cast<std::int64_t>(modelContext->saved.groups);
        saved.triangles = static_cast<std::int64_t>(modelContext->saved.triangles);
        saved.hasGeolocation = modelContext->saved.geoReferenced;
        saved.latitude = modelContext->saved.latitude;
        saved.longitude = modelContext->saved.longitude;
        progress.tellSaved(saved);
        progress.tellSectionsBuilt(sectionsBuilt, sectionCount);
    }
    modelContext.reset();
    return save && written;
}
