#pragma once

#include <memory>

#include "ads/reporting/AdReportAction.h"

namespace qv {

class AdContext;
class BannerAdProtocol;

// The report state of one banner: whether the user tapped it and whether its click and its
// impression were reported (each at most once, flags set by the callers), and the banner it
// reports for, held weakly. Main queue only.
struct BannerAdEventTracker {
    bool clickReported = false;
    bool impressionReported = false;
    std::weak_ptr<BannerAdProtocol> owner;
    bool tapDetected = false;

    // One banner report with the owner's values and the holder's placement; nothing once the
    // owner is gone or while the ad world has no banner writer. Changes no flag.
    void report(AdReportAction action, const AdContext& context) const;
};

}  // namespace qv
