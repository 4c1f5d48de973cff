// How far a save has come, for the caller's hook: the save runs through stages, each ending
// at a share of the whole save, and the running stage counts its work in its own units
// (bytes, faces, pieces). The hook hears a share only when it grew by a thousandth, and only
// on the saving thread; helper threads never call it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/suapi/suapi.h"

#pragma GCC visibility push(hidden)

namespace suapi {

class SaveProgress {
public:
    explicit SaveProgress(SUSaveReport* report) : report_(report && report->progress ? report : nullptr) {}

    // The next stage: it starts where the last one ended and ends at share end (below 1),
    // with total units of work.
    void stage(double end, std::uint64_t total)
    {
        begin_ = end_;
        end_ = std::clamp(end, begin_, kLastShare);
        total_ = total > 0 ? total : 1;
        tell(begin_);
    }
    // Units of the running stage done so far.
    void done(std::uint64_t units)
    {
        if (report_)
            tell(begin_ + (end_ - begin_) * (static_cast<double>(std::min(units, total_)) / static_cast<double>(total_)));
    }
    // The file is in place.
    void finish()
    {
        if (report_)
            report_->progress(report_->context, 1.0);
    }
    bool wanted() const { return report_ != nullptr; }

private:
    // 1 is kept for the file in place.
    static constexpr double kLastShare = 0.999;

    void tell(double share)
    {
        if (!report_ || share < told_ + 0.001)
            return;
        told_ = share;
        report_->progress(report_->context, share);
    }

    SUSaveReport* report_;
    double begin_ = 0.0, end_ = 0.0;
    std::uint64_t total_ = 1;
    double told_ = -1.0;
};

} // namespace suapi

#pragma GCC visibility pop
