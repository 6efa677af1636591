#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Observers.h"
#include "foundation/views/BannerAdHolderVCProtocol.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ViewController.h"

namespace qv {

class ModalPresentationQueue;

// The base of the detail screens: above the content an alert slot, below it the banner-ad
// slot. The screen takes the banner while it is the top of its navigation stack and the
// signed-in profile allows regular ads, and gives it back otherwise; it re-checks on appearing,
// after size changes and when the profile or the banner's holder changes. Main queue only.
class DetailViewController : public ui::ViewController, public BannerAdHolderVCProtocol {
public:
    static constexpr const char* vcardUpdatedNotification = "vcard updated";
    static constexpr const char* bannerAdHolderDismissedNotification = "BannerAdHolderDismissed";

    DetailViewController();
    ~DetailViewController() override;

    // The banner holder protocol.
    std::shared_ptr<ui::View> adBannerHolderView() override { return adBannerHolderView_.lock(); }
    std::shared_ptr<ui::ViewController> selfAsVC() override { return shared_from_this(); }
    // Always the bottom position (3), whatever was set.
    int64_t bannerAdPlacement() const override { return 3; }
    void setBannerAdPlacement(int64_t placement) { bannerAdPlacement_ = placement; }
    static constexpr const char* adSlotName() { return "btm"; }
    // The banner slot, or a new empty view when the screen has none.
    std::shared_ptr<ui::View> bannerHolderView();

    // False when the signed-in profile does not allow regular ads (or there is none yet);
    // otherwise whether the screen wants the banner.
    bool displaysAd() const;
    // Marks the choice as the screen's own (it is no longer reset) and applies a change.
    void setDisplaysAd(bool displaysAd);
    bool displaysAlert() const { return displaysAlert_; }
    bool overridingDefaultDisplaysAd() const { return overridingDefaultDisplaysAd_; }

    // The outlets.
    std::shared_ptr<ui::View> alertHolderView() const { return alertHolderView_.lock(); }
    std::shared_ptr<ui::View> contentView() const { return contentView_.lock(); }
    const ui::ConstraintRef& alertHolderHeightConstraint() const { return alertHolderHeightConstraint_; }
    const ui::ConstraintRef& adBannerHolderHeightConstraint() const { return adBannerHolderHeightConstraint_; }

    // Puts the banner in this screen's slot or takes it out, when the screen is the top of its
    // navigation stack. The argument is not used.
    void updateSlotsAnimated(bool animated);
    // The same, on the next turn of the main queue (the screen held weakly).
    void updateAdSlot();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

protected:
    // Connects the slots a screen's own layout made: the alert slot, the content area, the
    // banner slot and the designed heights of the two slots.
    void setOutlets(const std::shared_ptr<ui::View>& alertHolder, const std::shared_ptr<ui::View>& content,
                    const std::shared_ptr<ui::View>& bannerHolder, ui::ConstraintRef alertHeight, ui::ConstraintRef bannerHeight);

private:
    std::shared_ptr<BannerAdHolderVCProtocol> holder();

    bool displaysAd_ = false;
    bool displaysAlert_ = false;
    bool overridingDefaultDisplaysAd_ = false;
    std::weak_ptr<ui::View> alertHolderView_;
    std::weak_ptr<ui::View> contentView_;
    std::weak_ptr<ui::View> adBannerHolderView_;
    ui::ConstraintRef alertHolderHeightConstraint_;
    ui::ConstraintRef adBannerHolderHeightConstraint_;
    int64_t bannerAdPlacement_ = 3;
    std::unique_ptr<ObserverOwner> observers_;  // last: released first
};

// A detail screen shown as a half-height sheet in a navigation container of its own. When it
// goes away after being presented it posts "BannerAdHolderDismissed", so the detail screen
// underneath takes the banner back. Holds the queue it was presented through weakly.
class HalfScreenPresentableViewController : public DetailViewController {
public:
    // Inside a navigation controller and presented.
    bool isHalfScreenPresented() const;
    // Wraps the screen in a new navigation controller and queues it as a sheet on `presentation`.
    void presentAsHalfScreen(std::weak_ptr<ModalPresentationQueue> presentation);
    // Dismisses the screen's navigation controller, through the queue it was presented with,
    // when it is shown as a sheet.
    void dismissAsHalfScreen();
    bool needToPostBannerDismissNotification() const { return needToPostBannerDismissNotification_; }

    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    bool needToPostBannerDismissNotification_ = false;
    std::weak_ptr<ModalPresentationQueue> presentation_;
};

}  // namespace qv
