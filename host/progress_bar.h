// The host's progress callback: a one-line bar on standard error, redrawn when a report
// changes its text. Log text handed to it (LogRelay) is written with the bar erased first and
// drawn again after it once the text ends a line. Calls may come from two threads.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "platform/host/progress_callback.h"
#include "core/saved_model.h"

class ProgressBar : public HostProgressCallback {
public:
    // draw false: the reports are taken and nothing is shown.
    explicit ProgressBar(bool draw);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    bool CancelRequested() override;
    void ReportPercent(double percent) override;
    void SetStepCount(int steps) override;
    void StepDone() override;
    void ReportMessage(const std::string& message) override;

    // Erases the bar's line, if one was drawn.
    void finish();
    // The bar is drawn only while allowed() holds; once it does not, the bar is erased and
    // stays off.
    void drawWhile(std::function<bool()> allowed);
    // Log text for the terminal the bar is on: written to fd with the bar out of its way.
    void logged(const char* bytes, std::size_t size, int fd);

    double percent() const { return percent_; }
    // The last message, as reported (line breaks and other controls as blanks).
    const std::string& message() const { return message_; }
    int reports() const { return reports_; }
    // What the importer's save said it wrote; false when it said nothing.
    bool saved(SavedModel* saved) const
    {
        if (hasSaved_)
            *saved = saved_;
        return hasSaved_;
    }

private:
    // Both with mutex_ held.
    void redraw();
    void erase();

    std::mutex mutex_;
    std::function<bool()> allowed_;
    bool lineOpen_ = false; // the log's last text did not end its line

    bool draw_;
    bool shown_ = false;
    double percent_ = 0.0;
    int reports_ = 0;
    std::string message_;
    std::string drawn_; // the text on the terminal now
    SavedModel saved_;
    bool hasSaved_ = false;
};
