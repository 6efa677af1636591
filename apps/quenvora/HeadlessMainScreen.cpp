/*
 * Builds the placeholder screen and decides, at each trigger, whether the banner place sits in its
 * view. Appearing and both notifications end in `updateBannerHolder`, which reads the layout and
 * the profile afresh, so the triggers carry no state of their own. One holder view is made with
 * the screen and then attached or detached.
 */
#include "apps/quenvora/HeadlessMainScreen.h"

#include "platform/ui/Label.h"
#include "platform/ui/SplitViewController.h"

namespace qv {

namespace ui = platform::ui;

namespace {

constexpr double kBannerHeight = 50;

}  // namespace

std::shared_ptr<HeadlessMainScreen> HeadlessMainScreen::make(Parts parts, const std::string& title, const std::string& text) {
    auto screen = std::make_shared<HeadlessMainScreen>(ConstructionKey(), std::move(parts));
    screen->setTitle(title);
    auto label = std::make_shared<ui::Label>();
    label->setText(text);
    label->setFrame({16, 120, 358, 24});
    screen->view()->addSubview(label);
    // Must follow `make_shared`: inside the constructor `weak_from_this` is still empty, and the
    // observers could never reach the screen.
    screen->observe();
    return screen;
}

HeadlessMainScreen::HeadlessMainScreen(ConstructionKey, Parts parts)
    : parts_(std::move(parts)), bannerHolder_(std::make_shared<ui::View>()) {}

void HeadlessMainScreen::observe() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // An update queued before the screen goes may run after it; the failed lock then makes it do
    // nothing.
    auto update = [weak] {
        if (auto self = std::static_pointer_cast<HeadlessMainScreen>(weak.lock())) self->updateBannerHolder();
    };
    observers_.push_back(parts_.center.addObserver(kVCardUpdatedNotification, nullptr,
                                                   [update, &queue = parts_.mainQueue](const platform::Notification&) {
                                                       queue.async(update);
                                                   }));
    observers_.push_back(parts_.center.addObserver(kBannerAdHolderDismissedNotification, nullptr,
                                                   [update](const platform::Notification&) { update(); }));
}

int64_t HeadlessMainScreen::bannerAdPlacement() const {
    // With no `currentTab` function the answer is 1; stored tab 1 gives 2, tab 0 gives 1.
    return parts_.currentTab && parts_.currentTab() == kMessagesTab ? 2 : 1;
}

void HeadlessMainScreen::viewIsAppearing(bool animated) {
    ui::ViewController::viewIsAppearing(animated);
    updateBannerHolder();
}

bool HeadlessMainScreen::showsBannerHolder() const { return bannerHolder_->superview() != nullptr; }

void HeadlessMainScreen::updateBannerHolder() {
    if (!isViewLoaded()) return;
    const auto split = splitViewController();
    const bool bothColumns = split && !split->isCollapsed();
    const bool allowed = !parts_.regularAdsAllowed || parts_.regularAdsAllowed();
    // Any one of the three is enough to give the place up. A missing `regularAdsAllowed` counts as
    // allowed.
    if (traitCollection().isRegularByRegular() || bothColumns || !allowed) {
        bannerHolder_->removeFromSuperview();
        return;
    }
    auto root = view();
    if (!showsBannerHolder()) {
        const auto bounds = root->bounds();
        // For bounds of 390 by 844 the place starts at y = 794.
        bannerHolder_->setFrame({0, bounds.height - kBannerHeight, bounds.width, kBannerHeight});
        root->addSubview(bannerHolder_);
    }
    // Asked even when the place was already attached, so that a banner another screen took
    // meanwhile comes back here.
    if (auto manager = parts_.bannerManager ? parts_.bannerManager() : nullptr) {
        manager->useNewBannerHolderVC(std::static_pointer_cast<HeadlessMainScreen>(shared_from_this()));
    }
}

}  // namespace qv
