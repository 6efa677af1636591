/*
 * Moves one shared banner view between the screens that can hold it and decides when its
 * impression counts. A change of holder and a new banner both end in show(), which first undoes
 * the previous layout through detachCurrentView(), then builds the named constraints in the
 * holder's container and starts the impression check. That check runs once at once and then on a
 * timer until the banner is visible, is replaced or is detached. The current banner outlives its
 * holder, so the next holder that allows its placement gets it back.
 */
#include "ads/banner/BannerAdViewManager.h"

#include <algorithm>

#include "ads/AdContext.h"
#include "foundation/cells/OutlinedLabel.h"
#include "platform/ui/Window.h"

namespace qv {

namespace ui = platform::ui;

ui::ConstraintRef constraintWithIdentifier(const std::vector<ui::ConstraintRef>& constraints,
                                           std::string_view identifier) {
    for (const auto& constraint : constraints) {
        if (constraint->identifier() == identifier) return constraint;
    }
    return nullptr;
}

std::shared_ptr<BannerAdViewManager> BannerAdViewManager::make(AdContext& context, BottomInset bottomInset) {
    auto manager = std::make_shared<BannerAdViewManager>(ConstructionKey(), context, std::move(bottomInset));
    // The recogniser is stored in the manager and the lookup below in the context, so both
    // closures hold the manager weakly. A strong pointer in the recogniser's closure would form a
    // cycle and the manager would never be freed.
    std::weak_ptr<BannerAdViewManager> weak = manager;
    manager->tapRecognizer_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->tapReceived(recognizer);
    });
    // The banner's own touch handling keeps working beside it.
    manager->tapRecognizer_->setCancelsTouchesInView(false);
    // The holder is looked up on each call, so the answer follows a change of holder; without a
    // manager or a holder it is nullopt.
    context.setViewManager(manager, [weak]() -> std::optional<int64_t> {
        auto self = weak.lock();
        auto holder = self ? self->bannerHolderVC() : nullptr;
        if (!holder) return std::nullopt;
        return holder->bannerAdPlacement();
    });
    return manager;
}

BannerAdViewManager::BannerAdViewManager(ConstructionKey, AdContext& context, BottomInset bottomInset)
    : context_(context), bottomInset_(std::move(bottomInset)) {}

bool BannerAdViewManager::adLabelsOn() {
    // The optional tells "not read yet" from "off", so an off answer is kept too and a later
    // change of the setting has no effect on this manager.
    if (!adLabelsOn_) adLabelsOn_ = context_.secretSettingIsOn("adLabels");
    return *adLabelsOn_;
}

const std::shared_ptr<ui::Label>& BannerAdViewManager::adLabel() {
    if (!adLabel_) {
        auto label = std::make_shared<OutlinedLabel>();
        label->setBackgroundColor(ui::Color::clear());
        label->setTextColor(ui::Color::white());
        label->setShadowColor(ui::Color::black());
        label->setShadowOffset({0, 1});
        // The system font size less 4, italic.
        label->setFont(ui::Font::named("System-Italic", 17 - 4));
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        adLabel_ = std::move(label);
    }
    return adLabel_;
}

// Undoes what show() did but leaves currentAd_ set, which lets a later holder show the same banner
// again. Cancelling the check first means a banner that has been taken out is not polled.
void BannerAdViewManager::detachCurrentView() {
    impressionCheck_.cancel();
    if (adLabel_) adLabel_->removeFromSuperview();
    if (!currentAd_) return;
    if (auto view = currentAd_->view()) {
        // Read before the removal, since the view no longer has a superview afterwards and the
        // container's "HolderH" could not be found.
        auto container = view->superview();
        view->removeFromSuperview();
        view->removeGestureRecognizer(*tapRecognizer_);
        // The holder's size goes with the holder: a banner taken out (a resized creative) is
        // sized by where it goes next.
        if (auto old = constraintWithIdentifier(view->constraints(), "BannerH")) view->removeConstraint(old);
        if (auto old = constraintWithIdentifier(view->constraints(), "BannerW")) view->removeConstraint(old);
        // And the banner's height leaves the container it left: a holder that sizes its own slot
        // (the in-call screen collapses it once the call is over) would otherwise fight a height
        // kept for a banner it no longer shows.
        if (container) {
            if (auto old = constraintWithIdentifier(container->constraints(), "HolderH")) container->removeConstraint(old);
        }
    }
}

void BannerAdViewManager::show(const std::shared_ptr<BannerAdProtocol>& ad) {
    // Must run before currentAd_ changes, because it finds the view to remove through currentAd_.
    detachCurrentView();
    if (!context_.regularAdsAllowed()) {
        // `ad` may be a reference to currentAd_ itself (useNewBannerHolderVC passes it), so it
        // must not be read after this reset.
        currentAd_ = nullptr;
        return;
    }
    currentAd_ = ad;
    if (!ad) return;
    // Reported even when there is no holder to put the banner in, and again each time the same
    // banner is shown.
    ad->tracker().report(AdReportAction::show, context_);
    // The impression waits until a person could see the banner (below).
    auto holder = bannerHolderVC();
    auto view = ad->view();
    if (!holder || !view) return;
    auto container = holder->adBannerHolderView();
    if (!container) return;
    const BannerAdPlacement placement(holder->bannerAdPlacement());
    // A creative's own size wins over the placement's. With none, a 320 by 50 banner and an inset
    // of 18 give a container 68 high, with the banner's bottom edge 18 above the container's.
    const CGSize size = ad->customSize().value_or(placement.adSize(context_.device().isPad()));
    const double inset = bottomInset_ ? bottomInset_(*holder) : 0;

    // detachCurrentView() cleaned only the previous banner and the container it sat in. This view
    // or this container may still carry constraints from elsewhere, and a second fixed height or
    // width would conflict with the new one.
    if (auto old = constraintWithIdentifier(view->constraints(), "BannerH")) view->removeConstraint(old);
    if (auto old = constraintWithIdentifier(view->constraints(), "BannerW")) view->removeConstraint(old);
    if (auto old = constraintWithIdentifier(container->constraints(), "HolderH")) container->removeConstraint(old);

    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The view joins the container before the constraints that tie the two together are activated.
    container->addSubview(view);
    auto holderHeight = container->heightAnchor().constraintEqualToConstant(size.height + inset);
    // The names are how a later detach finds these three. The centre and bottom constraints have
    // none, as they go when the view leaves its superview.
    holderHeight->setIdentifier("HolderH");
    auto width = view->widthAnchor().constraintEqualToConstant(size.width);
    width->setIdentifier("BannerW");
    auto height = view->heightAnchor().constraintEqualToConstant(size.height);
    height->setIdentifier("BannerH");
    ui::LayoutConstraint::activate({container->centerXAnchor().constraintEqualTo(view->centerXAnchor()),
                                    container->bottomAnchor().constraintEqualTo(view->bottomAnchor(), inset),
                                    holderHeight, width, height});
    if (adLabelsOn()) {
        const auto& label = adLabel();
        // Added after the banner so that it is drawn on top. Its clear background keeps
        // hiddenBehind() from taking it for a cover.
        container->addSubview(label);
        ui::LayoutConstraint::activate({label->leftAnchor().constraintEqualTo(container->leftAnchor(), 4),
                                        label->topAnchor().constraintEqualTo(container->topAnchor(), 4)});
    }
    view->addGestureRecognizer(tapRecognizer_);
    if (auto adapter = ad->adapter()) adapter->willShow(ad);
    // Comes last because the check needs the view in its container with its constraints active; a
    // banner already in sight reports its impression before show() returns.
    reportImpressionWhenSeen();
}

namespace {

// The overlap of two rectangles. When they are apart a side comes out negative: spans 0 to 10 and
// 20 to 30 give x 20 and width -10, which isSeen() relies on isEmpty() to reject.
ui::Rect clipRect(const ui::Rect& a, const ui::Rect& b) {
    const double x = std::max(a.minX(), b.minX());
    const double y = std::max(a.minY(), b.minY());
    return ui::Rect{x, y, std::min(a.maxX(), b.maxX()) - x, std::min(a.maxY(), b.maxY()) - y};
}

// Judges by the background colour alone, so a view without one does not count as a cover. A
// dynamic colour must be opaque in both of its variants, which makes the answer independent of the
// current appearance.
bool drawsOpaque(const ui::View& view) {
    const auto& colour = view.backgroundColor();
    if (!colour || view.alpha() < 1) return false;
    return colour->light().alpha >= 1 && (!colour->isDynamic() || colour->resolved(true).alpha >= 1);
}

// Whether an opaque view drawn after `banner` (a screen presented over its holder, say), neither
// holding it nor inside it, hides all of `shown` (window coordinates). `clip` is what the clipping
// views holding `view` leave of the window.
bool hiddenBehind(const ui::View& view, const ui::View& banner, const ui::Rect& shown, ui::Rect clip,
                  const ui::View& window, bool& passed) {
    if (&view == &banner) {
        passed = true;  // what lies inside the banner is part of it
        return false;
    }
    if (view.isHidden() || !(view.alpha() > 0)) return false;
    const ui::Rect frame = view.convertRectTo(view.bounds(), &window);
    if (passed && drawsOpaque(view)) {
        const ui::Rect drawn = clipRect(frame, clip);
        if (drawn.minX() <= shown.minX() && drawn.minY() <= shown.minY() && drawn.maxX() >= shown.maxX() &&
            drawn.maxY() >= shown.maxY()) {
            return true;
        }
    }
    if (view.clipsToBounds()) clip = clipRect(clip, frame);
    for (const auto& subview : view.subviews()) {
        if (hiddenBehind(*subview, banner, shown, clip, window, passed)) return true;
    }
    return false;
}

}  // namespace

// First walks up from the view, cutting its rectangle down to what the ancestors leave, then walks
// down from the window to look for a cover over that remainder.
bool BannerAdViewManager::isSeen(ui::View& view) {
    std::shared_ptr<ui::View> window = view.window();
    if (!window) return false;
    ui::Rect visible = view.convertRectTo(view.bounds(), window.get());
    for (auto current = view.shared_from_this(); current; current = current->superview()) {
        if (current->isHidden() || !(current->alpha() > 0)) return false;
        // The view's own bounds are the starting rectangle, so it is skipped here. The window cuts
        // even when it does not clip, as nothing outside it is on screen.
        if (current.get() != &view && (current->clipsToBounds() || current == window)) {
            visible = clipRect(visible, current->convertRectTo(current->bounds(), window.get()));
        }
    }
    if (visible.isEmpty()) return false;
    bool passed = false;
    return !hiddenBehind(*window, view, visible, window->convertRectTo(window->bounds(), window.get()), *window, passed);
}

void BannerAdViewManager::reportImpressionWhenSeen() {
    impressionCheck_.cancel();
    // The flag lives in the banner's tracker, so a banner moved to another holder does not report
    // a second impression.
    if (!currentAd_ || currentAd_->tracker().impressionReported) return;
    checkPendingImpression();
    if (!currentAd_->tracker().impressionReported) {
        std::weak_ptr<BannerAdViewManager> weak = std::static_pointer_cast<BannerAdViewManager>(shared_from_this());
        impressionCheck_ = context_.clock().scheduleRepeating(kImpressionCheckInterval, [weak] {
            if (auto self = weak.lock()) self->checkPendingImpression();
        });
    }
}

void BannerAdViewManager::checkPendingImpression() {
    if (!currentAd_ || currentAd_->tracker().impressionReported) {
        impressionCheck_.cancel();
        return;
    }
    auto& tracker = currentAd_->tracker();
    auto view = currentAd_->view();
    if (!view) return;
    // What is drawn is what was laid out: lay the window out as a frame on screen would be.
    if (auto window = view->window()) window->layoutIfNeeded();
    if (!isSeen(*view)) return;
    impressionCheck_.cancel();
    // Set before reporting, so that a check started during the report already finds it done.
    tracker.impressionReported = true;
    tracker.report(AdReportAction::impressionComplete, context_);
}

bool BannerAdViewManager::sameHolder(const std::shared_ptr<BannerAdHolderVCProtocol>& a, BannerAdHolderVCProtocol& b) {
    // Compares the screens behind the two protocol pointers, not the pointers themselves. An
    // expired or missing holder matches nothing.
    return a && a->selfAsVC() == b.selfAsVC();
}

void BannerAdViewManager::useNewBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>& holder) {
    if (!holder || sameHolder(bannerHolderVC(), *holder)) return;
    holder_ = holder;
    if (auto container = holder->adBannerHolderView()) {
        container->setClipsToBounds(true);
        container->setBackgroundColor(ui::Color::clear());
    }
    // Observers already find the new holder here, while the banner is still in the old container.
    context_.runtime().notificationCenter.post(kBannerAdHolderChangedNotification,
                                               std::static_pointer_cast<BannerAdViewManager>(shared_from_this()));
    // Placements are bit masks: a banner allowed in 3 does not intersect a holder of 4 and stays
    // where it is, while one allowed in 7 moves over.
    if (currentAd_ && currentAd_->allowedPlacements().intersects(holder->bannerAdPlacement())) show(currentAd_);
}

void BannerAdViewManager::clearBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>& holder) {
    // Only the current holder can clear itself, so a screen that leaves late does not take the
    // banner from its successor.
    if (!holder || !sameHolder(bannerHolderVC(), *holder)) return;
    detachCurrentView();
    holder_.reset();
    context_.runtime().notificationCenter.post(kBannerAdHolderChangedNotification,
                                               std::static_pointer_cast<BannerAdViewManager>(shared_from_this()));
}

void BannerAdViewManager::tapReceived(ui::GestureRecognizer& recognizer) {
    if (&recognizer != tapRecognizer_.get()) return;
    // Kept weakly, so a remembered tap does not keep a replaced banner alive; with no current
    // banner it becomes empty.
    tappedAd_ = currentAd_;
    if (currentAd_) currentAd_->tracker().tapDetected = true;
}

}  // namespace qv
