/*
 * Lays out a detail screen as three stacked slots and decides when its bottom slot holds the
 * shared banner. Appearing, size changes, notifications and a screen's own choice all lead to
 * `updateSlotsAnimated`, which asks the banner manager to move the banner in or out. The slots are
 * held weakly and live through the view hierarchy, so they are looked up again at each use. The
 * half-screen variant closes the loop: on disappearing it posts the notification that the detail
 * screens observe from `viewDidLoad` on.
 */
#include "foundation/views/DetailViewController.h"

#include "foundation/views/ModalPresentationQueue.h"
#include "foundation/views/SignedInProfile.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

// The slots' designed heights, as the detail screens' layout gives them.
constexpr double kAlertHeight = 44;
constexpr double kBannerHeight = 50;

}  // namespace

DetailViewController::DetailViewController() = default;

DetailViewController::~DetailViewController() = default;

// Uses `shared_from_this`, so the screen must already be owned by a shared pointer; this rules out
// calls from a constructor.
std::shared_ptr<BannerAdHolderVCProtocol> DetailViewController::holder() {
    return std::static_pointer_cast<DetailViewController>(shared_from_this());
}

std::shared_ptr<ui::View> DetailViewController::bannerHolderView() {
    if (auto slot = adBannerHolderView_.lock()) return slot;
    return std::make_shared<ui::View>();
}

// The profile overrules the stored wish: with `displaysAd_` true and a profile without regular ads
// the answer is false, and it becomes true again without another set once the profile allows them.
// The result can therefore change between two calls.
bool DetailViewController::displaysAd() const {
    auto profile = SignedInProfile::currentVCardInfo();
    if (!profile || !profile->hasRegularAds()) return false;
    return displaysAd_;
}

void DetailViewController::setDisplaysAd(bool displaysAd) {
    // Set before the early return, because a choice equal to the current state must count too. A
    // screen that asks for false before loading changes nothing here, but without the flag the
    // next slot update would turn its wish back to true.
    overridingDefaultDisplaysAd_ = true;
    if (displaysAd == this->displaysAd()) return;
    displaysAd_ = displaysAd;
    updateSlotsAnimated(true);
}

// Does nothing unless the screen is on top of its navigation stack, so a covered screen neither
// takes the banner from the one above nor clears it. The default wish is applied before
// `displaysAd()` is read: on a first run `displaysAd_` goes from false to true, and an allowing
// profile then gets the banner in the same call. If a banner is wanted but the slot view is gone,
// the manager is not called at all.
void DetailViewController::updateSlotsAnimated(bool) {
    auto nav = navigationController();
    if (!nav || nav->topViewController().get() != this) return;
    displaysAlert_ = false;
    if (!overridingDefaultDisplaysAd_) displaysAd_ = true;
    auto manager = BannerAdViewManaging::instance();
    if (!manager) return;
    if (displaysAd() && !adBannerHolderView_.expired()) {
        manager->useNewBannerHolderVC(holder());
    } else if (!displaysAd()) {
        manager->clearBannerHolderVC(holder());
    }
}

// Captures the screen weakly, so a queued update neither prolongs its life nor runs on a destroyed
// one.
void DetailViewController::updateAdSlot() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::Application::shared().runtime().mainQueue.async([weak] {
        if (auto self = std::static_pointer_cast<DetailViewController>(weak.lock())) self->updateSlotsAnimated(true);
    });
}

void DetailViewController::setOutlets(const std::shared_ptr<ui::View>& alertHolder, const std::shared_ptr<ui::View>& content,
                                      const std::shared_ptr<ui::View>& bannerHolder, ui::ConstraintRef alertHeight,
                                      ui::ConstraintRef bannerHeight) {
    // The views are stored as weak references, so they must already be in a hierarchy that owns
    // them when the caller's pointers go. The two height constraints are held strongly and stay
    // reachable even when inactive.
    alertHolderView_ = alertHolder;
    contentView_ = content;
    adBannerHolderView_ = bannerHolder;
    alertHolderHeightConstraint_ = std::move(alertHeight);
    adBannerHolderHeightConstraint_ = std::move(bannerHeight);
}

void DetailViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Application::shared().screenBounds());
    setView(root);
    auto alert = std::make_shared<ui::View>();
    auto content = std::make_shared<ui::View>();
    auto banner = std::make_shared<ui::View>();
    alert->setAccessibilityIdentifier("detail.alert");
    content->setAccessibilityIdentifier("detail.content");
    banner->setAccessibilityIdentifier("detail.banner");
    for (const auto& slot : {alert, content, banner}) {
        slot->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(slot);
    }
    auto alertHeight = alert->heightAnchor().constraintEqualToConstant(kAlertHeight);
    auto bannerHeight = banner->heightAnchor().constraintEqualToConstant(kBannerHeight);
    // One vertical chain runs from the top safe area to the bottom one. The content has no height
    // of its own and takes what is left: in a safe area 800 points high, 800 - 44 - 50 = 706. Once
    // `viewDidLoad` sets the alert height to 0, it grows to 750.
    ui::LayoutConstraint::activate({
        alert->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top)),
        alert->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        alert->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        alertHeight,
        content->topAnchor().constraintEqualTo(alert->bottomAnchor()),
        content->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        content->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        banner->topAnchor().constraintEqualTo(content->bottomAnchor()),
        banner->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        banner->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        banner->bottomAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Bottom)),
        bannerHeight,
    });
    setOutlets(alert, content, banner, alertHeight, bannerHeight);
}

// Needs the outlets to be set, and tolerates a layout that leaves some of them out.
void DetailViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (adBannerHolderHeightConstraint_) {
        adBannerHolderHeightConstraint_->setActive(false);
        adBannerHolderHeightConstraint_->setIdentifier("Deprecated banner height");
    }
    if (alertHolderHeightConstraint_) alertHolderHeightConstraint_->setConstant(0);
    // Replaces the required banner height with one of the same constant, 50 in the default layout,
    // at a lower priority. Required constraints can then resize the slot without a conflict. The
    // old constraint has to be inactive first, or it would still fix the height.
    if (auto banner = adBannerHolderView_.lock(); banner && adBannerHolderHeightConstraint_) {
        auto height = banner->heightAnchor().constraintEqualToConstant(adBannerHolderHeightConstraint_->constant());
        height->setPriority(ui::LayoutPriority::defaultHigh);
        height->setActive(true);
    }
    updateSlotsAnimated(false);
    observers_ = std::make_unique<ObserverOwner>(ui::Application::shared().runtime());
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The owner of the observers is a member of the screen, so a strong capture here would form a
    // cycle and keep the screen alive.
    auto update = [weak](const platform::Notification&) {
        if (auto self = std::static_pointer_cast<DetailViewController>(weak.lock())) self->updateAdSlot();
    };
    observers_->observeNotification(vcardUpdatedNotification, update);
    observers_->observeNotification(bannerAdHolderDismissedNotification, update);
}

void DetailViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    updateSlotsAnimated(animated);
}

void DetailViewController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    ui::ViewController::viewWillTransitionToSize(size, coordinator);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::Application::shared().runtime().clock.runAfter(platform::seconds(0.2), [weak] {
        auto self = std::static_pointer_cast<DetailViewController>(weak.lock());
        // The screen may have been destroyed or taken out of its window during the 0.2 seconds.
        // `isViewLoaded` is tested first so that asking for the view does not load it.
        if (self && self->isViewLoaded() && self->view()->window()) self->updateSlotsAnimated(true);
    });
}

bool HalfScreenPresentableViewController::isHalfScreenPresented() const {
    return navigationController() != nullptr && presentingViewController() != nullptr;
}

void HalfScreenPresentableViewController::presentAsHalfScreen(std::weak_ptr<ModalPresentationQueue> presentation) {
    presentation_ = std::move(presentation);
    auto queue = presentation_.lock();
    if (!queue) return;
    // The sheet gets its own stack with this screen as root, which makes it the top controller
    // that `updateSlotsAnimated` requires.
    auto container = std::make_shared<ui::NavigationController>(shared_from_this());
    queue->showAgnosticModalSheetViewController(container);
}

void HalfScreenPresentableViewController::dismissAsHalfScreen() {
    if (!isHalfScreenPresented()) return;
    // Passes the navigation controller, since that is the controller the queue was given to
    // present. When the queue is gone, nothing happens.
    if (auto queue = presentation_.lock()) queue->dismissPresentedViewController(navigationController(), {});
}

void HalfScreenPresentableViewController::viewWillDisappear(bool animated) {
    DetailViewController::viewWillDisappear(animated);
    // Going away while presented: the screen underneath will want the banner back.
    if (presentingViewController()) needToPostBannerDismissNotification_ = true;
}

// Acts on the flag recorded in `viewWillDisappear` instead of asking for the presenter again.
// Observing screens answer through `updateAdSlot`, so they re-check on a later main-queue turn,
// after this callback has returned.
void HalfScreenPresentableViewController::viewDidDisappear(bool animated) {
    DetailViewController::viewDidDisappear(animated);
    if (needToPostBannerDismissNotification_) {
        ui::Application::shared().runtime().notificationCenter.post(bannerAdHolderDismissedNotification);
    }
}

}  // namespace qv
