// The plug-in's export and its application object, whose start and exit hooks run when the
// library is loaded and unloaded.
#include <new>

#include "platform/host/importer_interface.h"
#include "platform/os/module.h"
#include "plugin/vendral_importer_plugin.h"

VENDRAL_EMBED_VERSION_NOTE(VENDRAL_VERSION_MAJOR, VENDRAL_VERSION_MINOR, VENDRAL_VERSION_PATCH,
                           VENDRAL_VERSION_BUILD);

namespace {

// The one importer object of the process, made by the first export call.
CVendralImporterPluginWin* gImporter = nullptr;

} // namespace

class CVendralImporterApp {
public:
    CVendralImporterApp() { InitInstance(); }
    ~CVendralImporterApp() { ExitInstance(); }
    CVendralImporterApp(const CVendralImporterApp&) = delete;
    CVendralImporterApp& operator=(const CVendralImporterApp&) = delete;

    bool InitInstance() { return true; }

    // Deletes the importer object, if the export ever made one.
    int ExitInstance()
    {
        if (gImporter) {
            delete gImporter;
            gImporter = nullptr;
        }
        return 0;
    }
};

// Constructed when the library is loaded, destroyed when it is unloaded.
static CVendralImporterApp theApp;

extern "C" __attribute__((visibility("default"))) SketchUpModelImporterInterface* GetSketchUpModelImporterInterface()
{
    if (!gImporter)
        gImporter = new (std::nothrow) CVendralImporterPluginWin();
    return gImporter;
}
