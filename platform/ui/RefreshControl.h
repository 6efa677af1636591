#pragma once

#include <memory>
#include <string>

#include "platform/ui/Control.h"

namespace qv::platform::ui {

// The spinner over the top of a scroll view's content that the user pulls down to ask for
// fresh content. Pulling the content `kTriggerDistance` past its top starts it and sends
// value-changed once; it spins until the app calls `endRefreshing`. Main queue only; held by
// its scroll view (`ScrollView::setRefreshControl`).
class RefreshControl : public Control {
public:
    static constexpr double kTriggerDistance = 80;
    static constexpr double kHeight = 60;

    static std::shared_ptr<RefreshControl> create() { return std::make_shared<RefreshControl>(); }

    bool isRefreshing() const { return refreshing_; }
    // Starts spinning without sending value-changed (the app refreshing on its own).
    void beginRefreshing() { refreshing_ = true; }
    // Stops spinning; content resting under the spinner slides back up to its top.
    void endRefreshing();
    const std::string& attributedTitle() const { return title_; }
    void setAttributedTitle(std::string title) { title_ = std::move(title); }

    // Called by the scroll view while the user drags: `pulled` is how far the content is
    // pulled past its top.
    void userDidPull(double pulled);

    void describe(ViewDescription& out) const override;
    std::vector<std::string> searchableTexts() const override { return {title_}; }

private:
    bool refreshing_ = false;
    std::string title_;
};

}  // namespace qv::platform::ui
