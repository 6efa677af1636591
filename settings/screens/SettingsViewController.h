#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/BadgeCounterView.h"
#include "foundation/views/MasterViewContentProtocol.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "purchases/IAPItem.h"
#include "session/CreditsBalance.h"

namespace qv {

class PYXSolidBackgroundButton;
class VCPresentationManager;
class XmppVCardInfo;

// The card at the top of the settings list: the user's name, number and e-mail, the initials
// picture, the count of number changes left with the change-number button, and a share button.
class SettingsAboutMeCellHeader : public platform::ui::TableViewHeaderFooterView {
public:
    static constexpr const char* kReuseIdentifier = "SettingsAboutMeCellHeader";
    // The person's silhouette the card shows until the profile names the user.
    static constexpr const char* kDefaultPictureName = "blank_contact_83x83";
    static void registerFor(platform::ui::TableView& table);

    using TableViewHeaderFooterView::TableViewHeaderFooterView;
    std::shared_ptr<platform::ui::Label> nameLabel;
    std::shared_ptr<platform::ui::Label> phoneNumberLabel;
    std::shared_ptr<platform::ui::Label> emailLabel;
    std::shared_ptr<platform::ui::Button> actionButton;
    std::shared_ptr<platform::ui::Button> burnNumberButton;
    std::shared_ptr<BadgeCounterView> badgeView;
    std::shared_ptr<platform::ui::ImageView> imgView;
    std::function<void()> onActionButtonHandler;
    std::function<void()> onBurnButtonHandler;
    std::function<void(platform::ui::GestureRecognizer&)> onLongPressHandler;

    // Fills the card from the profile (none: only the change-number button hides). `initials`
    // draws the picture of a name; the number is the user's own, as shown.
    void fill(const XmppVCardInfo* profile, const std::string& myPhoneNumber,
              const std::function<platform::ui::PictureRef(const std::string& first, const std::string& last)>& initials);
};

// The help button under the last section.
class ContactUsFooterView : public platform::ui::TableViewHeaderFooterView {
public:
    static constexpr const char* kReuseIdentifier = "SettingsContactUsCellFooter";
    static void registerFor(platform::ui::TableView& table);

    using TableViewHeaderFooterView::TableViewHeaderFooterView;
    std::shared_ptr<platform::ui::Button> button;
    std::function<void()> buttonHandler;
    void onTap() {
        if (buttonHandler) buttonHandler();
    }
};

// The Settings tab: the profile card, then a grouped list of rows that open every other settings
// screen, the purchase screens and the account actions, and the help footer. Each screen it opens
// is made from the "Settings" storyboard by its identifier and shown as the split view's detail.
// The purchase rows follow the price list and the balance the service pushes. Main queue only.
class SettingsViewController : public platform::ui::ViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate,
                               public MasterViewContentProtocol {
public:
    // Row kinds; each is the tag of its row's cell.
    struct Row {
        enum Kind : int {
            pushAlert = 0,
            getNewNumber = 1,
            credits = 2,
            vormelianPlus = 3,
            removeAds = 4,
            internationalUnlimited = 5,
            callForwarding = 6,
            voicemailOptions = 7,
            inviteFriends = 8,
            soundsAndNotifications = 9,
            texting = 10,
            history = 11,
            privacyMode = 12,
            blockedNumbers = 13,
            restoreSubscriptions = 14,
            closeAccount = 15,
            about = 16,
        };
    };
    static constexpr std::size_t kSectionCount = 8;
    static constexpr const char* kStoryboardName = "Settings";
    static constexpr const char* kNewCreditsBalanceNotification = "new_crdts_blnc";
    static constexpr const char* kNewCreditsBalanceKey = "new_crdts_blnc_key";
    static constexpr const char* kPushPermissionsDidChangeNotification = "PushPermissionsDidChangeNotification";
    static constexpr const char* kVCardUpdatedNotification = "vcard updated";

    // What the screen needs of the app around it.
    struct Links {
        // The "Settings" storyboard's bundle.
        const platform::ui::Bundle* bundle = &platform::ui::Bundle::main();
        std::function<bool()> isLogged{};
        // Calls back with each change of the logged-in state while the token lives (not at once).
        std::function<std::shared_ptr<void>(std::function<void(bool logged)>)> observeLogged{};
        // Notifications are off and the user has not hidden the notice.
        std::function<bool()> pushAlertUIEnabled{};
        std::function<void()> hidePushAlert{};
        // The purchase coordinator: the balance request, the price list (all groups), a group's
        // items, whether a group can be bought, and the restore check.
        std::function<void()> requestCredits{};
        std::function<void(std::function<void()> done)> loadPriceList{};
        std::function<std::vector<IAPItem>(const std::string& group)> itemsInGroup{};
        std::function<bool(const std::string& group)> isGroupPurchasable{};
        std::function<void(const std::vector<std::string>& productIdentifiers, std::function<void(bool)> done)> checkForPurchaseItems{};
        std::string plusGroupID = "calls-plus";
        std::string noAdsGroupID = "call-subs-r";
        std::string unlimitedCallsGroupID = "calls-intl";
        std::function<std::shared_ptr<const XmppVCardInfo>()> profile{};
        std::function<std::string()> myPhoneNumber{};
        std::function<platform::ui::PictureRef(const std::string& first, const std::string& last)> initialsPicture{};
        std::function<void(const std::string& event)> trackEvent{};
        std::weak_ptr<VCPresentationManager> presentation{};
        // The app's page in the system settings; the invitation dialog (share type, anchor view and
        // rectangle, origin); work once logged in (with the progress overlay, up to 10 s).
        std::function<void()> openSettingsPage{};
        std::function<void(int shareType, platform::ui::View& view, platform::ui::Rect rect, const std::string& origin)> inviteFriends{};
        std::function<void(std::function<void()>)> whenLogged{};
        std::function<void()> restartConnection{};
        // Puts a screen into the split view's detail, and sets the detail's placeholder.
        std::function<void(std::shared_ptr<platform::ui::ViewController>)> showDetail{};
        std::function<void(std::shared_ptr<platform::ui::ViewController>)> setEmptyDetail{};
        // The credits screen is handed the balance held here.
        std::function<void(platform::ui::ViewController& creditsScreen, const CreditsBalance& balance)> handBalance{};
        // Sandbox installs only: opens the ad partner test screen, reached by pressing the
        // remove-ads row for 5 s. None: the row has no such press.
        std::function<void()> showAdConfigurator{};
    };

    static constexpr double kAdConfiguratorPressDuration = 5.0;

    SettingsViewController(platform::Runtime& runtime, Links links);
    ~SettingsViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // Main tab content.
    bool showAlert() const override { return true; }
    bool showNativeAd() const override { return true; }
    bool showNavigationBar() const override { return true; }
    void prepareForDisplayWithNavItem(std::weak_ptr<platform::ui::ViewController>) override {}

    // Opens the storyboard screen `identifier` as the detail (none: only refreshes the placeholder).
    void changeDetailToControllerID(const std::optional<std::string>& identifier);
    // The close-account confirmation: true when the user chose Continue.
    static void showCloseAccountAlertWithCompletion(const std::shared_ptr<VCPresentationManager>& presentation, bool logged,
                                                    const std::string& myPhoneNumber, std::function<void(bool)> completion);
    void replaceTableSectionWithSection(std::vector<int> rows, std::size_t index);
    void requestCredits();
    void requestAvailablePurchases();
    void restoreSubscriptions();

    const std::array<std::vector<int>, kSectionCount>& tableSections() const { return tableSections_; }
    const std::optional<CreditsBalance>& creditsBalance() const { return creditsBalance_; }
    bool requestAvailablePurchasesInProgress() const { return requestAvailablePurchasesInProgress_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }

    // Table.
    std::size_t numberOfSections(platform::ui::TableView&) override { return kSectionCount; }
    std::size_t numberOfRows(platform::ui::TableView&, std::size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    bool canEditRow(platform::ui::TableView&, platform::ui::IndexPath indexPath) override;
    std::optional<platform::ui::SwipeActionsConfiguration> trailingSwipeActions(platform::ui::TableView&, platform::ui::IndexPath indexPath) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    std::shared_ptr<platform::ui::View> viewForHeader(platform::ui::TableView& table, std::size_t section) override;
    std::optional<double> heightForHeader(platform::ui::TableView&, std::size_t section) override;
    std::shared_ptr<platform::ui::View> viewForFooter(platform::ui::TableView& table, std::size_t section) override;
    std::optional<double> heightForFooter(platform::ui::TableView&, std::size_t section) override;

private:
    void observe();
    std::vector<int> sectionZero() const;
    void priceListLoaded();
    void fillCredits(class SettingsSubtitleTableCell& cell);
    void fillGroupRow(SettingsSubtitleTableCell& cell, const std::string& group, const char* offIcon, const char* onIcon);
    void fillRemoveAds(SettingsSubtitleTableCell& cell);
    // The remove-ads row's 5-second press for the ad partner test screen, in place of the
    // cell's first recogniser; taken off a reused cell that shows another row.
    void updateAdConfiguratorPress(SettingsSubtitleTableCell& cell, bool removeAdsRow);
    void closeAccount();
    void share();
    void copyNumber();
    std::shared_ptr<VCPresentationManager> presentation() const { return links_.presentation.lock(); }

    platform::Runtime& runtime_;
    Links links_;
    bool requestAvailablePurchasesInProgress_ = false;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::optional<CreditsBalance> creditsBalance_;
    std::array<std::vector<int>, kSectionCount> tableSections_;
    std::vector<platform::ObserverToken> observers_;
    std::shared_ptr<void> loggedObservation_;
};

}  // namespace qv
