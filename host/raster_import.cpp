/*
 * Turns the text of command-line options into values for a [NEW] section of an INI configuration,
 * and puts that section in a temporary folder for as long as a RasterConfiguration lives. The
 * parse functions check and normalise one option each, and rasterConfigurationText then writes
 * their results as they are, quoting just the paths. create makes the folder, a link to the raster
 * if its name cannot be quoted, and the configuration file, and the destructor removes them again.
 * The same paths are kept in fixed global buffers so that a signal handler can remove the files
 * too.
 */
#include "host/raster_import.h"

#include "core/section_record.h"
#include "geodesy/crs.h"
#include "platform/ini/confini.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the signal handler removes: fixed buffers, set before and cleared after the files live.
constexpr std::size_t kPathRoom = 4096 + 64;
char gCleanupCfg[kPathRoom];
char gCleanupLink[kPathRoom];
char gCleanupFolder[kPathRoom];
// Set after the three buffers are filled and cleared before the destructor removes anything. The
// buffers hold one configuration's paths, so a second create would replace those of the first.
volatile sig_atomic_t gCleanupArmed = 0;

void copyForCleanup(char* into, const std::string& path)
{
    // The terminating zero must fit as well. A longer path becomes an empty string, which the
    // handler passes over, instead of a cut one that could name something else.
    if (path.size() < kPathRoom)
        std::memcpy(into, path.c_str(), path.size() + 1);
    else
        into[0] = '\0';
}

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string trim(const std::string& text)
{
    // Just blanks and tabs go. A line break stays in the text, so the number checks that follow
    // refuse it.
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return "";
    const std::size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

bool wholeInteger(const std::string& text, long long* value)
{
    if (text.empty())
        return false;
    const char* begin = text.data();
    // from_chars takes no leading plus, so it is stepped over here.
    if (*begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, text.data() + text.size(), *value);
    // The number must reach the end of the text: "12x" is refused, and so is a value too large for
    // long long.
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool writeAll(int fd, const std::string& text)
{
    // One write may take fewer bytes than it was given, so the rest is offered again. An
    // interrupted call is repeated.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The value the configuration reader dispatches for "KEY = text" in a [NEW] section (the first
// key's); false when the line does not read back as that one key alone (the text ended the
// line and began another node).
bool readBackValue(const std::string& text, std::string* value)
{
    // The text goes through the real reader from memory. "A\nSOLID = YES" would come back as two
    // keys and so be refused.
    std::string config = "[NEW]\nKEY = " + text + "\n";
    std::FILE* stream = ::fmemopen(config.data(), config.size(), "r");
    if (!stream)
        return false;
    struct Nodes {
        int keys = 0;
        int others = 0;
        std::string value;
    } nodes;
    const int result = load_ini_file(stream, INI_DEFAULT_FORMAT, nullptr, [](IniDispatch* d, void* user) {
        auto* n = static_cast<Nodes*>(user);
        if (d->type == INI_KEY) {
            ++n->keys;
            n->value.assign(d->value, d->v_len);
        } else if (d->type != INI_SECTION) {
            // Counts what is neither a key nor a section, such as a comment the reader split off
            // the value.
            ++n->others;
        }
        return 0;
    }, &nodes);
    std::fclose(stream);
    *value = nodes.value;
    // The value has been handed over even when this is false, so that parseCrs can show what the
    // reader made of the text.
    return result == CONFINI_SUCCESS && nodes.keys == 1 && nodes.others == 0;
}

} // namespace

bool isRasterPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    // Four characters are compared, so ".tiff" is taken as ".tif". The formats below must match
    // the whole extension.
    const std::string ext = lower(path.substr(dot, 4));
    if (ext == ".tif" || ext == ".asc")
        return true;
    // The DEM formats GIS users exchange besides GeoTIFF, which the plug-in reads through GDAL.
    static const char* const kOtherRasters[] = {".hgt", ".vrt", ".img", ".nc",  ".bil", ".bip", ".bsq",
                                                ".xyz", ".grd", ".dem", ".flt", ".ter", ".bt",  ".dt0",
                                                ".dt1", ".dt2", ".adf", ".rst", ".gpkg", ".jp2"};
    const std::string whole = lower(path.substr(dot));
    for (const char* other : kOtherRasters)
        if (whole == other)
            return true;
    return false;
}

bool parseNoData(const std::string& text, std::string* value, std::string* error)
{
    const std::string t = trim(text);
    double number = 0;
    const char* begin = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
    // The number is parsed just as a check. The value keeps the user's own spelling, so "-9999.0"
    // is not rewritten.
    const auto result = std::from_chars(begin, t.data() + t.size(), number);
    if (t.empty() || result.ec != std::errc() || result.ptr != t.data() + t.size()) {
        *error = "--nodata needs a number: " + text;
        return false;
    }
    *value = t;
    return true;
}

bool parseVoid(const std::string& text, std::string* value, std::string* error)
{
    // Takes the same numbers as --nodata and replaces the message so that it names this option.
    if (!parseNoData(text, value, error)) {
        *error = "--void needs a number: " + text;
        return false;
    }
    return true;
}

bool parseSegments(const std::string& text, std::string* value, std::string* error)
{
    const std::size_t comma = text.find(',');
    long long x = 0, y = 0;
    // Splits at the first comma, so "1,2,3" fails on "2,3". Each count must fit a signed 32-bit
    // integer. " 10 ,+20" becomes "10, 20".
    if (comma == std::string::npos || !wholeInteger(trim(text.substr(0, comma)), &x) ||
        !wholeInteger(trim(text.substr(comma + 1)), &y) || x < 0 || y < 0 || x > 2147483647 || y > 2147483647) {
        *error = "--segments needs two counts X,Y (0 chooses one): " + text;
        return false;
    }
    *value = std::to_string(x) + ", " + std::to_string(y);
    return true;
}

bool parseUtmZone(const std::string& text, std::string* value, std::string* error)
{
    const std::string t = trim(text);
    // The leading digits are the zone and the trimmed rest is the hemisphere: "07 s" splits into 7
    // and "s" and gives "7S". Without a letter the zone is passed on alone.
    std::size_t digits = 0;
    while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9')
        ++digits;
    const std::string rest = trim(t.substr(digits));
    long long zone = 0;
    if (digits == 0 || !wholeInteger(t.substr(0, digits), &zone) || zone < 1 || zone > 60 ||
        !(rest.empty() || rest == "N" || rest == "n" || rest == "S" || rest == "s")) {
        *error = "--utmzone needs a zone 1 to 60 with N or S for the hemisphere: " + text;
        return false;
    }
    *value = std::to_string(zone) + (rest.empty() ? "" : std::string(1, static_cast<char>(rest[0] & ~0x20)));
    return true;
}

bool parseDamaged(const std::string& text, std::string* value, std::string* error)
{
    std::string t = trim(text);
    // The cast keeps bytes above 127 from reaching toupper as negative numbers, for which it is
    // undefined.
    for (char& c : t)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (t != "NODATA" && t != "FAIL") {
        *error = "--damaged needs nodata or fail: " + text;
        return false;
    }
    *value = t;
    return true;
}

bool parseMaxError(const std::string& text, std::string* value, std::string* error)
{
    std::string t = trim(text);
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    double metres = 0;
    const auto result = std::from_chars(t.data(), t.data() + t.size(), metres);
    // The sign is tested on the text because "-0" would pass a test of the number. from_chars also
    // reads "inf" and "nan", which isfinite turns away.
    if (t.empty() || t[0] == '-' || result.ec != std::errc() || result.ptr != t.data() + t.size() ||
        !std::isfinite(metres)) {
        *error = "--maxerror needs a number of metres, 0 or more: " + text;
        return false;
    }
    // The configuration takes a zero only when written with a leading 0.
    *value = metres == 0 ? "0" : t;
    return true;
}

bool parseBase(const std::string& text, std::string* value, std::string* error)
{
    std::string t = trim(text);
    // With @ the number is a height, which may be zero or negative. Without it the number is a
    // depth below the lowest point and must be above 0. " @ +400" becomes "@400", while "0" is
    // refused.
    const bool absolute = !t.empty() && t[0] == '@';
    std::string number = absolute ? trim(t.substr(1)) : t;
    if (!number.empty() && number[0] == '+')
        number.erase(0, 1);
    double metres = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), metres);
    if (number.empty() || result.ec != std::errc() || result.ptr != number.data() + number.size() ||
        !std::isfinite(metres) || (!absolute && metres <= 0)) {
        *error = "--base needs metres below the lowest point (more than 0) or @metres, a height: " + text;
        return false;
    }
    *value = (absolute ? "@" : "") + number;
    return true;
}

bool parseCrs(const std::string& text, std::string* value, std::string* error)
{
    std::string folded;
    bool quoted = false;
    // Joins the text into one line, so that WKT spread over several lines fits one key. A run of
    // blanks or line breaks outside quotes becomes one blank, and leading ones are dropped. Quoted
    // names keep their spacing. A doubled quote inside a name flips the state twice and so leaves
    // it as it was.
    for (const char c : text) {
        const bool blank = c == ' ' || (c >= '\t' && c <= '\r');
        if (c == '"')
            quoted = !quoted;
        if (!quoted && blank) {
            if (!folded.empty() && folded.back() != ' ')
                folded += ' ';
        } else {
            folded += c;
        }
    }
    if (!folded.empty() && folded.back() == ' ')
        folded.pop_back();
    if (folded.empty()) {
        *error = "--crs needs a coordinate system, such as EPSG:2056, a PROJ string or WKT";
        return false;
    }
    // The plug-in's record keeps the text with its terminating zero.
    if (folded.size() >= static_cast<std::size_t>(kSectionCrsSize)) {
        *error = "--crs is " + std::to_string(folded.size()) + " bytes long; a configuration holds a coordinate system of "
                 "at most " + std::to_string(kSectionCrsSize - 1) + " bytes";
        return false;
    }
    std::string readBack;
    // Folding does not rule out every change by the reader, for example a line break kept inside
    // quotes. The text is accepted just when it comes back byte for byte.
    if (!readBackValue(folded, &readBack) || readBack != folded) {
        *error = "--crs cannot be written in a configuration unchanged";
        if (!readBack.empty())
            *error += " (it would read as " + readBack + ")";
        *error += ": " + text;
        return false;
    }
    // Checked as the plug-in reads it, so that PROJ's own reason reaches the user.
    std::string reason;
    if (!CoordinateSystem::fromText(folded.c_str(), &reason)) {
        *error = "--crs names no coordinate system PROJ can use (" + reason + "): " + text;
        return false;
    }
    *value = folded;
    return true;
}

// On false, quoted keeps what it held. create and parseImagePath call this merely to learn whether
// a name can be written.
bool quoteIniValue(const std::string& text, std::string* quoted)
{
    // Within double quotes the reader keeps every byte; the quotes themselves are taken out of
    // DIR and FILE, so a quote inside cannot be written, nor can a line break, and a backslash
    // before the closing quote would escape it.
    if (text.find_first_of("\"\r\n") != std::string::npos || (!text.empty() && text.back() == '\\'))
        return false;
    *quoted = "\"" + text + "\"";
    return true;
}

bool parseImagePath(const std::string& text, std::string* value, std::string* error)
{
    std::string path = text;
    if (path.empty()) {
        *error = "--image needs a path";
        return false;
    }
    // The configuration lies in a temporary folder, so the path is made absolute against the
    // working folder.
    if (path[0] != '/') {
        std::vector<char> cwd(4096);
        if (!::getcwd(cwd.data(), cwd.size())) {
            *error = "--image: the working folder cannot be named";
            return false;
        }
        path = std::string(cwd.data()) + "/" + path;
    }
    std::string quoted;
    // The limit applies to the absolute path, so a short relative name can still be refused in a
    // deep folder; 259 bytes is the most. The value is handed on without quotes, which
    // rasterConfigurationText adds.
    if (!quoteIniValue(path, &quoted) || path.size() >= 260) {
        *error = "--image: the path cannot be passed to the importer: " + text;
        return false;
    }
    *value = path;
    return true;
}

bool hasPngExtension(const std::string& path)
{
    if (path.size() < 5)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A name must stand before the extension: "a.png" passes, "out/.png" does not.
    return tail == ".png" && path[path.size() - 5] != '/';
}

std::string rasterConfigurationText(const RasterSection& section, const std::string& folder, const std::string& file)
{
    // The results of quoteIniValue are not looked at here. The caller must pass a folder, a file
    // and an image path that can be quoted, or the key would be written empty.
    std::string dir, name;
    quoteIniValue(folder, &dir);
    quoteIniValue(file, &name);
    // The far corner beyond any image: the readers clip it to the image's last column and row.
    std::string text = "[NEW]\nDIR = " + dir + "\nFILE = " + name + "\nCORNERS = (0, 0) (2147483647, 2147483647)\n";
    // An empty string or an unset flag leaves its key out. The other values are written unquoted
    // and unchecked, so they must come from the parse functions.
    if (!section.noData.empty())
        text += "NODATA = " + section.noData + "\n";
    if (!section.segments.empty())
        text += "SEGMENTS = " + section.segments + "\n";
    if (!section.utmZone.empty())
        text += "UTMZONE = " + section.utmZone + "\n";
    if (!section.crs.empty())
        text += "CRS = " + section.crs + "\n";
    // Without a NODATA height a raster's no-data cells are holes: a made-up height there
    // would stand as a pit or a wall.
    if (section.holes || section.noData.empty())
        text += "HOLES = YES\n";
    if (section.fill)
        text += "FILL = YES\n";
    if (!section.maxError.empty())
        text += "MAXERROR = " + section.maxError + "\n";
    if (!section.damaged.empty())
        text += "DAMAGED = " + section.damaged + "\n";
    if (!section.image.empty()) {
        std::string image;
        quoteIniValue(section.image, &image);
        text += "IMAGE = " + image + "\n";
    }
    if (!section.imageCrs.empty())
        text += "IMAGECRS = " + section.imageCrs + "\n";
    if (section.solid)
        text += "SOLID = YES\n";
    if (!section.base.empty())
        text += "BASE = " + section.base + "\n";
    if (!section.voidValue.empty())
        text += "VOID = " + section.voidValue + "\n";
    return text;
}

RasterConfiguration::~RasterConfiguration()
{
    // Disarmed first, so that a signal from here on does not remove the same paths a second time.
    // The files go before the folder because rmdir takes just an empty one. A path is empty when
    // create did not get that far.
    gCleanupArmed = 0;
    if (!linkPath_.empty())
        ::unlink(linkPath_.c_str());
    if (!cfgPath_.empty())
        ::unlink(cfgPath_.c_str());
    if (!folder_.empty())
        ::rmdir(folder_.c_str());
}

bool RasterConfiguration::create(const RasterSection& section, std::string* error)
{
    std::string raster = section.raster;
    if (raster.empty() || raster[0] != '/') {
        std::vector<char> cwd(4096);
        if (!::getcwd(cwd.data(), cwd.size())) {
            *error = std::string("cannot tell the working folder: ") + std::strerror(errno);
            return false;
        }
        raster = std::string(cwd.data()) + "/" + raster;
    }
    // The path is absolute by now, so a slash is found: "/data/dem.tif" splits into "/data/" and
    // "dem.tif".
    const std::size_t slash = raster.find_last_of('/');
    std::string folder = raster.substr(0, slash + 1);
    std::string file = raster.substr(slash + 1);

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vendral-import-XXXXXX";
    // mkdtemp replaces the six X in place and makes the folder for this user alone. The 22
    // characters cut from the message are "/vendral-import-XXXXXX", which leaves the parent
    // folder.
    if (!::mkdtemp(pattern.data())) {
        *error = "cannot make a temporary folder in " + pattern.substr(0, pattern.size() - 22) + ": " +
                 std::strerror(errno);
        return false;
    }
    // From here on the destructor knows the folder, so the later error returns need not remove it.
    folder_ = pattern;
    cfgPath_ = folder_ + "/raster.cfg";
    std::string unused;
    if (!quoteIniValue(folder, &unused) || !quoteIniValue(file, &unused)) {
        // A name the configuration cannot spell is reached through a link of a plain name,
        // with the raster's own extension, which chooses its reader.
        const std::size_t dot = file.find_last_of('.');
        std::string ext = dot == std::string::npos ? "" : file.substr(dot);
        // The extension itself may hold the character that cannot be quoted. Its first four
        // characters are used if they name a raster, so one that starts with ".tif" and goes on
        // with a quote becomes ".tif". Otherwise ".asc" is taken.
        if (!quoteIniValue(ext, &unused))
            ext = isRasterPath("x" + lower(ext)) ? lower(ext.substr(0, 4)) : ".asc";
        linkPath_ = folder_ + "/raster" + ext;
        folder = folder_ + "/";
        file = "raster" + ext;
    }
    copyForCleanup(gCleanupCfg, cfgPath_);
    copyForCleanup(gCleanupLink, linkPath_);
    copyForCleanup(gCleanupFolder, folder_);
    // Armed before the link and the file are made, so a signal in between finds their paths.
    // Removing one that does not exist yet merely fails.
    gCleanupArmed = 1;
    // The link holds the absolute path, since a relative target would be looked up from the
    // temporary folder.
    if (!linkPath_.empty() && ::symlink(raster.c_str(), linkPath_.c_str()) != 0) {
        *error = "cannot link " + raster + " into " + folder_ + ": " + std::strerror(errno);
        // Nothing was made under this name, so the destructor must not try to remove it.
        linkPath_.clear();
        return false;
    }
    // O_EXCL insists on a new file, and 0600 lets just its owner read it.
    const int fd = ::open(cfgPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot write " + cfgPath_ + ": " + std::strerror(errno);
        cfgPath_.clear();
        return false;
    }
    const bool written = writeAll(fd, rasterConfigurationText(section, folder, file));
    // close stands first in the test so that the descriptor is closed even after a failed write.
    // cfgPath_ is kept here, so the destructor removes the partial file.
    if (::close(fd) != 0 || !written) {
        *error = "cannot write " + cfgPath_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void removeRasterConfigurationOnSignal()
{
    // Uses just unlink, rmdir and the fixed buffers, because a signal handler may not allocate or
    // touch strings. Unlinking the link leaves the raster itself alone, and the folder comes last
    // because it must be empty.
    if (!gCleanupArmed)
        return;
    if (gCleanupLink[0])
        ::unlink(gCleanupLink);
    if (gCleanupCfg[0])
        ::unlink(gCleanupCfg);
    if (gCleanupFolder[0])
        ::rmdir(gCleanupFolder);
}
