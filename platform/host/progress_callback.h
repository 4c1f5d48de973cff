// The host's progress interface, handed to an importer's ConvertToModel (possibly null).
// An importer calls ReportPercent and ReportMessage; the host implements all five.
#pragma once

#include <string>

class HostProgressCallback {
public:
    // Whether the user asked the host to stop the import.
    virtual bool CancelRequested() = 0;
    // The share of the import done so far, 0 to 100.
    virtual void ReportPercent(double percent) = 0;
    // Number of steps the import will report (0: unknown).
    virtual void SetStepCount(int steps) = 0;
    // One more step done.
    virtual void StepDone() = 0;
    // A short text describing the current work.
    virtual void ReportMessage(const std::string& message) = 0;

protected:
    ~HostProgressCallback() = default;
};
