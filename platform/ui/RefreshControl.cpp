#include "platform/ui/RefreshControl.h"

#include "platform/ui/ScrollView.h"

namespace qv::platform::ui {

void RefreshControl::endRefreshing() {
    if (!refreshing_) return;
    refreshing_ = false;
    // The room the spinner had above the content goes with it, unless the user holds the
    // content or has scrolled into it meanwhile.
    auto scroll = std::dynamic_pointer_cast<ScrollView>(superview());
    if (!scroll || scroll->isDragging()) return;
    const Point offset = scroll->contentOffset();
    const double top = -scroll->adjustedContentInset().top;
    if (offset.y < top) scroll->setContentOffset({offset.x, top}, true);
}

void RefreshControl::userDidPull(double pulled) {
    if (refreshing_ || !isEnabled() || pulled < kTriggerDistance) return;
    refreshing_ = true;
    sendActions(ControlEventValueChanged);
}

void RefreshControl::describe(ViewDescription& out) const {
    Control::describe(out);
    if (!title_.empty()) out.addQuoted("title", title_);
    if (refreshing_) out.flag("refreshing");
}

}  // namespace qv::platform::ui
