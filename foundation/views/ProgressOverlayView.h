#pragma once

#include <memory>

#include "platform/Clock.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"

namespace qv {

// The progress overlay the app puts over a whole view while it waits: a dimmed box with a
// spinning activity indicator that covers the view and takes its touches. With a grace time it
// becomes visible only if it is still shown once that time has passed, so that short waits
// show nothing. Main queue only; timers on the application's clock.
class ProgressOverlayView : public ui::View {
public:
    static constexpr double kFadeDuration = 0.3;

    // A new overlay as large as `view`, not yet added to it.
    static std::shared_ptr<ProgressOverlayView> forView(const ui::View& view);
    // The overlay added last to `view` that is not on its way out, or none.
    static std::shared_ptr<ProgressOverlayView> topOverlay(const ui::View& view);
    // A new overlay added to `view` and shown at once (no grace time).
    static std::shared_ptr<ProgressOverlayView> showAddedTo(const std::shared_ptr<ui::View>& view, bool animated);
    // Hides the top overlay of `view` and takes it out of the view; false when there is none.
    static bool hideFor(const ui::View& view, bool animated);

    double graceTime() const { return graceTime_; }
    void setGraceTime(double seconds) { graceTime_ = seconds; }
    bool removesFromSuperviewOnHide() const { return removeOnHide_; }
    void setRemovesFromSuperviewOnHide(bool removes) { removeOnHide_ = removes; }

    // Shown: between `showAnimated` and `hideAnimated`, visible yet or not.
    bool isShown() const { return shown_; }
    // Visible: shown and past its grace time.
    bool isVisible() const { return visible_; }
    void showAnimated(bool animated);
    // Fades out (at once when it never became visible); leaves the view when told to.
    void hideAnimated(bool animated);

    const std::shared_ptr<ui::ActivityIndicator>& indicator() const { return indicator_; }

private:
    void becomeVisible(bool animated);
    void finishHiding();

    double graceTime_ = 0;
    bool removeOnHide_ = false;
    bool shown_ = false;
    bool visible_ = false;
    platform::TimerHandle graceTimer_;
    std::shared_ptr<ui::View> bezel_ = std::make_shared<ui::View>();
    std::shared_ptr<ui::ActivityIndicator> indicator_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicator::Style::Large);
};

}  // namespace qv
