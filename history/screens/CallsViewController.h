#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/BadgeCounterView.h"
#include "foundation/views/Navigation.h"
#include "history/HistoryEventHelper.h"
#include "history/screens/CallsViewTableCell.h"
#include "platform/Runtime.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class XmppCallLogBlock;
class VoicemailStanzaHandler;

// A screen that shows the calls of one recents row; the recents screen closes it when that row
// is deleted.
class CallInfoDisplaying {
public:
    virtual ~CallInfoDisplaying() = default;
    virtual std::shared_ptr<const MergedHistoryEventCall> historyEventCall() const = 0;
};

// The "Calls" tab: the recents rows of the call history, all or only missed ones, newest first.
// From a row the user calls back, opens its call info, deletes it or the caller's whole history,
// sends a message, opens the caller's voicemails or adds the number to a contact. The bar's
// voicemail button carries the count of new voicemails. While the screen exists it marks calls
// read at load and on each return to the foreground, and asks once for a voicemail sync, at the
// first moment it exists while logged in. Main queue only.
class CallsViewController : public platform::ui::ViewController,
                            public platform::ui::TableViewDataSource,
                            public platform::ui::TableViewDelegate {
public:
    static constexpr const char* kContactsUpdatedNotification = "ContactsUpdated";
    static constexpr const char* kOnboardingChangedNotification = "Onboarding view content changed";

    // What the screen needs of the app around it.
    struct Links {
        std::shared_ptr<HistoryEventHelper> history;
        CallsViewTableCell::Links cell;
        // The main world's handlers; none before there is a main world.
        std::function<std::shared_ptr<XmppCallLogBlock>()> callLogHandler{};
        std::function<std::shared_ptr<VoicemailStanzaHandler>()> voicemailHandler{};
        std::function<bool()> isLogged{};
        // Calls back with each change of the logged-in state, while the token lives.
        std::function<platform::ObserverToken(std::function<void(bool logged)>)> observeLogged{};
        // The app badge keeper's count of new voicemails.
        std::function<int64_t()> newVoicemails{};
        // Whether the contacts are loaded, and whether an endpoint's caller is not in the address
        // book (its contact is a plain number contact, not stored).
        std::function<bool()> contactsReady{};
        std::function<bool(const ZREndpointProtocol&)> isUnknownCaller{};
        // The "Call Info" screen of a row, and the preview of an endpoint.
        std::function<std::shared_ptr<platform::ui::ViewController>(std::shared_ptr<const MergedHistoryEventCall>)>
            makeCallInfo{};
        std::function<std::shared_ptr<platform::ui::ViewController>(std::shared_ptr<ZREndpointProtocol>)> endpointPreview{};
        // Adding the number to a contact, and the new-contact screen prefilled with a number.
        std::function<void(std::shared_ptr<ZREndpointProtocol>)> addToExistingContact{};
        std::function<void(const std::string& phone)> newContact{};
        // The onboarding pager at the top of the list, or none.
        std::function<std::shared_ptr<platform::ui::View>()> onboardingView{};
        // The navigation stack of the detail side; none: the screen's own stack.
        std::function<std::shared_ptr<platform::ui::NavigationController>()> detailNavigation{};
        std::function<void()> displayEmptyScreen{};
    };

    CallsViewController(platform::Runtime& runtime, std::weak_ptr<Navigation> navigation, Links links);
    ~CallsViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewIsAppearing(bool animated) override;

    // The rows shown now (all, or only missed with segment 1).
    const std::vector<HistoryEventHelper::Row>& selectedData() const;
    const std::vector<HistoryEventHelper::Row>& allCalls() const { return allCalls_; }
    const std::vector<HistoryEventHelper::Row>& missedCalls() const { return missedCalls_; }
    bool shouldSendVMSync() const { return shouldSendVMSync_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::ui::SegmentedControl>& callSwitch() const { return callSwitch_; }
    const std::shared_ptr<platform::ui::ImageView>& callImageBG() const { return callImageBG_; }
    const std::shared_ptr<BadgeCounterView>& voicemailBadge() const { return voicemailBadge_; }

    // What the main tab screen asks of its tab: its alert strip, a native ad and the navigation
    // bar may all show with this tab. The tab screen hands the screen whose navigation item shows
    // this tab's items (title view, left and right buttons); `updateUI` copies them there.
    bool showAlert() const { return true; }
    bool showNativeAd() const { return true; }
    bool showNavigationBar() const { return true; }
    void prepareForDisplayWithNavItem(std::weak_ptr<platform::ui::ViewController> master);

    void updateUI();
    void setupCalls();
    void updateCallsData();
    void updateOnboardingView();
    void resetMissedUnread();

    void initiateCallForEventCall(const HistoryEventHelper::Row& row);
    void changeDetailToCallEvent(const HistoryEventHelper::Row& row);
    void closeDetailCallInfoViewsForCall(const HistoryEventHelper::Row& row);
    void showVoicemailsForEvencCall(const HistoryEventHelper::Row& row);
    void deleteCallHistoryForIndexPath(platform::ui::IndexPath indexPath);
    void deleteAllCallHistoryForIndexPath(platform::ui::IndexPath indexPath);
    // The rows of the row's number in the list shown now.
    int64_t countOfEventsFor(const MergedHistoryEventCall& row) const;

    // Table.
    std::size_t numberOfRows(platform::ui::TableView& table, std::size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    bool canEditRow(platform::ui::TableView&, platform::ui::IndexPath) override { return true; }
    void commitEditingStyle(platform::ui::TableView& table, platform::ui::EditingStyle style, platform::ui::IndexPath indexPath) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    void accessoryButtonTapped(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    std::optional<platform::ui::SwipeActionsConfiguration> trailingSwipeActions(platform::ui::TableView& table,
                                                                               platform::ui::IndexPath indexPath) override;
    std::optional<platform::ui::ContextMenuConfiguration> contextMenuConfiguration(platform::ui::TableView& table,
                                                                                   platform::ui::IndexPath indexPath,
                                                                                   platform::ui::Point point) override;

private:
    std::shared_ptr<CallsViewController> self();
    HistoryEventHelper::Row rowAt(platform::ui::IndexPath indexPath) const;
    // Where `row` is in the list now; none once it has gone.
    std::optional<platform::ui::IndexPath> indexPathOf(const MergedHistoryEventCall& row) const;
    std::shared_ptr<ZREndpointProtocol> endpointOf(const MergedHistoryEventCall& row) const;
    bool isUnknownCaller(const std::shared_ptr<ZREndpointProtocol>& endpoint) const;
    void setupBadgedVoicemailButton();
    void addObservers();
    void sendVoicemailSyncIfLogged();

    platform::Runtime& runtime_;
    std::weak_ptr<Navigation> navigation_;
    Links links_;
    std::shared_ptr<platform::ui::TableView> tableView_ = std::make_shared<platform::ui::TableView>();
    std::shared_ptr<platform::ui::SegmentedControl> callSwitch_;
    std::shared_ptr<platform::ui::ImageView> callImageBG_ = std::make_shared<platform::ui::ImageView>();
    std::shared_ptr<BadgeCounterView> voicemailBadge_;
    std::vector<HistoryEventHelper::Row> allCalls_;
    std::vector<HistoryEventHelper::Row> missedCalls_;
    bool shouldSendVMSync_ = true;
    std::weak_ptr<platform::ui::ViewController> masterNavigationItemOwner_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
