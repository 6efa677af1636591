/*
 * Makes the tracker once and gives it a weak owner, avoiding an ownership cycle.
 */
#include "ads/banner/BannerAdProtocol.h"

namespace qv {

BannerAdEventTracker& BannerAdProtocol::tracker() {
    if (!tracker_) {
        tracker_.emplace();
        tracker_->owner = weak_from_this();
    }
    return *tracker_;
}

}  // namespace qv
