#include "ascgrid/asc_importer.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ascgrid/byte_ring.h"
#include "core/gdal_pam.h"
#include "core/log.h"
#include "core/void_heights.h"
#include "core/parallel.h"
#include "geodesy/vertical_units.h"
#include "platform/os/input_file.h"
#include "platform/os/path.h"
#include "platform/os/text.h"
#include "platform/os/threads.h"
#include "terrain/raster_checks.h"

namespace {

// White space as the C library knows it, and NUL.
constexpr std::uint8_t kWhite[] = {' ', '\t', '\n', '\v', '\f', '\r', '\0'};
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

// token[0 .. length) into out with its commas as points, NUL-terminated; out.
const char* withDecimalPoint(const char* token, std::size_t length, char* out)
{
    for (std::size_t i = 0; i < length; ++i)
        out[i] = token[i] == ',' ? '.' : token[i];
    out[length] = '\0';
    return out;
}

} // namespace

AscImporter::AscImporter(const bool* debugFlag_, SystemCache* systems_)
    : systems(systems_), header{}, noData(0.0), hasNoData(false), noDataMatch(noNoDataRule()), replacement(0.0f),
      grid(nullptr), extracted(nullptr), debugFlag(debugFlag_), readFailure(0), mdlTiePnt{}, imgScale{}, corners{},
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
    char pointed[kAscHeaderLineLimit + 1];
    if (numberLength < sizeof(pointed) && std::memchr(number, ',', numberLength))
        number = withDecimalPoint(number, numberLength, pointed);
    double val = 0.0;
    if (!scanDouble(number, numberLength, &val))
        return false;
    return applyHeaderKey(str, val);
}

void AscImporter::parseValue(const char* token, std::int32_t length, std::int32_t index)
{
    if (!grid || index < 0)
        return;
    // A decimal comma ("400,5"), as tools in such locales write them, is read as GDAL reads it.
    char pointed[kAscTokenLimit + 1];
    if (length < kAscTokenLimit && std::memchr(token, ',', static_cast<std::size_t>(length))) {
        token = withDecimalPoint(token, static_cast<std::size_t>(length), pointed);
    }
    float value = 0.0f;
    if (!scanFloat(token, static_cast<std::size_t>(length), &value))
        value = 0.0f;
    else if (hasNoData && (isNoData(noDataMatch, value) || (std::isnan(value) && std::isnan(noData))))
        value = replacement;
    else if (!std::isfinite(value))
        value = holes ? replacement : 0.0f;
    else if (scaled)
        value = static_cast<float>(value * bandScale.scale + bandScale.offset);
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

// kWhite as a table, for the chunk scan's byte loops.
struct WhiteTable {
    bool white[256];
    constexpr WhiteTable() : white{}
    {
        for (const std::uint8_t c : kWhite)
            white[c] = true;
    }
};
constexpr WhiteTable kWhiteTable;

bool isWhiteByte(char c) { return kWhiteTable.white[static_cast<std::uint8_t>(c)]; }

// Calls onToken(start, length) for each run of bytes between white bytes in [p, end), until it
// returns false.
template <typename OnToken>
void forEachToken(const char* p, const char* end, OnToken onToken)
{
    for (;;) {
        while (p < end && isWhiteByte(*p))
            ++p;
        if (p == end)
            return;
        const char* start = p;
        while (p < end && !isWhiteByte(*p))
            ++p;
        if (!onToken(start, static_cast<std::int32_t>(p - start)))
            return;
    }
}

// Where a chunk may begin so that no token is cut: just past the first line end in
// [from, limit), else just past the first white byte in [from, end) (a grid written as one
// long line), else end.
std::size_t chunkBorder(const char* block, std::size_t from, std::size_t limit, std::size_t end)
{
    for (std::size_t i = from; i < limit; ++i) {
        if (block[i] == '\n' || block[i] == '\r')
            return i + 1;
    }
    for (std::size_t i = from; i < end; ++i) {
        if (isWhiteByte(block[i]))
            return i + 1;
    }
    return end;
}

// Up to n bytes of fd from offset on; fewer only at the file's end or on an error.
std::size_t readAt(int fd, std::int64_t offset, char* dst, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        const off_t at = static_cast<off_t>(offset + static_cast<std::int64_t>(done));
        const ssize_t got = ::pread(fd, dst + done, n - done, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// readAt in pieces on the workers; the bytes before the first short piece.
std::size_t readAtOnWorkers(int fd, std::int64_t offset, char* dst, std::size_t n, std::size_t piece, unsigned threads)
{
    const std::size_t pieces = (n + piece - 1) / piece;
    std::unique_ptr<std::size_t[]> got(pieces > 1 ? new (std::nothrow) std::size_t[pieces]() : nullptr);
    if (!got)
        return readAt(fd, offset, dst, n);
    TaskTickets tickets(static_cast<std::int64_t>(pieces));
    runOnWorkers(static_cast<unsigned>(std::min<std::size_t>(threads, pieces)), [&] {
        for (std::int64_t task = tickets.take(); task >= 0; task = tickets.take()) {
            const std::size_t at = static_cast<std::size_t>(task) * piece;
            got[static_cast<std::size_t>(task)] =
                readAt(fd, offset + static_cast<std::int64_t>(at), dst + at, std::min(piece, n - at));
        }
    });
    std::size_t total = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        total += got[i];
        if (got[i] < std::min(piece, n - i * piece))
            break;
    }
    return total;
}

// One chunk of a block: its bytes, then the values it holds, where they go in the grid and
// the long tokens skipped before the grid was full.
struct ValueChunk {
    std::size_t begin;
    std::size_t end;
    std::int64_t values;
    std::int64_t start;
    std::int32_t skipped;
};

// Block buffer and chunk table of the chunk scan, freed together.
struct ChunkScanBuffers {
    ~ChunkScanBuffers()
    {
        std::free(block);
        std::free(chunks);
    }
    char* block = nullptr;
    ValueChunk* chunks = nullptr;
};

} // namespace

std::int32_t AscImporter::scanValuesInChunks(std::FILE* file, ByteRing* ring, bool endOfFile, std::int32_t total,
                                             unsigned threads)
{
    const std::size_t chunkBytes = chunking.chunkBytes > 0 ? chunking.chunkBytes : 1;
    const std::size_t held = static_cast<std::size_t>(ring->usedSpace());
    // The bytes the file still holds bound the block, so a small file takes a small buffer.
    std::size_t blockBytes = chunking.blockBytes > kAscTokenLimit ? chunking.blockBytes : kAscTokenLimit + 1;
    if (fileBytes >= 0 && static_cast<std::uint64_t>(fileBytes) < blockBytes)
        blockBytes = static_cast<std::size_t>(fileBytes) + 1;
    // A round tops up to the block size or one byte past what it holds (the ring's bytes at
    // first, then a tail of at most kAscTokenLimit bytes), and a NUL follows.
    const std::size_t capacity = std::max({blockBytes, held + 1, std::size_t{kAscTokenLimit} + 1}) + 1;
    const std::size_t maxChunks = capacity / chunkBytes + 2;
    ChunkScanBuffers buffers;
    buffers.block = static_cast<char*>(std::malloc(capacity));
    buffers.chunks = static_cast<ValueChunk*>(std::calloc(maxChunks, sizeof(ValueChunk)));
    if (!buffers.block || !buffers.chunks)
        return -1;
    char* block = buffers.block;
    ValueChunk* chunks = buffers.chunks;

    std::size_t size = static_cast<std::size_t>(ring->readBytes(block, static_cast<std::int32_t>(held)));
    // A regular file is read on the workers too, each at its own offset; other streams in
    // order through the stream.
    const int fd = fileBytes >= 0 ? ::fileno(file) : -1;
    std::int64_t filePos = fd >= 0 ? static_cast<std::int64_t>(::ftello(file)) : -1;
    bool dropping = false; // the tail of a long token is being dropped up to the next white byte
    std::int64_t count = 0;
    std::int64_t skipped = 0;
    while (count < total) {
        // Top the block up; a held tail shorter than the block always lets in new bytes.
        const std::size_t target = std::max(blockBytes, size + 1);
        while (!endOfFile && size < target) {
            std::size_t got = 0;
            if (filePos >= 0) {
                got = readAtOnWorkers(fd, filePos, block + size, target - size, chunkBytes, threads);
                filePos += static_cast<std::int64_t>(got);
            } else {
                got = std::fread(block + size, 1, target - size, file);
            }
            if (got == 0) {
                endOfFile = true;
                break;
            }
            std::size_t keep = got;
            if (dropping) {
                std::size_t k = 0;
                while (k < got && !isWhiteByte(block[size + k]))
                    ++k;
                dropping = k == got;
                keep = got - k;
                std::memmove(block + size, block + size + k, keep);
            }
            size += keep;
        }
        // A round ends after its last white byte; the token after it waits for more bytes.
        std::size_t end = size;
        if (!endOfFile) {
            while (end > 0 && !isWhiteByte(block[end - 1]))
                --end;
        }
        block[size] = '\0';

        std::size_t chunkCount = 0;
        for (std::size_t begin = 0; begin < end && chunkCount < maxChunks;) {
            const std::size_t nominal = begin + chunkBytes;
            const std::size_t border = nominal >= end || chunkCount + 1 == maxChunks
                                           ? end
                                           : chunkBorder(block, nominal, std::min(end, nominal + chunkBytes), end);
            chunks[chunkCount++] = ValueChunk{begin, border, 0, 0, 0};
            begin = border;
        }
        const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(threads, chunkCount));

        // First the values each chunk holds, so that every chunk knows where its values go.
        TaskTickets counting(static_cast<std::int64_t>(chunkCount));
        runOnWorkers(workers, [&] {
            for (std::int64_t task = counting.take(); task >= 0; task = counting.take()) {
                ValueChunk& chunk = chunks[task];
                std::int64_t values = 0;
                forEachToken(block + chunk.begin, block + chunk.end, [&](const char*, std::int32_t length) {
                    values += length < kAscTokenLimit;
                    return true;
                });
                chunk.values = values;
            }
        });
        std::int64_t next = count;
        for (std::size_t i = 0; i < chunkCount; ++i) {
            chunks[i].start = next;
            next += chunks[i].values;
        }
        // Then the values themselves; a chunk stops where the grid is full, as the ring scan
        // does, so it counts only the long tokens before that point.
        TaskTickets parsing(static_cast<std::int64_t>(chunkCount));
        runOnWorkers(workers, [&] {
            for (std::int64_t task = parsing.take(); task >= 0; task = parsing.take()) {
                ValueChunk& chunk = chunks[task];
                if (chunk.start >= total)
                    continue;
                std::int64_t index = chunk.start;
                std::int32_t longTokens = 0;
                forEachToken(block + chunk.begin, block + chunk.end, [&](const char* token, std::int32_t length) {
                    if (length >= kAscTokenLimit) {
                        ++longTokens;
                        return true;
                    }
                    parseValue(token, length, static_cast<std::int32_t>(index));
                    return ++index < total;
                });
                chunk.skipped = longTokens;
            }
        });
        for (std::size_t i = 0; i < chunkCount; ++i)
            skipped += chunks[i].skipped;
        count = std::min<std::int64_t>(next, total);
        for (; skipped > 0; --skipped) {
            if (debug())
                logPrint(L"WARNING: Skipping a value of %d or more characters.\n", kAscTokenLimit);
        }
        if (endOfFile)
            break;

        // The unfinished token moves to the front; of a long one, enough to know it is long.
        std::size_t tail = size - end;
        if (tail > static_cast<std::size_t>(kAscTokenLimit)) {
            tail = kAscTokenLimit;
            dropping = true;
        }
        std::memmove(block, block + end, tail);
        size = tail;
    }
    return static_cast<std::int32_t>(count);
}

bool AscImporter::startData()
{
    // VOID speaks only for a grid whose header names no no-data value.
    if (!hasNoData && voidGiven) {
        noData = voidValue;
        hasNoData = true;
        noDataMatch = noDataRule(voidValue, SampleType::float32);
    }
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
    if (!ring) {
        readFailure = ASC_NO_MEMORY;
        return 0;
    }
    // Given back also when the chunked scan below runs out of memory and throws.
    struct RingRelease {
        void operator()(ByteRing* r) const { ByteRing::destroy(r); }
    };
    const std::unique_ptr<ByteRing, RingRelease> ringHeld(ring);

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
                    const unsigned threads = chunking.threads ? chunking.threads : vendral::os::threadCount();
                    if (grid && threads > 1) {
                        const std::int32_t scanned = scanValuesInChunks(file, ring, endOfFile, total, threads);
                        if (scanned >= 0) {
                            count = scanned;
                            state = State::done;
                        }
                    }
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
    if (!extracted) {
        readFailure = ASC_NO_MEMORY;
        return 0;
    }
    for (std::int32_t r = 0; r < height; ++r) {
        const float* src = grid + static_cast<std::size_t>(window.y1 + r) * header.ncols + window.x1;
        std::memcpy(extracted + static_cast<std::size_t>(r) * width, src, static_cast<std::size_t>(width) * sizeof(float));
    }
    return width * height;
}

SectionRaster AscImporter::processSection(const SectionRecord& section, std::int32_t index)
{
    if (debug())
        logPrint(L"Processing ASC file section ---> %d.\n", index);
    // Binary: CR is white space to the reader, so CR LF needs no translation.
    // Only a regular file, checked on what was opened: a FIFO would block, a device may never end.
    int openError = ENOENT;
    std::FILE* pFile = vendral::os::openInputFile(section.path, vendral::os::InputKind::regularFile, "rb", &openError);
    if (!pFile) {
        logPrint(L"ERROR: Input file not found or unknown file type. Ignoring file section %d.\n", index);
        return SectionRaster::failed(RasterStatus::refused, vendral::os::inputErrorText(openError));
    }

    header = AscHeader{};
    noData = 0.0;
    hasNoData = false;
    noDataMatch = noNoDataRule();
    // No-data stays NaN until the pipeline settles it (FILL, HOLES or NODATA); with HOLES
    // any other non-finite value is a hole too.
    holes = section.holes != 0;
    voidGiven = section.voidCount != 0;
    voidValue = section.voidValue;
    // Of GDAL's side file GDAL applies only the scale and offset to an ASCII grid: the
    // header's no-data value and the .prj stand.
    const PamFile pam = readPamFile(section.path);
    bandScale = pam.band;
    scaled = pam.band.hasScale || pam.band.hasOffset;
    if (pam.found && debug())
        logPrint(L"INFO: GDAL side file %s read.\n", vendral::os::utf8ToWide(pam.path).c_str());
    replacement = std::numeric_limits<float>::quiet_NaN();
    std::free(grid);
    grid = nullptr;
    std::free(extracted);
    extracted = nullptr;
    const std::int32_t count = readGrid(pFile);
    std::fclose(pFile);
    if (readFailure == ASC_FILE_UNUSABLE) {
        logPrint(L"ERROR: The grid size in the header is too large. Ignoring file section %d.\n", index);
        return SectionRaster::failed(RasterStatus::refused, "the grid size in the header is too large");
    }
    if (readFailure == ASC_NO_MEMORY) {
        logPrint(L"ERROR: Could not allocate memory for the grid. Ignoring file section %d.\n", index);
        return SectionRaster::failed(RasterStatus::noMemory);
    }

    // Fewer values than the header promises: a file cut short. The section fails, unless
    // DAMAGED = NODATA lets the missing values take the no-data value.
    const std::int64_t total = static_cast<std::int64_t>(header.ncols) * header.nrows;
    if (grid && count > 0 && count < total) {
        if (!section.damagedNoData) {
            std::free(grid);
            grid = nullptr;
            SectionRaster damaged = SectionRaster::failed(RasterStatus::read);
            damaged.damage = "the file ends after " + std::to_string(count) + " of " + std::to_string(total) + " values";
            return damaged;
        }
        std::fill(grid + count, grid + total, replacement);
        logPrint(L"WARNING: File section %d ends after %d of %d values; rows %d to %d take the NODATA value.\n",
                 index, count, static_cast<int>(total), count / header.ncols, header.nrows - 1);
    }

    SectionRaster raster;
    raster.status = RasterStatus::read;
    raster.window = section.corners;
    normalizeCorners(&raster.window);
    corners = raster.window;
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
        logPrint(L"Bounding rectangle:(%d,%d),(%d,%d)\n", raster.window.x1, raster.window.y1, raster.window.x2,
                 raster.window.y2);
    }

    initTiePoint();
    moveTiePoint(&mdlTiePnt, corners.x1, corners.y1, imgScale);

    bool zoneAssumed = false;
    raster.system = resolveSystem(section, index, &zoneAssumed);
    const SectionSystem& system = raster.system;

    raster.country = section.country;
    raster.city = section.city;
    raster.tiePoint = mdlTiePnt;
    // A no-data first value (NaN until the pipeline settles it) has the NODATA height, as before.
    raster.tiePoint.Z = count > 0 && std::isfinite(grid[0]) ? static_cast<double>(grid[0])
                        : count > 0 && std::isnan(grid[0]) && !holes ? section.noDataValue
                                                                      : 0.0;
    raster.scale = imgScale;
    // A system named by the CRS key or a .prj has no UTM zone of the importer's own, only
    // the zone it is, when it is one.
    std::int32_t namedZone = 0;
    bool namedSouth = false;
    if (system.named)
        raster.utmZone = system.crs.utmZone(&namedZone, &namedSouth) ? UtmZone{namedZone, namedSouth ? 1 : 0}
                                                                     : UtmZone{0, 0};
    else if (section.utmZoneCount != 0 && section.utmZone.zone != 0)
        raster.utmZone = section.utmZone;
    else
        raster.utmZone = UtmZone{33, 0};
    raster.hasNoData = hasNoData;
    raster.noData = noData;
    raster.noDataReplacement = section.noDataValue;

    // Logged once the section is placed among the others.
    if (debug() && zoneAssumed)
        raster.placedLines += logFormat(L"WARNING: No coordinate system for file section %d; assuming UTM zone %d %s.\n",
                                        index, raster.utmZone.zone, raster.utmZone.south ? L"South" : L"North");
    if (debug() && (!system.named || raster.utmZone.zone != 0)) {
        if (raster.utmZone.south)
            raster.placedLines += logFormat(L"UTM Zone: %d South\n", raster.utmZone.zone);
        else
            raster.placedLines += logFormat(L"UTM Zone: %d North\n", raster.utmZone.zone);
    }
    raster.placedLines += sectionSystemLine(debugFlag, index, system);

    // The window's heights; the grid is not needed beyond them.
    const std::int64_t cells = static_cast<std::int64_t>(header.ncols) * header.nrows;
    if (count <= 0 || cells == 0) {
        raster.reason = "the grid holds no heights";
        return raster;
    }
    bool copied = false;
    if (corners.x1 <= corners.x2 && corners.y1 <= corners.y2)
        copied = extractWindow(corners) > 0;
    else
        raster.reason = "its window lies outside the grid";
    std::free(grid);
    grid = nullptr;
    if (!copied && readFailure == ASC_NO_MEMORY)
        return SectionRaster::failed(RasterStatus::noMemory, "out of memory");
    if (!copied)
        return raster;
    raster.heights.reset(extracted);
    extracted = nullptr;
    raster.width = corners.x2 - corners.x1 + 1;
    raster.height = corners.y2 - corners.y1 + 1;
    if (!hasNoData)
        warnVoidHeights(index, replaceVoidHeights(raster.heights.get(), std::int64_t{raster.width} * raster.height,
                                                  replacement));
    raster.heightsState = RasterHeights::read;
    // Heights no terrain has (3.4e38, 1e15) are refused, naming the first.
    if (std::string fault = heightsFault(raster); !fault.empty())
        return SectionRaster::failed(RasterStatus::refused, std::move(fault));
    return raster;
}

SectionSystem AscImporter::resolveSystem(const SectionRecord& section, std::int32_t index, bool* zoneAssumed)
{
    SectionSystem system;
    *zoneAssumed = false;
    if (section.crsCount != 0) {
        system.crs = systems->fromText(section.crs);
        system.named = static_cast<bool>(system.crs);
        system.heightMetres = heightMetresFromText(section.crs);
        if (system.crs)
            return system;
    }
    // The key is the user's own statement about this grid and wins over the .prj.
    if (section.utmZoneCount != 0 && section.utmZone.zone != 0) {
        system.crs = systems->fromUtmZone(section.utmZone.zone, section.utmZone.south != 0, 0);
        return system;
    }
    const std::string prj = findPrjBeside(section.path);
    if (!prj.empty()) {
        std::string error;
        system.crs = readPrjFile(prj, &error);
        if (system.crs) {
            system.named = true;
            system.heightMetres = heightMetresFromPrjFile(prj);
            return system;
        }
        // Said whatever the debug flag: the user put the file there to be read.
        logPrint(L"WARNING: The .prj file of file section %d names no coordinate system (%s); it is ignored.\n",
                     index, vendral::os::utf8ToWide(error).c_str());
    }
    *zoneAssumed = true;
    system.assumed = true;
    system.crs = systems->fromUtmZone(33, false, 0);
    return system;
}
