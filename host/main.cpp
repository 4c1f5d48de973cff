// vendral-import: loads the importer plug-in and runs one import, as the modelling
// application would, through the host's importer interface only.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/contours.h"
#include "host/log_relay.h"
#include "host/model_summary.h"
#include "host/print_file.h"
#include "host/path_checks.h"
#include "host/progress_bar.h"
#include "host/preview.h"
#include "host/raster_import.h"
#include "platform/host/importer_interface.h"
#include "platform/os/dialog.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: vendral-import [--debug] [--options] [--plugin PATH] [--quiet] [--strict] CONFIG OUTPUT\n"
    "       vendral-import [options] [--nodata V] [--segments X,Y] [--utmzone ZONE]\n"
    "                      [--crs TEXT] [--holes] [--fill] [--maxerror METRES] [--void V] RASTER OUTPUT\n"
    "                      (either with [--preview PNG]; a raster with [--image PATH] [--imagecrs TEXT])\n"
    "       vendral-import [options] --solid [--base [@]METRES] [--print-scale 1:N | --print-size MM]\n"
    "                      [--zscale F] [--contours MM] RASTER OUTPUT.stl|OUTPUT.3mf\n"
    "       vendral-import --info [--plugin PATH]\n"
    "       vendral-import --help | --version\n";

const char kHelp[] =
    "\n"
    "Imports the map sections of CONFIG (a .cfg file, or - for standard input) into the model\n"
    "file OUTPUT, whose extension chooses the format: .glb (binary glTF), .obj (Wavefront OBJ),\n"
    ".stl (binary STL) or .3mf (3D Manufacturing Format).\n"
    "A raster (.tif or .asc, or another DEM format GDAL reads: .hgt, .vrt, .img, .nc, .bil,\n"
    ".xyz, .grd, .dem, ...) in place of CONFIG is imported whole as one section.\n"
    "\n"
    "  --debug        tick \"Show Debug Console\" in the importer's options: the import's log\n"
    "                 goes to standard output\n"
    "  --options      show the importer's options dialog before the import\n"
    "  --plugin PATH  the plug-in to load (default: Importers/vendralimporter.so beside\n"
    "                 this program)\n"
    "  --quiet        no progress bar and no summary line\n"
    "  --strict       fail (exit 1, no model) when any section builds no terrain\n"
    "  --info         print the importer's identifier, extensions and description\n"
    "  --nodata V     with a raster: the height given to its no-data samples (NODATA;\n"
    "                 without it they are holes)\n"
    "  --segments X,Y with a raster: groups across and down (SEGMENTS; 0 chooses)\n"
    "  --utmzone ZONE with a raster: its UTM zone, such as 33N or 33S (UTMZONE)\n"
    "  --crs TEXT     with a raster: its coordinate system, any text PROJ takes, such as\n"
    "                 EPSG:2056, a PROJ string or WKT (CRS; over the raster's own and UTMZONE)\n"
    "  --holes        with a raster: leave out the cells with a no-data corner (HOLES = YES)\n"
    "  --maxerror M   with a raster: as few triangles as keep every sample within M metres\n"
    "                 of the surface (MAXERROR; 0: every cell)\n"
    "  --fill         with a raster: no-data cells filled smoothly from their neighbours\n"
    "                 (FILL = YES); without --nodata the rest are holes\n"
    "  --damaged nodata with a raster: blocks or values that cannot be read take the no-data\n"
    "                 value, with a warning, instead of failing the import (DAMAGED = NODATA)\n"
    "  --void V       with a raster: the value that marks its no-data samples, when the\n"
    "                 raster does not say (VOID)\n"
    "  --image PATH   with a raster: a georeferenced picture to drape on it (IMAGE)\n"
    "  --imagecrs TEXT with a raster: the picture's coordinate system (IMAGECRS)\n"
    "  --preview PNG  after the model, a picture of it seen from above: its drape, else a\n"
    "                 hillshade (at most 2048 pixels a side)\n"
    "  --solid        with a raster: close the terrain into one solid on a flat base (SOLID)\n"
    "  --base B       with --solid: the base B metres below the lowest point (default a tenth\n"
    "                 of the height range), or at the height @B (BASE)\n"
    "\n"
    "OUTPUT.stl (binary STL) and OUTPUT.3mf are written in millimetres for printing:\n"
    "  --print-scale 1:N  one millimetre of print for N millimetres of terrain\n"
    "  --print-size MM    the longer horizontal side MM millimetres long (default: true size)\n"
    "  --zscale F         heights F times as high on top of that\n"
    "  --contours MM      also one SVG drawing per sheet of MM millimetres, the body's outline\n"
    "                     halfway up the sheet, as OUTPUT-layer-NN.svg beside OUTPUT\n"
    "\n"
    "Standard output carries only the import's log; the progress bar (when standard error is\n"
    "a terminal and the log is not shown on it) and the summary line go to standard error.\n"
    "Exit status: 0 the import succeeded, 1 it did not, 2 usage error or plug-in not loaded.\n";

struct Options {
    bool debug = false;
    bool options = false;
    bool quiet = false;
    bool strict = false;
    bool info = false;
    bool help = false;
    bool version = false;
    std::string plugin;
    std::string preview; // a .png to write after the model, or empty
    std::vector<std::string> operands;
    RasterSection raster; // the section keys given for a raster operand
    std::string sectionOptionGiven; // the first of them, for a wrong use
};

// The print export's settings, handed to the host API's writer through its environment.
struct PrintOptions {
    std::string scale, size, zscale; // "1:N", millimetres, factor; empty when not given
    double contours = 0;             // sheet thickness in millimetres; 0: no layers
    std::string firstGiven;
};

// A positive finite number of the whole text.
bool positiveNumber(const std::string& text, double* value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    *value = std::strtod(begin, &end);
    return !text.empty() && *end == '\0' && errno == 0 && std::isfinite(*value) && *value > 0 &&
           (text[0] >= '0' && text[0] <= '9' ? true : text[0] == '.');
}

// Takes --print-scale, --print-size, --zscale and --contours (with the value after a blank
// or "="). 1 when arg was one of them, 0 when not, -1 with *error set for a bad value.
int parsePrintOption(int argc, char** argv, int* i, PrintOptions* print, std::string* error)
{
    const std::string arg = argv[*i];
    static const char* const names[] = {"--print-scale", "--print-size", "--zscale", "--contours"};
    for (const char* name : names) {
        const std::string n = name;
        if (arg != n && arg.rfind(n + "=", 0) != 0)
            continue;
        std::string value;
        if (arg.size() > n.size())
            value = arg.substr(n.size() + 1);
        else if (*i + 1 < argc)
            value = argv[++*i];
        else {
            *error = n + " needs a value";
            return -1;
        }
        double number = 0;
        if (n == "--print-scale") {
            if (value.rfind("1:", 0) != 0 || !positiveNumber(value.substr(2), &number)) {
                *error = "--print-scale needs 1:N with N a positive number: " + value;
                return -1;
            }
            print->scale = value;
        } else if (!positiveNumber(value, &number)) {
            *error = n + " needs a positive number: " + value;
            return -1;
        } else if (n == "--print-size") {
            print->size = value;
        } else if (n == "--zscale") {
            print->zscale = value;
        } else {
            print->contours = number;
        }
        if (print->firstGiven.empty())
            print->firstGiven = n;
        return 1;
    }
    return 0;
}

PrintOptions printOptions;

// The options that give a raster's section keys: each checks its value and keeps it.
struct SectionOption {
    const char* name;
    bool (*parse)(const std::string& text, std::string* value, std::string* error);
    std::string RasterSection::*field;
};

const SectionOption kSectionOptions[] = {
    {"--nodata", parseNoData, &RasterSection::noData},
    {"--segments", parseSegments, &RasterSection::segments},
    {"--utmzone", parseUtmZone, &RasterSection::utmZone},
    {"--crs", parseCrs, &RasterSection::crs},
    {"--maxerror", parseMaxError, &RasterSection::maxError},
    {"--damaged", parseDamaged, &RasterSection::damaged},
    {"--void", parseVoid, &RasterSection::voidValue},
    {"--image", parseImagePath, &RasterSection::image},
    {"--imagecrs", parseCrs, &RasterSection::imageCrs},
    {"--base", parseBase, &RasterSection::base},
};

// The section option arg names (as --name or --name=VALUE), or null.
const SectionOption* sectionOption(const std::string& arg)
{
    for (const SectionOption& o : kSectionOptions) {
        const std::string name = o.name;
        if (arg == name || arg.rfind(name + "=", 0) == 0)
            return &o;
    }
    return nullptr;
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "vendral-import: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

// 0 when the arguments were understood, else the exit status of a usage error.
int parseArguments(int argc, char** argv, Options* options)
{
    bool operandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (operandsOnly || arg.empty() || arg[0] != '-' || arg == "-") {
            options->operands.push_back(arg);
        } else if (arg == "--") {
            operandsOnly = true;
        } else if (arg == "--debug") {
            options->debug = true;
        } else if (arg == "--options") {
            options->options = true;
        } else if (arg == "--quiet") {
            options->quiet = true;
        } else if (arg == "--strict") {
            options->strict = true;
        } else if (arg == "--info") {
            options->info = true;
        } else if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else if (arg == "--version") {
            options->version = true;
        } else if (arg == "--plugin") {
            if (i + 1 >= argc)
                return usageError("--plugin needs a path");
            options->plugin = argv[++i];
        } else if (arg.rfind("--plugin=", 0) == 0) {
            options->plugin = arg.substr(9);
        } else if (arg == "--preview" || arg.rfind("--preview=", 0) == 0) {
            if (arg == "--preview" && i + 1 >= argc)
                return usageError("--preview needs a path");
            options->preview = arg == "--preview" ? argv[++i] : arg.substr(10);
            if (!hasPngExtension(options->preview))
                return usageError("--preview must end in .png: " + options->preview);
        } else if (const SectionOption* o = sectionOption(arg)) {
            const std::size_t nameLength = std::strlen(o->name);
            std::string value;
            if (arg.size() > nameLength) {
                value = arg.substr(nameLength + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return usageError(std::string(o->name) + " needs a value");
            }
            std::string error;
            if (!o->parse(value, &(options->raster.*(o->field)), &error))
                return usageError(error);
            if (options->sectionOptionGiven.empty())
                options->sectionOptionGiven = o->name;
        } else if (arg == "--holes") {
            options->raster.holes = true;
            if (options->sectionOptionGiven.empty())
                options->sectionOptionGiven = arg;
        } else if (arg.rfind("--holes=", 0) == 0) {
            return usageError("--holes takes no value");
        } else if (arg == "--fill") {
            options->raster.fill = true;
            if (options->sectionOptionGiven.empty())
                options->sectionOptionGiven = arg;
        } else if (arg == "--solid") {
            options->raster.solid = true;
            if (options->sectionOptionGiven.empty())
                options->sectionOptionGiven = arg;
        } else if (arg.rfind("--solid=", 0) == 0) {
            return usageError("--solid takes no value");
        } else if (std::string error; int taken = parsePrintOption(argc, argv, &i, &printOptions, &error)) {
            if (taken < 0)
                return usageError(error);
        } else {
            return usageError("unknown option " + arg);
        }
    }
    if (options->help || options->version)
        return 0;
    if (options->info) {
        if (!options->operands.empty() || options->debug || options->options)
            return usageError("--info takes no other arguments");
        return 0;
    }
    if (options->operands.size() != 2)
        return usageError(options->operands.size() < 2 ? "CONFIG and OUTPUT are needed" : "too many arguments");
    if (!hasModelExtension(options->operands[1]) && !isPrintPath(options->operands[1]))
        return usageError("OUTPUT must end in .glb, .obj, .stl or .3mf: " + options->operands[1]);
    if (!printOptions.firstGiven.empty() && !isPrintPath(options->operands[1]))
        return usageError(printOptions.firstGiven + " goes with an .stl or .3mf OUTPUT, not with " +
                          options->operands[1]);
    if (!printOptions.scale.empty() && !printOptions.size.empty())
        return usageError("--print-scale and --print-size exclude each other");
    if (!options->sectionOptionGiven.empty() && !isRasterPath(options->operands[0]))
        return usageError(options->sectionOptionGiven + " goes with a raster, not with " +
                          options->operands[0]);
    options->raster.raster = options->operands[0];
    return 0;
}

// An import ended by a stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, the limits' SIGXCPU and
// SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM) exits with 128 + the signal's number, as a shell
// reports it. The plug-in's own cleanups (its temporary file, the terminal) run first.
// With --strict the model is written under a private name beside OUTPUT first.
char gStrictModel[4096 + 64];

void onStopSignal(int sig)
{
    removeRasterConfigurationOnSignal();
    if (gStrictModel[0])
        ::unlink(gStrictModel);
    ::_exit(128 + sig);
}

void stopOnSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM})
        ::sigaction(sig, &action, nullptr);
    // A log reader that went away (| head) loses the rest of the log, not the model.
    ::signal(SIGPIPE, SIG_IGN);
}

// Importers/vendralimporter.so in the folder of this executable.
std::string defaultPluginPath()
{
    std::vector<char> exe(4096);
    ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0)
        return "Importers/vendralimporter.so";
    std::string path(exe.data(), static_cast<std::size_t>(n));
    path.erase(path.find_last_of('/') + 1);
    return path + "Importers/vendralimporter.so";
}

// Runs the importer's own options dialog with a given answer, as if the user had given it.
void answerOptionsDialog(SketchUpModelImporterInterface* importer, const char* answer)
{
    const char* previous = std::getenv(vendral::os::kDialogAnswerVariable);
    std::string saved = previous ? previous : "";
    ::setenv(vendral::os::kDialogAnswerVariable, answer, 1);
    importer->ShowOptionsDialog();
    if (previous)
        ::setenv(vendral::os::kDialogAnswerVariable, saved.c_str(), 1);
    else
        ::unsetenv(vendral::os::kDialogAnswerVariable);
}

int runImport(SketchUpModelImporterInterface* importer, const Options& options)
{
    // "-" is standard input, which the plug-in opens by name as it opens any stream.
    std::string config = options.operands[0] == "-" ? "/dev/stdin" : options.operands[0];
    const std::string& output = options.operands[1];
    RasterConfiguration rasterConfig;
    // Both paths are checked before the import, which on a big DEM takes a while.
    std::string problem = configurationProblem(config, isRasterPath(config) ? "raster" : "configuration");
    if (problem.empty())
        problem = outputProblem(output);
    if (!problem.empty()) {
        std::fprintf(stderr, "vendral-import: %s\n", problem.c_str());
        return kExitFailed;
    }
    if (isRasterPath(config)) {
        std::string error;
        if (!rasterConfig.create(options.raster, &error)) {
            std::fprintf(stderr, "vendral-import: %s\n", error.c_str());
            return kExitFailed;
        }
        config = rasterConfig.path();
    }
    if (options.options && importer->HasOptionsDialog())
        importer->ShowOptionsDialog();
    if (options.debug)
        answerOptionsDialog(importer, "debug-on");

    // A debug log on the same terminal would have the bar redrawn after each of its lines:
    // the bar stays off when the log is asked for. An answer typed into the dialog is not
    // known here; the log relay below sees the console it opens.
    const char* answer = std::getenv(vendral::os::kDialogAnswerVariable);
    const bool debugAsked = options.debug || (options.options && answer && std::strcmp(answer, "debug-on") == 0);
    bool logOnTerminal = debugAsked && ::isatty(STDOUT_FILENO);
    bool draw = !options.quiet && !logOnTerminal && ::isatty(STDERR_FILENO);
    // The print writer's settings; none from the caller's environment stays in force.
    const std::pair<const char*, const std::string*> printSettings[] = {{"VENDRAL_PRINT_SCALE", &printOptions.scale},
                                                                        {"VENDRAL_PRINT_SIZE", &printOptions.size},
                                                                        {"VENDRAL_PRINT_ZSCALE", &printOptions.zscale}};
    for (const auto& [name, value] : printSettings) {
        if (value->empty())
            ::unsetenv(name);
        else
            ::setenv(name, value->c_str(), 1);
    }
    ProgressBar bar(draw);
    // A log line on the bar's terminal comes through the relay, which moves the bar out of
    // its way. Should the plug-in open its debug console on the terminal after all, the log
    // leaves the relay and the bar stays off.
    LogRelay relay;
    if (draw && ::isatty(STDOUT_FILENO)) {
        if (relay.start(&bar))
            bar.drawWhile([&relay] { return relay.carriesTheLog(); });
        else if (options.options)
            bar.drawWhile([] { return false; }); // the console would go unseen: no bar
    }
    // With --strict the model waits under a private name in OUTPUT's folder (same file
    // system, so the rename is atomic) until every section is known to have built terrain.
    std::string written = output;
    if (options.strict) {
        const std::size_t slash = output.find_last_of('/');
        const std::size_t dot = output.find_last_of('.');
        written = output.substr(0, slash + 1) + "." + output.substr(slash + 1, dot - slash - 1) + ".strict-" +
                  std::to_string(::getpid()) + output.substr(dot);
        if (written.size() < sizeof gStrictModel)
            std::memcpy(gStrictModel, written.c_str(), written.size() + 1);
    }
    bool ok = importer->ConvertToModel(config, written, &bar);
    std::fflush(stdout);
    relay.stop();
    bar.finish();
    // The plug-in's last message says how many sections built terrain.
    int built = -1, sections = -1;
    const bool counted =
        std::sscanf(bar.message().c_str(), "%d of %d file sections built terrain", &built, &sections) == 2;
    if (options.strict) {
        const bool all = counted && built == sections;
        const bool moved = ok && all && ::rename(written.c_str(), output.c_str()) == 0;
        const int reason = errno;
        if (!moved)
            ::unlink(written.c_str());
        gStrictModel[0] = '\0';
        if (ok && !all) {
            std::fprintf(stderr, "vendral-import: --strict: %d of %d file sections built no terrain; no model written\n",
                         counted ? sections - built : -1, sections);
            return kExitFailed;
        }
        if (ok && !moved) {
            std::fprintf(stderr, "vendral-import: cannot write the model %s: %s\n", output.c_str(), std::strerror(reason));
            return kExitFailed;
        }
    }

    if (!ok) {
        std::fprintf(stderr, "vendral-import: import of %s failed; no model written\n", options.operands[0].c_str());
        return kExitFailed;
    }
    if (isPrintPath(output)) {
        PrintExtent extent;
        std::size_t triangles = 0;
        std::string error;
        if (!options.quiet) {
            if (readPrintExtent(output, &extent, &triangles, &error))
                std::fprintf(stderr, "%s\n", formatPrintSummary(output, extent, triangles).c_str());
            else
                std::fprintf(stderr, "%s: written, but cannot be read back: %s\n", output.c_str(), error.c_str());
        }
        std::vector<std::string> layers;
        if (printOptions.contours > 0) {
            PrintTriangles print;
            if (!readPrintFile(output, &print, &error)) {
                std::fprintf(stderr, "vendral-import: %s cannot be read back for its layers: %s\n", output.c_str(),
                             error.c_str());
                return kExitFailed;
            }
            if (!writeContourLayers(print, printOptions.contours, output, &layers, &error)) {
                std::fprintf(stderr, "vendral-import: %s\n", error.c_str());
                return kExitFailed;
            }
            if (!options.quiet)
                std::fprintf(stderr, "%zu layer%s: %s .. %s\n", layers.size(), layers.size() == 1 ? "" : "s",
                             layers.empty() ? "" : layers.front().c_str(), layers.empty() ? "" : layers.back().c_str());
        }
        return kExitOk;
    }
    if (!options.quiet) {
        // The summary is what the save said it wrote; only a plug-in that says nothing has its
        // file read back.
        ModelSummary summary;
        std::string error;
        const bool known = bar.saved(&summary);
        if (known || readModelSummary(output, &summary, &error))
            std::fprintf(stderr, "%s%s%s\n", formatSummary(output, summary).c_str(), counted ? "; " : "",
                         counted ? bar.message().c_str() : "");
        else
            std::fprintf(stderr, "%s: written, but cannot be read back: %s\n", output.c_str(), error.c_str());
    }
    if (!options.preview.empty()) {
        std::string error;
        if (!writePreview(output, options.preview, &error)) {
            std::fprintf(stderr, "vendral-import: %s written, but not its preview %s: %s\n", output.c_str(),
                         options.preview.c_str(), error.c_str());
            return kExitFailed;
        }
    }
    return kExitOk;
}

void printInfo(SketchUpModelImporterInterface* importer)
{
    std::printf("Identifier: %s\n", importer->ImporterId().c_str());
    std::int32_t count = importer->ExtensionCount();
    std::printf("Extensions:");
    for (std::int32_t i = 0; i < count; ++i)
        std::printf(" %s", importer->ExtensionAt(i).c_str());
    std::printf("\nDescription: %s\n", importer->FilterDescription().c_str());
    std::printf("Options dialog: %s\n", importer->HasOptionsDialog() ? "yes" : "no");
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (int status = parseArguments(argc, argv, &options))
        return status;
    if (options.help) {
        std::printf("%s%s", kUsage, kHelp);
        return kExitOk;
    }
    if (options.version) {
        std::printf("vendral-import %s\n", VENDRAL_VERSION);
        return kExitOk;
    }

    stopOnSignals();
    std::string pluginPath = options.plugin.empty() ? defaultPluginPath() : options.plugin;
    // dlopen searches the library path for a bare name; a path given here is meant as a file.
    if (pluginPath.find('/') == std::string::npos)
        pluginPath = "./" + pluginPath;
    void* library = ::dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "vendral-import: cannot load the plug-in %s: %s\n", pluginPath.c_str(),
                     why ? why : "unknown error");
        return kExitUsage;
    }
    auto getImporter = reinterpret_cast<GetSketchUpModelImporterInterfaceFn>(::dlsym(library, kImporterExportName));
    SketchUpModelImporterInterface* importer = getImporter ? getImporter() : nullptr;
    int status;
    if (!getImporter) {
        std::fprintf(stderr, "vendral-import: %s has no export %s\n", pluginPath.c_str(), kImporterExportName);
        status = kExitUsage;
    } else if (!importer) {
        std::fprintf(stderr, "vendral-import: the plug-in %s gave no importer\n", pluginPath.c_str());
        status = kExitUsage;
    } else if (options.info) {
        printInfo(importer);
        status = kExitOk;
    } else {
        status = runImport(importer, options);
    }
    std::fflush(stdout);
    ::dlclose(library);
    return status;
}
