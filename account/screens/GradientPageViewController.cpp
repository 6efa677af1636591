/*
 * Backs a pager with a gradient layer and a picture, and switches its corners and insets between a
 * flush and an inset look. viewDidLoad() builds the background and then listens for profile
 * updates, each of which runs updateCornerRadius() again. Layout passes keep the gradient at the
 * view's size, and a change of interface style rebuilds it.
 */
#include "account/screens/GradientPageViewController.h"

#include <cmath>

#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"

namespace qv {

namespace ui = platform::ui;

GradientPageViewController::GradientPageViewController(platform::Runtime& runtime, std::function<bool()> hasRegularAds,
                                                       TransitionStyle style, NavigationOrientation orientation)
    : ui::PageViewController(style, orientation), runtime_(runtime), hasRegularAds_(std::move(hasRegularAds)) {}

void GradientPageViewController::viewDidLoad() {
    ui::PageViewController::viewDidLoad();
    // Without this the rounded corners would not clip the gradient and the pages.
    view()->layer().masksToBounds = true;
    setupGradient();
    setupBackgroundImage();
    updateCornerRadius();
    // The callback must not own the pager, which itself holds the observer's token.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    profileObserver_ = runtime_.notificationCenter.addObserver(kVCardUpdatedNotification, nullptr, [weak](const platform::Notification&) {
        if (auto self = std::static_pointer_cast<GradientPageViewController>(weak.lock())) self->updateCornerRadius();
    });
}

void GradientPageViewController::setupGradient() {
    gradientLayer_ = std::make_shared<ui::GradientLayer>();
    gradientLayer_->colors = UIColor::gradientColors();
    gradientLayer_->startPoint = {0, 1};
    gradientLayer_->endPoint = {0.7, 0};
    gradientLayer_->frame = view()->bounds();
    view()->layer().insertSublayer(gradientLayer_, 0);
}

void GradientPageViewController::setupBackgroundImage() {
    auto ovals = std::make_shared<ui::ImageView>(ui::Picture::named("onboarding_background_ovals"));
    ovals->setAccessibilityIdentifier("onboarding.ovals");
    ovals->setContentMode(ui::ContentMode::ScaleAspectFill);
    view()->insertSubview(ovals, 0);
    UIView::pinToSuperview(*ovals);
}

void GradientPageViewController::updateCornerRadius() {
    // Without a callback the pager counts as having no regular ads: radius 12 and inset 4.
    const bool flush = hasRegularAds_ && hasRegularAds_();
    const double inset = flush ? 0 : 4;
    view()->layer().cornerRadius = flush ? 0 : 12;
    auto container = view()->superview();
    // The insets are constraints of the superview, so before there is one only the corner radius
    // is set.
    if (!container) return;
    bool changed = false;
    for (const auto& constraint : container->constraints()) {
        // Constants are compared by size, so 4 and -4 both already fit an inset of 4 and cause no
        // layout pass.
        if (constraint->identifier() != kInsetConstraintIdentifier || std::fabs(constraint->constant()) == inset) continue;
        constraint->setConstant(constraint->constant() < 0 ? -inset : inset);
        changed = true;
    }
    if (!changed) return;
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
}

void GradientPageViewController::viewDidLayoutSubviews() {
    ui::PageViewController::viewDidLayoutSubviews();
    // A plain layer does not follow its view's size, so its frame is set again after each layout.
    if (gradientLayer_ && gradientLayer_->superlayer()) gradientLayer_->frame = view()->bounds();
}

void GradientPageViewController::traitCollectionDidChange(const ui::TraitCollection& previous) {
    ui::PageViewController::traitCollectionDidChange(previous);
    if (ui::Application::shared().applicationState() == ui::Application::State::Background) return;
    if (previous.interfaceStyle == traitCollection().interfaceStyle || !gradientLayer_) return;
    // setupGradient() only adds a layer, so the old one must go first or gradients would pile up
    // with each change.
    gradientLayer_->removeFromSuperlayer();
    setupGradient();
}

}  // namespace qv
