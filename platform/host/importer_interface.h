// The host's importer interface: the object a plug-in hands back from its one export, through
// which the host learns the importer's identity, shows its options and runs a conversion.
// Strings are narrow; paths hold UTF-8. The host never deletes the object: the plug-in does,
// when it is unloaded.
#pragma once

#include <cstdint>
#include <string>

class HostProgressCallback;

class SketchUpModelImporterInterface {
public:
    // Identifier of the importer, unique among the host's importers.
    virtual std::string ImporterId() const = 0;
    // Number of file extensions the importer reads.
    virtual std::int32_t ExtensionCount() const = 0;
    // One extension, without the dot.
    virtual std::string ExtensionAt(std::int32_t index) const = 0;
    // Text of the file-type filter in the host's open dialog.
    virtual std::string FilterDescription() const = 0;
    virtual bool HasOptionsDialog() const { return false; }
    // Modal; returns when the user closed the dialog.
    virtual void ShowOptionsDialog() {}
    virtual bool FlagQuery() const { return true; }
    // Reads inputPath and writes the model file outputPath; callback may be null and is only
    // used during the call. true when the import succeeded.
    virtual bool ConvertToModel(const std::string& inputPath, const std::string& outputPath,
                                HostProgressCallback* callback) = 0;
    virtual void EmptyHook() {}
    virtual std::int32_t ZeroQuery() const { return 0; }
};

// The plug-in's one export, looked up by this name (C linkage, no arguments). Null when the
// importer object could not be made; a later call tries again.
extern "C" {
typedef SketchUpModelImporterInterface* (*GetSketchUpModelImporterInterfaceFn)();
}
inline constexpr const char kImporterExportName[] = "GetSketchUpModelImporterInterface";
