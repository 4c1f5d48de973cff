// vendral-import: loads the importer plug-in and runs one import, as the modelling
// application would, through the host's importer interface only.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/model_summary.h"
#include "host/progress_bar.h"
#include "host/raster_import.h"
#include "platform/host/importer_interface.h"
#include "platform/os/dialog.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: vendral-import [--debug] [--options] [--plugin PATH] [--quiet] CONFIG OUTPUT\n"
    "       vendral-import [options] [--nodata V] [--segments X,Y] [--utmzone ZONE]\n"
    "                      [--crs TEXT] [--holes] [--maxerror METRES] RASTER.tif|RASTER.asc OUTPUT\n"
    "       vendral-import --info [--plugin PATH]\n"
    "       vendral-import --help | --version\n";

const char kHelp[] =
    "\n"
    "Imports the map sections of CONFIG (a .cfg file, or - for standard input) into the model\n"
    "file OUTPUT, whose extension chooses the format: .glb (binary glTF) or .obj (Wavefront OBJ).\n"
    "A raster (.tif or .asc) in place of CONFIG is imported whole as one section.\n"
    "\n"
    "  --debug        tick \"Show Debug Console\" in the importer's options: the import's log\n"
    "                 goes to standard output\n"
    "  --options      show the importer's options dialog before the import\n"
    "  --plugin PATH  the plug-in to load (default: Importers/vendralimporter.so beside\n"
    "                 this program)\n"
    "  --quiet        no progress bar and no summary line\n"
    "  --info         print the importer's identifier, extensions and description\n"
    "  --nodata V     with a raster: the height given to its no-data samples (NODATA)\n"
    "  --segments X,Y with a raster: groups across and down (SEGMENTS; 0 chooses)\n"
    "  --utmzone ZONE with a raster: its UTM zone, such as 33N or 33S (UTMZONE)\n"
    "  --crs TEXT     with a raster: its coordinate system, any text PROJ takes, such as\n"
    "                 EPSG:2056, a PROJ string or WKT (CRS; over the raster's own and UTMZONE)\n"
    "  --holes        with a raster: leave out the cells with a no-data corner (HOLES = YES)\n"
    "  --maxerror M   with a raster: as few triangles as keep every sample within M metres\n"
    "                 of the surface (MAXERROR; 0: every cell)\n"
    "  --damaged nodata with a raster: blocks or values that cannot be read take the no-data\n"
    "                 value, with a warning, instead of failing the import (DAMAGED = NODATA)\n"
    "\n"
    "Standard output carries only the import's log; the progress bar (when standard error is\n"
    "a terminal and the log is not shown on it) and the summary line go to standard error.\n"
    "Exit status: 0 the import succeeded, 1 it did not, 2 usage error or plug-in not loaded.\n";

struct Options {
    bool debug = false;
    bool options = false;
    bool quiet = false;
    bool info = false;
    bool help = false;
    bool version = false;
    std::string plugin;
    std::vector<std::string> operands;
    RasterSection raster; // the section keys given for a raster operand
    std::string sectionOptionGiven; // the first of them, for a wrong use
};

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
    if (!hasModelExtension(options->operands[1]))
        return usageError("OUTPUT must end in .glb or .obj: " + options->operands[1]);
    if (!options->sectionOptionGiven.empty() && !isRasterPath(options->operands[0]))
        return usageError(options->sectionOptionGiven + " goes with a raster (.tif or .asc), not with " +
                          options->operands[0]);
    options->raster.raster = options->operands[0];
    return 0;
}

// An import ended by a stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, the limits' SIGXCPU and
// SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM) exits with 128 + the signal's number, as a shell reports it. The plug-in's own cleanups (its temporary file, the terminal) run first.
void onStopSignal(int sig)
{
    removeRasterConfigurationOnSignal();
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
    if (isRasterPath(config)) {
        struct stat info;
        if (::stat(config.c_str(), &info) != 0) {
            std::fprintf(stderr, "vendral-import: cannot read %s: %s\n", config.c_str(), std::strerror(errno));
            return kExitFailed;
        }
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

    // With the log on the same terminal a bar would tear its lines apart.
    bool logOnTerminal = options.debug && ::isatty(STDOUT_FILENO);
    bool draw = !options.quiet && !logOnTerminal && ::isatty(STDERR_FILENO);
    ProgressBar bar(draw);
    bool ok = importer->ConvertToModel(config, output, &bar);
    bar.finish();
    std::fflush(stdout);

    if (!ok) {
        std::fprintf(stderr, "vendral-import: import of %s failed; no model written\n", options.operands[0].c_str());
        return kExitFailed;
    }
    if (!options.quiet) {
        ModelSummary summary;
        std::string error;
        if (readModelSummary(output, &summary, &error))
            std::fprintf(stderr, "%s\n", formatSummary(output, summary).c_str());
        else
            std::fprintf(stderr, "%s: written, but cannot be read back: %s\n", output.c_str(), error.c_str());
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
