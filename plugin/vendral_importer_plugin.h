// The importer object the host drives: identity, options dialog, and the convert operation
// that runs one import job with its optional debug console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/importer_interface.h"

class CVendralImporterPlugin : public SketchUpModelImporterInterface {
public:
    CVendralImporterPlugin();

    std::string ImporterId() const override;
    std::int32_t ExtensionCount() const override;
    // "cfg" whatever the index.
    std::string ExtensionAt(std::int32_t index) const override;
    std::string FilterDescription() const override;
    bool HasOptionsDialog() const override;
    void ShowOptionsDialog() override = 0;
    bool FlagQuery() const override;
    // Runs one import. With debugFlag set a console is opened when one can be (the log goes
    // to standard output either way), the plug-in's version is printed, and the console's last
    // line says whether the model file was written. true exactly when it was.
    bool ConvertToModel(const std::string& inputPath, const std::string& outputPath,
                        HostProgressCallback* callback) override;
    void EmptyHook() override;

    // The four numbers of the version embedded in the plug-in file at pluginFilePath.
    // false (outputs untouched) when there is no such file or it carries no version.
    bool readDllVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* patch,
                        std::uint32_t* build) const;
    // <folder of the host executable>/Importers/vendralimporter.so into buffer (size wide
    // characters, NUL-terminated). false when the executable's path cannot be read or the
    // result does not fit.
    bool pluginFilePath(wchar_t* buffer, std::size_t size) const;

    std::string identifier;
    std::string description;
    std::string extension;
    bool consoleOpen = false; // true while ConvertToModel has a debug console open
    bool debugFlag = false;   // "Show Debug Console", kept for the life of the object
};

class CVendralImporterPluginWin : public CVendralImporterPlugin {
public:
    // The options dialog: debugFlag becomes the box's state only when it ends with OK.
    void ShowOptionsDialog() override;
    virtual ~CVendralImporterPluginWin();
};
