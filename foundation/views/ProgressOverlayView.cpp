/*
 * Draws a dimmed overlay with a spinner and takes it from waiting out its grace time to visible
 * and then hidden. showAnimated sets shown_ at once, while visible_ follows when the grace time is
 * over; hideAnimated clears shown_ first and visible_ when the fade has ended. The gap between the
 * two flags lets late timers and fade callbacks tell whether they still apply. topOverlay and
 * hideFor search the parent's subviews, so no separate list of overlays is kept.
 */
#include "foundation/views/ProgressOverlayView.h"

#include "platform/ui/Application.h"

namespace qv {

std::shared_ptr<ProgressOverlayView> ProgressOverlayView::forView(const ui::View& view) {
    auto overlay = std::make_shared<ProgressOverlayView>();
    overlay->setFrame(view.bounds());
    overlay->setAccessibilityIdentifier("progress.overlay");
    overlay->setBackgroundColor(ui::Color::make(0, 0, 0, 0.2));
    overlay->setAlpha(0);
    const ui::Rect bounds = view.bounds();
    // Centred in the view: bounds of 400 by 800 give an origin of 150, 350. The spinner is centred
    // in the bezel likewise, 30 + 40 + 30 = 100.
    overlay->bezel_->setFrame({bounds.width / 2 - 50, bounds.height / 2 - 50, 100, 100});
    overlay->bezel_->setBackgroundColor(ui::Color::make(0.1, 0.1, 0.1, 0.8));
    overlay->bezel_->layer().cornerRadius = 5;
    overlay->indicator_->setFrame({30, 30, 40, 40});
    overlay->indicator_->setColor(ui::Color::white());
    overlay->bezel_->addSubview(overlay->indicator_);
    overlay->addSubview(overlay->bezel_);
    return overlay;
}

std::shared_ptr<ProgressOverlayView> ProgressOverlayView::topOverlay(const ui::View& view) {
    const auto& subviews = view.subviews();
    // Searched from the back, since the last subview is the topmost.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        auto overlay = std::dynamic_pointer_cast<ProgressOverlayView>(*it);
        if (overlay && overlay->isShown()) return overlay;
    }
    return nullptr;
}

std::shared_ptr<ProgressOverlayView> ProgressOverlayView::showAddedTo(const std::shared_ptr<ui::View>& view, bool animated) {
    auto overlay = forView(*view);
    overlay->setRemovesFromSuperviewOnHide(true);
    view->addSubview(overlay);
    overlay->showAnimated(animated);
    return overlay;
}

bool ProgressOverlayView::hideFor(const ui::View& view, bool animated) {
    auto overlay = topOverlay(view);
    if (!overlay) return false;
    // Overlays shown without this flag leave the tree too when hidden through here.
    overlay->setRemovesFromSuperviewOnHide(true);
    overlay->hideAnimated(animated);
    return true;
}

void ProgressOverlayView::showAnimated(bool animated) {
    shown_ = true;
    indicator_->startAnimating();
    if (graceTime_ <= 0) {
        becomeVisible(animated);
        return;
    }
    // shared_from_this() needs the overlay to be owned by a shared_ptr, as forView makes it.
    std::weak_ptr<ProgressOverlayView> weak = std::static_pointer_cast<ProgressOverlayView>(shared_from_this());
    graceTimer_ = ui::Application::shared().runtime().clock.schedule(platform::seconds(graceTime_), [weak, animated] {
        if (auto self = weak.lock(); self && self->shown_) self->becomeVisible(animated);
    });
}

void ProgressOverlayView::becomeVisible(bool animated) {
    visible_ = true;
    if (animated) {
        ui::View::animate(kFadeDuration, [this] { setAlpha(1); });
    } else {
        setAlpha(1);
    }
}

void ProgressOverlayView::hideAnimated(bool animated) {
    graceTimer_.cancel();
    shown_ = false;
    if (!visible_ || !animated) {
        setAlpha(0);
        finishHiding();
        return;
    }
    std::weak_ptr<ProgressOverlayView> weak = std::static_pointer_cast<ProgressOverlayView>(shared_from_this());
    ui::View::animate(kFadeDuration, [this] { setAlpha(0); }, [weak](bool) {
        // If the overlay was shown again during the fade, shown_ is true and the cleanup is
        // skipped.
        if (auto self = weak.lock(); self && !self->shown_) self->finishHiding();
    });
}

void ProgressOverlayView::finishHiding() {
    visible_ = false;
    indicator_->stopAnimating();
    if (removeOnHide_) removeFromSuperview();
}

}  // namespace qv
