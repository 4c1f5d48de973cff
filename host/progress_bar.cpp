#include "host/progress_bar.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace {

constexpr char kErase[] = "\r\033[K";

void writeAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a log reader that went away loses the rest of the log
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

ProgressBar::ProgressBar(bool draw) : draw_(draw) {}

ProgressBar::~ProgressBar() { finish(); }

bool ProgressBar::CancelRequested() { return false; }

void ProgressBar::ReportPercent(double percent)
{
    std::lock_guard lock(mutex_);
    percent_ = percent < 0.0 ? 0.0 : (percent > 100.0 ? 100.0 : percent);
    ++reports_;
    redraw();
}

void ProgressBar::SetStepCount(int) {}

void ProgressBar::StepDone() {}

void ProgressBar::ReportMessage(const std::string& message)
{
    std::lock_guard lock(mutex_);
    // What the save wrote is for the summary, not for the bar.
    if (SavedModel saved; parseSavedModel(message, &saved)) {
        saved_ = saved;
        hasSaved_ = true;
        return;
    }
    message_.clear();
    for (char c : message) // the message shares one terminal line with the bar
        message_.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
    redraw();
}

void ProgressBar::drawWhile(std::function<bool()> allowed)
{
    std::lock_guard lock(mutex_);
    allowed_ = std::move(allowed);
}

void ProgressBar::logged(const char* bytes, std::size_t size, int fd)
{
    if (size == 0)
        return;
    std::lock_guard lock(mutex_);
    erase();
    writeAll(fd, bytes, size);
    // A line the log has begun is left alone until it ends.
    lineOpen_ = bytes[size - 1] != '\n';
    redraw();
}

void ProgressBar::redraw()
{
    if (!draw_ || lineOpen_)
        return;
    if (allowed_ && !allowed_()) {
        // The log went to this terminal by another way: the bar stays off from now on.
        erase();
        draw_ = false;
        return;
    }
    constexpr int kWidth = 30;
    int filled = static_cast<int>(percent_ / 100.0 * kWidth + 0.5);
    std::string bar = kErase;
    bar += '[';
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), ' ');
    char number[16];
    std::snprintf(number, sizeof number, "] %3d%% ", static_cast<int>(percent_));
    bar += number;
    bar += message_;
    // Only a change is drawn: a terminal far away pays for every byte.
    if (shown_ && bar == drawn_)
        return;
    drawn_ = bar;
    std::fputs(bar.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressBar::erase()
{
    if (shown_) {
        std::fputs(kErase, stderr);
        std::fflush(stderr);
        shown_ = false;
        drawn_.clear();
    }
}

void ProgressBar::finish()
{
    std::lock_guard lock(mutex_);
    erase();
}
