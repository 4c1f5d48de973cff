#include "host/progress_bar.h"

#include <cstdio>

#include <unistd.h>

ProgressBar::ProgressBar(bool draw) : draw_(draw) {}

ProgressBar::~ProgressBar() { finish(); }

bool ProgressBar::CancelRequested() { return false; }

void ProgressBar::ReportPercent(double percent)
{
    percent_ = percent < 0.0 ? 0.0 : (percent > 100.0 ? 100.0 : percent);
    ++reports_;
    redraw();
}

void ProgressBar::SetStepCount(int) {}

void ProgressBar::StepDone() {}

void ProgressBar::ReportMessage(const std::string& message)
{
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

void ProgressBar::redraw()
{
    if (!draw_)
        return;
    constexpr int kWidth = 30;
    int filled = static_cast<int>(percent_ / 100.0 * kWidth + 0.5);
    std::string bar = "\r\033[K[";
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

void ProgressBar::finish()
{
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
        drawn_.clear();
    }
}
