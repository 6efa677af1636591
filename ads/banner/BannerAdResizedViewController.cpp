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
    adView->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto root = view();
    root->addSubview(adView);
    constraints = {root->safeAreaLayoutGuide().bottomAnchor().constraintEqualTo(adView->bottomAnchor()),
                   root->centerXAnchor().constraintEqualTo(adView->centerXAnchor()),
                   adView->widthAnchor().constraintLessThanOrEqualToConstant(adSize->width),
                   adView->heightAnchor().constraintLessThanOrEqualToConstant(adSize->height)};
    ui::LayoutConstraint::activate(constraints);
}

void BannerAdResizedViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    ui::LayoutConstraint::deactivate(constraints);
    constraints.clear();
}

}  // namespace qv
