#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/cells/LinkableTextView.h"
#include "foundation/views/DetailViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace qv {

class XmppVCardInfo;

// The paid plan explained: why to subscribe (with a buy button when a price was handed in and the
// plan is not held), how to manage the subscription, and the renewal terms. A profile update
// lays it out again; once the plan is held, management comes first. The buy button closes the
// page and posts "Learn more buy button tapped". Main queue only.
class SettingsVormelianPlusLearnMoreViewController : public DetailViewController {
public:
    static constexpr const char* kBuyNotification = "Learn more buy button tapped";
    static constexpr const char* kVCardUpdatedNotification = "vcard updated";

    struct Links {
        std::function<std::shared_ptr<const XmppVCardInfo>()> profile{};
        std::string planGroup = "calls-plus";
        std::function<void()> openManageSubscriptionsPage{};
        std::function<void()> changeDetailToTermsOfUse{};
    };

    SettingsVormelianPlusLearnMoreViewController(platform::Runtime& runtime, Links links);
    ~SettingsVormelianPlusLearnMoreViewController() override;

    const std::optional<std::string>& itemToBuyDescription() const { return itemToBuyDescription_; }
    void setItemToBuyDescription(std::optional<std::string> description) { itemToBuyDescription_ = std::move(description); }

    void viewDidLoad() override;
    void vCardUpdated();
    void settingsButtonTapped(ui::View* sender);
    void buyButtonTapped(ui::View* sender);

    const std::shared_ptr<ui::StackView>& stackView() const { return stackView_; }
    const std::shared_ptr<ui::View>& manageSubscriptionsView() const { return manageSubscriptionsView_; }
    const std::shared_ptr<ui::View>& whySubscribeView() const { return whySubscribeView_; }
    const std::shared_ptr<ui::View>& privacyAndTermsView() const { return privacyAndTermsView_; }
    const std::shared_ptr<ui::View>& separatorView() const { return separatorView_; }
    const std::shared_ptr<ui::Button>& buyButton() const { return buyButton_; }
    const std::shared_ptr<LinkableTextView>& descriptionView() const { return descriptionView_; }

private:
    void buildViews();
    void layout();
    bool planHeld() const;

    platform::Runtime& runtime_;
    Links links_;
    std::optional<std::string> itemToBuyDescription_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::StackView> stackView_;
    std::shared_ptr<ui::View> manageSubscriptionsView_;
    std::shared_ptr<ui::View> whySubscribeView_;
    std::shared_ptr<ui::View> privacyAndTermsView_;
    std::shared_ptr<ui::Label> howToManageSubsLabel_;
    std::shared_ptr<ui::Label> attentionLabel_;
    std::shared_ptr<ui::Label> notifyingLabel_;
    std::shared_ptr<ui::View> separatorView_;
    std::shared_ptr<ui::Button> subscriptionSettingsButton_;
    std::shared_ptr<ui::Label> whySubscribeLabel_;
    std::shared_ptr<ui::Label> infoLabel_;
    std::shared_ptr<ui::Button> buyButton_;
    std::shared_ptr<LinkableTextView> descriptionView_;
    ui::ConstraintRef labelBottomConstraint_;
    ui::ConstraintRef labelButtonSpacingConstraint_;
    ui::ConstraintRef buttonCenterXConstraint_;
    ui::ConstraintRef buttonBottomConstraint_;
    platform::ObserverToken vcardObserver_;
};

}  // namespace qv
