// Model context: API start and end, model creation, units, saving.
#include "model/model_context.h"

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "model/output_limit.h"
#include "platform/os/text.h"

// The matching SUTerminate is in saveAndClose, not in the destructor, so a context dropped without
// that call leaves the API initialised.
ModelContext::ModelContext(ProgressTracker* tracker) : progress(tracker) { SUInitialize(); }

ModelContext::~ModelContext() = default;

bool ModelContext::createModel(const char* path)
{
    if (SUModelCreate(&model) != SU_ERROR_NONE) {
        // With a null handle saveAndClose skips saving and releasing and only terminates the API.
        model.ptr = nullptr;
        return false;
    }
    // A failed units query does not fail the creation: the model goes on with the inch factor, 1 /
    // 0.0254.
    updateUnitFactor();
    outputPath = path ? path : "";
    return true;
}

bool ModelContext::updateUnitFactor()
{
    std::int32_t units = 0;
    if (SUModelGetUnits(model, &units) != SU_ERROR_NONE) {
        unitFactor = 39.37007874015748;
        return false;
    }
    switch (units) {
    case SUModelUnits_Feet:
        unitFactor = 3.280839895013124;
        break;
    case SUModelUnits_Millimeters:
        unitFactor = 1000.0;
        break;
    case SUModelUnits_Centimeters:
        unitFactor = 100.0;
        break;
    case SUModelUnits_Meters:
        unitFactor = 1.0;
        break;
    default: // inches, and any code we do not know
        unitFactor = 39.37007874015748;
        break;
    }
    return true;
}

bool ModelContext::reserveOutput(std::int32_t width, std::int32_t height, std::int32_t segmentsX,
                                 std::int32_t segmentsY, bool simplified)
{
    if (outputTooLarge)
        return false;
    if (!isGlbPath(outputPath))
        return true;
    if (simplified) {
        outputSimplified = true;
        return true;
    }
    // The sum runs over the sections, and a sum equal to the limit still passes. With two sections
    // of 2.5 GiB the first is accepted; the second brings the sum to 5.00 GiB, the figure logged,
    // and sets outputTooLarge, so later calls stop at the top without logging again.
    outputBytes += glbTerrainBytes(width, height, segmentsX, segmentsY);
    if (outputBytes <= outputMostBytes)
        return true;
    outputTooLarge = true;
    logPrint(L"ERROR: The model would take about %.2f GiB, more than the 4 GiB a .glb file can hold; nothing "
             L"was built. Save as .obj, set MAXERROR to simplify the terrain, or import smaller sections.\n",
             static_cast<double>(outputBytes) / (1024.0 * 1024.0 * 1024.0));
    return false;
}

bool ModelContext::saveAndClose()
{
    bool written = false;
    if (model.ptr) {
        // The counts as built, simplification, joins and pictures included, before the writer
        // is asked.
        if (!outputPath.empty() && !outputTooLarge && isGlbPath(outputPath)) {
            const std::uint64_t bytes = glbModelBytes(model) + pictureBytes;
            if (bytes > outputMostBytes) {
                outputTooLarge = true;
                logPrint(L"ERROR: The model takes about %.2f GiB, more than the 4 GiB a .glb file can hold; "
                         L"nothing was saved. %ls\n",
                         static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0),
                         outputSimplified
                             ? L"Save as .obj, raise MAXERROR to simplify the terrain further, or import smaller "
                               L"sections."
                             : L"Save as .obj, set MAXERROR to simplify the terrain, or import smaller sections.");
            }
        }
        if (!outputPath.empty() && !outputTooLarge) {
            // Cleared so that a non-zero errno after the call comes from this save, not from
            // something earlier.
            errno = 0;
            saved = SUSaveReport{};
            if (progress) {
                // The lambda captures nothing, so it converts to a plain function pointer; the
                // tracker reaches it through context.
                saved.progress = [](void* tracker, double share) {
                    static_cast<ProgressTracker*>(tracker)->saveProgress(share);
                };
                saved.context = progress;
            }
            const SUResult result = SUModelSaveToFileWithReport(model, outputPath.c_str(), &saved);
            written = result == SU_ERROR_NONE;
            if (!written) {
                // The system's own words when it had a reason; always in English, whatever the
                // host's locale.
                const int error = errno;
                // errno is used just for a failed write. strerrordesc_np gives null for a number
                // it does not know, and SUResultText then supplies the words.
                const char* reason = result == SU_ERROR_WRITE_FAILED && error != 0 ? ::strerrordesc_np(error)
                                                                                   : nullptr;
                if (!reason)
                    reason = SUResultText(result);
                logPrint(L"ERROR: The model could not be saved: %s.\n", vendral::os::utf8ToWide(reason).c_str());
            }
        }
        // Released whether or not the save succeeded; the null handle makes a second call skip
        // this block.
        SUModelRelease(&model);
        model.ptr = nullptr;
    }
    // Also reached when no model was created, to balance the constructor's SUInitialize.
    SUTerminate();
    return written;
}
