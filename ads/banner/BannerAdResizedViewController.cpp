/*
 * Lays out an enlarged banner when its screen is about to appear and drops that layout when the
 * screen goes. The caller sets adView and adSize beforehand; with either missing, nothing is
 * added. The active set stays in `constraints` between the two callbacks, so a second appearance
 * can switch off the first one's set before building its own.
 */
#include "ads/banner/BannerAdResizedViewController.h"

namespace qv {

namespace ui = platform::ui;

BannerAdResizedViewController::BannerAdResizedViewController() {
    setModalPresentationStyle(ui::ModalPresentationStyle::OverCurrentContext);
}

void BannerAdResizedViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (!adView || !adSize) return;
    ui::LayoutConstraint::deactivate(constraints);
    constraints.clear();
    // Without this, the view's autoresizing mask would become constraints that compete with the
    // ones below.
    adView->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto root = view();
    root->addSubview(adView);
    // The creative takes the size it asked for, as far as the screen's safe area allows.
    auto width = adView->widthAnchor().constraintEqualToConstant(adSize->width);
    // Being less than required, the two exact sizes yield to the limits: a 320-wide ad in a safe
    // area 300 wide becomes 300 wide.
    width->setPriority(ui::LayoutPriority::defaultHigh);
    auto height = adView->heightAnchor().constraintEqualToConstant(adSize->height);
    height->setPriority(ui::LayoutPriority::defaultHigh);
    const auto& safeArea = root->safeAreaLayoutGuide();
    constraints = {safeArea.bottomAnchor().constraintEqualTo(adView->bottomAnchor()),
                   root->centerXAnchor().constraintEqualTo(adView->centerXAnchor()),
                   adView->widthAnchor().constraintLessThanOrEqualToConstant(adSize->width),
                   adView->heightAnchor().constraintLessThanOrEqualToConstant(adSize->height),
                   adView->widthAnchor().constraintLessThanOrEqualTo(safeArea.widthAnchor()),
                   adView->topAnchor().constraintGreaterThanOrEqualTo(safeArea.topAnchor()),
                   width,
                   height};
    ui::LayoutConstraint::activate(constraints);
}

void BannerAdResizedViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    ui::LayoutConstraint::deactivate(constraints);
    constraints.clear();
}

}  // namespace qv
