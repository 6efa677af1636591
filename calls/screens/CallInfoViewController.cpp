/*
 * Shows one history call in detail: a header with photo, name and number, then a table of the
 * matching calls, the contact's phone numbers and the actions that apply. The contact and endpoint
 * are looked up anew from the call's phone number whenever they are needed, while the calls,
 * numbers and action rows are kept as snapshots that the table reads. Notifications about the
 * block list, contacts and history retake the affected snapshot and then pass through updateView,
 * which redraws the header, rebuilds the actions and reloads the table. Blocking is asynchronous,
 * and its outcome arrives through those notifications.
 */
#include "calls/screens/CallInfoViewController.h"

#include <cctype>
#include <ctime>
#include <mutex>

#include "contacts/ContactModel.h"
#include "contacts/ContactsHelper.h"
#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/screens/CallablePhoneNumberCell.h"
#include "contacts/screens/SelectContactsViewController.h"
#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "foundation/cells/ButtonLabelCell.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "history/screens/CallsViewTableCell.h"
#include "platform/ui/Application.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "settings/Blacklist.h"

namespace qv {

namespace {

std::string localized(const char* key) { return StringTable::main().localizedString(key); }

constexpr double kPhotoSide = 80;

// The header's pictures, added to the main bundle's catalogue once where it has none of them.
void installCallInfoAssets() {
    // The catalogue is shared by the whole process, so later screens skip the work, and call_once
    // makes a second thread wait until the first has finished.
    static std::once_flag once;
    std::call_once(once, [] {
        ensureFoundationResources();
        struct Entry {
            const char* name;
            double side;
            bool isTemplate;
        };
        static const Entry kEntries[] = {
            {"contacts", kPhotoSide, false},   {"qvrnCallIndicatorSmall", 14, false}, {"ic_blocked_small", 16, false},
            {"ic_star_fill_30x30", 30, true}, {"ic_info_30x30", 30, true},
        };
        auto& catalog = ui::Bundle::main().assets();
        for (const auto& e : kEntries) {
            // A picture already in the bundle wins. The entries added here carry only a size and a
            // rendering mode.
            if (catalog.pictureNamed(e.name)) continue;
            ui::AssetCatalog::PictureEntry entry;
            entry.size = {e.side, e.side};
            // Template pictures are drawn in the view's tint colour. The star and the info sign
            // need this for the blue set in setupUI, while the badges keep their own colours.
            entry.renderingMode = e.isTemplate ? ui::RenderingMode::AlwaysTemplate : ui::RenderingMode::Automatic;
            catalog.addPicture(e.name, entry);
        }
    });
}

// "MARCH 14, 2026" and "march 14, 2026" both read "March 14, 2026".
std::string capitalizedWords(const std::string& text) {
    // Works byte by byte and changes only ASCII letters, so the length of the text never changes.
    std::string out = text;
    bool wordStart = true;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // These bytes belong to multi-byte UTF-8 characters, and altering one would break the
        // character. They also count as the inside of a word: "FÉVRIER" becomes "FÉvrier", with
        // the É untouched and the V lowered.
        if (u >= 0x80) {  // leave other scripts as they are
            wordStart = false;
            continue;
        }
        if (std::isalpha(u)) {
            c = static_cast<char>(wordStart ? std::toupper(u) : std::tolower(u));
            wordStart = false;
        } else {
            // A space or a comma lets the next letter start a word, but a digit does not, so
            // "14TH" reads "14th" and not "14Th".
            wordStart = !std::isdigit(u);
        }
    }
    return out;
}

// Uses the device's time zone, so the same instant can read as another day elsewhere. The first
// space is the one between month and day: "March 04, 2026" loses the zero after it and reads
// "March 4, 2026", while "March 14, 2026" stays as it is.
std::string englishLongDate(platform::Value::Date date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%B %d, %Y", &local);
    std::string out(text, n);
    // No leading zero in the day.
    if (auto space = out.find(' '); space != std::string::npos && space + 1 < out.size() && out[space + 1] == '0') out.erase(space + 1, 1);
    return out;
}

// Places an action row's button across the row, inset at the sides, once per cell.
void placeActionButton(ButtonLabelCell& cell) {
    auto button = cell.button.lock();
    const auto& content = cell.contentView();
    // The autoresizing flag doubles as the mark that a cell was already placed. It is cleared just
    // below, so a reused cell returns here and does not collect a second set of constraints.
    if (!button || !content->translatesAutoresizingMaskIntoConstraints()) return;
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The content is pinned to all four edges of the cell and the button to the content, so the
    // button's height decides the row's. The minimum of 44 keeps a row with an empty title from
    // collapsing. Trailing insets are negative because they point back into the row.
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

CallInfoViewController::CallInfoViewController(Parts parts) : parts_(std::move(parts)) {
    // Must come before setupUI, which loads these pictures by name.
    installCallInfoAssets();
}

// For closures stored in buttons, observers and pending callbacks: a strong pointer there could
// keep the screen alive through its own members. The controller must already be owned by a
// shared_ptr, so this cannot be used in the constructor.
std::weak_ptr<CallInfoViewController> CallInfoViewController::weakSelf() {
    return std::static_pointer_cast<CallInfoViewController>(shared_from_this());
}

// Looks the endpoint up by the phone of the call shown. It is null without a call or a lookup
// function, so callers check it each time.
std::shared_ptr<ZREndpointProtocol> CallInfoViewController::rowEndpoint() const {
    if (!historyEventCall_ || !parts_.findOrCreateEndpoint) return nullptr;
    return parts_.findOrCreateEndpoint(historyEventCall_->phone());
}

// Goes through the endpoint, so a null here can mean no call, no endpoint or an endpoint without a
// contact.
std::shared_ptr<ZRContactProtocol> CallInfoViewController::contact() const {
    auto endpoint = rowEndpoint();
    return endpoint ? endpoint->contact() : nullptr;
}

bool CallInfoViewController::contactsReady() const { return parts_.helper && parts_.helper->isReady(); }

// Without a block list this answers false, so the block row can stay enabled, and a tap on it ends
// in onBlacklistError.
bool CallInfoViewController::blockListFull() const { return parts_.blacklist && parts_.blacklist->full(); }

// Replaces the snapshot behind section 0. The table has to be reloaded afterwards, or its row
// count no longer matches.
void CallInfoViewController::takeCalls() {
    calls_ = historyEventCall_ && parts_.history ? parts_.history->records(*historyEventCall_) : std::vector<MergedHistoryCallRecord>{};
}

// Takes all the endpoints of the contact, not just the one that was called. Section 1 lists them,
// and toggleContactBlocking blocks or unblocks the same set.
void CallInfoViewController::takeEndpoints() {
    auto who = contact();
    endpoints_ = who ? who->endpoints() : std::vector<std::shared_ptr<ZREndpointProtocol>>{};
}

// Builds the views and takes the first snapshots before observing, so a notification handler finds
// both in place. The header is filled in later, by viewIsAppearing.
void CallInfoViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    actionItems_.clear();
    setupUI();
    takeCalls();
    takeEndpoints();
    addObservers();
}

void CallInfoViewController::viewIsAppearing(bool animated) {
    DetailViewController::viewIsAppearing(animated);
    // Runs on every appearance, so a change made to the contact on a screen above this one shows
    // on return.
    updateView();
}

void CallInfoViewController::setupUI() {
    auto content = contentView();
    if (!content) return;
    content->setBackgroundColor(UIColor::qvrnBackground());
    auto weak = weakSelf();

    photo_->setAccessibilityIdentifier("callInfo.photo");
    // Half the side, 40 for a photo of 80, turns the square into a circle. The clipping below
    // makes the image follow it.
    photo_->layer().cornerRadius = kPhotoSide / 2;
    photo_->layer().masksToBounds = true;
    nameLabel_->setAccessibilityIdentifier("callInfo.name");
    nameLabel_->setTextAlignment(ui::TextAlignment::Center);
    endpointLabel_->setAccessibilityIdentifier("callInfo.number");
    endpointLabel_->setTextAlignment(ui::TextAlignment::Center);
    vormelianUserBadge_->setImage(UIImage::loadNamed("qvrnCallIndicatorSmall"));
    vormelianUserBadge_->setAccessibilityIdentifier("callInfo.serviceUser");
    vormelianUserBadge_->setHidden(true);
    blockedContactBadge_->setImage(UIImage::loadNamed("ic_blocked_small"));
    blockedContactBadge_->setAccessibilityIdentifier("callInfo.blocked");
    blockedContactBadge_->setHidden(true);
    favoriteButton_->setImage(UIImage::loadNamed("ic_star_fill_30x30"), ui::ControlStateNormal);
    favoriteButton_->setTintColor(UIColor::qvrnBlue());
    favoriteButton_->setAccessibilityIdentifier("callInfo.favorite");
    favoriteButton_->setHidden(true);
    // The star only shows the state and takes no touches. The favourite is changed through the
    // action row.
    favoriteButton_->setUserInteractionEnabled(false);
    infoButton_->setImage(UIImage::loadNamed("ic_info_30x30"), ui::ControlStateNormal);
    infoButton_->setTintColor(UIColor::qvrnBlue());
    infoButton_->setAccessibilityIdentifier("callInfo.info");
    infoButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->infoTapped();
    });

    auto nameLine = std::make_shared<ui::StackView>();
    nameLine->setSpacing(6);
    nameLine->setAlignment(ui::StackView::Alignment::Center);
    nameLine->addArrangedSubview(nameLabel_);
    nameLine->addArrangedSubview(vormelianUserBadge_);
    nameLine->addArrangedSubview(blockedContactBadge_);
    auto head = std::make_shared<ui::View>();
    head->setAccessibilityIdentifier("callInfo.head");
    // Each view positioned by the constraints below must stop producing its own from the
    // autoresizing mask, or the two sets would conflict. The name label and the badges are missing
    // here because the stack view arranges them.
    for (const std::shared_ptr<ui::View>& part :
         {std::static_pointer_cast<ui::View>(photo_), std::static_pointer_cast<ui::View>(nameLine), std::static_pointer_cast<ui::View>(endpointLabel_),
          std::static_pointer_cast<ui::View>(favoriteButton_), std::static_pointer_cast<ui::View>(infoButton_), head,
          std::static_pointer_cast<ui::View>(tableView_)}) {
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    head->addSubview(photo_);
    head->addSubview(nameLine);
    head->addSubview(endpointLabel_);
    head->addSubview(favoriteButton_);
    head->addSubview(infoButton_);
    // All views have to be in one tree before the constraints that link them are activated.
    content->addSubview(head);
    content->addSubview(tableView_);
    // The vertical chain runs from the photo through the name line and the number to the head's
    // bottom edge, so the head takes its height from its content. The table gets whatever is left
    // below it.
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
        infoButton_->trailingAnchor().constraintEqualTo(head->trailingAnchor(), -16),
        infoButton_->topAnchor().constraintEqualTo(head->topAnchor(), 16),
        infoButton_->widthAnchor().constraintEqualToConstant(30),
        infoButton_->heightAnchor().constraintEqualToConstant(30),
        vormelianUserBadge_->widthAnchor().constraintEqualToConstant(14),
        vormelianUserBadge_->heightAnchor().constraintEqualToConstant(14),
        blockedContactBadge_->widthAnchor().constraintEqualToConstant(16),
        blockedContactBadge_->heightAnchor().constraintEqualToConstant(16),
        nameLine->topAnchor().constraintEqualTo(photo_->bottomAnchor(), 10),
        nameLine->centerXAnchor().constraintEqualTo(head->centerXAnchor()),
        nameLine->leadingAnchor().constraintGreaterThanOrEqualTo(head->leadingAnchor(), 16),
        endpointLabel_->topAnchor().constraintEqualTo(nameLine->bottomAnchor(), 4),
        endpointLabel_->centerXAnchor().constraintEqualTo(head->centerXAnchor()),
        head->bottomAnchor().constraintEqualTo(endpointLabel_->bottomAnchor(), 12),
        tableView_->topAnchor().constraintEqualTo(head->bottomAnchor()),
        tableView_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        tableView_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        tableView_->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
    });

    tableView_->setAccessibilityIdentifier("callInfo");
    // Each of the three sections uses its own kind of cell, and all three must be registered
    // before the table first asks for a row.
    tableView_->registerCell(ThreeColumnCell::kReuseIdentifier, [] { return ThreeColumnCell::make(); });
    UITableView::registerButtonLabelCell(*tableView_);
    UITableView::registerCallablePhoneNumberCell(*tableView_);
    // An empty footer keeps the table from drawing separators for unused rows below the last one.
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    // Applies where heightForRow gives no value, which is the case for the phone and action rows.
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    tableView_->setEstimatedRowHeight(ui::TableView::automaticDimension);
    tableView_->setDataSource(std::static_pointer_cast<CallInfoViewController>(shared_from_this()));
    tableView_->setDelegate(std::static_pointer_cast<CallInfoViewController>(shared_from_this()));
}

void CallInfoViewController::addObservers() {
    observers_ = std::make_unique<ObserverOwner>(ui::Application::shared().runtime());
    auto weak = weakSelf();
    // A block or unblock has gone through. The progress display is taken down, and updateView
    // reads the new blocked state from the contact, so no snapshot needs retaking.
    observers_->observeNotification(Blacklist::kUpdateNotification, [weak](const platform::Notification&) {
        auto self = weak.lock();
        if (!self) return;
        if (self->parts_.hud) self->parts_.hud->hide();
        self->updateView();
    });
    observers_->observeNotification(Blacklist::kErrorNotification, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->onBlacklistError();
    });
    // The contact may have gained or lost numbers, or the phone may now belong to another contact,
    // so the endpoints are taken again before the reload.
    observers_->observeNotification(ContactsHelper::kContactsUpdatedNotification, [weak](const platform::Notification&) {
        auto self = weak.lock();
        if (!self) return;
        self->takeEndpoints();
        self->updateView();
    });
    // Only the calls depend on the history, so the endpoints stay as they are.
    observers_->observeNotification(HistoryEventHelper::kRowsChangedNotification, [weak](const platform::Notification&) {
        auto self = weak.lock();
        if (!self) return;
        self->takeCalls();
        self->updateView();
    });
}

// The order of the pushes is the order of the rows, and actionCellForIndexPath finds its action by
// row number in this list. For example, a user contact outside the contact book, with a blockable
// endpoint and contacts ready, gets all four rows; once it is in the book, addToExisting drops out
// and three remain.
void CallInfoViewController::rebuildActionItems() {
    actionItems_.clear();
    auto who = contact();
    auto endpoint = rowEndpoint();
    auto stored = std::dynamic_pointer_cast<NMContact>(who);
    const bool ready = contactsReady();
    if (who && who->type() == ZRContactType::ZRContactTypeUser && ready) actionItems_.push_back(favourite);
    if (stored && !stored->isInContactBook() && ready) actionItems_.push_back(addToExisting);
    if (stored && endpoint && endpoint->blockable()) actionItems_.push_back(block);
    // Added without any condition, so the section has at least this row after each rebuild.
    actionItems_.push_back(deleteAll);
}

// Reads the contact and endpoint afresh but takes calls_ and endpoints_ as they stand, so a caller
// whose event affects those must retake them first.
void CallInfoViewController::updateView() {
    if (!isViewLoaded()) return;
    auto who = contact();
    auto endpoint = rowEndpoint();
    auto stored = std::dynamic_pointer_cast<NMContact>(who);
    const bool isStoredContact = who && who->type() == ZRContactType::ZRContactTypeUser;

    auto picture = who ? who->smallRoundedPhoto() : nullptr;
    photo_->setImage(picture ? picture : UIImage::loadNamed("contacts"));
    favoriteButton_->setHidden(!(isStoredContact && stored && stored->favorite()));
    blockedContactBadge_->setHidden(!(who && who->isBlocked()));
    const bool serviceUser = who && who->isVormelianUser();
    if (serviceUser) {
        UILabel::styleWith(*nameLabel_, 1);
    } else {
        UILabel::styleWith(*nameLabel_, 0);
    }
    vormelianUserBadge_->setHidden(!serviceUser);
    // Falls back from the contact's name to the phone number of the call, and to an empty text
    // when there is no call.
    nameLabel_->setText(who ? who->name() : (historyEventCall_ ? historyEventCall_->phone() : std::string()));
    UILabel::styleWith(*endpointLabel_, 26);
    endpointLabel_->setText(endpoint ? endpoint->displayString() : std::string());
    // The number gets a line of its own only for user contacts. Without a contact the name line
    // already shows the phone.
    endpointLabel_->setHidden(!isStoredContact);
    infoButton_->setEnabled(endpoint && endpoint->blockable());

    // Must come right before the reload, which asks for the number of action rows.
    rebuildActionItems();
    tableView_->reloadData();
}

// Section 0 holds the calls, 1 the phone numbers and 2 the actions. The counts come from the
// snapshots that cellForRow indexes, so the two agree as long as each change is followed by a
// reload.
std::size_t CallInfoViewController::numberOfRows(ui::TableView&, std::size_t section) {
    switch (section) {
    case 0: return historyEventCall_ ? calls_.size() : 0;
    case 1: return endpoints_.size();
    case 2: return actionItems_.size();
    default: return 0;
    }
}

std::shared_ptr<ui::TableViewCell> CallInfoViewController::cellForRow(ui::TableView&, ui::IndexPath indexPath) {
    switch (indexPath.section) {
    case 0: {
        auto cell = std::dynamic_pointer_cast<ThreeColumnCell>(tableView_->dequeueReusableCell(ThreeColumnCell::kReuseIdentifier, indexPath));
        // A row beyond the snapshot gives no cell instead of reading past its end. The phone rows
        // below are guarded in the same way.
        if (!cell || indexPath.row >= calls_.size()) return nullptr;
        cell->setCallRecord(calls_[indexPath.row]);
        cell->setAccessibilityIdentifier("callInfo.call." + std::to_string(indexPath.row));
        return cell;
    }
    case 1: {
        if (indexPath.row >= endpoints_.size()) return nullptr;
        auto cell = UITableView::dequeueCallablePhoneNumberCellFor(*tableView_, indexPath);
        if (!cell) return nullptr;
        cell->navigation = parts_.navigation;
        cell->setEndpoint(endpoints_[indexPath.row]);
        cell->setAccessibilityIdentifier("callInfo.phone." + endpoints_[indexPath.row]->normalizedString());
        return cell;
    }
    case 2: return actionCellForIndexPath(indexPath);
    default: return nullptr;
    }
}

std::optional<double> CallInfoViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    // The call rows' labels sit at the top of a row of fixed height; the others size themselves.
    if (indexPath.section == 0) return 44.0;
    return std::nullopt;
}

// The first header needs 36 to hold the day label. The others are blank, and their 12 serves as a
// gap between sections.
std::optional<double> CallInfoViewController::heightForHeader(ui::TableView&, std::size_t section) {
    return section == 0 ? 36.0 : 12.0;
}

std::shared_ptr<ui::View> CallInfoViewController::viewForHeader(ui::TableView&, std::size_t section) {
    auto header = std::make_shared<ui::View>();
    // Later sections get an empty view, as does the first when there is no call to take a date
    // from.
    if (section != 0 || !historyEventCall_) return header;
    auto label = std::make_shared<ui::Label>();
    label->setAccessibilityIdentifier("callInfo.day");
    UILabel::styleWith(*label, 20);
    const auto date = historyEventCall_->timestamp();
    // A supplied formatter takes precedence over the English one. Both results go through
    // capitalizedWords, so the case of the letters does not depend on the source.
    label->setText(capitalizedWords(parts_.longDate ? parts_.longDate(date) : englishLongDate(date)));
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    header->addSubview(label);
    ui::LayoutConstraint::activate({label->leadingAnchor().constraintEqualTo(header->leadingAnchor(), 16),
                                    label->bottomAnchor().constraintEqualTo(header->bottomAnchor(), -6)});
    return header;
}

// Cells are reused, so each path below sets the title, colour, enabled state, handler and
// identifier again. Otherwise a row could keep the action of the one it showed before.
std::shared_ptr<ui::TableViewCell> CallInfoViewController::actionCellForIndexPath(ui::IndexPath indexPath) {
    auto cell = UITableView::dequeueButtonLabelCellFor(*tableView_, indexPath);
    if (!cell) return nullptr;
    placeActionButton(*cell);
    const auto blue = UIColor::qvrnBlue();
    const auto red = UIColor::qvrnRed();
    auto stored = std::dynamic_pointer_cast<NMContact>(contact());
    // A row beyond the list yields 0 instead of an out-of-range read.
    const int item = indexPath.row < actionItems_.size() ? actionItems_[indexPath.row] : 0;
    // rebuildActionItems adds the delete row whatever the contact is, so such rows do get here.
    // They stay in the table, blank and disabled.
    if (!stored) {
        // Nothing here acts on a group or a service address.
        cell->updateWith(std::string(), blue, false, nullptr);
        cell->setAccessibilityIdentifier("callInfo.action." + std::to_string(indexPath.row));
        return cell;
    }
    auto weak = weakSelf();
    const bool inBook = stored->isInContactBook();
    std::string identifier;
    switch (item) {
    case favourite:
        // The title names what a tap will do, so it is the opposite of the current state. The
        // updateView after a toggle brings in the other one.
        cell->updateWith(localized(stored->favorite() ? "Remove from Favorites" : "Add to Favorites"), blue, true, [weak](ui::Button&) {
            if (auto self = weak.lock()) self->toggleContactFavourite();
        });
        identifier = "favoriteRow";
        break;
    case addToExisting:
        cell->updateWith(localized("Add to existing contact"), blue, true, [weak](ui::Button&) {
            if (auto self = weak.lock()) self->addToExistingContact();
        });
        identifier = "addToExistingRow";
        break;
    case block: {
        const bool blocked = stored->isBlocked();
        // Two questions pick one of four titles: whether the contact is blocked, and whether it is
        // in the contact book. A blocked one outside the book reads "Unblock this Caller".
        const char* title = blocked ? (inBook ? "Unblock this Contact" : "Unblock this Caller")
                                    : (inBook ? "Block this Contact" : "Block this Caller");
        auto endpoint = rowEndpoint();
        // Unblocking is possible even when the list is full, since it frees room. Blocking needs a
        // blockable endpoint and space: with a full list, an unblocked contact's row is disabled
        // while a blocked contact's row still works.
        const bool enabled = blocked || (endpoint && endpoint->blockable() && !blockListFull());
        cell->updateWith(localized(title), red, enabled, [weak](ui::Button&) {
            if (auto self = weak.lock()) self->toggleContactBlocking();
        });
        identifier = "blockRow";
        break;
    }
    case deleteAll:
        cell->updateWith(localized(inBook ? "Delete all calls from this Contact" : "Delete all calls from this Caller"), red, true,
                         [weak](ui::Button& sender) {
                             if (auto self = weak.lock()) self->deleteAllHistoryTapped(std::static_pointer_cast<ui::View>(sender.shared_from_this()));
                         });
        identifier = "deleteAllRow";
        break;
    default:
        cell->updateWith(std::string(), blue, true, nullptr);
        break;
    }
    cell->setAccessibilityIdentifier(identifier);
    return cell;
}

void CallInfoViewController::infoTapped() {
    auto stored = std::dynamic_pointer_cast<NMContact>(contact());
    auto navigation = parts_.navigation.lock();
    // Opens the details only for a stored contact and while the navigation still exists. The
    // button's enabled state depends on the endpoint alone, so the contact is checked here.
    if (stored && navigation) navigation->changeDetailToContactDetailsForContact(stored, false);
}

void CallInfoViewController::toggleContactFavourite() {
    auto stored = std::dynamic_pointer_cast<NMContact>(contact());
    if (!stored) return;
    stored->setFavorite(!stored->favorite());
    // Redraws directly, so the star and the row's title change together without waiting for a
    // notification.
    updateView();
}

void CallInfoViewController::toggleContactBlocking() {
    auto who = contact();
    if (!who) return;
    // The progress display goes up before the block list is checked, because onBlacklistError
    // stays silent unless that display reports that it should be hidden.
    if (parts_.hud) parts_.hud->showWithDefaultTimeout();
    if (!parts_.blacklist) return onBlacklistError();
    // The direction is decided by the state at the time of the tap, not by the title drawn
    // earlier. Either way all of the contact's endpoints are sent, and the outcome arrives as an
    // update or error notification.
    if (who->isBlocked()) {
        parts_.blacklist->removeWithEndpoints(endpoints_);
    } else {
        parts_.blacklist->addWithEndpoints(endpoints_);
    }
}

void CallInfoViewController::onBlacklistError() {
    // Error notifications are not tied to a request from this screen, so one that finds no
    // progress display waiting to be hidden raises no alert. Without a display at all, nothing is
    // shown either.
    if (!parts_.hud || !parts_.hud->shouldHide()) return;
    parts_.hud->hide();
    if (auto queue = parts_.presentation.lock())
        queue->showAlertWithTitle(QVRNStrings::shared().timeoutTitle(), QVRNStrings::shared().timeoutMessage(), {});
}

void CallInfoViewController::addToExistingContact() {
    // Checked again because the contacts may have stopped being ready since the row was built.
    if (!contactsReady()) return;
    auto weak = weakSelf();
    SelectSingleContactViewController::selectContactWith(parts_.presentation, parts_.model, [weak](std::shared_ptr<NMContact> chosen) {
        // The choice comes later, when this screen may be gone, and it may be empty. The endpoint
        // is looked up only now, so it matches the call shown at that moment.
        auto self = weak.lock();
        if (!self || !chosen) return;
        auto endpoint = std::dynamic_pointer_cast<NMEndpoint>(self->rowEndpoint());
        if (!endpoint) return;
        // The label is set first, so the endpoint already carries it when the chosen contact
        // receives it.
        endpoint->setLabelType(NMEndpointLabelType::NMEndpointLabelTypeMobile);
        chosen->addEndpoint(endpoint);
        chosen->updateFrom(std::nullopt);
    });
}

void CallInfoViewController::deleteAllHistoryTapped(const std::shared_ptr<ui::View>&) {
    if (!historyEventCall_ || !parts_.history) return;
    auto weak = weakSelf();
    // The screen closes only when the deletion is reported as done, as its calls are then gone.
    // Any other answer leaves it open and unchanged.
    parts_.history->deleteHistoryWithUIFor(*historyEventCall_, [weak](bool deleted) {
        auto self = weak.lock();
        if (!self || !deleted) return;
        if (auto stack = self->navigationController()) stack->popToRootViewController(true);
    });
}

}  // namespace qv
