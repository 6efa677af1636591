/*
 * Shows one contact with its photo, name, marks, numbers and action rows, and carries out what the
 * rows offer. The contact is set first; loading the view builds the head and the table and starts
 * the observers, and each appearance refreshes the content. updateData() turns the contact into
 * item codes by section, and the table callbacks read those codes and the endpoint list beside
 * them, so the two must be rebuilt together before a reload. Blocking and adding to a contact
 * don't change the screen themselves: the result comes back as a notification, which leads to
 * updateView().
 */
#include "contacts/screens/ContactDetailsViewController.h"

#include <chrono>

#include "contacts/ContactModel.h"
#include "contacts/DIDRegistry.h"
#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/screens/CallablePhoneNumberCell.h"
#include "contacts/screens/ContactSheets.h"
#include "contacts/screens/ContactsViewTableCell.h"
#include "contacts/screens/SelectContactsViewController.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/StringTable.h"
#include "foundation/cells/ButtonLabelCell.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "settings/Blacklist.h"

namespace qv {

namespace {

// The English text itself is the key, so changing a text in this file also changes which entry is
// looked up.
std::string localized(const char* key) { return StringTable::main().localizedString(key); }

// The queue is held weakly. If it is gone, the message is dropped without a sign.
void showAlert(const std::weak_ptr<ModalPresentationQueue>& presentation, const std::string& title, const std::string& message) {
    if (auto queue = presentation.lock()) queue->showAlertWithTitle(title, message, {});
}

// Width and height of the photo; half of it is the corner radius, which makes the picture round.
constexpr double kPhotoSide = 80;

// Places an action row's button across the row, inset at the sides, once per cell.
void placeActionButton(ButtonLabelCell& cell) {
    auto button = cell.button.lock();
    const auto& content = cell.contentView();
    // The flag doubles as the mark that a cell is done: the first pass turns it off, so a cell
    // that is reused returns here. Without it, each reuse would add another set of the same
    // constraints.
    if (!button || !content->translatesAutoresizingMaskIntoConstraints()) return;
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Content and button are pinned to the cell on all four sides, so the button's height decides
    // the row's height. The minimum of 44 keeps a short title easy to touch, and larger text can
    // still make the row grow.
    ui::LayoutConstraint::activate({content->leadingAnchor().constraintEqualTo(cell.leadingAnchor()),
                                    content->trailingAnchor().constraintEqualTo(cell.trailingAnchor()),
                                    content->topAnchor().constraintEqualTo(cell.topAnchor()),
                                    content->bottomAnchor().constraintEqualTo(cell.bottomAnchor()),
                                    button->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
                                    button->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
                                    button->topAnchor().constraintEqualTo(content->topAnchor()),
                                    button->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
                                    button->heightAnchor().constraintGreaterThanOrEqualToConstant(44)});
}

}  // namespace

// Just stores the parts. Callbacks can't be set up here, because shared_from_this() doesn't work
// until a shared pointer owns the object; that waits until the view loads.
ContactDetailsViewController::ContactDetailsViewController(Parts parts) : parts_(std::move(parts)) {}

// For closures kept by buttons, sheets, timers and observers. A strong pointer in a button the
// screen owns would be a cycle and keep the screen alive. The screen must already be owned by a
// shared pointer.
std::weak_ptr<ContactDetailsViewController> ContactDetailsViewController::weakSelf() {
    return std::static_pointer_cast<ContactDetailsViewController>(shared_from_this());
}

// Accepts an NMContact and ignores anything else, null included, keeping the contact it had. It
// doesn't redraw: a caller that changes the contact of a visible screen has to call updateView()
// afterwards, as onContactsUpdated() does.
void ContactDetailsViewController::setContact(const std::shared_ptr<ZRContactProtocol>& contact) {
    auto stored = std::dynamic_pointer_cast<NMContact>(contact);
    if (!stored) return;
    contact_ = stored;
    const auto endpoints = stored->endpoints();
    // The first number stands for the contact: it decides whether the action rows are enabled and
    // is what the screen looks up after a reload when there is no id.
    phoneNumber_ = endpoints.empty() ? std::nullopt : std::optional<std::string>(endpoints.front()->normalizedString());
    // The id is taken from the first contact and then kept. A screen opened for a contact without
    // an id therefore goes on following its number, even after that number has led it to a stored
    // contact.
    if (!isInitialContactSettingsDone_) {
        contactId_ = stored->contactId();
        isInitialContactSettingsDone_ = true;
    }
}

// Decides about more than blocking: the result enables or disables the whole set of action rows.
bool ContactDetailsViewController::isCallerBlockable() const {
    // A contact without numbers is no withheld caller: its rows stay enabled.
    if (!phoneNumber_) return true;
    // A withheld caller has a text such as "anonymous" in place of a number. That can't be
    // converted, so the rows are shown disabled.
    return CUtilPhoneNumberFormatter::isNumberStringConvertible(*phoneNumber_);
}

// Without a block list the answer is no, so the block row stays, and a tap on it ends in
// blockUserTapped()'s error path.
bool ContactDetailsViewController::blockListFull() const { return parts_.blacklist && parts_.blacklist->full(); }

// The base class goes first, as setupUI() needs its content view, and the resources come before
// the images that are loaded by name. Observers are added last, so that a notification can't reach
// updateView() before the views it changes have been made.
void ContactDetailsViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    ensureContactsScreensResources();
    setTitle(localized(parts_.helper && parts_.helper->isAuthorized() ? "Contact Details" : "Private Contact Details"));
    // Decided once at loading. The Edit button's timer reads it later, together with the back
    // end's state at that time.
    isContactEditable_ = isNmContact();
    // The registry is optional. Where there is one, its cache is brought up to date for the
    // numbers about to be shown.
    if (contact_ && parts_.registry) {
        for (const auto& endpoint : contact_->nmEndpoints()) parts_.registry->updateCacheForNMEndpoint(*endpoint);
    }
    fitBannerSlot();
    setupUI();
    addObservers();
}

void ContactDetailsViewController::setupUI() {
    auto content = contentView();
    // Without a content view nothing is built, the Edit button included; that is why
    // viewWillAppear() checks for the button.
    if (!content) return;
    content->setBackgroundColor(UIColor::qvrnBackground());
    auto weak = weakSelf();

    // The head: the photo, the name with the service-user and blocked marks, and the star.
    photo_->setAccessibilityIdentifier("detailsPhoto");
    photo_->layer().cornerRadius = kPhotoSide / 2;
    photo_->layer().masksToBounds = true;
    nameLabel_->setAccessibilityIdentifier("detailsName");
    nameLabel_->setTextAlignment(ui::TextAlignment::Center);
    // Both badges start hidden; updateView() shows them according to the contact. Until then a
    // screen without a contact displays neither.
    vormelianUserBadge_ = std::make_shared<ui::ImageView>(UIImage::loadNamed("qvrnCallIndicatorSmall"));
    vormelianUserBadge_->setAccessibilityIdentifier("detailsServiceUser");
    vormelianUserBadge_->setHidden(true);
    blockedContactBadge_ = std::make_shared<ui::ImageView>(UIImage::loadNamed("ic_blocked_small"));
    blockedContactBadge_->setAccessibilityIdentifier("detailsBlocked");
    blockedContactBadge_->setHidden(true);
    favoriteButton_->setImage(UIImage::loadNamed("ic_star_fill_30x30"), ui::ControlStateNormal);
    favoriteButton_->setTintColor(UIColor::qvrnBlue());
    favoriteButton_->setAccessibilityIdentifier("detailsFavorite");
    favoriteButton_->setHidden(true);
    favoriteButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->favoriteTapped();
    });
    auto nameLine = std::make_shared<ui::StackView>();
    nameLine->setSpacing(6);
    nameLine->setAlignment(ui::StackView::Alignment::Center);
    nameLine->addArrangedSubview(nameLabel_);
    nameLine->addArrangedSubview(vormelianUserBadge_);
    nameLine->addArrangedSubview(blockedContactBadge_);
    auto head = std::make_shared<ui::View>();
    head->setAccessibilityIdentifier("detailsHead");
    // These views are placed by constraints. Leaving the autoresizing masks on would add
    // constraints of their own that conflict with the ones below.
    for (const std::shared_ptr<ui::View>& part : {std::static_pointer_cast<ui::View>(photo_), std::static_pointer_cast<ui::View>(nameLine),
                                                  std::static_pointer_cast<ui::View>(favoriteButton_), head,
                                                  std::static_pointer_cast<ui::View>(tableView_)}) {
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    head->addSubview(photo_);
    head->addSubview(nameLine);
    head->addSubview(favoriteButton_);
    content->addSubview(head);
    content->addSubview(tableView_);
    // Activated after the views are in place, since a constraint needs both of its views under a
    // common parent. The head has no fixed height: it results from 16 + 80 + 10 + the name line +
    // 12, and the table gets what is left. The name line is centred with at least 16 at its
    // leading side, which by symmetry limits a long name at the other side as well.
    ui::LayoutConstraint::activate({
        head->topAnchor().constraintEqualTo(content->topAnchor()),
        head->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        head->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        photo_->topAnchor().constraintEqualTo(head->topAnchor(), 16),
        photo_->centerXAnchor().constraintEqualTo(head->centerXAnchor()),
        photo_->widthAnchor().constraintEqualToConstant(kPhotoSide),
        photo_->heightAnchor().constraintEqualToConstant(kPhotoSide),
        favoriteButton_->leadingAnchor().constraintEqualTo(photo_->trailingAnchor(), 8),
        favoriteButton_->topAnchor().constraintEqualTo(photo_->topAnchor()),
        favoriteButton_->widthAnchor().constraintEqualToConstant(30),
        favoriteButton_->heightAnchor().constraintEqualToConstant(30),
        vormelianUserBadge_->widthAnchor().constraintEqualToConstant(14),
        vormelianUserBadge_->heightAnchor().constraintEqualToConstant(14),
        blockedContactBadge_->widthAnchor().constraintEqualToConstant(16),
        blockedContactBadge_->heightAnchor().constraintEqualToConstant(16),
        nameLine->topAnchor().constraintEqualTo(photo_->bottomAnchor(), 10),
        nameLine->centerXAnchor().constraintEqualTo(head->centerXAnchor()),
        nameLine->leadingAnchor().constraintGreaterThanOrEqualTo(head->leadingAnchor(), 16),
        head->bottomAnchor().constraintEqualTo(nameLine->bottomAnchor(), 12),
        tableView_->topAnchor().constraintEqualTo(head->bottomAnchor()),
        tableView_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        tableView_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        tableView_->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
    });

    tableView_->setAccessibilityIdentifier("contactDetails");
    // The two cell types must be registered before the table first asks for a cell, as the cell
    // methods dequeue them.
    UITableView::registerButtonLabelCell(*tableView_);
    UITableView::registerCallablePhoneNumberCell(*tableView_);
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    // Heights come from the cells' constraints, so number rows and action rows can differ and
    // follow the font size.
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    tableView_->setEstimatedRowHeight(ui::TableView::automaticDimension);
    tableView_->setDataSource(std::static_pointer_cast<ContactDetailsViewController>(shared_from_this()));
    tableView_->setDelegate(std::static_pointer_cast<ContactDetailsViewController>(shared_from_this()));

    // Created enabled or not, it is switched off as soon as the screen appears and comes back
    // after the delay there.
    editButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Edit, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->editTapped();
    });
    navigationItem().setRightBarButtonItem(editButton_);
}

// The callbacks hold the screen weakly, so a notification that arrives after it is gone does
// nothing.
void ContactDetailsViewController::addObservers() {
    observers_ = std::make_unique<ObserverOwner>(ui::Application::shared().runtime());
    auto weak = weakSelf();
    observers_->observeNotification(Blacklist::kUpdateNotification, [weak](const platform::Notification&) {
        auto self = weak.lock();
        if (!self) return;
        // An update is the good answer to a block or unblock, so the wait ends here. It may also
        // come from a change made elsewhere, so the overlay goes and the rows are redrawn without
        // asking who caused it.
        if (self->parts_.hud) self->parts_.hud->hide();
        self->updateView();
    });
    observers_->observeNotification(Blacklist::kErrorNotification, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->onBlacklistError();
    });
    observers_->observeNotification(ContactsHelper::kContactsUpdatedNotification, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->onContactsUpdated();
    });
}

// Without the ad the banner slot takes no room. A screen loaded before it tops its stack does not
// display the ad yet: once it does, on appearing, the slot gets its room back, so the banner never
// lies over the last rows.
void ContactDetailsViewController::fitBannerSlot() {
    // Called at loading and at each appearance, since the answer of displaysAd() can change in
    // between. The screen may have no such constraint, and then there is nothing to fit.
    const auto& height = adBannerHolderHeightConstraint();
    if (!height) return;
    if (!displaysAd()) {
        height->setConstant(0);
        height->setActive(true);
    } else if (height->isActive() && height->constant() == 0) {
        height->setActive(false);
    }
}

// The slot is fitted and the content refreshed before the screen is seen, so changes made
// meanwhile, for example in the editor, show at once.
void ContactDetailsViewController::viewWillAppear(bool animated) {
    DetailViewController::viewWillAppear(animated);
    fitBannerSlot();
    if (editButton_) editButton_->setEnabled(false);
    updateView();
    auto weak = weakSelf();
    // Readiness is asked when the timer fires, not when it starts, so a back end that becomes
    // ready within the half second still enables the button, and one that stops being ready leaves
    // it off. A screen that is gone by then is skipped.
    ui::Application::shared().runtime().clock.runAfter(std::chrono::milliseconds(500), [weak] {
        auto self = weak.lock();
        if (self && self->editButton_) self->editButton_->setEnabled(self->backEndReady() && self->isContactEditable_);
    });
}

// The one way to refresh the screen. The item codes are rebuilt first, because the reload reads
// them; they are also kept current while the view isn't loaded. Without a contact the table is
// emptied and the head is left as it is.
void ContactDetailsViewController::updateView() {
    updateData();
    if (!isViewLoaded()) return;
    tableView_->reloadData();
    if (!contact_) return;
    if (auto picture = contact_->smallRoundedPhoto()) photo_->setImage(picture);
    const bool serviceUser = contact_->isVormelianUser();
    // Picks the name's style: 1 is the look of a service user, 0 the plain one. Both are set
    // explicitly, as the contact can change from one to the other while the screen is open.
    if (serviceUser) {
        UILabel::styleWith(*nameLabel_, 1);
    } else {
        UILabel::styleWith(*nameLabel_, 0);
    }
    nameLabel_->setText(contact_->name());
    vormelianUserBadge_->setHidden(!serviceUser);
    // The star appears for favourites alone, so a tap on it removes; adding is done with the row.
    favoriteButton_->setHidden(!contact_->favorite());
    blockedContactBadge_->setHidden(!contact_->isBlocked());
}

// The section's list is created on first use, so a section exists only if something was put into
// it.
void ContactDetailsViewController::addCellItem(int item, std::size_t section) { dataItems_[section].push_back(item); }

// Builds the sections from top to bottom and numbers them without gaps, since the table addresses
// them by number. Example: an unknown caller with one number gets the number in 0, "Send Message"
// in 1, invite and share in 2, adding in 3 and blocking in 4.
void ContactDetailsViewController::updateData() {
    dataItems_.clear();
    // Kept beside the codes because a number row finds its endpoint by position: row i of section
    // 0 belongs to endpoints_[i].
    endpoints_ = contact_ ? contact_->endpoints() : std::vector<std::shared_ptr<ZREndpointProtocol>>{};
    const std::size_t n = endpoints_.size();
    std::size_t s = 0;
    if (n > 0) {
        for (std::size_t i = 0; i < n; ++i) addCellItem(phone, 0);
        s = 1;
    }
    if (!contact_) return;
    const bool stored = contact_->isInContactBook();
    const bool ready = backEndReady();
    bool favouriteAdded = false;
    // Needs a contact that is in the contact book and a back end that is ready; the flag records
    // whether section s is in use when there are no numbers.
    if (stored && ready) {
        addCellItem(favourite, s);
        favouriteAdded = true;
    }
    std::size_t next = 0;
    if (n > 0) {
        addCellItem(sendMessage, s);
        // A service user needs no invitation. Sharing goes into the same section either way, so
        // leaving out the invite row doesn't create an empty section.
        if (!contact_->isVormelianUser()) addCellItem(invite, s + 1);
        addCellItem(share, s + 1);
        next = s + 2;
    } else {
        // Without numbers s is 0. If the favourite row took that section, the next free one is 1;
        // if not, it is still 0.
        next = favouriteAdded ? s + 1 : s;
    }
    // The increment moves the block row one section down, so the two don't share a section.
    if (!stored && ready) addCellItem(addToExisting, next++);
    // With no number there is nothing that could be blocked.
    if (n == 0) return;
    if (!blockListFull()) addCellItem(block, next);
}

std::vector<std::vector<int>> ContactDetailsViewController::items() const {
    std::vector<std::vector<int>> sections;
    for (const auto& [section, codes] : dataItems_) sections.push_back(codes);
    return sections;
}

// Gives none for a section or row outside the current codes. The range check relies on the order
// of the item codes: phone must stay the first and block the last, and a new code has to go
// between them.
int ContactDetailsViewController::itemForIndexPath(ui::IndexPath indexPath) const {
    auto found = dataItems_.find(indexPath.section);
    if (found == dataItems_.end() || indexPath.row >= found->second.size()) return none;
    const int code = found->second[indexPath.row];
    return code >= phone && code <= block ? code : none;
}

// A section without an entry has no rows, which is also the answer for a screen without a contact.
std::size_t ContactDetailsViewController::numberOfRows(ui::TableView&, std::size_t section) {
    auto found = dataItems_.find(section);
    return found == dataItems_.end() ? 0 : found->second.size();
}

// A path without an item goes to the action cells, whose default case makes a blank row, so the
// table still gets a cell for it.
std::shared_ptr<ui::TableViewCell> ContactDetailsViewController::cellForRow(ui::TableView&, ui::IndexPath indexPath) {
    return itemForIndexPath(indexPath) == phone ? phoneCellForIndexPath(indexPath) : actionCellForIndexPath(indexPath);
}

std::shared_ptr<ui::TableViewCell> ContactDetailsViewController::phoneCellForIndexPath(ui::IndexPath indexPath) {
    auto cell = UITableView::dequeueCallablePhoneNumberCellFor(*tableView_, indexPath);
    if (!cell) return nullptr;
    cell->navigation = parts_.navigation;
    // Guards against a row beyond the list; the cell is then given no endpoint, which also clears
    // what a reused cell had before.
    auto endpoint = indexPath.row < endpoints_.size() ? endpoints_[indexPath.row] : nullptr;
    cell->setEndpoint(endpoint);
    // The number makes the identifier distinct from row to row, such as "phone.+12125550100".
    cell->setAccessibilityIdentifier(endpoint ? "phone." + endpoint->normalizedString() : "phone");
    return cell;
}

std::shared_ptr<ui::TableViewCell> ContactDetailsViewController::actionCellForIndexPath(ui::IndexPath indexPath) {
    auto cell = UITableView::dequeueButtonLabelCellFor(*tableView_, indexPath);
    if (!cell) return nullptr;
    placeActionButton(*cell);
    auto weak = weakSelf();
    // One answer for the whole set of rows: a withheld caller's actions are shown but disabled.
    const bool enabled = isCallerBlockable();
    auto blue = UIColor::qvrnBlue();
    const int item = itemForIndexPath(indexPath);
    std::string identifier;
    switch (item) {
    case favourite: {
        ButtonLabelCell::Handler action;
        // The handler stays empty unless this is a user's contact and the back end is ready at
        // this moment; the row's title is still shown.
        if (contact_->type() == ZRContactType::ZRContactTypeUser && backEndReady()) {
            action = [weak](ui::Button&) {
                if (auto self = weak.lock()) self->favoriteTapped();
            };
        }
        cell->updateWith(localized(contact_->favorite() ? "Remove from Favorites" : "Add to Favorites"), blue, enabled, std::move(action));
        identifier = "favoriteRow";
        break;
    }
    case sendMessage:
        // The button is passed on so that the sheet can be anchored to it.
        cell->updateWith(localized("Send Message"), blue, enabled, [weak](ui::Button& sender) {
            if (auto self = weak.lock()) self->sendMessageTapped(std::static_pointer_cast<ui::View>(sender.shared_from_this()));
        });
        identifier = "sendMessageRow";
        break;
    case addToExisting:
        cell->updateWith(localized("Add to existing contact"), blue, enabled, [weak](ui::Button&) {
            if (auto self = weak.lock()) self->addToExisingContact();
        });
        identifier = "addToExistingRow";
        break;
    case invite:
        // The path is captured as it is now. That holds because updateView() reloads the table
        // whenever the items change, and the cells get new handlers with it.
        cell->updateWith(localized("Invite to Vormelian"), blue, enabled, [weak, indexPath](ui::Button&) {
            if (auto self = weak.lock()) self->inviteUserTappedForIndexPath(indexPath);
        });
        identifier = "inviteRow";
        break;
    case share:
        cell->updateWith(localized("Share Contact"), blue, enabled, [weak, indexPath](ui::Button&) {
            if (auto self = weak.lock()) self->shareContactTappedForIndexPath(indexPath);
        });
        identifier = "shareRow";
        break;
    case block: {
        const bool blocked = contact_->isBlocked();
        const bool stored = contact_->isInContactBook();
        // Two questions give four titles: for a blocked number that is not in the contact book it
        // is "Unblock this Caller".
        const char* title = blocked ? (stored ? "Unblock this Contact" : "Unblock this Caller")
                                    : (stored ? "Block this Contact" : "Block this Caller");
        // updateData() already leaves this row out when the list is full. Asking again covers a
        // list that has filled up since the rows were built.
        cell->updateWith(localized(title), UIColor::qvrnRed(), enabled && !blockListFull(), [weak](ui::Button&) {
            if (auto self = weak.lock()) self->blockUserTapped();
        });
        identifier = "blockRow";
        break;
    }
    // A blank title and no handler, so a reused cell doesn't keep the action of its former row.
    default:
        cell->updateWith(std::string(), blue, enabled, nullptr);
        break;
    }
    cell->setAccessibilityIdentifier(identifier);
    return cell;
}

void ContactDetailsViewController::editTapped() {
    // Without a contact or a way to make an editor the tap does nothing. The editor is pushed on
    // the stack this screen is in, so finishing there leads back here.
    if (!contact_ || !parts_.makeEditScreen) return;
    auto editor = parts_.makeEditScreen(contact_);
    auto stack = navigationController();
    if (editor && stack) stack->pushViewController(editor, true);
}

void ContactDetailsViewController::favoriteTapped() {
    // Serves both the row and the star by flipping the present state. The screen is redrawn at
    // once and doesn't wait for a contacts notification.
    if (!contact_) return;
    contact_->setFavorite(!contact_->favorite());
    updateView();
}

void ContactDetailsViewController::sendMessageTapped(const std::shared_ptr<ui::View>& sender) {
    if (!contact_) return;
    // The cast just tests the type: a button serves as the anchor itself, and anything else is
    // replaced by the whole view.
    auto anchor = std::dynamic_pointer_cast<ui::Button>(sender) ? sender : view();
    auto weak = weakSelf();
    // The choice arrives later, so screen and navigation are looked up again at that time. If
    // either is gone, or no number was chosen, no chat is opened.
    ContactSheets::showSelectEndpointSheetFrom(parts_.presentation, contact_, anchor, [weak](std::shared_ptr<NMEndpoint> endpoint) {
        auto self = weak.lock();
        auto navigation = self ? self->parts_.navigation.lock() : nullptr;
        if (endpoint && navigation) navigation->changeDetailToChatForEndpoint(endpoint);
    });
}

void ContactDetailsViewController::inviteUserTappedForIndexPath(ui::IndexPath indexPath) {
    // The first endpoint must be a phone endpoint; otherwise there is nothing to invite and the
    // user gets an alert with an empty title.
    if (endpoints_.empty() || !std::dynamic_pointer_cast<NMEndpoint>(endpoints_.front())) {
        showAlert(parts_.presentation, "", localized("Can't create referral link. Please try again in a few minutes"));
        return;
    }
    // The row's rectangle is in the table's coordinates, but the dialog is placed in the screen's
    // view. The table starts below the head and may be scrolled, so without the conversion the
    // anchor would be off.
    const ui::Rect anchor = tableView_->convertRectTo(tableView_->rectForRow(indexPath), view().get());
    if (endpoints_.size() < 2) return inviteFor(endpoints_.front(), anchor);
    auto weak = weakSelf();
    // The anchor is captured by value, so the dialog still points at the invite row after the
    // selection sheet has come and gone.
    ContactSheets::selectFrom(parts_.presentation, endpoints_, localized("Select phone number"), view(),
                              [weak, anchor](std::shared_ptr<ZREndpointProtocol> endpoint) {
                                  auto self = weak.lock();
                                  if (self && endpoint) self->inviteFor(endpoint, anchor);
                              });
}

// Both paths, one number or a chosen one, end here, so they pass on the same type 0 and the same
// origin text.
void ContactDetailsViewController::inviteFor(const std::shared_ptr<ZREndpointProtocol>& endpoint, ui::Rect anchor) {
    if (auto navigation = parts_.navigation.lock()) navigation->showInviteFriendsDialogFor(0, anchor, endpoint, "contactDetails_invite");
}

void ContactDetailsViewController::shareContactTappedForIndexPath(ui::IndexPath indexPath) {
    auto cell = tableView_->cellForRow(indexPath);
    // The sheet is anchored to the cell, so without one nothing is shared. A missing background
    // queue stops it too, as the pointer is dereferenced below.
    if (!cell || !contact_ || !parts_.background) return;
    ContactSheets::showShareUIFromView(parts_.presentation, contact_, cell, parts_.documentsFolder, *parts_.background,
                                       ui::Application::shared().runtime().mainQueue);
}

void ContactDetailsViewController::addToExisingContact() {
    auto weak = weakSelf();
    // A cancelled picker gives no contact. The endpoint list is read when the choice is made, not
    // when the picker opens, so a reload in between is taken into account.
    SelectSingleContactViewController::selectContactWith(parts_.presentation, parts_.model, [weak](std::shared_ptr<NMContact> chosen) {
        auto self = weak.lock();
        if (!self || !chosen || self->endpoints_.empty()) return;
        auto endpoint = std::dynamic_pointer_cast<NMEndpoint>(self->endpoints_.front());
        if (!endpoint) return;
        // Set before the endpoint is handed over, so that the number is stored as mobile instead
        // of with the temporary contact's unknown label.
        endpoint->setLabelType(NMEndpointLabelType::NMEndpointLabelTypeMobile);
        chosen->addEndpoint(endpoint);
        // Passes the change on for saving. The screen isn't redrawn here: it switches to the
        // stored contact in onContactsUpdated(), when the contacts have been loaded again.
        chosen->updateFrom(std::nullopt);
    });
}

void ContactDetailsViewController::blockUserTapped() {
    if (!contact_) return;
    // The overlay must be up before anything can fail, because onBlacklistError() stays silent
    // without it. With no block list, this order is what makes the alert appear.
    if (parts_.hud) parts_.hud->showWithDefaultTimeout();
    if (!parts_.blacklist) return onBlacklistError();
    // The contact's present state picks the direction, and its whole list of numbers is sent
    // either way. Badge and title stay as they are until the list reports the change.
    if (contact_->isBlocked()) {
        parts_.blacklist->removeWithEndpoints(endpoints_);
    } else {
        parts_.blacklist->addWithEndpoints(endpoints_);
    }
}

void ContactDetailsViewController::onBlacklistError() {
    // The overlay being up means that this screen is waiting for an answer. Errors at other times
    // are ignored, and since it is hidden before the alert, a second error for the same request
    // adds no second alert.
    if (!parts_.hud || !parts_.hud->shouldHide()) return;
    parts_.hud->hide();
    showAlert(parts_.presentation, localized("Connection Issue"), localized("There was a connection problem. Please try again later."));
}

void ContactDetailsViewController::onContactsUpdated() {
    if (contactId_) {
        // If the id is no longer known, the contact shown so far is kept.
        if (auto again = parts_.model ? parts_.model->contactWithContactId(contactId_) : nullptr) setContact(again);
    } else if (phoneNumber_) {
        std::shared_ptr<ZREndpointProtocol> endpoint;
        // A supplied lookup replaces the model's completely: if it finds nothing, the model is not
        // asked.
        if (parts_.endpointForNumber) {
            endpoint = parts_.endpointForNumber(*phoneNumber_);
        } else if (parts_.model) {
            endpoint = parts_.model->nmEndpointForNumber(*phoneNumber_);
            // A number that isn't stored, or no longer is, gets a temporary contact, so the screen
            // goes on showing it. In the other direction, a number just added to a contact is
            // found above and brings up that contact.
            if (!endpoint) endpoint = parts_.model->tempContactPhoneEndpoint(*phoneNumber_);
        }
        if (endpoint) setContact(endpoint->contact());
    }
    // Runs whether or not a contact was found, because the present contact's data or the back
    // end's readiness may have changed as well.
    updateView();
}

}  // namespace qv
