/*
 * Answers the host's questions about the importer from fixed strings and runs each conversion as
 * one ImportJob. The debug flag links the two halves: the options dialog sets it, and the next
 * ConvertToModel reads it to decide on a console. ConvertToModel turns exceptions from the job
 * into a false result, then closes the console if it opened one. The version printed there comes
 * from the plug-in file on disk, found relative to the host executable.
 */
#include "plugin/vendral_importer_plugin.h"

#include <new>
#include <vector>

#include "job/import_job.h"
#include "core/log.h"
#include "platform/os/console.h"
#include "platform/os/dialog.h"
#include "platform/os/module.h"
#include "platform/os/text.h"
#include "plugin/import_options_dialog.h"

CVendralImporterPlugin::CVendralImporterPlugin()
    : identifier("Quillon.VendralImporter"), description("Vendral Files (*.cfg)"), extension("cfg")
{
}

std::string CVendralImporterPlugin::ImporterId() const { return identifier; }

std::int32_t CVendralImporterPlugin::ExtensionCount() const { return 1; }

std::string CVendralImporterPlugin::ExtensionAt(std::int32_t) const { return extension; }

std::string CVendralImporterPlugin::FilterDescription() const { return description; }

bool CVendralImporterPlugin::HasOptionsDialog() const { return true; }

bool CVendralImporterPlugin::FlagQuery() const { return false; }

void CVendralImporterPlugin::EmptyHook() {}

bool CVendralImporterPlugin::ConvertToModel(const std::string& inputPath, const std::string& outputPath,
                                            HostProgressCallback* callback)
{
    bool written = false;
    // Nothing may escape to the host; memory running out mid-import counts as a failed import.
    try {
        ImportJob importer;
        // The job gets the flag even when no console can be opened.
        importer.setDebugFlag(debugFlag);
        if (debugFlag && vendral::os::allocConsole()) {
            vendral::os::setConsoleTitle(L"Vendral Debug Window");
            consoleOpen = true;
            std::uint32_t major, minor, patch, build;
            // A version that cannot be read only drops this line; the import goes on.
            if (readDllVersion(&major, &minor, &patch, &build))
                logPrint(L"DLL version %d.%d.%d.%d\n", static_cast<std::int32_t>(major),
                         static_cast<std::int32_t>(minor), static_cast<std::int32_t>(patch),
                         static_cast<std::int32_t>(build));
        }
        // With a count of zero or less, run is not called and written stays false, so the host
        // sees a failed import.
        int sections = importer.loadConfiguration(inputPath.c_str());
        // A model file exists only when run wrote one.
        if (sections > 0)
            written = importer.run(outputPath.c_str(), callback);
    } catch (const std::bad_alloc&) {
        // Said whatever the debug flag, as a section's failures are; the line itself may
        // find no memory either.
        written = false;
        try {
            logPrint(L"ERROR: The import failed: out of memory.\n");
        } catch (...) {
        }
    } catch (...) {
        written = false;
    }
    // Placed after the handlers so that success and caught failures both end here, with the job
    // already destroyed.
    if (consoleOpen) {
        logPrint(written ? L"Import completed\n" : L"Import failed\n");
        vendral::os::freeConsole();
        consoleOpen = false;
    }
    return written;
}

bool CVendralImporterPlugin::pluginFilePath(wchar_t* buffer, std::size_t size) const
{
    if (vendral::os::moduleFileName(buffer, size) == 0)
        return false;
    // Each step edits buffer in place and returns 0 on success, so the order matters:
    // /opt/host/app becomes /opt/host, then /opt/host/Importers, then the full file path.
    return vendral::os::pathCchRemoveFileSpec(buffer, size) == 0 &&
           vendral::os::pathCchAppend(buffer, size, L"Importers") == 0 &&
           vendral::os::pathCchAppend(buffer, size, L"vendralimporter.so") == 0;
}

bool CVendralImporterPlugin::readDllVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* patch,
                                            std::uint32_t* build) const
{
    std::vector<wchar_t> moduleName(4096); // a Linux path may be far longer than MAX_PATH
    if (!pluginFilePath(moduleName.data(), moduleName.size()))
        return false;
    std::string path = vendral::os::wideToUtf8(std::wstring(moduleName.data()));
    vendral::os::FileVersion version;
    // Each 32-bit half packs two numbers, the first in its upper 16 bits: a versionMS of
    // 0x00020005 gives major 2, minor 5.
    if (!vendral::os::readFileVersion(path.c_str(), &version))
        return false;
    *major = version.versionMS >> 16;
    *minor = version.versionMS & 0xffffu;
    *patch = version.versionLS >> 16;
    *build = version.versionLS & 0xffffu;
    return true;
}

void CVendralImporterPluginWin::ShowOptionsDialog()
{
    ImportOptionsDialog dialog(nullptr);
    // The box opens showing the current flag, so OK without a click changes nothing.
    dialog.setShowDebugConsole(debugFlag);
    if (dialog.DoModal() == vendral::os::kDialogOk)
        debugFlag = dialog.getShowDebugConsole();
}

CVendralImporterPluginWin::~CVendralImporterPluginWin() = default;
