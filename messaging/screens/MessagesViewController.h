#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/FetchedResultsAdapter.h"
#include "foundation/views/Navigation.h"
#include "messaging/screens/MessagesCell.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class MessagingContext;
class RecentDisplay;
class ZRContactProtocol;
class ZREndpointProtocol;

// The "Messages" tab: one row per conversation, newest first, from the stored conversation rows.
// A row opens its conversation; the compose button starts a new one; a swipe, the delete edit
// style or the row's menu deletes a whole conversation here and at the service after asking,
// and closes it when it is open; the menu also calls, writes and files the number in the address
// book. Shows a spinner while the rows are first built and a failure text when the build fails.
// Main queue only; everything it hands out holds it weakly.
class MessagesViewController : public platform::ui::ViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate {
public:
    static constexpr const char* kContactsUpdatedNotification = "ContactsUpdated";
    static constexpr const char* kOnboardingChangedNotification = "Onboarding view content changed";
    static constexpr const char* kLoadFailedText = "Can't load message threads.\r\nTry to relaunch the app.";

    // What the screen needs of the app around it.
    struct Links {
        MessagesCell::DateFormat formatDate{};
        // Queues an alert on the presentation queue at `priority`: an empty title shows none;
        // `completion` gets the index of the chosen button, or none when cancelled.
        std::function<void(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                           const std::optional<std::string>& cancel, int priority,
                           std::function<void(std::optional<std::size_t> chosen)> completion)>
            showAlert{};
        // Runs `block` behind the progress overlay once the session is logged in; the flow
        // manager's connecting or no-connection alert, and no block, when it is not in time.
        std::function<void(std::function<void()> block)> showHUDTillLoggedAndExec{};
        // Whether the contacts are loaded, and whether a contact is stored in the address book.
        std::function<bool()> contactsReady{};
        std::function<bool(const ZRContactProtocol&)> isInContactBook{};
        std::function<void(const std::shared_ptr<ZRContactProtocol>&)> showContactDetails{};
        // Lets the user pick a contact and adds the endpoint to it as a mobile number.
        std::function<void(std::shared_ptr<ZREndpointProtocol>)> addToExistingContact{};
        // The new-contact screen prefilled with a number.
        std::function<void(const std::string& phone)> newContact{};
        // The onboarding pager at the top of the list, or none.
        std::function<std::shared_ptr<platform::ui::View>()> onboardingView{};
        // The navigation stack of the detail side; none: the screen's own stack.
        std::function<std::shared_ptr<platform::ui::NavigationController>()> detailNavigation{};
        // Shows the placeholder of an empty detail column.
        std::function<void()> displayEmptyScreen{};
    };

    MessagesViewController(std::shared_ptr<MessagingContext> context, std::weak_ptr<Navigation> navigation, Links links);
    ~MessagesViewController() override;

    // The master screen shows its alert banner, native ad area and navigation bar above this tab,
    // whose items (title, compose button) `updateUI` copies to the master's navigation item.
    bool showAlert() const { return true; }
    bool showNativeAd() const { return true; }
    bool showNavigationBar() const { return true; }
    void prepareForDisplayWithNavItem(std::weak_ptr<platform::ui::ViewController> master);
    void updateUI();

    void onCompose();
    void loadMessages();
    // Closes a conversation screen of `endpoint` (any conversation screen when none) in the detail.
    void closeDetailChatsForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint);
    // Asks, then deletes the row's conversation; `completion` (may be empty) hears whether it was chosen.
    void deleteMessagesForIndexPath(platform::ui::IndexPath indexPath, std::function<void(bool)> completion);
    void deleteMessageThreadForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                        const std::shared_ptr<RecentDisplay>& recentDisplay);
    void addToExistingContact(const std::shared_ptr<ZREndpointProtocol>& endpoint);
    std::shared_ptr<RecentDisplay> recentDisplayForIndexPath(platform::ui::IndexPath indexPath) const;

    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::ui::ImageView>& messagesImageBG() const { return messagesImageBG_; }
    const std::shared_ptr<platform::ui::ActivityIndicator>& spinnerView() const { return spinnerView_; }
    const std::shared_ptr<platform::ui::Label>& labelLoading() const { return labelLoading_; }
    const std::shared_ptr<platform::ui::ImageView>& icAlertView() const { return icAlertView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewIsAppearing(bool animated) override;

    // Table.
    std::size_t numberOfRows(platform::ui::TableView& table, std::size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    bool canEditRow(platform::ui::TableView&, platform::ui::IndexPath) override { return true; }
    void commitEditingStyle(platform::ui::TableView& table, platform::ui::EditingStyle style, platform::ui::IndexPath indexPath) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    std::optional<platform::ui::SwipeActionsConfiguration> trailingSwipeActions(platform::ui::TableView& table,
                                                                               platform::ui::IndexPath indexPath) override;
    std::optional<platform::ui::ContextMenuConfiguration> contextMenuConfiguration(platform::ui::TableView& table,
                                                                                   platform::ui::IndexPath indexPath,
                                                                                   platform::ui::Point point) override;

private:
    std::shared_ptr<MessagesViewController> self();
    void addLoadingView(platform::ui::View& root);
    void addObservers();
    void setupOnboardingView();
    void showFailure();
    // The rows are fetched: the spinner goes, the empty-list picture shows without rows.
    void showRowCount(std::size_t count);

    std::shared_ptr<MessagingContext> context_;
    std::weak_ptr<Navigation> navigation_;
    Links links_;
    std::weak_ptr<platform::ui::ViewController> masterNavigationItemOwner_;
    std::shared_ptr<platform::ui::TableView> tableView_ = std::make_shared<platform::ui::TableView>();
    std::shared_ptr<platform::ui::ImageView> messagesImageBG_ = std::make_shared<platform::ui::ImageView>();
    std::shared_ptr<platform::ui::ActivityIndicator> spinnerView_ =
        std::make_shared<platform::ui::ActivityIndicator>(platform::ui::ActivityIndicator::Style::Medium);
    std::shared_ptr<platform::ui::Label> labelLoading_ = std::make_shared<platform::ui::Label>();
    std::shared_ptr<platform::ui::ImageView> icAlertView_ = std::make_shared<platform::ui::ImageView>();
    // The rows as the store shows them; none until the rows are built and fetched.
    std::shared_ptr<FetchedResultsAdapter> adapter_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
