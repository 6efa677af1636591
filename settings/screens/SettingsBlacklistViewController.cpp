/*
 * Shows the blocked numbers as a table, or a page with a "Block a Contact" button when there are
 * none. Each full list, from the blacklist object at load or from an update notification later,
 * passes through processBlacklist(), which sorts it into tableList_ and reloads; names, photos and
 * endpoints are looked up per row through links_.entryFor. Blocking and unblocking leave
 * tableList_ alone: they show the HUD and send a request. The update notification then brings the
 * new list and hides the HUD, while an error notification hides it and raises an alert.
 */
#include "settings/screens/SettingsBlacklistViewController.h"

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Constraint.h"
#include "session/ZREndpointProtocol.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

constexpr double kMargin = 16;
// Reuse identifiers: viewDidLoad() registers the nibs under them and cellForRow() dequeues by
// them, so the two places must use the same pair.
constexpr const char* kNamedCell = "cell";
constexpr const char* kNoNameCell = "NoNameCell";

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

// Autoresizing constraints are turned off because the views made here are placed by explicit
// constraints, which they would conflict with. The parent owns the view as a subview; without an
// identifier none is set.
template <typename V>
std::shared_ptr<V> addTo(const std::shared_ptr<ui::View>& parent, const char* identifier = nullptr) {
    auto view = std::make_shared<V>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (identifier) view->setAccessibilityIdentifier(identifier);
    parent->addSubview(view);
    return view;
}

// Builds a cell in code and wraps it as a nib, so the table can create it like a loaded one. The
// factory keeps `name` as a bare pointer, so it must be a string that outlives the bundle, such as
// a literal. `withName` must agree with the Cell type: it picks the phone label's style, while the
// type decides whether a name label exists.
template <typename Cell>
ui::NibFactory blacklistNib(const char* name, bool withName) {
    return [name, withName] {
        auto cell = std::make_shared<Cell>(ui::CellStyle::Default, name);
        const auto& content = cell->contentView();
        auto avatar = addTo<ui::ImageView>(content);
        auto phone = addTo<ui::Label>(content);
        auto unblock = addTo<ui::Button>(content);
        unblock->setTitle(localized("Unblock"), ui::ControlStateNormal);
        unblock->setTitleColor(UIColor::qvrnBlue(), ui::ControlStateNormal);
        if (withName) {
            UILabel::styleWith(*phone, 34);
        } else {
            UILabel::styleWith(*phone, 14);
        }
        // Collected first and activated together once the views share the content view as
        // ancestor. The phone label starts 16 + 40 + 12 = 68 points from the leading edge; its
        // trailing limit is an inequality, so short numbers keep their own width and long ones
        // stop 8 points before the button.
        std::vector<ui::ConstraintRef> constraints = {
            avatar->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
            avatar->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
            avatar->widthAnchor().constraintEqualToConstant(40),
            avatar->heightAnchor().constraintEqualToConstant(40),
            unblock->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
            unblock->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
            phone->leadingAnchor().constraintEqualTo(avatar->trailingAnchor(), 12),
            phone->trailingAnchor().constraintLessThanOrEqualTo(unblock->leadingAnchor(), -8),
        };
        // Decided at compile time because the other cell type need not have a nameLabel member.
        // With a name, the two labels sit on either side of the centre line, the phone 2 points
        // below it; without one, the phone is centred.
        if constexpr (std::is_same_v<Cell, SettingsBlacklistTableViewCell>) {
            auto nameLabel = addTo<ui::Label>(content);
            UILabel::styleWith(*nameLabel, 14);
            constraints.push_back(nameLabel->leadingAnchor().constraintEqualTo(phone->leadingAnchor()));
            constraints.push_back(nameLabel->trailingAnchor().constraintLessThanOrEqualTo(unblock->leadingAnchor(), -8));
            constraints.push_back(nameLabel->bottomAnchor().constraintEqualTo(content->centerYAnchor()));
            constraints.push_back(phone->topAnchor().constraintEqualTo(content->centerYAnchor(), 2));
            cell->nameLabel = nameLabel;
        } else {
            constraints.push_back(phone->centerYAnchor().constraintEqualTo(content->centerYAnchor()));
        }
        ui::LayoutConstraint::activate(constraints);
        // The cell's references are weak, as the lock() calls in cellForRow() show, so it is the
        // content view that keeps these views alive. They are set before awakeFromNib(), the order
        // in which a real nib connects its outlets.
        cell->avatarView = avatar;
        cell->phoneLabel = phone;
        cell->unblockButton = unblock;
        cell->awakeFromNib();
        return std::static_pointer_cast<ui::View>(cell);
    };
}

}  // namespace

// Can be called for each screen that loads. The first nib's presence stands for both, so the two
// must be registered together.
void installBlacklistNibs(ui::Bundle& bundle) {
    if (bundle.nibNamed("SettingsBlacklistTableViewCell")) return;
    bundle.registerNib("SettingsBlacklistTableViewCell", blacklistNib<SettingsBlacklistTableViewCell>("SettingsBlacklistTableViewCell", true));
    bundle.registerNib("SettingsBlacklistTableViewCellNoName",
                       blacklistNib<SettingsBlacklistTableViewCellNoName>("SettingsBlacklistTableViewCellNoName", false));
}

// The methods below test each hook in the links before calling it, so a missing one switches its
// action off instead of throwing.
SettingsBlacklistViewController::SettingsBlacklistViewController(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {}

SettingsBlacklistViewController::~SettingsBlacklistViewController() = default;

// The order matters: the views exist before the observers that use them, the data source is set
// before the first reload, and setupUI() comes last because it fills the table.
void SettingsBlacklistViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::qvrnBackground());
    setTitle(localized("Blocked Numbers"));
    installBlacklistNibs(ui::Bundle::main());
    const auto content = contentView() ? contentView() : view();
    tableView_ = addTo<ui::TableView>(content, "blacklist.table");
    // Added after the table and pinned to the same edges, so it covers the table while visible;
    // showing or hiding this one view switches between the two states.
    emptyBlacklistView_ = addTo<ui::View>(content, "blacklist.empty");
    emptyBlacklistView_->setBackgroundColor(UIColor::qvrnBackground());
    noContactsLabel_ = addTo<ui::Label>(emptyBlacklistView_, "blacklist.empty.text");
    noContactsLabel_->setNumberOfLines(0);
    noContactsLabel_->setTextAlignment(ui::TextAlignment::Center);
    noContactsLabel_->setText(localized("You have not blocked any numbers."));
    UILabel::styleWith(*noContactsLabel_, 14);
    addContactButton_ = addTo<ui::Button>(emptyBlacklistView_, "blacklist.add");
    addContactButton_->setTitle(localized("Block a Contact"), ui::ControlStateNormal);
    addContactButton_->setBackgroundColor(UIColor::qvrnBlue());
    addContactButton_->setTitleColor(UIColor::qvrnWhite(), ui::ControlStateNormal);
    // The text ends 12 points above the centre and the button begins 12 below it, which keeps a
    // gap of 24 however many lines the text takes.
    ui::LayoutConstraint::activate({
        tableView_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        tableView_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        tableView_->topAnchor().constraintEqualTo(content->topAnchor()),
        tableView_->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
        emptyBlacklistView_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        emptyBlacklistView_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        emptyBlacklistView_->topAnchor().constraintEqualTo(content->topAnchor()),
        emptyBlacklistView_->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
        noContactsLabel_->leadingAnchor().constraintEqualTo(emptyBlacklistView_->leadingAnchor(), 32),
        noContactsLabel_->trailingAnchor().constraintEqualTo(emptyBlacklistView_->trailingAnchor(), -32),
        noContactsLabel_->bottomAnchor().constraintEqualTo(emptyBlacklistView_->centerYAnchor(), -12),
        addContactButton_->centerXAnchor().constraintEqualTo(emptyBlacklistView_->centerXAnchor()),
        addContactButton_->topAnchor().constraintEqualTo(emptyBlacklistView_->centerYAnchor(), 12),
        addContactButton_->widthAnchor().constraintEqualToConstant(220),
        addContactButton_->heightAnchor().constraintEqualToConstant(44),
    });
    UITableView::registerNibsForCellIds(*tableView_, {{"SettingsBlacklistTableViewCell", kNamedCell},
                                                      {"SettingsBlacklistTableViewCellNoName", kNoNameCell}});
    // shared_from_this() requires the controller to be owned by a shared_ptr already.
    auto self = std::static_pointer_cast<SettingsBlacklistViewController>(shared_from_this());
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    // The closures below hold the screen weakly: it owns the button and the observer tokens, so a
    // strong reference would form a cycle and keep it alive.
    std::weak_ptr<SettingsBlacklistViewController> weak = self;
    addContactButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto screen = weak.lock()) screen->onAddContactClicked();
    });

    auto& center = runtime_.notificationCenter;
    // The notification carries the whole list, not a change to it. A payload without a map or
    // without an array under the key is ignored and the old list stays; items that aren't text are
    // skipped, and the set drops duplicates. An empty array is valid and leads to the empty page.
    observers_.push_back(center.addObserver(Blacklist::kUpdateNotification, nullptr, [weak](const platform::Notification& note) {
        auto screen = weak.lock();
        const auto* info = note.userInfo.asMap();
        if (!screen || !info) return;
        const auto found = info->find(Blacklist::kListKey);
        if (found == info->end() || !found->second.asArray()) return;
        std::set<std::string> entries;
        for (const auto& item : *found->second.asArray()) {
            if (const auto* text = item.asText()) entries.insert(*text);
        }
        screen->processBlacklist(entries);
    }));
    // Only this screen's own list's failures.
    observers_.push_back(center.addObserver(Blacklist::kErrorNotification, links_.blacklist.get(), [weak](const platform::Notification&) {
        if (auto screen = weak.lock()) screen->onBlacklistError();
    }));
    // The numbers haven't changed, just what is known about them. A reload is enough, since
    // cellForRow() asks entryFor again for each row.
    observers_.push_back(center.addObserver(Blacklist::kContactsUpdatedNotification, nullptr, [weak](const platform::Notification&) {
        if (auto screen = weak.lock()) screen->tableView_->reloadData();
    }));
    setupUI();
}

void SettingsBlacklistViewController::setupUI() {
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    // The 40-point avatar, centred in 64, leaves 12 points above and below.
    tableView_->setRowHeight(64);
    addContactButton_->layer().cornerRadius = 8;
    addContactButton_->setClipsToBounds(true);
    // Without a blacklist object the screen starts from an empty set and so shows the empty page.
    processBlacklist(links_.blacklist ? links_.blacklist->blacklistedStrings() : std::set<std::string>{});
}

// Replaces the list as a whole. Row numbers, and the button tags made from them, are positions in
// tableList_, so the reload has to follow every assignment to it. Hiding the HUD here is what ends
// a block or unblock request that succeeded.
void SettingsBlacklistViewController::processBlacklist(const std::set<std::string>& entries) {
    tableList_ = Blacklist::sortedEntries(entries, CUtilPhoneNumberFormatter::sharedFormatter());
    emptyBlacklistView_->setHidden(!tableList_.empty());
    if (tableList_.empty()) {
        noContactsLabel_->setHidden(false);
        addContactButton_->setHidden(false);
    }
    if (links_.hideHUD) links_.hideHUD();
    tableView_->reloadData();
}

// Returns a blank cell for a row past the end of the list or when no lookup is available, since
// the table needs a cell in any case.
std::shared_ptr<ui::TableViewCell> SettingsBlacklistViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    if (indexPath.row >= tableList_.size() || !links_.entryFor) return std::make_shared<ui::TableViewCell>();
    const Entry entry = links_.entryFor(tableList_[indexPath.row]);
    // Both kinds of cell are handled through the no-name type, which gives access to the phone,
    // avatar and button; the name label takes a second cast.
    auto cell = std::dynamic_pointer_cast<SettingsBlacklistTableViewCellNoName>(
        table.dequeueReusableCell(entry.contactName ? kNamedCell : kNoNameCell, indexPath));
    if (!cell) return std::make_shared<ui::TableViewCell>();
    if (auto named = std::dynamic_pointer_cast<SettingsBlacklistTableViewCell>(cell); named && entry.contactName) {
        if (auto label = named->nameLabel.lock()) label->setText(*entry.contactName);
    }
    // Both values are set each time, with the stored string and a stock picture as fallbacks,
    // because a reused cell still holds the previous row's content.
    if (auto phone = cell->phoneLabel.lock()) phone->setText(entry.endpoint ? entry.endpoint->displayString() : tableList_[indexPath.row]);
    if (auto avatar = cell->avatarView.lock()) avatar->setImage(entry.photo ? entry.photo : ui::Picture::named("avatarGroupChat"));
    if (auto button = cell->unblockButton.lock()) {
        // A reused button keeps its earlier actions; without this, one tap would send the unblock
        // request several times.
        button->removeAllActions();
        // The row travels to onUnblockNumberClicked() in the tag. It stays correct as long as each
        // change of the list is followed by a reload.
        button->setTag(static_cast<int>(indexPath.row));
        button->setAccessibilityIdentifier("blacklist.unblock." + tableList_[indexPath.row]);
        std::weak_ptr<SettingsBlacklistViewController> weak = std::static_pointer_cast<SettingsBlacklistViewController>(shared_from_this());
        button->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
            auto screen = weak.lock();
            if (auto* pressed = dynamic_cast<ui::Button*>(&sender); screen && pressed) screen->onUnblockNumberClicked(*pressed);
        });
    }
    return cell;
}

// Deselects first, so the highlight goes away even when the entry has no contact to open.
void SettingsBlacklistViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    if (indexPath.row >= tableList_.size() || !links_.entryFor) return;
    const Entry entry = links_.entryFor(tableList_[indexPath.row]);
    if (entry.openContact) entry.openContact();
}

// The tag is checked against the current list: with three entries, 0 to 2 pass and 3 is ignored.
// The row isn't removed here; it goes when the update notification delivers the new list.
void SettingsBlacklistViewController::onUnblockNumberClicked(ui::Button& sender) {
    const auto index = sender.tag();
    if (index < 0 || static_cast<std::size_t>(index) >= tableList_.size() || !links_.entryFor || !links_.blacklist) return;
    const Entry entry = links_.entryFor(tableList_[static_cast<std::size_t>(index)]);
    // Leaves before the HUD appears, because without a request no answer would come to hide it.
    if (!entry.endpoint) return;
    if (links_.showHUD) links_.showHUD();
    links_.blacklist->removeWithEndpoints({entry.endpoint});
}

// Contacts that aren't ready lead to the alert instead of the picker. If no readiness check is
// supplied, they count as ready.
void SettingsBlacklistViewController::onAddContactClicked() {
    if (links_.contactsReady && !links_.contactsReady()) {
        if (links_.showContactsAlert) links_.showContactsAlert();
        return;
    }
    if (!links_.selectUnblockedContacts) return;
    std::weak_ptr<SettingsBlacklistViewController> weak = std::static_pointer_cast<SettingsBlacklistViewController>(shared_from_this());
    // The selection may arrive after the screen has gone, in which case it is dropped.
    links_.selectUnblockedContacts([weak](Blacklist::Endpoints endpoints) {
        if (auto screen = weak.lock()) screen->blockContactsWith(endpoints);
    });
}

// An empty selection ends here, before the HUD is shown, as it would send no request.
void SettingsBlacklistViewController::blockContactsWith(const Blacklist::Endpoints& endpoints) {
    if (endpoints.empty() || !links_.blacklist) return;
    if (links_.showHUD) links_.showHUD();
    links_.blacklist->addWithEndpoints(endpoints);
}

// A visible HUD is the sign that the user is waiting for a request, so an error that arrives
// without one is ignored. The HUD is hidden even if the presentation queue no longer exists; just
// the alert is lost then.
void SettingsBlacklistViewController::onBlacklistError() {
    if (!links_.isHUDShown || !links_.isHUDShown()) return;
    if (links_.hideHUD) links_.hideHUD();
    if (auto queue = links_.presentation.lock()) {
        const auto& strings = QVRNStrings::shared();
        queue->showAlertWithTitle(strings.timeoutTitle(), strings.timeoutMessage(), nullptr);
    }
}

}  // namespace qv
