#include "platform/ui/RefreshControl.h"

namespace qv::platform::ui {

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
