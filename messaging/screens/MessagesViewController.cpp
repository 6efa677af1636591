/*
 * Shows the list of conversations with its loading, empty and failed states, and acts on taps,
 * swipes and the context menu. Loading first builds the recent rows, then fetches them through a
 * controller whose adapter supplies the table's counts and cells. The screen itself stays the data
 * source and passes questions on to the adapter, so each count also updates the spinner and the
 * empty-list picture. Actions turn an index path into a row and its endpoint, then go out through
 * the navigation or through optional callbacks in links_. Callbacks that may outlive the screen
 * hold it weakly and do nothing for the list once it is gone.
 */
#include "messaging/screens/MessagesViewController.h"

#include "foundation/cells/TableViewExtensions.h"
#include "foundation/StringTable.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "messaging/model/MessagingContext.h"
#include "messaging/model/RecentDisplay.h"
#include "messaging/screens/ChatViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Menu.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace ui = platform::ui;

namespace {

std::string localized(const std::string& key) { return StringTable::main().localizedString(key); }

}  // namespace

// The navigation is kept weakly and locked for each use. Callbacks in links may be unset, so they
// are tested before they are called.
MessagesViewController::MessagesViewController(std::shared_ptr<MessagingContext> context, std::weak_ptr<Navigation> navigation,
                                               Links links)
    : context_(std::move(context)), navigation_(std::move(navigation)), links_(std::move(links)) {}

// The fetched results controller may live on elsewhere, so it is cut off from the adapter before
// this screen lets the adapter go.
MessagesViewController::~MessagesViewController() {
    if (adapter_) adapter_->controller()->setDelegate({});
}

// Works only while a shared_ptr owns the screen, so it must not be called from the constructor or
// the destructor. Wiring that needs it starts in viewDidLoad.
std::shared_ptr<MessagesViewController> MessagesViewController::self() {
    return std::static_pointer_cast<MessagesViewController>(shared_from_this());
}

// The pictures are installed before the first lookup by name below.
void MessagesViewController::loadView() {
    installMessagesAssets();
    auto root = std::make_shared<ui::View>();
    tableView_->setAccessibilityIdentifier("messages");
    messagesImageBG_->setImage(ui::Picture::named("messages_empty"));
    messagesImageBG_->setAccessibilityIdentifier("messages.empty");
    // Both views take their place from constraints alone, so the automatic ones are switched off.
    // They must be in the root before the constraints are activated, and the picture is added
    // second so that it lies above the table.
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{tableView_, messagesImageBG_}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(view);
    }
    ui::LayoutConstraint::activate({
        tableView_->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top)),
        tableView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        tableView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        tableView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        messagesImageBG_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        messagesImageBG_->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        messagesImageBG_->widthAnchor().constraintEqualToConstant(120),
        messagesImageBG_->heightAnchor().constraintEqualToConstant(120),
    });
    // Stays hidden until a row count is known, otherwise the list would look empty while it is
    // still loading.
    messagesImageBG_->setHidden(true);
    setView(root);
}

void MessagesViewController::viewDidLoad() {
    auto me = self();
    std::weak_ptr<MessagesViewController> weak = me;
    // The screen owns the table and the table keeps this factory, so a strong reference here would
    // keep all of them alive for ever. Once the screen is gone no cell is made.
    tableView_->registerCell(MessagesCell::kReuseIdentifier, [weak] {
        auto screen = weak.lock();
        return screen ? MessagesCell::make(screen->context_, screen->links_.formatDate) : nullptr;
    });
    setTitle(localized("Messages"));
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    // The estimate serves until a row has been measured from its own constraints.
    tableView_->setEstimatedRowHeight(55);
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    // Set before there is an adapter: until the load ends numberOfRows answers 0 and leaves the
    // spinner running.
    tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(me));
    tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(me));

    auto compose = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    compose->setImage(ui::Picture::systemNamed("plus"), ui::ControlStateNormal);
    compose->setAccessibilityIdentifier("messages.compose");
    compose->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto screen = weak.lock()) screen->onCompose();
    });
    navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(compose));

    // The loading view comes before loadMessages, whose completion stops the spinner or shows the
    // failure label and icon.
    addLoadingView(*view());
    addObservers();
    loadMessages();
}

// Places the spinner and, hidden behind it, the finished failure text and icon, so that
// showFailure has only to switch what is visible.
void MessagesViewController::addLoadingView(ui::View& root) {
    // A stopped spinner stays visible with this setting, which is why stopping it elsewhere goes
    // with hiding it.
    spinnerView_->setHidesWhenStopped(false);
    spinnerView_->setAccessibilityIdentifier("messages.loading");
    labelLoading_->setNumberOfLines(0);
    UILabel::styleWith(*labelLoading_, QVRNFontStyle(30));
    labelLoading_->setTextColor(UIColor::qvrnGray());
    labelLoading_->setText(kLoadFailedText);
    labelLoading_->setTextAlignment(ui::TextAlignment::Center);
    labelLoading_->setAccessibilityIdentifier("messages.failed");
    labelLoading_->setHidden(true);
    icAlertView_->setImage(UIImage::icExlclamation());
    icAlertView_->setTintColor(UIColor::qvrnGray());
    icAlertView_->setAccessibilityIdentifier("messages.failed.icon");
    icAlertView_->setHidden(true);
    for (const auto& part : std::vector<std::shared_ptr<ui::View>>{spinnerView_, labelLoading_, icAlertView_}) {
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
        root.addSubview(part);
    }
    // The label may wrap to several lines within 300 points and stays centred; the icon hangs 8
    // points above its top edge and so moves up as the text grows.
    ui::LayoutConstraint::activate({
        spinnerView_->centerXAnchor().constraintEqualTo(root.centerXAnchor()),
        spinnerView_->centerYAnchor().constraintEqualTo(root.centerYAnchor()),
        labelLoading_->centerXAnchor().constraintEqualTo(root.centerXAnchor()),
        labelLoading_->centerYAnchor().constraintEqualTo(root.centerYAnchor()),
        labelLoading_->widthAnchor().constraintLessThanOrEqualToConstant(300),
        icAlertView_->bottomAnchor().constraintEqualTo(labelLoading_->topAnchor(), -8),
        icAlertView_->centerXAnchor().constraintEqualTo(labelLoading_->centerXAnchor()),
    });
    spinnerView_->startAnimating();
}

void MessagesViewController::addObservers() {
    std::weak_ptr<MessagesViewController> weak = self();
    auto& center = context_->runtime().notificationCenter;
    // Names and pictures follow the contacts: every visible row draws itself again.
    observers_.push_back(center.addObserver(kContactsUpdatedNotification, nullptr, [weak](const platform::Notification&) {
        auto screen = weak.lock();
        if (!screen) return;
        // Rows off screen need nothing, since a cell is given its row again when the table asks
        // for it.
        for (const auto& cell : screen->tableView_->visibleCells())
            if (auto row = std::dynamic_pointer_cast<MessagesCell>(cell)) row->refresh();
    }));
    observers_.push_back(center.addObserver(kOnboardingChangedNotification, nullptr, [weak](const platform::Notification&) {
        if (auto screen = weak.lock()) screen->setupOnboardingView();
    }));
}

// Runs on each appearance, so the onboarding header and the master's bar are brought up to date
// then as well.
void MessagesViewController::viewIsAppearing(bool) { updateUI(); }

// Used when another controller's navigation bar is on show in place of this screen's own. The
// owner is held weakly and may vanish; updateUI then refreshes only the header.
void MessagesViewController::prepareForDisplayWithNavItem(std::weak_ptr<ui::ViewController> master) {
    masterNavigationItemOwner_ = std::move(master);
    updateUI();
}

// The master gets copies of this screen's title view and bar buttons as they are now. A later
// change to them shows there only after another call.
void MessagesViewController::updateUI() {
    setupOnboardingView();
    if (auto master = masterNavigationItemOwner_.lock()) {
        auto& item = master->navigationItem();
        item.setTitleView(navigationItem().titleView());
        item.setLeftBarButtonItems(navigationItem().leftBarButtonItems());
        item.setRightBarButtonItems(navigationItem().rightBarButtonItems());
    }
}

// Passes null on when there is no onboarding callback. Layout is forced only for a loaded view in
// a window, so a call made before the screen is shown does not trigger it.
void MessagesViewController::setupOnboardingView() {
    UITableView::setupHeaderView(*tableView_, links_.onboardingView ? links_.onboardingView() : nullptr);
    if (isViewLoaded() && view()->window()) view()->layoutIfNeeded();
}

// A null endpoint opens the chat screen with no partner chosen, where didSelectRow passes the
// row's own endpoint.
void MessagesViewController::onCompose() {
    if (auto navigation = navigation_.lock()) navigation->changeDetailToChatForEndpoint(nullptr, std::nullopt, true, false, false);
}

// The old adapter is cut off and dropped first, so that changes arriving during the rebuild no
// longer reach the table through it. Until the new one is set, the list counts as loading and not
// as empty. The rest runs in the completion of the build, by which time the screen may be gone.
void MessagesViewController::loadMessages() {
    if (adapter_) adapter_->controller()->setDelegate({});
    adapter_.reset();
    std::weak_ptr<MessagesViewController> weak = self();
    RecentDisplay::build(*context_, [weak](bool built) {
        auto screen = weak.lock();
        if (!screen) return;
        if (!built) return screen->showFailure();
        std::shared_ptr<platform::store::FetchedResultsController> controller = RecentDisplay::controller(*screen->context_);
        // A failed fetch leaves the list as it was, without a word.
        if (!controller || controller->performFetch()) return;
        // Reached only after a fetch without error. The function given here is what the adapter
        // calls for each cell: it takes a reusable cell and hands it the row, which draws it.
        auto adapter = FetchedResultsAdapter::forTable(
            controller, screen->tableView_, [weak](ui::TableView& table, ui::IndexPath path, const FetchedResultsAdapter::Object& object) {
                auto cell = std::dynamic_pointer_cast<MessagesCell>(table.dequeueReusableCell(MessagesCell::kReuseIdentifier, path));
                if (!cell) return std::shared_ptr<ui::TableViewCell>();
                // Cells move between conversations, so the identifier has to be set again with
                // each row.
                if (auto row = std::dynamic_pointer_cast<RecentDisplay>(object)) cell->setAccessibilityIdentifier("conversation." + row->channelGuid());
                cell->setRecentDisplay(std::dynamic_pointer_cast<RecentDisplay>(object));
                return std::static_pointer_cast<ui::TableViewCell>(cell);
            });
        screen->adapter_ = adapter;
        // The screen stays the table's data source, asking the adapter, so that the empty-list
        // picture and the spinner follow every count; the table loads from it at its next layout.
        screen->tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(screen));
        // Ends the loading state at once rather than at the table's next layout: 0 rows bring up
        // the empty picture, any other count hides it.
        screen->showRowCount(adapter->numberOfRows(*screen->tableView_, 0));
    });
}

// The empty-list picture is taken out of the view tree, not just hidden, so a later showRowCount
// cannot bring it up over the failure text.
void MessagesViewController::showFailure() {
    spinnerView_->stopAnimating();
    spinnerView_->setHidden(true);
    labelLoading_->setHidden(false);
    icAlertView_->setHidden(false);
    messagesImageBG_->removeFromSuperview();
}

// Without an adapter the answer 0 means "not loaded yet", so showRowCount is left out; calling it
// would stop the spinner and show the empty picture too early.
std::size_t MessagesViewController::numberOfRows(ui::TableView& table, std::size_t section) {
    const std::size_t count = adapter_ ? adapter_->numberOfRows(table, section) : 0;
    if (adapter_) showRowCount(count);
    return count;
}

void MessagesViewController::showRowCount(std::size_t count) {
    messagesImageBG_->setHidden(count > 0);
    spinnerView_->stopAnimating();
    spinnerView_->setHidden(true);
}

// Null without an adapter, a state in which numberOfRows reports no rows to ask for.
std::shared_ptr<ui::TableViewCell> MessagesViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    return adapter_ ? adapter_->cellForRow(table, indexPath) : nullptr;
}

// Reads the row that stands at this path now. Paths shift as conversations come and go, so the
// result is to be kept, not the path, where something must stay tied to one conversation. Null
// without an adapter.
std::shared_ptr<RecentDisplay> MessagesViewController::recentDisplayForIndexPath(ui::IndexPath indexPath) const {
    return adapter_ ? std::dynamic_pointer_cast<RecentDisplay>(adapter_->objectAt(indexPath)) : nullptr;
}

// The chat opens only when the row still yields an endpoint and the navigation is alive; otherwise
// the tap just clears the selection.
void MessagesViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, false);
    auto row = recentDisplayForIndexPath(indexPath);
    auto endpoint = row ? row->endpoint(*context_) : nullptr;
    auto navigation = navigation_.lock();
    if (endpoint && navigation) navigation->changeDetailToChatForEndpoint(endpoint, std::nullopt, true, false, false);
}

void MessagesViewController::commitEditingStyle(ui::TableView&, ui::EditingStyle style, ui::IndexPath indexPath) {
    if (style == ui::EditingStyle::Delete) deleteMessagesForIndexPath(indexPath, nullptr);
}

// Asks before it deletes. The row and its endpoint are looked up now and kept by the alert's
// callback, so the conversation named in the question is the one removed, even if the list is
// reordered while the alert is open.
void MessagesViewController::deleteMessagesForIndexPath(ui::IndexPath indexPath, std::function<void(bool)> completion) {
    if (!links_.showAlert) return;
    auto row = recentDisplayForIndexPath(indexPath);
    auto endpoint = row ? row->endpoint(*context_) : nullptr;
    // The two texts tell apart a row that gives no endpoint and a path that gives no row.
    if (!endpoint) {
        links_.showAlert("",
                         localized(row ? "Messages could not be deleted, try restarting the app or contact support."
                                       : "Failed to delete messages, try restarting the app or contact support."),
                         {}, localized("OK"), 1, nullptr);
        return;
    }
    auto contact = endpoint->contact();
    std::string message = localized("All messages with %@ will be deleted.");
    const std::string name = contact ? contact->name() : endpoint->contactDisplayName();
    // Fills the name into the translated sentence: "All messages with %@ will be deleted." becomes
    // "All messages with Ann Lee will be deleted." The 2 is the length of the placeholder. A
    // translation without it is used as it stands, since replacing at npos would throw.
    if (auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, name);
    std::weak_ptr<MessagesViewController> weak = self();
    links_.showAlert(localized("Delete messages?"), message, {localized("Delete")}, localized("Cancel"), 1,
                     [weak, endpoint, row, completion](std::optional<std::size_t> chosen) {
                         // A value means that the delete button was chosen, no value that the
                         // alert was cancelled. The completion is told of that choice even if the
                         // screen has gone meanwhile.
                         auto screen = weak.lock();
                         if (screen && chosen) screen->deleteMessageThreadForEndpoint(endpoint, row);
                         if (completion) completion(chosen.has_value());
                     });
}

void MessagesViewController::deleteMessageThreadForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                                            const std::shared_ptr<RecentDisplay>& recentDisplay) {
    std::weak_ptr<MessagesViewController> weak = self();
    // This may run later, after the progress display has done its waiting, so it locks the screen
    // again. The row goes first, then the open chat that showed it.
    auto block = [weak, endpoint, recentDisplay] {
        auto screen = weak.lock();
        if (!screen || !recentDisplay) return;
        recentDisplay->remove(*screen->context_);
        screen->closeDetailChatsForEndpoint(endpoint);
    };
    // Without the callback the removal runs right here, in the same call.
    if (links_.showHUDTillLoggedAndExec) {
        links_.showHUDTillLoggedAndExec(block);
    } else {
        block();
    }
}

// Closes the first chat in the stack that shows this endpoint. Endpoints are compared as pointers,
// not by number, and a null endpoint matches whichever chat comes first.
void MessagesViewController::closeDetailChatsForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    auto stack = links_.detailNavigation ? links_.detailNavigation() : navigationController();
    if (!stack) return;
    // A copy of the list, so the loop does not depend on a stack that popping changes.
    const auto screens = stack->viewControllers();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        auto chat = std::dynamic_pointer_cast<ChatViewController>(screens[i]);
        if (!chat || (endpoint && chat->endpoint() != endpoint)) continue;
        // A chat at the bottom has nothing beneath it to return to, so the empty screen is asked
        // for instead. Otherwise the stack goes back to the screen below: with a chat at index 1
        // of three, it pops to index 0 and the screen above the chat closes too.
        if (i == 0) {
            if (links_.displayEmptyScreen) links_.displayEmptyScreen();
        } else {
            stack->popToViewController(screens[i - 1], true);
        }
        return;
    }
}

void MessagesViewController::addToExistingContact(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    if (links_.addToExistingContact && endpoint) links_.addToExistingContact(endpoint);
}

// The action's done function travels on as the completion of the delete, so the swipe is settled
// when the alert is answered and not when the button is pressed. If the screen is gone it is
// settled at once with false.
std::optional<ui::SwipeActionsConfiguration> MessagesViewController::trailingSwipeActions(ui::TableView&, ui::IndexPath indexPath) {
    std::weak_ptr<MessagesViewController> weak = self();
    ui::SwipeActionsConfiguration configuration;
    auto remove = std::make_shared<ui::ContextualAction>(
        ui::ContextualAction::Style::Destructive, std::nullopt,
        [weak, indexPath](ui::ContextualAction&, ui::View&, std::function<void(bool)> done) {
            auto screen = weak.lock();
            if (!screen) return done(false);
            screen->deleteMessagesForIndexPath(indexPath, std::move(done));
        });
    remove->image = UIImage::trashIcon();
    configuration.actions.push_back(remove);
    return configuration;
}

std::optional<ui::ContextMenuConfiguration> MessagesViewController::contextMenuConfiguration(ui::TableView&, ui::IndexPath indexPath,
                                                                                             ui::Point) {
    std::weak_ptr<MessagesViewController> weak = self();
    ui::ContextMenuConfiguration configuration;
    // Runs when the menu is asked for, so the entries reflect the row, the contact and the contact
    // book at that moment.
    configuration.actionProvider = [weak, indexPath](const std::vector<ui::MenuElement>&) -> std::optional<ui::Menu> {
        auto screen = weak.lock();
        if (!screen) return std::nullopt;
        auto row = screen->recentDisplayForIndexPath(indexPath);
        auto endpoint = row ? row->endpoint(*screen->context_) : nullptr;
        auto contact = endpoint ? endpoint->contact() : nullptr;
        ui::Menu menu;
        // Shared by all entries: it translates the title and wraps the action so that it runs only
        // if the screen still exists, receiving it as its argument. It captures the local menu by
        // reference and is therefore used only inside this provider.
        auto add = [&](const std::string& title, ui::PictureRef image, bool destructive, std::function<void(MessagesViewController&)> act) {
            ui::MenuElement element;
            element.action.title = localized(title);
            element.action.image = std::move(image);
            element.action.destructive = destructive;
            element.action.handler = [weak, act = std::move(act)] {
                if (auto target = weak.lock()) act(*target);
            };
            menu.children.push_back(std::move(element));
        };
        // Call, message and contact entries need a phone number; any other endpoint, or none,
        // leaves only Delete.
        const bool isPhone = endpoint && endpoint->isPhoneNumber();
        if (isPhone) {
            add("Call", ui::Picture::systemNamed("phone"), false, [endpoint](MessagesViewController& target) {
                if (auto navigation = target.navigation_.lock()) navigation->showCallScreenForEndpoint(endpoint);
            });
            add("Send message", ui::Picture::systemNamed("message"), false, [endpoint](MessagesViewController& target) {
                if (auto navigation = target.navigation_.lock())
                    navigation->changeDetailToChatForEndpoint(endpoint, std::nullopt, true, false, false);
            });
            // An unset callback counts as not ready, which leaves out the contact entries but
            // keeps Call and Send message.
            const bool ready = screen->links_.contactsReady && screen->links_.contactsReady();
            if (ready && endpoint->blockable()) {
                add("Show info", ui::Picture::systemNamed("info.circle"), false, [contact](MessagesViewController& target) {
                    if (target.links_.showContactDetails && contact) target.links_.showContactDetails(contact);
                });
                // Counts as stored only when a contact exists and the contact book confirms it. A
                // stored, blockable number gets Call, Send message, Show info and Delete; one that
                // is not stored gets Add to contact and New contact as well.
                const bool stored = contact && screen->links_.isInContactBook && screen->links_.isInContactBook(*contact);
                if (!stored) {
                    add("Add to contact", ui::Picture::named("ic_person_plus_30x30"), false,
                        [endpoint](MessagesViewController& target) { target.addToExistingContact(endpoint); });
                    add("New contact", ui::Picture::named("ic_add_user_30x30"), false, [endpoint](MessagesViewController& target) {
                        if (target.links_.newContact) target.links_.newContact(endpoint->displayString());
                    });
                }
            }
        }
        // Offered for every row. It looks the row up again from the path when chosen and goes
        // through the same question as the swipe.
        add("Delete", ui::Picture::systemNamed("trash"), true,
            [indexPath](MessagesViewController& target) { target.deleteMessagesForIndexPath(indexPath, nullptr); });
        return menu;
    };
    return configuration;
}

}  // namespace qv
