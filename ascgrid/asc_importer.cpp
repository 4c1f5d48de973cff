#include "ascgrid/asc_importer.h"

#include <cassert>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>
#include <sys/stat.h>

#include "ascgrid/byte_ring.h"
#include "core/log.h"
#include "model/model_context.h"
#include "platform/os/input_file.h"
#include "platform/os/path.h"
#include "platform/os/text.h"

namespace {

// White space as the C library knows it, and NUL.
const std::uint8_t kWhite[] = {' ', '\t', '\n', '\v', '\f', '\r', '\0'};
constexpr std::int32_t kWhiteCount = sizeof(kWhite);
// A lone CR ends a line too; the LF of a CR LF pair is then leading white space.
const std::uint8_t kLineEnd[] = {'\n', '\r'};
constexpr std::int32_t kLineEndCount = sizeof(kLineEnd);

bool isWhite(char c) { return ByteRing::isDelimiter(static_cast<std::uint8_t>(c), kWhite, kWhiteCount); }

enum class HeaderKey { none, ncols, nrows, xllcenter, yllcenter, xllcorner, yllcorner, cellsize, dx, dy, nodata };

struct HeaderKeyName {
    const char* name;
    HeaderKey key;
};

const HeaderKeyName kHeaderKeys[] = {
    {"ncols", HeaderKey::ncols},         {"nrows", HeaderKey::nrows},         {"xllcenter", HeaderKey::xllcenter},
    {"yllcenter", HeaderKey::yllcenter}, {"xllcorner", HeaderKey::xllcorner}, {"yllcorner", HeaderKey::yllcorner},
    {"cellsize", HeaderKey::cellsize},   {"dx", HeaderKey::dx},               {"dy", HeaderKey::dy},
    {"nodata_value", HeaderKey::nodata},
};

HeaderKey findHeaderKey(const char* word, std::size_t length)
{
    for (const HeaderKeyName& entry : kHeaderKeys) {
        if (std::strlen(entry.name) == length && strncasecmp(entry.name, word, length) == 0)
            return entry.key;
    }
    return HeaderKey::none;
}

} // namespace

AscImporter::AscImporter(const bool* debugFlag_, ReaderJob* job_, ModelContext* modelContext_)
    : job(job_), header{}, noData(0.0), hasNoData(false), noDataMatch(noNoDataRule()), replacement(0.0f),
      grid(nullptr), extracted(nullptr),
      modelContext(modelContext_), debugFlag(debugFlag_), readFailure(0), mdlTiePnt{}, imgScale{}, corners{},
      bufline{}, headerLine{}, buftmp{}
{
}

AscImporter::~AscImporter()
{
    std::free(grid);
    std::free(extracted);
}

bool AscImporter::debug() const { return debugEnabled(debugFlag) == 1; }

bool AscImporter::applyHeaderKey(const char* key, double value)
{
    const HeaderKey which = key ? findHeaderKey(key, std::strlen(key)) : HeaderKey::none;
    if (which == HeaderKey::none)
        return false;
    if (which == HeaderKey::ncols || which == HeaderKey::nrows) {
        // Only a positive whole number counts cells; anything else leaves no grid.
        std::int32_t count = 0;
        bool tooLarge = false;
        if (std::isfinite(value) && value >= 1.0 && value == std::floor(value)) {
            if (value <= static_cast<double>(INT32_MAX))
                count = static_cast<std::int32_t>(value);
            else
                tooLarge = true;
        }
        if (which == HeaderKey::ncols) {
            header.ncols = count;
            header.ncolsTooLarge = tooLarge;
        } else {
            header.nrows = count;
            header.nrowsTooLarge = tooLarge;
        }
        return true;
    }
    if (which == HeaderKey::nodata) {
        noData = value;
        hasNoData = true;
        noDataMatch = noDataRule(value, SampleType::float32);
        return true;
    }
    // A position or cell size that is not finite would place every vertex nowhere.
    if (!std::isfinite(value))
        return false;
    switch (which) {
    case HeaderKey::xllcenter:
    case HeaderKey::xllcorner:
        header.xllcenter = value;
        header.xllIsCorner = which == HeaderKey::xllcorner;
        break;
    case HeaderKey::yllcenter:
    case HeaderKey::yllcorner:
        header.yllcenter = value;
        header.yllIsCorner = which == HeaderKey::yllcorner;
        break;
    case HeaderKey::cellsize:
        header.cellsizeX = value;
        header.cellsizeY = value;
        break;
    case HeaderKey::dx:
        header.cellsizeX = value;
        break;
    case HeaderKey::dy:
        header.cellsizeY = value;
        break;
    default:
        break;
    }
    return true;
}

bool AscImporter::parseHeaderLine(const char* line)
{
    if (!line)
        return false;
    const char* p = line;
    while (*p && isWhite(*p))
        ++p;
    const char* word = p;
    while (*p && !isWhite(*p))
        ++p;
    const std::size_t wordLength = static_cast<std::size_t>(p - word);
    while (*p && isWhite(*p))
        ++p;
    const char* number = p;
    while (*p && !isWhite(*p))
        ++p;
    const std::size_t numberLength = static_cast<std::size_t>(p - number);

    char str[100];
    if (wordLength == 0 || wordLength >= sizeof(str) || numberLength == 0)
        return false;
    std::memcpy(str, word, wordLength);
    str[wordLength] = '\0';
    double val = 0.0;
    if (!scanDouble(number, numberLength, &val))
        return false;
    return applyHeaderKey(str, val);
}

void AscImporter::parseValue(const char* token, std::int32_t length, std::int32_t index)
{
    if (!grid || index < 0)
        return;
    float value = 0.0f;
    if (!scanFloat(token, static_cast<std::size_t>(length), &value))
        value = 0.0f;
    else if (hasNoData && (isNoData(noDataMatch, value) || (std::isnan(value) && std::isnan(noData))))
        value = replacement;
    else if (!std::isfinite(value))
        value = holes ? replacement : 0.0f;
    grid[index] = value;
}

void AscImporter::fillRing(std::FILE* file, ByteRing* ring, bool* endOfFile)
{
    while (!*endOfFile) {
        const std::int32_t space = ring->freeSpace();
        if (space <= 0)
            break;
        const std::size_t want = static_cast<std::size_t>(space < kAscChunkSize ? space : kAscChunkSize);
        const std::size_t got = std::fread(buftmp, 1, want, file);
        if (got == 0) {
            *endOfFile = true;
            break;
        }
        ring->writeBytes(buftmp, static_cast<std::int32_t>(got));
    }
}

namespace {

// Drops bytes up to and including the next byte of the set (or to the end of the file).
void skipPast(AscImporter& reader, std::FILE* file, ByteRing* ring, bool* endOfFile, const std::uint8_t* set,
              std::int32_t count)
{
    for (;;) {
        const std::int32_t used = ring->usedSpace();
        const std::int32_t n = ring->findAny(set, count, used);
        if (n < used) {
            ring->skipBytes(n + 1);
            return;
        }
        ring->skipBytes(used);
        if (*endOfFile)
            return;
        reader.fillRing(file, ring, endOfFile);
    }
}

} // namespace

bool AscImporter::startData()
{
    if (header.ncolsTooLarge || header.nrowsTooLarge) {
        readFailure = ASC_FILE_UNUSABLE;
        return false;
    }
    if (header.ncols <= 0 || header.nrows <= 0)
        return true; // no grid: the values are read and dropped
    const std::int64_t cells = static_cast<std::int64_t>(header.ncols) * header.nrows;
    // Every value takes at least one byte of the file, so a header that claims more cells
    // than that is refused before anything is allocated.
    if (cells > INT32_MAX || (fileBytes >= 0 && cells > fileBytes)) {
        readFailure = ASC_FILE_UNUSABLE;
        return false;
    }
    // Cleared, so that cells the file leaves out are 0.0.
    grid = static_cast<float*>(std::calloc(static_cast<std::size_t>(cells), sizeof(float)));
    if (!grid) {
        readFailure = ASC_NO_MEMORY;
        return false;
    }
    return true;
}

std::int32_t AscImporter::readGrid(std::FILE* file)
{
    readFailure = 0;
    struct stat info;
    fileBytes = ::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : -1;
    ByteRing* ring = ByteRing::create(kAscRingCapacity);
    if (!ring)
        return 0;

    enum class State { header, data, done };
    State state = State::header;
    std::int32_t count = 0;
    std::int32_t total = 0;
    bool endOfFile = false;
    while (state != State::done) {
        if (!endOfFile && ring->freeSpace() >= kAscChunkSize)
            fillRing(file, ring, &endOfFile);
        const std::int32_t used = ring->usedSpace();

        if (state == State::header) {
            std::uint8_t first = 0;
            if (ring->peekBytes(&first, 1) == 1 && isWhite(static_cast<char>(first))) {
                ring->skipBytes(1);
                continue;
            }
            // The first word of the line decides: a key is read, a number begins the
            // values, any other word is a key of some other tool and its line is skipped.
            bool isKey = false;
            bool isNumber = used == 0;
            if (used > 0) {
                std::int32_t w = ring->findAny(kWhite, kWhiteCount, kAscTokenLimit);
                if (w == kAscTokenLimit && used < kAscTokenLimit)
                    w = used; // the file ends inside the word
                ring->peekBytes(bufline, w);
                bufline[w] = '\0';
                isKey = w < kAscTokenLimit && findHeaderKey(bufline, static_cast<std::size_t>(w)) != HeaderKey::none;
                float ignored = 0.0f;
                isNumber = !isKey && scanFloat(bufline, static_cast<std::size_t>(w), &ignored);
                if (!isKey && !isNumber && debug())
                    logPrint(L"WARNING: Unknown header key %s skipped.\n", vendral::os::utf8ToWide(bufline).c_str());
            }
            if (isNumber) {
                if (startData()) {
                    state = State::data;
                    total = grid ? header.ncols * header.nrows : 0;
                } else {
                    state = State::done;
                }
                continue;
            }
            const std::int32_t n = ring->findAny(kLineEnd, kLineEndCount, kAscHeaderLineLimit);
            std::int32_t length = 0;
            if (n < kAscHeaderLineLimit) {
                ring->readBytes(headerLine, n + 1);
                length = n;
            } else {
                length = ring->readBytes(headerLine, kAscHeaderLineLimit);
                if (length == kAscHeaderLineLimit)
                    skipPast(*this, file, ring, &endOfFile, kLineEnd, kLineEndCount);
            }
            headerLine[length] = '\0';
            if (isKey)
                parseHeaderLine(headerLine);
            continue;
        }

        // Values.
        const std::int32_t n = ring->findAny(kWhite, kWhiteCount, kAscTokenLimit);
        std::int32_t length = 0;
        if (n < kAscTokenLimit) {
            ring->readBytes(bufline, n + 1);
            length = n;
        } else if (used >= kAscTokenLimit) {
            if (debug())
                logPrint(L"WARNING: Skipping a value of %d or more characters.\n", kAscTokenLimit);
            skipPast(*this, file, ring, &endOfFile, kWhite, kWhiteCount);
            continue;
        } else if (!endOfFile) {
            continue;
        } else if (used == 0) {
            state = State::done;
            continue;
        } else {
            length = ring->readBytes(bufline, used); // a last value without a line end
        }
        if (length == 0 || !grid)
            continue;
        bufline[length] = '\0';
        parseValue(bufline, length, count);
        if (++count == total)
            state = State::done; // values beyond the grid are ignored
    }
    ByteRing::destroy(ring);

    if (grid && count < total && debug())
        logPrint(L"WARNING: The file holds %d of the grid's %d values; the missing values are 0.\n", count, total);
    return count;
}

void AscImporter::initTiePoint()
{
    // The lower-left cell's centre lies half a cell inside its outer corner.
    const double x = header.xllcenter + (header.xllIsCorner ? header.cellsizeX / 2.0 : 0.0);
    const double y = header.yllcenter + (header.yllIsCorner ? header.cellsizeY / 2.0 : 0.0);
    mdlTiePnt = TiePoint{0.0, static_cast<double>(header.nrows) - 1.0, 0.0, x, y, 0.0};
    imgScale = PixelScale{header.cellsizeX, header.cellsizeY, 1.0};
}

std::int32_t AscImporter::extractWindow(const PixelCorners& window)
{
    if (!grid || window.x1 < 0 || window.y1 < 0 || window.x1 > window.x2 || window.y1 > window.y2 ||
        window.x2 >= header.ncols || window.y2 >= header.nrows)
        return 0;
    const std::int32_t width = window.x2 - window.x1 + 1;
    const std::int32_t height = window.y2 - window.y1 + 1;
    std::free(extracted);
    extracted = static_cast<float*>(std::malloc(static_cast<std::size_t>(width) * height * sizeof(float)));
    if (!extracted)
        return 0;
    for (std::int32_t r = 0; r < height; ++r) {
        const float* src = grid + static_cast<std::size_t>(window.y1 + r) * header.ncols + window.x1;
        std::memcpy(extracted + static_cast<std::size_t>(r) * width, src, static_cast<std::size_t>(width) * sizeof(float));
    }
    return width * height;
}

SectionResult AscImporter::processSection(SectionRecord* section, std::int32_t index)
{
    assert(job);
    if (debug())
        logPrint(L"Processing ASC file section ---> %d.\n", index);
    // Binary: CR is white space to the reader, so CR LF needs no translation.
    // Only a regular file, checked on what was opened: a FIFO would block, a device may never end.
    int openError = ENOENT;
    std::FILE* pFile =
        section ? vendral::os::openInputFile(section->path, vendral::os::InputKind::regularFile, "rb", &openError)
                : nullptr;
    if (!pFile) {
        logPrint(L"ERROR: Input file not found or unknown file type. Ignoring file section %d.\n", index);
        return SectionResult{kSectionRefused, false, kTerrainNone, vendral::os::inputErrorText(openError)};
    }

    header = AscHeader{};
    noData = 0.0;
    hasNoData = false;
    noDataMatch = noNoDataRule();
    // With HOLES, no-data (and any other non-finite value) stays recognisable to the mesh
    // builder as NaN.
    holes = section->holes != 0;
    replacement = holes ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(section->noDataValue);
    std::free(grid);
    grid = nullptr;
    std::free(extracted);
    extracted = nullptr;
    const std::int32_t count = readGrid(pFile);
    std::fclose(pFile);
    if (readFailure == ASC_FILE_UNUSABLE) {
        logPrint(L"ERROR: The grid size in the header is too large. Ignoring file section %d.\n", index);
        return SectionResult{static_cast<SectionStatus>(readFailure), false, kTerrainNone,
                             "the grid size in the header is too large"};
    }
    if (readFailure == ASC_NO_MEMORY) {
        logPrint(L"ERROR: Could not allocate memory for the grid. Ignoring file section %d.\n", index);
        return SectionResult{static_cast<SectionStatus>(readFailure), false};
    }

    normalizeCorners(&section->corners);
    corners = section->corners;
    if (corners.x1 < 0)
        corners.x1 = 0;
    if (corners.y1 < 0)
        corners.y1 = 0;
    if (corners.x2 >= header.ncols)
        corners.x2 = header.ncols - 1;
    if (corners.y2 >= header.nrows)
        corners.y2 = header.nrows - 1;
    if (debug()) {
        logPrint(L"Width=%d Height=%d\n", header.ncols, header.nrows);
        logPrint(L"Bounding rectangle:(%d,%d),(%d,%d)\n", section->corners.x1, section->corners.y1, section->corners.x2,
                 section->corners.y2);
    }

    initTiePoint();
    moveTiePoint(&mdlTiePnt, corners.x1, corners.y1, imgScale);

    bool zoneAssumed = false;
    const SectionSystem system = resolveSystem(*section, index, &zoneAssumed);

    SectionHandOver handOver;
    handOver.section = section;
    handOver.country = "Sweden";
    handOver.city = "Somewhere";
    handOver.index = index;
    handOver.system = &system;
    handOver.fill = [&](MapParameters& record) {
        record.tiePoint = mdlTiePnt;
        record.tiePoint.Z = count > 0 && std::isfinite(grid[0]) ? static_cast<double>(grid[0]) : 0.0;
        record.scale = imgScale;
        // A system named by the CRS key or a .prj has no UTM zone of the importer's own.
        if (system.named)
            record.utmZone = UtmZone{0, 0};
        else if (section->utmZoneCount != 0 && section->utmZone.zone != 0)
            record.utmZone = section->utmZone;
        else
            record.utmZone = UtmZone{33, 0};
        record.ellipseId = 0;
        record.ellipseRadius = 0.0;
        record.ellipseFlatteningInv = 0.0;
        record.hasNoData = hasNoData;
        record.noData = noData;
        record.noDataReplacement = section->noDataValue;
    };
    handOver.beforeOffer = [&](const MapParameters& record) {
        if (debug() && zoneAssumed)
            logPrint(L"WARNING: No coordinate system for file section %d; assuming UTM zone %d %s.\n", index,
                     record.utmZone.zone, record.utmZone.south ? L"South" : L"North");
        if (debug() && !system.named) {
            if (record.utmZone.south)
                logPrint(L"UTM Zone: %d South\n", record.utmZone.zone);
            else
                logPrint(L"UTM Zone: %d North\n", record.utmZone.zone);
        }
        logSectionSystem(debugFlag, index, system);
    };
    handOver.heights = [&](MapParameters&) {
        const std::int64_t cells = static_cast<std::int64_t>(header.ncols) * header.nrows;
        if (count <= 0 || cells == 0) {
            job->noTerrainReason = "the grid holds no heights";
            return HeightBuffer{};
        }
        bool copied = false;
        if (corners.x1 <= corners.x2 && corners.y1 <= corners.y2)
            copied = extractWindow(corners) > 0;
        else
            job->noTerrainReason = "its window lies outside the grid";
        std::free(grid);
        grid = nullptr;
        if (!copied)
            return HeightBuffer{};
        return HeightBuffer{extracted, corners.x2 - corners.x1 + 1, corners.y2 - corners.y1 + 1};
    };
    if (!handOverSection(*job, modelContext, debugFlag, handOver))
        return SectionResult{kSectionNoMemory, false};
    return SectionResult{kSectionRead, true};
}

SectionSystem AscImporter::resolveSystem(const SectionRecord& section, std::int32_t index, bool* zoneAssumed)
{
    SectionSystem system;
    *zoneAssumed = false;
    if (section.crsCount != 0) {
        system.crs = CoordinateSystem::fromText(section.crs);
        system.named = static_cast<bool>(system.crs);
        if (system.crs)
            return system;
    }
    // The key is the user's own statement about this grid and wins over the .prj.
    if (section.utmZoneCount != 0 && section.utmZone.zone != 0) {
        system.crs = CoordinateSystem::fromUtmZone(section.utmZone.zone, section.utmZone.south != 0, 0);
        return system;
    }
    const std::string prj = findPrjBeside(section.path);
    if (!prj.empty()) {
        std::string error;
        system.crs = readPrjFile(prj, &error);
        if (system.crs) {
            system.named = true;
            return system;
        }
        if (debug())
            logPrint(L"WARNING: The .prj file of file section %d names no coordinate system (%s); it is ignored.\n",
                     index, vendral::os::utf8ToWide(error).c_str());
    }
    *zoneAssumed = true;
    system.crs = CoordinateSystem::fromUtmZone(33, false, 0);
    return system;
}

SectionResult readAscSection(ReaderJob& job, SectionRecord* section, std::int32_t index)
{
    AscImporter importer(&job.debugFlag, &job, job.modelContext);
    return importer.processSection(section, index);
}
