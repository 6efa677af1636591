/*
 * Drives a table of call history rows through a cycle of rebuild, reload and act. The history
 * helper supplies merged rows, which are cached as a full list and a missed-only list; the segment
 * control picks which one the table callbacks read. Row actions resolve an index path to a shared
 * row, turn its phone number into an endpoint where one is needed, and hand over to the navigation
 * or an optional link. Notifications restart the cycle or refresh parts of the screen. Work that
 * outlives a call holds the screen weakly, and loading has to create the voicemail badge before
 * the observers that write to it.
 */
#include "history/screens/CallsViewController.h"

#include "foundation/cells/TableViewExtensions.h"
#include "foundation/StringTable.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "history/VoicemailStanzaHandler.h"
#include "history/XmppCallLogBlock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace ui = platform::ui;

namespace {
// The display text of an English wording, from the app's string table.
std::string localized(std::string_view text) { return StringTable::main().localizedString(text); }

// A looked-up wording with its "%ld" filled.
std::string fillCount(std::string text, int64_t count) {
    // Only the first placeholder is replaced, and the 3 is the length of "%ld": with a count of 4,
    // "Delete all (%ld)" becomes "Delete all (4)". A wording without the placeholder comes back
    // unchanged.
    if (const auto at = text.find("%ld"); at != std::string::npos) text.replace(at, 3, std::to_string(count));
    return text;
}
}  // namespace

// The table and the empty-list picture exist from construction, but the segment control is null
// until `loadView`, which is why `selectedData` tests it. Nothing here may call `self()`, since no
// shared pointer owns the object yet.
CallsViewController::CallsViewController(platform::Runtime& runtime, std::weak_ptr<Navigation> navigation, Links links)
    : runtime_(runtime), navigation_(std::move(navigation)), links_(std::move(links)) {
    installCallsAssets();
    setTitle(localized("Calls"));
}

CallsViewController::~CallsViewController() = default;

// Works only while a shared pointer owns the screen; `shared_from_this` throws otherwise. Callers
// mostly turn the result into a weak pointer, so that a stored callback does not keep the screen
// alive.
std::shared_ptr<CallsViewController> CallsViewController::self() {
    return std::static_pointer_cast<CallsViewController>(shared_from_this());
}

void CallsViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    callSwitch_ = std::make_shared<ui::SegmentedControl>();
    callSwitch_->insertSegment(localized("All"), 0);
    callSwitch_->insertSegment(localized("Missed"), 1);
    callSwitch_->setSelectedSegmentIndex(0);
    callSwitch_->setAccessibilityIdentifier("calls.switch");
    tableView_->setAccessibilityIdentifier("calls");
    callImageBG_->setImage(ui::Picture::named("calls_empty"));
    callImageBG_->setAccessibilityIdentifier("calls.empty");
    // Each view must be in the tree before the constraints below are activated, because a
    // constraint needs a common ancestor for its two views. Turning off the autoresizing
    // translation keeps generated constraints from conflicting with them. The picture is added
    // last and so lies above the table.
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{callSwitch_, tableView_, callImageBG_}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(view);
    }
    // The table starts 48 points below the safe area's top: an 8 point gap, the 32 point switch
    // and another 8 points. Its bottom is tied to the root view, not the safe area, so rows can
    // scroll under whatever covers the bottom edge.
    ui::LayoutConstraint::activate({
        callSwitch_->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top), 8),
        callSwitch_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        callSwitch_->widthAnchor().constraintEqualToConstant(200),
        callSwitch_->heightAnchor().constraintEqualToConstant(32),
        tableView_->topAnchor().constraintEqualTo(callSwitch_->bottomAnchor(), 8),
        tableView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        tableView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        tableView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        callImageBG_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        callImageBG_->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        callImageBG_->widthAnchor().constraintEqualToConstant(120),
        callImageBG_->heightAnchor().constraintEqualToConstant(120),
    });
    setView(root);
}

// Order matters here: the badge has to exist before `addObservers`, because the new-voicemail
// observer writes to it without a null check. The first fill of the list is left to
// `viewIsAppearing`.
void CallsViewController::viewDidLoad() {
    auto me = self();
    std::weak_ptr<CallsViewController> weak = me;
    tableView_->setRowHeight(64);
    tableView_->registerCell(CallsViewTableCell::kReuseIdentifier, [this] {
        return CallsViewTableCell::make(runtime_, links_.cell);
    });
    // Both references are weak because the screen owns the table; strong ones would form a cycle
    // and neither would be freed.
    tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(me));
    tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(me));
    // Switching segments needs no rebuild, since both lists are already cached. The reload makes
    // the table ask again, and `selectedData` then answers from the other list.
    callSwitch_->addAction(ui::ControlEventValueChanged, [weak](ui::Control&) {
        if (auto screen = weak.lock()) screen->tableView_->reloadData();
    });

    // The one voicemail sync of this screen, when already logged in.
    runtime_.mainQueue.async([weak] {
        if (auto screen = weak.lock()) screen->sendVoicemailSyncIfLogged();
    });
    setupBadgedVoicemailButton();
    resetMissedUnread();
    addObservers();
    setTitle(localized("Calls"));
}

// Rows are rebuilt on each appearance, so changes made while another screen was in front show up
// even if no notification came.
void CallsViewController::viewIsAppearing(bool) { updateUI(); }

// When logged out this returns with the flag still set, which leaves the sync to the login
// observer in `addObservers`. Clearing the flag before sending keeps the two paths from both
// sending one.
void CallsViewController::sendVoicemailSyncIfLogged() {
    if (!shouldSendVMSync_ || !links_.isLogged || !links_.isLogged()) return;
    shouldSendVMSync_ = false;
    if (auto handler = links_.voicemailHandler ? links_.voicemailHandler() : nullptr) handler->sendSyncStanza();
}

void CallsViewController::setupBadgedVoicemailButton() {
    std::weak_ptr<CallsViewController> weak = self();
    auto button = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    button->setImage(ui::Picture::named("voicemail"), ui::ControlStateNormal);
    button->setAccessibilityIdentifier("calls.voicemails");
    // A tap passes no row, so the navigation receives a null endpoint instead of that of one
    // caller.
    button->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto screen = weak.lock()) screen->showVoicemailsForEvencCall(nullptr);
    });
    voicemailBadge_ = BadgeCounterView::make();
    voicemailBadge_->setAccessibilityIdentifier("calls.voicemails.badge");
    voicemailBadge_->setHideOnZero(true);
    voicemailBadge_->setBackgroundColor(UIColor::qvrnRed());
    // Centred on the button's top edge 4 points in from its right end (the button is as wide as
    // its picture); the badge sizes itself to its count.
    const double buttonWidth = button->image(ui::ControlStateNormal) ? button->image(ui::ControlStateNormal)->size().width : 30;
    // Sets the starting count; later values arrive through the new-voicemail notification. Without
    // the link the count is 0, and the badge hides itself.
    voicemailBadge_->setCounter(links_.newVoicemails ? links_.newVoicemails() : 0);
    button->addSubview(voicemailBadge_);
    ui::LayoutConstraint::activate({
        voicemailBadge_->centerXAnchor().constraintEqualTo(button->leadingAnchor(), buttonWidth - 4),
        voicemailBadge_->centerYAnchor().constraintEqualTo(button->topAnchor()),
    });
    navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(button));
}

// The tokens are kept in `observers_` so that the subscriptions last as long as the screen. Each
// callback locks its weak pointer first and does nothing once the screen is gone.
void CallsViewController::addObservers() {
    std::weak_ptr<CallsViewController> weak = self();
    auto& center = runtime_.notificationCenter;
    // A note without an integer payload is ignored. A count of 0 still updates the badge, but only
    // a positive one asks the server for the light voicemail list: 3 shows 3 and then sends the
    // request, while 0 just clears the badge.
    observers_.push_back(center.addObserver(VoicemailStanzaHandler::kNewVMCountNotification, nullptr,
                                            [weak, this](const platform::Notification& note) {
                                                auto screen = weak.lock();
                                                auto count = note.objectAs<int64_t>();
                                                if (!screen || !count) return;
                                                voicemailBadge_->setCounter(*count);
                                                const int64_t value = *count;
                                                // The request runs in a later turn of the main
                                                // queue, outside the notification's delivery. The
                                                // screen may go away in between, so it is locked
                                                // again, and the handler is looked up at that moment
                                                // instead of being captured.
                                                runtime_.mainQueue.async([weak, value] {
                                                    auto again = weak.lock();
                                                    if (!again || value <= 0 || !again->links_.voicemailHandler) return;
                                                    if (auto handler = again->links_.voicemailHandler()) handler->sendGetListLight();
                                                });
                                            }));
    // Changed history needs both cached lists rebuilt, not just a reload, or the table would show
    // the old rows again.
    observers_.push_back(center.addObserver(HistoryEventHelper::kRowsChangedNotification, nullptr,
                                            [weak](const platform::Notification&) {
                                                if (auto screen = weak.lock()) screen->setupCalls();
                                            }));
    observers_.push_back(center.addObserver(ui::Application::willEnterForegroundNotification, nullptr,
                                            [weak](const platform::Notification&) {
                                                if (auto screen = weak.lock()) screen->resetMissedUnread();
                                            }));
    // Contact changes leave the rows themselves alone, so the cells are only configured again from
    // the cached lists.
    observers_.push_back(center.addObserver(kContactsUpdatedNotification, nullptr, [weak](const platform::Notification&) {
        if (auto screen = weak.lock()) screen->tableView_->reloadData();
    }));
    observers_.push_back(center.addObserver(kOnboardingChangedNotification, nullptr, [weak](const platform::Notification&) {
        if (auto screen = weak.lock()) screen->updateOnboardingView();
    }));
    // Covers a login that happens after the screen has loaded. The flag makes this a single sync:
    // logging out and in again sends nothing more.
    if (links_.observeLogged)
        observers_.push_back(links_.observeLogged([weak](bool logged) {
            auto screen = weak.lock();
            if (!screen || !logged || !screen->shouldSendVMSync_) return;
            screen->shouldSendVMSync_ = false;
            if (auto handler = screen->links_.voicemailHandler ? screen->links_.voicemailHandler() : nullptr)
                handler->sendSyncStanza();
        }));
}

// Tells the server first and then clears the local unread count, each step being skipped on its
// own if its link is missing. Both wait for a later turn of the main queue, so calling this from
// `viewDidLoad` does not hold up loading.
void CallsViewController::resetMissedUnread() {
    std::weak_ptr<CallsViewController> weak = self();
    runtime_.mainQueue.async([weak] {
        auto screen = weak.lock();
        if (!screen) return;
        if (auto handler = screen->links_.callLogHandler ? screen->links_.callLogHandler() : nullptr)
            handler->serverMarkAllCallLogsRead();
        if (screen->links_.history) screen->links_.history->resetMissedUnread();
    });
}

// Returns a reference to a cached list, whose contents change with the next `updateCallsData`.
// Copy a row's shared pointer, as `rowAt` does, to keep it across a rebuild. Before the view is
// loaded there is no switch, and the full list is used.
const std::vector<HistoryEventHelper::Row>& CallsViewController::selectedData() const {
    return callSwitch_ && callSwitch_->selectedSegmentIndex() != 0 ? missedCalls_ : allCalls_;
}

// Missed rows are shared with the full list and keep its order: from A (missed), B and C (missed)
// the second list becomes A, C. The table is not told, so the caller must reload it, as
// `setupCalls` does, or remove the row, as deletion does.
void CallsViewController::updateCallsData() {
    allCalls_ = links_.history ? links_.history->mergedEvents() : std::vector<HistoryEventHelper::Row>{};
    missedCalls_.clear();
    for (const auto& row : allCalls_)
        if (row->isMissed()) missedCalls_.push_back(row);
}

void CallsViewController::setupCalls() {
    updateCallsData();
    tableView_->reloadData();
}

void CallsViewController::prepareForDisplayWithNavItem(std::weak_ptr<ui::ViewController> master) {
    masterNavigationItemOwner_ = std::move(master);
    updateUI();
}

// Copies this screen's own bar items to the master, if it still exists, so the voicemail button
// appears in the bar that is really on display. Items changed later reach the master only when
// this runs again.
void CallsViewController::updateUI() {
    setupCalls();
    if (auto master = masterNavigationItemOwner_.lock()) {
        auto& item = master->navigationItem();
        item.setTitleView(navigationItem().titleView());
        item.setLeftBarButtonItems(navigationItem().leftBarButtonItems());
        item.setRightBarButtonItems(navigationItem().rightBarButtonItems());
    }
    updateOnboardingView();
}

void CallsViewController::updateOnboardingView() {
    UITableView::setupHeaderView(*tableView_, links_.onboardingView ? links_.onboardingView() : nullptr);
    // Layout is forced only while the view is in a window; off screen it can wait for the normal
    // pass.
    if (view()->window()) view()->layoutIfNeeded();
}

// Gives null for another section or an index past the end, such as row 5 of a list of 5. Index
// paths can outlive a reload, so callers test the result before acting on it.
HistoryEventHelper::Row CallsViewController::rowAt(ui::IndexPath indexPath) const {
    const auto& rows = selectedData();
    return indexPath.section == 0 && indexPath.row < rows.size() ? rows[indexPath.row] : nullptr;
}

// Compares merge keys, not pointers, because a rebuild may bring new objects for the same row.
// Only the list on display is searched, so a row that was not missed is not found while the missed
// segment is selected.
std::optional<ui::IndexPath> CallsViewController::indexPathOf(const MergedHistoryEventCall& row) const {
    const auto& rows = selectedData();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] && rows[i]->mergeKey() == row.mergeKey()) return ui::IndexPath{0, i};
    }
    return std::nullopt;
}

std::shared_ptr<ZREndpointProtocol> CallsViewController::endpointOf(const MergedHistoryEventCall& row) const {
    return links_.cell.findOrCreateEndpoint ? links_.cell.findOrCreateEndpoint(row.phone()) : nullptr;
}

// Answers false until the contacts are loaded; otherwise a saved caller could be offered as a new
// contact. The links are tested before being called because invoking an empty `std::function`
// throws.
bool CallsViewController::isUnknownCaller(const std::shared_ptr<ZREndpointProtocol>& endpoint) const {
    return endpoint && links_.contactsReady && links_.contactsReady() && links_.isUnknownCaller &&
           links_.isUnknownCaller(*endpoint);
}

std::size_t CallsViewController::numberOfRows(ui::TableView&, std::size_t) {
    const auto count = selectedData().size();
    // The empty-list picture is switched here because the table asks for the count whenever its
    // contents change, so the picture follows the selected segment without separate bookkeeping.
    callImageBG_->setHidden(count != 0);
    return count;
}

// The detail button set here is what leads to `accessoryButtonTapped` and the call info, whereas a
// tap on the rest of the row places a call.
std::shared_ptr<ui::TableViewCell> CallsViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<CallsViewTableCell>(table.dequeueReusableCell(CallsViewTableCell::kReuseIdentifier, indexPath));
    if (!cell) return nullptr;
    auto row = rowAt(indexPath);
    cell->setAccessibilityIdentifier("call." + std::to_string(indexPath.row));
    cell->setAccessoryType(ui::AccessoryType::DetailButton);
    cell->setCallHistoryEvent(row);
    return cell;
}

void CallsViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    if (auto row = rowAt(indexPath)) initiateCallForEventCall(row);
}

void CallsViewController::accessoryButtonTapped(ui::TableView&, ui::IndexPath indexPath) {
    if (auto row = rowAt(indexPath)) changeDetailToCallEvent(row);
}

// Ends in the same deletion as the swipe action and the context menu's "Delete", so all three keep
// the lists, the table and an open info screen in step.
void CallsViewController::commitEditingStyle(ui::TableView&, ui::EditingStyle style, ui::IndexPath indexPath) {
    if (style == ui::EditingStyle::Delete) deleteCallHistoryForIndexPath(indexPath);
}

void CallsViewController::initiateCallForEventCall(const HistoryEventHelper::Row& row) {
    if (!row) return;
    auto endpoint = endpointOf(*row);
    auto navigation = navigation_.lock();
    if (endpoint && navigation) navigation->showCallScreenForEndpoint(endpoint);
}

void CallsViewController::changeDetailToCallEvent(const HistoryEventHelper::Row& row) {
    if (!row || !links_.makeCallInfo) return;
    auto screen = links_.makeCallInfo(row);
    auto navigation = navigation_.lock();
    if (screen && navigation) navigation->showDetail(screen, *this);
}

// Looks from the bottom of the stack for the first call info screen showing this row, and closes
// only that one. A null row matches whichever call info screen comes first. The detail stack is
// preferred, with the screen's own as the fallback when the link is not set.
void CallsViewController::closeDetailCallInfoViewsForCall(const HistoryEventHelper::Row& row) {
    auto stack = links_.detailNavigation ? links_.detailNavigation() : navigationController();
    if (!stack) return;
    const auto screens = stack->viewControllers();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        auto info = std::dynamic_pointer_cast<CallInfoDisplaying>(screens[i]);
        if (!info) continue;
        auto shown = info->historyEventCall();
        if (row && (!shown || !(shown->mergeKey() == row->mergeKey()))) continue;
        // A root screen cannot be popped, so at index 0 the detail side is switched to its empty
        // screen. Otherwise the stack goes back to the screen just below: with list, info and chat
        // and a match at index 1, popping to index 0 removes both info and chat.
        if (i == 0) {
            if (links_.displayEmptyScreen) links_.displayEmptyScreen();
        } else {
            stack->popToViewController(screens[i - 1], true);
        }
        return;
    }
}

void CallsViewController::showVoicemailsForEvencCall(const HistoryEventHelper::Row& row) {
    auto navigation = navigation_.lock();
    if (!navigation) return;
    navigation->changeDetailToVoicemailsFor(row ? endpointOf(*row) : nullptr, std::nullopt);
}

// Notes how many rows are on display before deferring the work, so the later step can tell whether
// the table has been reloaded meanwhile. The lambda shares ownership of the row, which therefore
// survives the list rebuild. If the history refuses the deletion, nothing on screen changes.
void CallsViewController::deleteCallHistoryForIndexPath(ui::IndexPath indexPath) {
    auto row = rowAt(indexPath);
    if (!row) return;
    const std::size_t before = selectedData().size();
    std::weak_ptr<CallsViewController> weak = self();
    runtime_.mainQueue.async([weak, row, before, indexPath] {
        auto screen = weak.lock();
        if (!screen || !screen->links_.history || !screen->links_.history->deleteRow(*row)) return;
        // The lists must shrink before `deleteRows`, because the table then asks for the new count
        // and expects it to agree with the removal.
        screen->updateCallsData();
        // The table row goes before the call info screen closes: coming back into view reloads
        // the table, after which there is no row left to take away.
        const std::size_t now = screen->selectedData().size();
        // Say 5 rows were shown and 4 remain. If the table still holds 5, the row is animated
        // away. If a change notification has already reloaded it to 4, taking away another row
        // would contradict the data source, so the step is skipped.
        if (now < before && screen->tableView_->numberOfRows(0) == before)
            screen->tableView_->deleteRows({indexPath}, ui::RowAnimation::Automatic);
        screen->closeDetailCallInfoViewsForCall(row);
    });
}

// Needs a cell for the row, which a table normally has only while the row is visible. The result
// comes back through a callback, possibly after the screen has gone; it closes the info screen on
// success and leaves the lists and the table alone.
void CallsViewController::deleteAllCallHistoryForIndexPath(ui::IndexPath indexPath) {
    auto row = rowAt(indexPath);
    if (!row || !tableView_->cellForRow(indexPath) || !links_.history) return;
    std::weak_ptr<CallsViewController> weak = self();
    links_.history->deleteHistoryWithUIFor(*row, [weak, row](bool deleted) {
        auto screen = weak.lock();
        if (screen && deleted) screen->closeDetailCallInfoViewsForCall(row);
    });
}

// Counts the given row too, so a shown row yields at least 1. The result depends on the segment: a
// number with 5 rows, 2 of them missed, gives 5 under "All" and 2 under "Missed".
int64_t CallsViewController::countOfEventsFor(const MergedHistoryEventCall& row) const {
    int64_t count = 0;
    for (const auto& shown : selectedData())
        if (shown->phone() == row.phone()) ++count;
    return count;
}

std::optional<ui::SwipeActionsConfiguration> CallsViewController::trailingSwipeActions(ui::TableView&, ui::IndexPath indexPath) {
    auto row = rowAt(indexPath);
    if (!row) return std::nullopt;
    std::weak_ptr<CallsViewController> weak = self();
    ui::SwipeActionsConfiguration configuration;
    auto remove = std::make_shared<ui::ContextualAction>(
        ui::ContextualAction::Style::Destructive, std::nullopt,
        [weak, indexPath](ui::ContextualAction&, ui::View&, std::function<void(bool)> done) {
            // Deletion only queues its work, so `done` below reports completion before the row has
            // actually gone.
            if (auto screen = weak.lock()) screen->deleteCallHistoryForIndexPath(indexPath);
            done(true);
        });
    remove->image = UIImage::trashIcon();
    configuration.actions.push_back(remove);
    auto endpoint = endpointOf(*row);
    // The contact actions appear only for a blockable endpoint whose caller is known to be missing
    // from the loaded contacts. Other rows offer just the delete action.
    if (endpoint && endpoint->blockable() && isUnknownCaller(endpoint)) {
        auto add = std::make_shared<ui::ContextualAction>(
            ui::ContextualAction::Style::Normal, std::nullopt,
            [weak, endpoint](ui::ContextualAction&, ui::View&, std::function<void(bool)> done) {
                // The swipe is finished first, so the row is already closing when the contact
                // screen opens. The endpoint is captured instead of the index path, so a reload
                // cannot redirect the action to another caller.
                done(true);
                if (auto screen = weak.lock(); screen && screen->links_.addToExistingContact) screen->links_.addToExistingContact(endpoint);
            });
        add->image = ui::Picture::named("ic_person_plus_30x30");
        add->backgroundColor = UIColor::qvrnBlue();
        auto create = std::make_shared<ui::ContextualAction>(
            ui::ContextualAction::Style::Normal, std::nullopt,
            [weak, endpoint](ui::ContextualAction&, ui::View&, std::function<void(bool)> done) {
                done(true);
                if (auto screen = weak.lock(); screen && screen->links_.newContact) screen->links_.newContact(endpoint->displayString());
            });
        create->image = ui::Picture::named("ic_add_user_30x30");
        create->backgroundColor = UIColor::qvrnGreen();
        configuration.actions.push_back(add);
        configuration.actions.push_back(create);
    }
    return configuration;
}

std::optional<ui::ContextMenuConfiguration> CallsViewController::contextMenuConfiguration(ui::TableView&, ui::IndexPath indexPath,
                                                                                          ui::Point) {
    auto row = rowAt(indexPath);
    if (!row) return std::nullopt;
    auto endpoint = endpointOf(*row);
    std::weak_ptr<CallsViewController> weak = self();
    ui::ContextMenuConfiguration configuration;
    // The preview is built only when asked for, and is null if the screen, the link or the
    // endpoint is missing.
    configuration.previewProvider = [weak, endpoint]() -> std::shared_ptr<ui::ViewController> {
        auto screen = weak.lock();
        return screen && screen->links_.endpointPreview && endpoint ? screen->links_.endpointPreview(endpoint) : nullptr;
    };
    // These three values are fixed when the menu is requested. The menu may be built a little
    // later and still describes the row as it was then, including the number in the "Delete all"
    // title.
    const bool blockable = endpoint && endpoint->blockable();
    const bool unknown = isUnknownCaller(endpoint);
    const int64_t sameNumber = countOfEventsFor(*row);
    configuration.actionProvider = [weak, row, endpoint, blockable, unknown, sameNumber,
                                    indexPath](const std::vector<ui::MenuElement>&) -> std::optional<ui::Menu> {
        ui::Menu menu;
        // Wraps each action so that it runs only if the screen still exists, and hands it the live
        // screen. The handler owns copies of the weak pointer and the action because it is called
        // long after this local helper has gone.
        auto add = [&](std::string title, ui::PictureRef image, bool destructive, std::function<void(CallsViewController&)> act) {
            ui::MenuElement element;
            element.action.title = localized(title);
            element.action.image = std::move(image);
            element.action.destructive = destructive;
            element.action.handler = [weak, act = std::move(act)] {
                if (auto screen = weak.lock()) act(*screen);
            };
            menu.children.push_back(std::move(element));
        };
        add("Show Call info", ui::Picture::systemNamed("info.circle"), false,
            [row](CallsViewController& screen) { screen.changeDetailToCallEvent(row); });
        // `blockable` is true only with an endpoint present, so the actions in this block can use
        // the endpoint without a null check. For other rows the menu keeps call info and the
        // delete entries.
        if (blockable) {
            add("Call", ui::Picture::systemNamed("phone"), false, [row](CallsViewController& screen) { screen.initiateCallForEventCall(row); });
            add("Send message", ui::Picture::systemNamed("message"), false, [endpoint](CallsViewController& screen) {
                if (auto navigation = screen.navigation_.lock())
                    navigation->changeDetailToChatForEndpoint(endpoint, std::nullopt, false, false, false);
            });
            add("Show voicemails", ui::Picture::named("ic_voicemail_40x32"), false,
                [row](CallsViewController& screen) { screen.showVoicemailsForEvencCall(row); });
            if (unknown) {
                add("Add to contact", ui::Picture::named("ic_person_plus_30x30"), false, [endpoint](CallsViewController& screen) {
                    if (screen.links_.addToExistingContact) screen.links_.addToExistingContact(endpoint);
                });
                add("New contact", ui::Picture::named("ic_add_user_30x30"), false, [endpoint](CallsViewController& screen) {
                    if (screen.links_.newContact) screen.links_.newContact(endpoint->displayString());
                });
            }
        }
        // The row the menu was opened on, wherever the list has put it since (a reload may have
        // moved it, or taken it away).
        add("Delete", ui::Picture::systemNamed("trash"), true, [row](CallsViewController& screen) {
            if (auto now = screen.indexPathOf(*row)) screen.deleteCallHistoryForIndexPath(*now);
        });
        // With a single row "Delete" already covers it, so this entry starts at two. For 3 rows of
        // an unknown caller the English title reads "Delete all (3) from this Caller". While
        // contacts are still loading `unknown` is false, and the "Contact" wording is used.
        if (sameNumber >= 2)
            add(fillCount(localized(unknown ? "Delete all (%ld) from this Caller" : "Delete all (%ld) from this Contact"), sameNumber),
                ui::Picture::systemNamed("trash.slash"), true,
                [indexPath](CallsViewController& screen) { screen.deleteAllCallHistoryForIndexPath(indexPath); });
        return menu;
    };
    return configuration;
}

}  // namespace qv
