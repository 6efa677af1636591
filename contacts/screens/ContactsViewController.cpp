/*
 * Shows the contact list: a row for the user's own number, then contacts grouped under initials,
 * with search, a favorites segment and per-row actions. Contact updates, segment changes and
 * search edits meet in reloadContactsData, which fills a sorted list of initials and a map from
 * initial to contacts; the table callbacks read both. Section 0 is the own-number row, so the
 * initial at position n is section n + 1. Routes to other screens go through a weakly held
 * navigation object and do nothing once it is gone. viewDidLoad must run before the other methods,
 * since it builds the views they use.
 */
#include "contacts/screens/ContactsViewController.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "contacts/ContactModel.h"
#include "contacts/NMContact.h"
#include "contacts/screens/ContactSheets.h"
#include "contacts/screens/ContactsViewTableCell.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/Observers.h"
#include "foundation/StringTable.h"
#include "foundation/TextExtensions.h"
#include "foundation/cells/TableViewExtensions.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "foundation/views/PYXMenuHelper.h"
#include "foundation/views/PresentationFlags.h"
#include "foundation/views/SignedInProfile.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "contacts/BlockedNumbers.h"
#include "settings/Blacklist.h"

namespace qv {

namespace {

std::string localized(const char* key) { return StringTable::main().localizedString(key); }

// Places the own-number row's pieces: its stack across the row's content, inset at the sides.
void placeOwnNumberRow(SingleLabelCell& cell) {
    // The stack's flag doubles as a "not laid out yet" mark. Cells are reused and cellForRow calls
    // this each time, so without the check another set of the same constraints would be added on
    // every pass. A cell with no stack is left alone.
    if (!cell.stackView || !cell.stackView->translatesAutoresizingMaskIntoConstraints()) return;
    const auto& content = cell.contentView();
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    cell.stackView->setTranslatesAutoresizingMaskIntoConstraints(false);
    cell.stackView->setAlignment(ui::StackView::Alignment::Center);
    ui::LayoutConstraint::activate({content->leadingAnchor().constraintEqualTo(cell.leadingAnchor()),
                                    content->trailingAnchor().constraintEqualTo(cell.trailingAnchor()),
                                    content->topAnchor().constraintEqualTo(cell.topAnchor()),
                                    content->bottomAnchor().constraintEqualTo(cell.bottomAnchor()),
                                    cell.stackView->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
                                    cell.stackView->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
                                    cell.stackView->centerYAnchor().constraintEqualTo(content->centerYAnchor())});
    if (cell.imageIcon) {
        ui::LayoutConstraint::activate({cell.imageIcon->widthAnchor().constraintEqualToConstant(24),
                                        cell.imageIcon->heightAnchor().constraintEqualToConstant(24)});
    }
}

}  // namespace

ContactsViewController::ContactsViewController(Parts parts) : parts_(std::move(parts)) {}

// Closures stored in buttons, cells and observers take this weak pointer, since the screen holds
// many of those objects and a strong capture would form a cycle. shared_from_this needs an
// existing shared_ptr owner, so this can't be called from the constructor.
std::weak_ptr<ContactsViewController> ContactsViewController::weakSelf() {
    return std::static_pointer_cast<ContactsViewController>(shared_from_this());
}

void ContactsViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setBackgroundColor(ui::Color::white());
    setView(root);
}

// Builds the views once, wires their actions back to this object, then does the first load. The
// table and the search bar both use this screen as their delegate, and the table also uses it as
// data source.
void ContactsViewController::viewDidLoad() {
    ensureContactsScreensResources();
    auto weak = weakSelf();
    tableView_->setAccessibilityIdentifier("contacts");
    view()->addSubview(tableView_);
    tableView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    tableTop_ = tableView_->topAnchor().constraintEqualTo(view()->safeAreaAnchor(ui::LayoutAttribute::Top));
    ui::LayoutConstraint::activate({tableView_->leadingAnchor().constraintEqualTo(view()->leadingAnchor()),
                                    tableView_->trailingAnchor().constraintEqualTo(view()->trailingAnchor()),
                                    tableTop_,
                                    tableView_->bottomAnchor().constraintEqualTo(view()->bottomAnchor())});
    UITableView::registerSingleLabelCell(*tableView_);
    UITableView::registerContactsViewCell(*tableView_);
    tableView_->setRowHeight(kRowHeight);
    tableView_->setTableFooterView(makeFooter());
    tableView_->setDataSource(std::static_pointer_cast<ContactsViewController>(shared_from_this()));
    tableView_->setDelegate(std::static_pointer_cast<ContactsViewController>(shared_from_this()));

    auto empty = std::make_shared<ui::ImageView>(UIImage::loadNamed("ic_contact_book"));
    empty->setAccessibilityIdentifier("noContactsImage");
    empty->setHidden(true);
    empty->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(empty);
    ui::LayoutConstraint::activate({empty->centerXAnchor().constraintEqualTo(view()->centerXAnchor()),
                                    empty->centerYAnchor().constraintEqualTo(view()->centerYAnchor()),
                                    empty->widthAnchor().constraintEqualToConstant(96),
                                    empty->heightAnchor().constraintEqualToConstant(96)});
    noContactsImage_ = empty;
    // The notice adds itself to the root view, so that view must already be set. It starts hidden,
    // like the image above, and updateEmptyDisplay decides which of them shows.
    permissionDeniedView_ = makePermissionNotice();

    // The bar: the segments as title, search on the left, add on the right.
    segmentedControl_ = std::make_shared<ui::SegmentedControl>();
    segmentedControl_->setAccessibilityIdentifier("contactsSegments");
    segmentedControl_->insertSegment(localized("Contacts"), 0);
    segmentedControl_->insertSegment(localized("Favorites"), 1);
    segmentedControl_->setSelectedSegmentIndex(0);
    segmentedControl_->setFrame({0, 0, 200, 32});
    // The segment's index is not stored anywhere else: reloadContactsData and inviteFriends read
    // it from the control, where 0 is the full list and 1 the favorites.
    segmentedControl_->addAction(ui::ControlEventValueChanged, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->reloadContactsData();
    });
    searchButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Search, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->onSearchButtonClicked();
    });
    addButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Add, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->onAddContact();
    });
    searchCancelButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Cancel, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->onSearchCancel();
    });
    searchBar_ = ui::SearchBar::create();
    searchBar_->searchTextField()->setAccessibilityIdentifier("contactsSearch");
    searchBar_->setPlaceholder(localized("Search"));
    searchBar_->setDelegate(std::static_pointer_cast<ContactsViewController>(shared_from_this()));
    navigationItem().setTitleView(segmentedControl_);
    navigationItem().setLeftBarButtonItem(searchButton_);
    navigationItem().setRightBarButtonItem(addButton_);

    setTitle(localized("Contacts"));
    addObservers();
    // Comes last because it ends in updateEmptyDisplay, which uses the notice and the empty image
    // without a null check.
    reloadContactsData();
}

// Keeps the footer as wide as the table, since the footer is sized by its frame and starts at
// width 0. For a table 390 wide the first pass sets the frame to 390 by 80; the next finds equal
// widths and returns, so setting the frame can't keep triggering more layout.
void ContactsViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    const auto& footer = tableView_ ? tableView_->tableFooterView() : nullptr;
    const double width = tableView_ ? tableView_->bounds().width : 0;
    if (!footer || width <= 0 || footer->frame().width == width) return;
    ui::Rect frame = footer->frame();
    frame.width = width;
    footer->setFrame(frame);
    footer->layoutIfNeeded();
}

// The button is centered by constraints inside a footer that is sized by frame, so it has its
// proper place once viewDidLayoutSubviews has given the footer a width.
std::shared_ptr<ui::View> ContactsViewController::makeFooter() {
    auto footer = std::make_shared<ui::View>();
    footer->setFrame({0, 0, 0, 80});  // as wide as the table (viewDidLayoutSubviews)
    auto invite = std::make_shared<ui::Button>();
    invite->setTag(10);
    invite->setTitle(localized("Invite Friends"), ui::ControlStateNormal);
    invite->setAccessibilityIdentifier("inviteFriends");
    UIButton::styleWith(*invite, 12);
    invite->setTranslatesAutoresizingMaskIntoConstraints(false);
    footer->addSubview(invite);
    ui::LayoutConstraint::activate({invite->centerXAnchor().constraintEqualTo(footer->centerXAnchor()),
                                    invite->centerYAnchor().constraintEqualTo(footer->centerYAnchor())});
    auto weak = weakSelf();
    invite->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->inviteFriends();
    });
    return footer;
}

// Builds the stacked notice shown in place of the table when there are no contacts to list and
// access is not authorized. Both labels allow unlimited lines, so long translations wrap within
// the 32-point side margins.
std::shared_ptr<ui::View> ContactsViewController::makePermissionNotice() {
    auto notice = std::make_shared<ui::StackView>();
    notice->setAccessibilityIdentifier("privateContactsNotice");
    notice->setAxis(ui::StackView::Axis::Vertical);
    notice->setAlignment(ui::StackView::Alignment::Fill);
    notice->setSpacing(12);
    notice->setHidden(true);
    auto icon = std::make_shared<ui::ImageView>(UIImage::loadNamed("ic_contact_shield_32x32"));
    auto preamble = std::make_shared<ui::Label>();
    preamble->setText(localized("You're using Private Contacts"));
    UILabel::styleWith(*preamble, 20);
    preamble->setNumberOfLines(0);
    preamble->setTextAlignment(ui::TextAlignment::Center);
    icon->setContentMode(ui::ContentMode::Center);
    auto subtitle = std::make_shared<ui::Label>();
    subtitle->setText(localized("If you want to use Native Contacts"));
    subtitle->setNumberOfLines(0);
    subtitle->setTextAlignment(ui::TextAlignment::Center);
    UILabel::styleWith(*subtitle, 14);
    auto settings = std::make_shared<ui::Button>();
    settings->setTitle(localized("Open Settings"), ui::ControlStateNormal);
    settings->setAccessibilityIdentifier("openAppSettings");
    UIButton::styleWith(*settings, 9);
    auto weak = weakSelf();
    settings->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        auto self = weak.lock();
        // Both links are checked at tap time: the screen may be gone, or the navigation object it
        // holds weakly may be.
        auto navigation = self ? self->parts_.navigation.lock() : nullptr;
        if (navigation) navigation->openSettingsPage();
    });
    for (const std::shared_ptr<ui::View>& part : {std::static_pointer_cast<ui::View>(icon), std::static_pointer_cast<ui::View>(preamble),
                                                  std::static_pointer_cast<ui::View>(subtitle), std::static_pointer_cast<ui::View>(settings)}) {
        notice->addArrangedSubview(part);
    }
    notice->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(notice);
    ui::LayoutConstraint::activate({notice->leadingAnchor().constraintEqualTo(view()->leadingAnchor(), 32),
                                    notice->trailingAnchor().constraintEqualTo(view()->trailingAnchor(), -32),
                                    notice->centerYAnchor().constraintEqualTo(view()->centerYAnchor())});
    return notice;
}

// Each callback captures the screen weakly, so a notification that arrives after the screen is
// gone does nothing. The registrations are collected in observers_.
void ContactsViewController::addObservers() {
    auto& center = ui::Application::shared().runtime().notificationCenter;
    auto weak = weakSelf();
    addObserver(
        observers_, ContactsHelper::kContactsUpdatedNotification,
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->reloadContactsData();
        },
        center);
    addObserver(
        observers_, ContactsHelper::kContactDidDeleteNotification,
        [weak](const platform::Notification&) {
            auto self = weak.lock();
            auto navigation = self ? self->parts_.navigation.lock() : nullptr;
            // Clears the detail column after a deletion so it doesn't go on showing the deleted
            // contact. Without a regular size the detail is left as it is.
            if (navigation && hasRegularSize()) navigation->displayEmptyContactScreen();
        },
        center);
    addObserver(
        observers_, kOnboardingChangedNotification,
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->updateOnboardingView();
        },
        center);
}

// Names the controller whose navigation item should mirror this screen's bar. It has to be set
// before the screen appears for updateUI to fill that bar; without it, or once that controller is
// gone, the bar items go to this screen's own item alone.
void ContactsViewController::prepareForDisplayWithNavItem(std::weak_ptr<ui::ViewController> master) {
    masterNavigationItemOwner_ = std::move(master);
}

// Copies this screen's current title view and buttons to the master's bar. Its own item is the
// source, so a search that was open when the screen went away comes back with the search bar in
// place.
void ContactsViewController::updateUI() {
    if (auto master = masterNavigationItemOwner_.lock()) {
        auto& item = master->navigationItem();
        item.setTitleView(navigationItem().titleView());
        item.setLeftBarButtonItems(navigationItem().leftBarButtonItems());
        item.setRightBarButtonItems(navigationItem().rightBarButtonItems());
    }
    // Passing true leaves an existing blank contact placeholder alone, so appearing again doesn't
    // replace it.
    if (auto navigation = parts_.navigation.lock()) navigation->installBlankContactPlaceholder(true);
    auto weak = weakSelf();
    // The header is updated in a later turn of the main queue, after the current appearance
    // callback has returned. The weak capture covers a screen released in between.
    ui::Application::shared().runtime().mainQueue.async([weak] {
        if (auto self = weak.lock()) self->updateOnboardingView();
    });
}

// Asks the provider for the header view again on each call. With no provider, null is passed on as
// the header. Layout is forced only while the view is in a window.
void ContactsViewController::updateOnboardingView() {
    UITableView::setupHeaderView(*tableView_, parts_.onboardingView ? parts_.onboardingView() : nullptr);
    if (view()->window()) view()->layoutIfNeeded();
}

void ContactsViewController::viewIsAppearing(bool) { updateUI(); }

// Closes the keyboard and clears the selection on leaving. The selected paths are copied first, so
// deselecting rows can't alter the list being walked.
void ContactsViewController::viewWillDisappear(bool) {
    if (searchBar_) searchBar_->searchTextField()->resignFirstResponder();
    const auto selected = tableView_->indexPathsForSelectedRows();
    for (const auto& path : selected) tableView_->deselectRow(path, true);
}

// Rebuilds the list from the model using the current search text and segment. While the helper
// isn't ready, the old lists stay and the table isn't reloaded; just the choice between table,
// image and notice is made again.
void ContactsViewController::reloadContactsData() {
    if (!parts_.helper->isReady()) {
        updateEmptyDisplay();
        return;
    }
    // Trimming makes "  an " search for "an", and text made of spaces alone becomes empty, the
    // same as no search.
    const std::string text = searchText_ ? whiteSpaceTrimmed(*searchText_) : std::string();
    // The segment keeps its index while the search bar takes its place in the title, so a search
    // begun in Favorites stays within the favorites.
    const bool favourites = segmentedControl_ && segmentedControl_->selectedSegmentIndex() != 0;
    ContactSortResult result = parts_.model->sortedUserContactsWithSearchString(text, favourites, true);
    // Both members are replaced before the table reloads, because its callbacks take the section
    // from one and the rows from the other. Changing just one would leave sections that don't
    // match their rows.
    contactsByInitial_ = std::move(result.contactsByIntial);
    sortedInitials_ = std::move(result.sortedInitials);
    updateEmptyDisplay();
    tableView_->reloadData();
}


// Picks what fills the screen. Contacts to list win over everything, even without authorization.
// With none, authorized access keeps the table, and so the own-number row and invite button, with
// the image over it; unauthorized access swaps the table for the notice.
void ContactsViewController::updateEmptyDisplay() {
    if (!sortedInitials_.empty()) {
        tableView_->setHidden(false);
        permissionDeniedView_->setHidden(true);
        noContactsImage_->setHidden(true);
    } else if (parts_.helper->isAuthorized()) {
        permissionDeniedView_->setHidden(true);
        tableView_->setHidden(false);
        noContactsImage_->setHidden(!contactsByInitial_.empty());
    } else {
        permissionDeniedView_->setHidden(false);
        tableView_->setHidden(true);
        noContactsImage_->setHidden(true);
    }
}

// Undoes the shift made by the own-number section. With three initials, sections 1 to 3 give
// positions 0 to 2, while section 0 and section 4 give no value.
std::optional<std::string> ContactsViewController::initialForIndexPath(ui::IndexPath indexPath) const {
    if (indexPath.section == 0 || indexPath.section > sortedInitials_.size()) return std::nullopt;
    return sortedInitials_[indexPath.section - 1];
}

// Returns null for the own-number row and for a path outside the current lists. Swipe actions rely
// on this, as they look their path up again when they run.
std::shared_ptr<NMContact> ContactsViewController::contactAtIndexPath(ui::IndexPath indexPath) const {
    auto initial = initialForIndexPath(indexPath);
    if (!initial) return nullptr;
    auto found = contactsByInitial_.find(*initial);
    if (found == contactsByInitial_.end() || indexPath.row >= found->second.size()) return nullptr;
    return found->second[indexPath.row];
}

// At least 1 even with no contacts, which is what lets inviteFriends subtract 1 from the section
// count.
std::size_t ContactsViewController::numberOfSections(ui::TableView&) { return 1 + sortedInitials_.size(); }

// An initial with no entry in the map counts as zero rows, so the table never asks for a contact
// there.
std::size_t ContactsViewController::numberOfRows(ui::TableView&, std::size_t section) {
    if (section == 0) return 1;
    auto initial = initialForIndexPath({section, 0});
    if (!initial) return 0;
    auto found = contactsByInitial_.find(*initial);
    return found == contactsByInitial_.end() ? 0 : found->second.size();
}

std::shared_ptr<ui::TableViewCell> ContactsViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    if (indexPath.section == 0) {
        auto cell = UITableView::dequeueSingleLabelCellFor(table, indexPath);
        if (!cell) return nullptr;
        cell->setAccessibilityIdentifier("myNumber");
        placeOwnNumberRow(*cell);
        auto weak = weakSelf();
        // The table holds the cell and the screen holds the table, so the handler captures the
        // screen weakly to avoid a cycle.
        cell->showMyPhoneWithLongTapHandler([weak] {
            if (auto self = weak.lock()) self->showMenu();
        });
        return cell;
    }
    auto cell = UITableView::dequeueContactsViewCellFor(table, indexPath);
    auto contact = contactAtIndexPath(indexPath);
    if (cell && contact) {
        cell->setContact(contact);
        cell->setAccessibilityIdentifier("contact." + contact->name());
    }
    return cell;
}

// The own-number section gets no value and therefore no title.
std::optional<std::string> ContactsViewController::titleForHeader(ui::TableView&, std::size_t section) {
    return initialForIndexPath({section, 0});
}

// An empty list means no index strip down the side. The choice depends on how many rows there are,
// see showIndexTitles.
std::vector<std::string> ContactsViewController::sectionIndexTitles(ui::TableView&) {
    return showIndexTitles() ? sortedInitials_ : std::vector<std::string>{};
}

// Tapping the third title, index 2, leads to section 3.
std::size_t ContactsViewController::sectionForSectionIndexTitle(ui::TableView&, const std::string&, std::size_t index) {
    return index + 1;  // section 0, the own-number row, has no index title
}

// Works out how many rows the list needs before the side index is worth showing. One visible
// section is left out of the header count. For height 600, 3 visible sections and headers of 20,
// the result is 600 + 275 - 40 = 835, divided by kRowHeight and rounded down.
long ContactsViewController::indexLimit(double height, std::size_t visibleSections, double headerHeight) {
    // The zero case is handled apart because the count is unsigned, and 0 - 1 would wrap to a huge
    // number.
    const double sections = visibleSections == 0 ? 0 : static_cast<double>(visibleSections - 1);
    return static_cast<long>(std::floor((height + 275 - sections * headerHeight) / kRowHeight));
}

// Adds up rows section by section and stops as soon as the limit is met. Rows of 1, 4 and 6 with a
// limit of 5 give true at the second section, since reaching the limit exactly counts. An empty
// list gives false whatever the limit.
bool ContactsViewController::reachesLimit(const std::vector<std::size_t>& rowsPerSection, long limit) {
    long count = 0;
    for (std::size_t rows : rowsPerSection) {
        count += static_cast<long>(rows);
        if (count >= limit) return true;
    }
    return false;
}

bool ContactsViewController::showIndexTitles() {
    // A set, because several visible rows can share a section and each section must count once.
    std::set<std::size_t> visible;
    for (const auto& path : tableView_->indexPathsForVisibleRows()) visible.insert(path.section);
    const long limit = indexLimit(tableView_->bounds().height, visible.size(), UITableView::defaultSectionHeaderHeight());
    // The leading 1 is the own-number row, which counts toward the limit like any contact.
    std::vector<std::size_t> rows{1};
    for (const auto& initial : sortedInitials_) rows.push_back(contactsByInitial_[initial].size());
    return reachesLimit(rows, limit);
}

// A tap also ends typing and closes an open copy menu. The own-number row stops there, as it has
// no detail screen.
void ContactsViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    if (searchBar_->searchTextField()->isFirstResponder()) searchBar_->searchTextField()->resignFirstResponder();
    PYXMenuHelper::sharedInstance().hideMenu();
    if (indexPath.section == 0) return;
    if (auto contact = contactAtIndexPath(indexPath)) changeDetailToContact(contact);
}

// Shows the contact with the detail column's stack replaced. The placeholder is then renewed
// unconditionally, unlike in updateUI; a null contact does that part alone.
void ContactsViewController::changeDetailToContact(const std::shared_ptr<NMContact>& contact) {
    auto navigation = parts_.navigation.lock();
    if (!navigation) return;
    if (contact) navigation->changeDetailToContactDetailsForContact(contact, true);
    navigation->installBlankContactPlaceholder(false);
}

// Offers the favorite action for any contact row, and blocking when the contact has at least one
// endpoint. The own-number row resolves to no contact and gets no actions.
std::optional<ui::SwipeActionsConfiguration> ContactsViewController::trailingSwipeActions(ui::TableView&, ui::IndexPath indexPath) {
    auto contact = contactAtIndexPath(indexPath);
    if (!contact) return std::nullopt;
    auto weak = weakSelf();
    auto favourite = std::make_shared<ui::ContextualAction>(
        ui::ContextualAction::Style::Normal, std::nullopt,
        [weak, indexPath](ui::ContextualAction&, ui::View&, std::function<void(bool)> completion) {
            if (auto self = weak.lock()) {
                // The path is captured and resolved again when the action runs, so one that no
                // longer leads to a contact is skipped.
                if (auto again = self->contactAtIndexPath(indexPath)) self->toggleFavourite(again);
            }
            // Completion is reported even when the screen is gone, so the row's swipe is always
            // finished.
            if (completion) completion(true);
        });
    favourite->image = UIImage::loadNamed(contact->favorite() ? "ic_star_fill_30x30" : "ic_star_empty_30x30");
    favourite->backgroundColor = UIColor::qvrnBlue();
    ui::SwipeActionsConfiguration configuration;
    configuration.actions.push_back(favourite);
    if (!contact->endpoints().empty()) {
        auto block = std::make_shared<ui::ContextualAction>(
            ui::ContextualAction::Style::Normal, std::nullopt,
            [weak, indexPath](ui::ContextualAction&, ui::View&, std::function<void(bool)> completion) {
                if (auto self = weak.lock()) self->toggleBlockingForContact(self->contactAtIndexPath(indexPath));
                if (completion) completion(true);
            });
        // Swipe icons show the present state, a closed lock for a blocked contact. The context
        // menu does the reverse and shows what the tap will do.
        block->image = UIImage::loadNamed(contact->isBlocked() ? "ic_locked_30x30" : "ic_unlocked_30x30");
        block->backgroundColor = UIColor::qvrnRed();
        configuration.actions.push_back(block);
    }
    return configuration;
}

// Builds the long-press menu for contacts with endpoints. The provider captures the contact itself
// rather than its path, so later list changes don't redirect the menu to someone else.
std::optional<ui::ContextMenuConfiguration> ContactsViewController::contextMenuConfiguration(ui::TableView&, ui::IndexPath indexPath,
                                                                                            ui::Point) {
    auto contact = contactAtIndexPath(indexPath);
    if (!contact || contact->endpoints().empty()) return std::nullopt;
    auto weak = weakSelf();
    ui::ContextMenuConfiguration configuration;
    configuration.actionProvider = [weak, contact](const std::vector<ui::MenuElement>&) -> std::optional<ui::Menu> {
        ui::Menu menu;
        // Holds a reference to the local menu, so it may be used only while the provider runs. The
        // handlers stored in the menu outlive that and must not capture it.
        auto add = [&menu](std::string title, ui::PictureRef image, std::function<void()> handler) {
            ui::MenuElement element;
            element.action.title = std::move(title);
            element.action.image = std::move(image);
            element.action.handler = std::move(handler);
            menu.children.push_back(std::move(element));
        };
        // The number choice anchored at the row, then the route for the chosen number.
        auto choose = [weak, contact](std::function<void(ContactsNavigation&, const std::shared_ptr<NMEndpoint>&)> route) {
            auto self = weak.lock();
            if (!self) return;
            // Looked up when the item is tapped, because the sheet needs a cell to anchor to. If
            // the row is no longer visible, no sheet opens.
            auto cell = self->visibleCellFor(contact);
            if (!cell) return;
            ContactSheets::showSelectEndpointSheetFrom(self->parts_.presentation, contact, cell, [weak, route](std::shared_ptr<NMEndpoint> endpoint) {
                // The screen and navigation are locked again here, since either may have gone
                // while the sheet was open. A null endpoint means there is nothing to route.
                auto me = weak.lock();
                auto navigation = me ? me->parts_.navigation.lock() : nullptr;
                if (endpoint && navigation) route(*navigation, endpoint);
            });
        };
        add(localized("Call"), ui::Picture::systemNamed("phone"), [choose] {
            choose([](ContactsNavigation& n, const std::shared_ptr<NMEndpoint>& e) { n.showCallScreenForEndpoint(e); });
        });
        add(localized("Send message"), ui::Picture::systemNamed("message"), [choose] {
            choose([](ContactsNavigation& n, const std::shared_ptr<NMEndpoint>& e) { n.changeDetailToChatForEndpoint(e); });
        });
        add(localized(contact->favorite() ? "Remove from Favorites" : "Add to Favorites"), UIImage::loadNamed("ic_star_empty_30x30"),
            [weak, contact] {
                if (auto self = weak.lock()) self->toggleFavourite(contact);
            });
        // Read once, so the title and the icon agree with each other. They describe the state at
        // the time the menu is built.
        const bool blocked = contact->isBlocked();
        add(localized(blocked ? "Unblock Contact" : "Block Contact"), UIImage::loadNamed(blocked ? "ic_unlocked_30x30" : "ic_locked_30x30"),
            [weak, contact] {
                if (auto self = weak.lock()) self->toggleBlockingForContact(contact);
            });
        add(localized("Edit"), ui::Picture::systemNamed("pencil"), [weak, contact] {
            auto self = weak.lock();
            auto navigation = self ? self->parts_.navigation.lock() : nullptr;
            // Passing false keeps the detail column's stack, unlike opening a contact or adding a
            // new one, which replace it.
            if (navigation) navigation->changeDetailToEditContactFor(contact, false);
        });
        add(localized("Share"), ui::Picture::systemNamed("square.and.arrow.up"), [weak, contact] {
            auto self = weak.lock();
            // Sharing needs the background queue that is handed on below, so without one the item
            // does nothing.
            if (!self || !self->parts_.background) return;
            auto cell = self->visibleCellFor(contact);
            if (!cell) return;
            ContactSheets::showShareUIFromView(self->parts_.presentation, contact, cell, self->parts_.documentsFolder, *self->parts_.background,
                                               ui::Application::shared().runtime().mainQueue);
        });
        return menu;
    };
    return configuration;
}

// Flips the flag first so that the reloaded row shows the new state. The lists are not rebuilt
// here.
void ContactsViewController::toggleFavourite(const std::shared_ptr<NMContact>& contact) {
    contact->updateFavorite(!contact->favorite());
    reloadRowForContact(contact);
}

// Compares pointers, not contents, so a contact object that has been replaced by a reload isn't
// found. The contact must not be null: the own-number row also resolves to null and would match.
std::shared_ptr<ui::TableViewCell> ContactsViewController::visibleCellFor(const std::shared_ptr<NMContact>& contact) {
    for (const auto& path : tableView_->indexPathsForVisibleRows()) {
        if (contactAtIndexPath(path) == contact) return tableView_->cellForRow(path);
    }
    return nullptr;
}

// Redraws the one row if it is on screen, and otherwise does nothing. The same pointer match and
// the same need for a non-null contact apply as in visibleCellFor.
void ContactsViewController::reloadRowForContact(const std::shared_ptr<NMContact>& contact) {
    for (const auto& path : tableView_->indexPathsForVisibleRows()) {
        if (contactAtIndexPath(path) == contact) {
            tableView_->reloadRows({path}, ui::RowAnimation::Automatic);
            return;
        }
    }
}

// Dragging closes the keyboard but keeps the search text and its filtered list.
void ContactsViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    if (searchBar_->searchTextField()->isFirstResponder()) searchBar_->searchTextField()->resignFirstResponder();
}

// Changes this screen's own item along with the master's. If the own item were skipped, the next
// updateUI would copy outdated buttons back over the master's bar.
void ContactsViewController::setBarItems(const std::shared_ptr<ui::View>& titleView, const std::shared_ptr<ui::BarButtonItem>& left,
                                         const std::shared_ptr<ui::BarButtonItem>& right) {
    auto master = masterNavigationItemOwner_.lock();
    for (ui::NavigationItem* item : {&navigationItem(), master ? &master->navigationItem() : nullptr}) {
        if (!item) continue;
        item->setTitleView(titleView);
        item->setLeftBarButtonItem(left);
        item->setRightBarButtonItem(right);
    }
}

void ContactsViewController::onSearchButtonClicked() {
    // Sized to fit: the bar gives a title view the width of its frame.
    searchBar_->sizeToFit();
    setBarItems(searchBar_, nullptr, searchCancelButton_);
    // Focus is asked for after setBarItems, when the field has been placed in the bar.
    searchBar_->searchTextField()->becomeFirstResponder();
}

// Restores the normal bar and drops the filter. The stored text must be cleared before the reload,
// which reads searchText_ and not the search bar.
void ContactsViewController::onSearchCancel() {
    setBarItems(segmentedControl_, searchButton_, addButton_);
    searchText_.reset();
    searchBar_->setText("");
    searchBar_->searchTextField()->resignFirstResponder();
    reloadContactsData();
}

// Reloads on every edit. Empty text is stored as no value, the same state onSearchCancel leaves.
void ContactsViewController::searchBarTextDidChange(ui::SearchBar&, const std::string& text) {
    searchText_ = text.empty() ? std::nullopt : std::optional<std::string>(text);
    reloadContactsData();
}

// A new contact can't be started until the helper is ready. No phone number is passed, so the form
// has none to fill in.
void ContactsViewController::onAddContact() {
    if (!parts_.helper->isReady()) {
        presentAlert(localized("Contacts unavailable"), localized("Contacts are not ready yet, please try again later"));
        return;
    }
    if (auto navigation = parts_.navigation.lock()) navigation->changeDetailToNewContactWithPhoneString(std::nullopt, true);
}

// The presentation queue is held weakly; once it is gone the alert is dropped.
void ContactsViewController::presentAlert(const std::string& title, const std::string& message) {
    if (auto queue = parts_.presentation.lock()) queue->showAlertWithTitle(title, message, {});
}

void ContactsViewController::showConnectingAlert() {
    presentAlert(localized("Vormelian is connecting"), localized("Please try again in a few seconds."));
}

// Starts blocking or unblocking and leaves the outcome to processBlockingToggleForContact. A null
// contact, a missing login check and a logged-out user all end in the connecting alert before any
// request is made.
void ContactsViewController::toggleBlockingForContact(const std::shared_ptr<NMContact>& contact) {
    if (!contact || !parts_.isLogged || !parts_.isLogged()) {
        showConnectingAlert();
        return;
    }
    if (parts_.hud) parts_.hud->showWithDefaultTimeout();
    auto weak = weakSelf();
    // Holds the contact strongly, so the right row can be updated when the answer arrives, but the
    // screen weakly, so a pending request doesn't keep it alive.
    auto done = [weak, contact](bool success) {
        if (auto self = weak.lock()) self->processBlockingToggleForContact(contact, success);
    };
    // With no block list to ask, the attempt takes the ordinary failure path, which also deals
    // with the HUD shown above.
    if (!parts_.blacklist) {
        done(false);
        return;
    }
    const auto endpoints = contact->endpoints();
    // The current state picks the direction, and all of the contact's endpoints go in a single
    // call.
    if (contact->isBlocked()) {
        parts_.blacklist->removeWithEndpoints(endpoints, done);
    } else {
        parts_.blacklist->addWithEndpoints(endpoints, done);
    }
}

// On success the contacts' copy of the block list is updated before the row is redrawn; the other
// order would draw the old badge.
void ContactsViewController::processBlockingToggleForContact(const std::shared_ptr<NMContact>& contact, bool isSucceeded) {
    if (isSucceeded) {
        if (parts_.hud) parts_.hud->hide();
        // The answered request changes the block list in memory only: the contacts' copy, which
        // the row's badge (and every other contact screen) reads, takes the change here.
        if (parts_.helper && parts_.blacklist) parts_.helper->blackList()->setBlacklistedStrings(parts_.blacklist->blacklistedStrings());
        reloadRowForContact(contact);
        return;
    }
    // A failure is announced only if the HUD still reports that it should be hidden. Otherwise the
    // method ends with no alert.
    if (parts_.hud && parts_.hud->shouldHide()) {
        parts_.hud->hide();
        presentAlert(localized("Connection Issue"), localized("There was a connection problem. Please try again later."));
    }
}

// Opens the Copy and Share menu at the top left corner of the own-number row, converted from the
// cell's coordinates to the view's. Without a cell for that row there is nothing to anchor to, so
// no menu appears.
void ContactsViewController::showMenu() {
    auto cell = tableView_->cellForRow({0, 0});
    if (!cell) return;
    auto weak = weakSelf();
    PYXMenuHelper::sharedInstance().showMenuWithItems(
        {{localized("Copy"),
          [weak] {
              if (auto self = weak.lock()) self->copy();
          }},
         {localized("Share"),
          [weak] {
              if (auto self = weak.lock()) self->inviteFriends();
          }}},
        cell->convertRectTo(cell->bounds(), view().get()).origin(), view());
}

// Puts the formatted number, not the raw one, on the pasteboard. With no profile or an empty
// result it returns early, leaving the pasteboard untouched and showing no confirmation.
void ContactsViewController::copy() {
    auto profile = SignedInProfile::currentVCardInfo();
    if (!profile) return;
    const std::string number = CUtilPhoneNumberFormatter::sharedFormatter().formatNumber(profile->phoneNumber(), true);
    if (number.empty()) return;
    ui::Application::shared().pasteboard().setString(number);
    presentAlert("", localized("Your Vormelian number has been copied to the clipboard."));
}

// Serves both the footer button and Share in the own-number menu, so both open the sheet at the
// same anchor.
void ContactsViewController::inviteFriends() {
    if (!parts_.hasAccount || !parts_.hasAccount()) {
        showConnectingAlert();
        return;
    }
    auto navigation = parts_.navigation.lock();
    if (!navigation) return;
    // The last section's footer area is used as the anchor. With three initials there are four
    // sections, so the index is 3; with no contacts it is 0.
    const std::size_t last = tableView_->numberOfSections() - 1;
    const ui::Rect rect = tableView_->convertRectTo(tableView_->rectForFooter(last), view().get());
    const bool favourites = segmentedControl_->selectedSegmentIndex() != 0;
    // The first argument 0 asks for an invitation, and the null endpoint names no particular
    // recipient. The last argument records which segment was showing.
    navigation->showInviteFriendsDialogFor(0, rect, nullptr, favourites ? "Favorites_inviteFriends" : "Contacts_inviteFriends");
}

}  // namespace qv
