/*
 * Shows the main settings list, with a profile card above the rows and a help button below them,
 * and opens the chosen screen in the detail side of a split view. tableSections_ holds row kinds
 * by section; drawing, selecting and swiping look the kind up there, and one static table gives
 * its title, icon and target screen. App services are reached through the callbacks in links_.
 * Notices about credits, permissions and the profile refresh the list, and section changes run on
 * the main queue so that the rows and the table change together.
 */
#include "settings/screens/SettingsViewController.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "foundation/cells/PYXSolidBackgroundButton.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/ProgressHUD.h"
#include "foundation/views/PYXMenuHelper.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "session/XmppVCardInfo.h"
#include "settings/screens/SettingsCells.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// viewDidLoad registers the cells under these identifiers and cellForRow dequeues them by the same
// ones, so the two places have to agree.
constexpr const char* kCommonCell = "commonCell";
constexpr const char* kCommonLargeCell = "commonLargeCell";
constexpr const char* kSubtitleCell = "subtitleCell";
constexpr const char* kPushAlertCell = "pushAlertCell";
constexpr const char* kRestoreTitle = "Restore Subscriptions";
constexpr double kSectionHeaderHeight = 8;
// The card's and the footer's heights (the layouts inside them fit these).
constexpr double kProfileCardHeight = 150;
// The help button starts 24 down and is 48 high, which uses 72 of these points and leaves 48 clear
// below it.
constexpr double kHelpFooterHeight = 120;

// A null opens means that selecting the row shows no screen by itself; didSelectRow handles such
// kinds in its switch. Close Account has a disclosure mark but no target here, because its screen
// opens only after an alert has been confirmed. The disclosure field is read for common rows;
// Remove Ads sets its own mark.
struct RowLook {
    const char* title;
    const char* subtitle;  // subtitle rows only
    const char* icon;
    const char* opens;     // storyboard identifier, or none
    bool disclosure;
};

// Titles, icons and the screens they open, by row kind.
const RowLook& look(int kind) {
    // The kind is the index into this table, so the entries must stand in the order of the Row
    // values, and a new kind needs its entry at the matching place. Row::about must stay last,
    // since it is the upper bound here and in the asset loop.
    static const RowLook kRows[] = {
        {"", nullptr, nullptr, nullptr, false},
        {"Get a New Number", nullptr, "ic_settings_get_new_phone", "SettingsBurnNumberViewController", true},
        {"Credits", "For international calls", "ic_settings_credits", "SettingsCreditsViewController", true},
        {"Vormelian Plus", "Non-expiring number and more", "ic_settings_qvrn_plus", "SettingsVormelianPlusViewController", true},
        {"Remove Ads", "Hide all ads", "ic_settings_no_ads", "SettingsNoAdsViewController", true},
        {"International Unlimited", "Unlimited calls to select countries", "ic_settings_intl_unlim", "SettingsUnlimitedCallsViewController", true},
        {"Call Forwarding", nullptr, "ic_settings_call_forward", "SettingsCallForwardingViewController", true},
        {"Voicemail Options", nullptr, "ic_settings_voicemail", "VoicemailOptions", true},
        {"Invite Friends", nullptr, "ic_settings_invite_friends", nullptr, false},
        {"Sounds & Notifications", nullptr, "ic_settings_sound", "SettingsSoundNotifViewController", true},
        {"Texting", nullptr, "ic_settings_texting", "SettingsTextingViewController", true},
        {"History", nullptr, "ic_settings_history", "SettingsHistoryViewController", true},
        {"Privacy Mode", nullptr, "ic_settings_passcode", "SettingsPasscodeViewController", true},
        {"Blocked Numbers", nullptr, "ic_settings_block_list", "SettingsBlacklistViewController", true},
        {"Restore Subscriptions", nullptr, "ic_settings_restore_subs", nullptr, false},
        {"Close Account", nullptr, "ic_settings_close_account", nullptr, true},
        {"About Vormelian", nullptr, "ic_settings_about", "SettingsAboutViewController", true},
    };
    // A kind outside the table gets the blank first entry instead of a read past the end.
    return kRows[kind >= 0 && kind <= SettingsViewController::Row::about ? kind : 0];
}

// The settings rows' pictures and the card's silhouette, added to the app's catalogue once.
void installSettingsAssets() {
    static std::once_flag once;
    // Runs once per process, so loadView can call this for each new settings screen at no further
    // cost.
    std::call_once(once, [] {
        ensureFoundationResources();
        auto& catalog = ui::Bundle::main().assets();
        std::vector<const char*> names = {"ic_credits_on", "ic_qvrnplus_on", "ic_intunlim_on", "ic_noads_on", "ic_eye_hide", "ic_settings_burn"};
        // Starts at getNewNumber to pass over the blank first entry, whose icon is null and could
        // not serve as a name.
        for (int kind = SettingsViewController::Row::getNewNumber; kind <= SettingsViewController::Row::about; ++kind) names.push_back(look(kind).icon);
        for (const char* name : names) {
            // A picture already in the catalogue is kept; an entry is added only for a missing
            // name. Template rendering lets the view's tint give the colour.
            if (catalog.pictureNamed(name)) continue;
            ui::AssetCatalog::PictureEntry entry;
            entry.size = {30, 30};
            entry.renderingMode = ui::RenderingMode::AlwaysTemplate;
            catalog.addPicture(name, entry);
        }
        if (!catalog.pictureNamed(SettingsAboutMeCellHeader::kDefaultPictureName)) {
            ui::AssetCatalog::PictureEntry card;
            card.size = {64, 64};
            card.renderingMode = ui::RenderingMode::AlwaysTemplate;
            catalog.addPicture(SettingsAboutMeCellHeader::kDefaultPictureName, card);
        }
    });
}

// The balance arrives as text. A missing one counts as unpaid, and so does text that does not
// start with a number, because strtod then returns 0. For example "4.50" is paid and "0.00" is
// not.
bool hasPaidBalance(const CreditsBalance& balance) {
    const auto& paid = balance.balancePaid();
    return paid && std::strtod(paid->c_str(), nullptr) > 0;
}

template <typename V>
std::shared_ptr<V> addTo(const std::shared_ptr<ui::View>& parent) {
    // Turning off the autoresizing translation leaves placement to the constraints alone. The view
    // joins its parent here, before constraints are activated, so both sides of a constraint share
    // an ancestor.
    auto view = std::make_shared<V>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(view);
    return view;
}

}  // namespace

// ---- The profile card and the help footer -------------------------------------------------------

void SettingsAboutMeCellHeader::registerFor(ui::TableView& table) {
    // The factory does the work that holds for the card's whole life: views, styles, layout and
    // wiring. The profile's data comes later through fill(), and viewForHeader sets the handlers
    // each time it hands out a card.
    table.registerHeaderFooter(kReuseIdentifier, [] {
        auto header = std::make_shared<SettingsAboutMeCellHeader>(kReuseIdentifier);
        const auto& content = header->contentView();
        header->imgView = addTo<ui::ImageView>(content);
        header->nameLabel = addTo<ui::Label>(content);
        header->phoneNumberLabel = addTo<ui::Label>(content);
        header->emailLabel = addTo<ui::Label>(content);
        header->actionButton = addTo<ui::Button>(content);
        header->burnNumberButton = addTo<ui::Button>(content);
        header->badgeView = BadgeCounterView::make();
        header->badgeView->setBackgroundColor(UIColor::qvrnRed());
        content->addSubview(header->badgeView);
        header->imgView->setImage(ui::Picture::named(kDefaultPictureName));
        header->actionButton->setTitle("Share", ui::ControlStateNormal);
        header->actionButton->setAccessibilityIdentifier("settings.header.share");
        header->burnNumberButton->setTitle("Get a New Number", ui::ControlStateNormal);
        header->burnNumberButton->setAccessibilityIdentifier("settings.header.burn");
        UILabel::styleWith(*header->phoneNumberLabel, 14);
        UILabel::styleWith(*header->nameLabel, 20);
        UILabel::styleWith(*header->emailLabel, 40);
        header->badgeView->setFontSize(UIFont::fontFor(QVRNFontStyle(60)).pointSize);
        // Name, phone number, email and button form one chain from the top edge to the bottom
        // edge. Its fixed gaps take 18 + 4 + 4 + 16 + 12 = 54 points, so a card of 150 leaves 96
        // for the three labels and the button. The larger gap that follows from a bigger font has
        // to fit in that rest.
        ui::LayoutConstraint::activate({
            header->imgView->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
            header->imgView->topAnchor().constraintEqualTo(content->topAnchor(), 16),
            header->imgView->widthAnchor().constraintEqualToConstant(64),
            header->imgView->heightAnchor().constraintEqualToConstant(64),
            header->nameLabel->leadingAnchor().constraintEqualTo(header->imgView->trailingAnchor(), 12),
            header->nameLabel->topAnchor().constraintEqualTo(content->topAnchor(), 18),
            header->nameLabel->trailingAnchor().constraintLessThanOrEqualTo(content->trailingAnchor(), -16),
            header->phoneNumberLabel->leadingAnchor().constraintEqualTo(header->nameLabel->leadingAnchor()),
            header->phoneNumberLabel->topAnchor().constraintEqualTo(header->nameLabel->bottomAnchor(), 4),
            header->emailLabel->leadingAnchor().constraintEqualTo(header->nameLabel->leadingAnchor()),
            header->emailLabel->topAnchor().constraintEqualTo(header->phoneNumberLabel->bottomAnchor(), 4),
            header->emailLabel->trailingAnchor().constraintLessThanOrEqualTo(content->trailingAnchor(), -16),
            header->actionButton->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
            header->actionButton->topAnchor().constraintEqualTo(header->emailLabel->bottomAnchor(), 16),
            header->actionButton->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -12),
            // The count of free new numbers stands just after the button's title, clear of it.
            header->badgeView->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
            header->badgeView->centerYAnchor().constraintEqualTo(header->burnNumberButton->centerYAnchor()),
            header->burnNumberButton->trailingAnchor().constraintEqualTo(header->badgeView->leadingAnchor(), -4),
            header->burnNumberButton->centerYAnchor().constraintEqualTo(header->actionButton->centerYAnchor()),
        });
        // The card owns its buttons and they own these closures, so a strong pointer would form a
        // cycle and keep the card alive. The handlers are looked up at the time of the tap, which
        // allows them to be set or replaced after the wiring.
        std::weak_ptr<ui::View> weak = header;
        header->actionButton->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
            auto self = std::static_pointer_cast<SettingsAboutMeCellHeader>(weak.lock());
            if (self && self->onActionButtonHandler) self->onActionButtonHandler();
        });
        header->burnNumberButton->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
            auto self = std::static_pointer_cast<SettingsAboutMeCellHeader>(weak.lock());
            if (self && self->onBurnButtonHandler) self->onBurnButtonHandler();
        });
        // The recognizer itself is passed on, because the receiver needs its state and the place
        // of the press.
        content->addGestureRecognizer(std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& press) {
            auto self = std::static_pointer_cast<SettingsAboutMeCellHeader>(weak.lock());
            if (self && self->onLongPressHandler) self->onLongPressHandler(press);
        }));
        return header;
    });
}

// Used both when the table asks for the card and when a profile notice arrives while the card is
// showing. With a null profile it hides the new number button, sets the badge to 0 and returns
// before the labels and the picture.
void SettingsAboutMeCellHeader::fill(const XmppVCardInfo* profile, const std::string& myPhoneNumber,
                                     const std::function<ui::PictureRef(const std::string&, const std::string&)>& initials) {
    if (!profile) {
        burnNumberButton->setHidden(true);
        badgeView->setCounter(0);  // and with it the count beside the button
        return;
    }
    burnNumberButton->setHidden(false);
    badgeView->setCounter(profile->burnBalance());
    phoneNumberLabel->setText(myPhoneNumber);
    nameLabel->setText(profile->firstName() + " " + profile->lastName());
    emailLabel->setText(profile->email());
    // One of the two names is enough to ask for an initials picture. If both are empty, the
    // callback is missing or it returns no picture, the image view keeps the one it has, which on
    // a new card is the silhouette.
    if ((!profile->firstName().empty() || !profile->lastName().empty()) && initials) {
        if (auto picture = initials(profile->firstName(), profile->lastName())) imgView->setImage(picture);
    }
}

void ContactUsFooterView::registerFor(ui::TableView& table) {
    table.registerHeaderFooter(kReuseIdentifier, [] {
        auto footer = std::make_shared<ContactUsFooterView>(kReuseIdentifier);
        auto button = std::make_shared<PYXSolidBackgroundButton>();
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        button->setTitle("Help & Support", ui::ControlStateNormal);
        button->setAccessibilityIdentifier("settings.help");
        footer->contentView()->addSubview(button);
        const auto& content = footer->contentView();
        // There is no bottom constraint: the button hangs 24 below the top edge, and the footer's
        // own height comes from heightForFooter.
        ui::LayoutConstraint::activate({button->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
                                        button->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
                                        button->topAnchor().constraintEqualTo(content->topAnchor(), 24),
                                        button->heightAnchor().constraintEqualToConstant(48)});
        footer->button = button;
        // Weak for the same reason as in the profile card: the footer owns the button, and the
        // button owns the closure.
        std::weak_ptr<ui::View> weak = footer;
        button->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<ContactUsFooterView>(weak.lock())) self->onTap();
        });
        return footer;
    });
}

// ---- The screen -----------------------------------------------------------------------------------

SettingsViewController::SettingsViewController(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {}

SettingsViewController::~SettingsViewController() = default;

void SettingsViewController::loadView() {
    // Pictures and cell nibs go in before the table exists, since viewDidLoad registers nibs by
    // name and the cells ask for pictures by name.
    installSettingsAssets();
    installSettingsNibs(ui::Bundle::main());
    tableView_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
    tableView_->setAccessibilityIdentifier("settings.table");
    // Row heights come from the cells' own layout; 48 is just the estimate used until a row has
    // been measured.
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    tableView_->setEstimatedRowHeight(48);
    // The table is the screen's whole view, so view() and tableView_ are the same object.
    // Rectangles converted to view() are therefore in the table's coordinates.
    setView(tableView_);
}

void SettingsViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setTitle("Settings");
    // shared_from_this() works only once a shared pointer owns the controller, which rules out
    // doing this in the constructor.
    auto self = std::static_pointer_cast<SettingsViewController>(shared_from_this());
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    UITableView::registerNibsForCellIds(*tableView_, {{"SettingsCommonTableCell", kCommonCell},
                                                      {"SettingsCommonLargeTableCell", kCommonLargeCell},
                                                      {"SettingsSubtitleTableCell", kSubtitleCell},
                                                      {"SettingsPushAlertTableCell", kPushAlertCell}});
    SettingsAboutMeCellHeader::registerFor(*tableView_);
    ContactUsFooterView::registerFor(*tableView_);
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    // Sections 0 and 1 are later replaced by index, so their positions are fixed. Section 1 starts
    // with credits alone and gains its other rows when the price list has loaded. The list must be
    // complete before the requests below, whose answers rewrite part of it.
    tableSections_ = {sectionZero(),
                      {Row::credits},
                      {Row::callForwarding, Row::voicemailOptions},
                      {Row::soundsAndNotifications, Row::texting, Row::history},
                      {Row::privacyMode, Row::blockedNumbers, Row::closeAccount},
                      {Row::inviteFriends},
                      {Row::restoreSubscriptions},
                      {Row::about}};
    // Observers are registered before the first requests, so a balance notice posted in answer to
    // requestCredits() is not missed.
    observe();
    requestCredits();
    requestAvailablePurchases();
}

void SettingsViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Without an identifier this opens no screen and just renews the empty detail. It waits for
    // the screen to appear because it does nothing until there is a split view around it.
    changeDetailToControllerID(std::nullopt);
}

// Asked again whenever the push permission changes. The alert row, when present, comes first and
// moves Get a New Number from row 0 to row 1, so other code must go by the row's kind and not its
// position. A missing callback counts as no alert.
std::vector<int> SettingsViewController::sectionZero() const {
    if (links_.pushAlertUIEnabled && links_.pushAlertUIEnabled()) return {Row::pushAlert, Row::getNewNumber};
    return {Row::getNewNumber};
}

void SettingsViewController::observe() {
    // The callbacks below hold the screen weakly, since the screen keeps their registrations and a
    // strong pointer would keep it alive. Each of them locks the pointer first and does nothing if
    // the screen is gone.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto lock = [weak] { return std::static_pointer_cast<SettingsViewController>(weak.lock()); };
    if (links_.observeLogged) {
        loggedObservation_ = links_.observeLogged([lock](bool logged) {
            auto self = lock();
            // Only a change to logged in matters. The requests made in viewDidLoad do nothing
            // while logged out, so they are repeated here.
            if (!self || !logged) return;
            self->requestAvailablePurchases();
            self->requestCredits();
        });
    }
    auto& center = runtime_.notificationCenter;
    observers_.push_back(center.addObserver(kNewCreditsBalanceNotification, nullptr, [lock](const platform::Notification& note) {
        auto self = lock();
        if (!self) return;
        // The old balance is dropped before the notice is read. A notice without the balance key
        // thus leaves it unknown: the credits row goes back to its spinner, and requestCredits()
        // is able to ask again.
        self->creditsBalance_.reset();
        if (const auto* info = note.userInfo.asMap()) {
            if (auto found = info->find(kNewCreditsBalanceKey); found != info->end()) {
                self->creditsBalance_ = CreditsBalance::fromArchive(found->second, {});
            }
        }
        self->tableView_->reloadData();
    }));
    observers_.push_back(center.addObserver(kPushPermissionsDidChangeNotification, nullptr, [lock, &queue = runtime_.mainQueue](const platform::Notification&) {
        // The section is worked out on the main queue, not in the notice itself. After a swipe
        // that hides the alert, this lets the swipe action finish before its row is taken away.
        // The queue is captured by reference, so the runtime has to outlive this registration.
        queue.async([lock] {
            if (auto self = lock()) self->replaceTableSectionWithSection(self->sectionZero(), 0);
        });
    }));
    observers_.push_back(center.addObserver(kVCardUpdatedNotification, nullptr, [lock](const platform::Notification&) {
        auto self = lock();
        if (!self) return;
        // Refills the card in place if the table currently has one, without reloading any rows. If
        // there is none, nothing is lost, because viewForHeader fills the card when it is next
        // asked for.
        if (auto header = std::dynamic_pointer_cast<SettingsAboutMeCellHeader>(self->tableView_->headerView(0))) {
            auto profile = self->links_.profile ? self->links_.profile() : nullptr;
            header->fill(profile.get(), self->links_.myPhoneNumber ? self->links_.myPhoneNumber() : std::string(), self->links_.initialsPicture);
        }
    }));
}

void SettingsViewController::requestCredits() {
    // A known balance is not asked for again. Nothing is returned here: the value is stored by the
    // credits notice set up in observe().
    if (creditsBalance_) return;
    if (links_.isLogged && links_.isLogged() && links_.requestCredits) links_.requestCredits();
}

void SettingsViewController::requestAvailablePurchases() {
    if (!links_.isLogged || !links_.isLogged() || requestAvailablePurchasesInProgress_ || !links_.loadPriceList) return;
    tableView_->reloadData();
    // Set before the call, because the loader may call back before it returns. Set afterwards, the
    // flag would overwrite the reset in priceListLoaded() and block later loads. Until that
    // callback has run, further requests return at the top.
    requestAvailablePurchasesInProgress_ = true;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    links_.loadPriceList([weak] {
        if (auto self = std::static_pointer_cast<SettingsViewController>(weak.lock())) self->priceListLoaded();
    });
}

// Rebuilds section 1 from what the price list offers. Credits comes first whatever was loaded, and
// the other rows follow in a fixed order. If only the no-ads group has items, the result is
// Credits and Remove Ads.
void SettingsViewController::priceListLoaded() {
    requestAvailablePurchasesInProgress_ = false;
    auto any = [this](const std::string& group) { return links_.itemsInGroup && !links_.itemsInGroup(group).empty(); };
    auto profile = links_.profile ? links_.profile() : nullptr;
    std::vector<int> rows{Row::credits};
    if (any(links_.plusGroupID)) rows.push_back(Row::vormelianPlus);
    // Remove Ads is also listed when the group has no items but the profile shows no ads, so that
    // someone who already has the benefit still sees the row.
    if (any(links_.noAdsGroupID) || (profile && !profile->hasAnyAds())) rows.push_back(Row::removeAds);
    if (any(links_.unlimitedCallsGroupID)) rows.push_back(Row::internationalUnlimited);
    replaceTableSectionWithSection(std::move(rows), 1);
}

void SettingsViewController::replaceTableSectionWithSection(std::vector<int> rows, std::size_t index) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The rows are stored and the table reloaded in the same turn of the main queue. If the rows
    // changed earlier, the table could ask for cells while its row count was still the old one.
    // The lambda is mutable so that it can move the rows out of its capture.
    runtime_.mainQueue.async([weak, rows = std::move(rows), index]() mutable {
        auto self = std::static_pointer_cast<SettingsViewController>(weak.lock());
        if (!self) return;
        if (index < kSectionCount) self->tableSections_[index] = std::move(rows);
        // The fade is used only when someone can see it: the view is in a window and the app is
        // active. Otherwise the whole table is reloaded without animation. isViewLoaded() comes
        // first so that the check does not itself touch a view that has not been loaded.
        const bool shown = self->isViewLoaded() && self->view()->window() &&
                           ui::Application::shared().applicationState() == ui::Application::State::Active;
        if (shown && index < kSectionCount) {
            self->tableView_->reloadSections({index}, ui::RowAnimation::Fade);
        } else {
            self->tableView_->reloadData();
        }
    });
}

std::size_t SettingsViewController::numberOfRows(ui::TableView&, std::size_t section) {
    return section < kSectionCount ? tableSections_[section].size() : 0;
}

// Shows one of three states. An unknown balance gives an empty value and a spinner, and the icon
// stays as cellForRow set it. A paid balance gives the amount and the "on" icon. Otherwise "
// (Buy)" follows the amount, so "$0.00" becomes "$0.00 (Buy)". The spinner is stopped explicitly
// because a reused cell may still be running it.
void SettingsViewController::fillCredits(SettingsSubtitleTableCell& cell) {
    UILabel::styleWith(*cell.valueLabel, 22);
    if (!creditsBalance_) {
        cell.valueLabel->setText(std::string());
        cell.activityIndicatorView->startAnimating();
        return;
    }
    cell.activityIndicatorView->stopAnimating();
    if (hasPaidBalance(*creditsBalance_)) {
        cell.valueLabel->setText(creditsBalance_->balancePaidFormatted());
        cell.thumbnailView->setImage(ui::Picture::named("ic_credits_on"));
    } else {
        cell.valueLabel->setText(creditsBalance_->balancePaidFormatted() + " (Buy)");
        cell.thumbnailView->setImage(ui::Picture::named(look(Row::credits).icon));
    }
}

void SettingsViewController::fillGroupRow(SettingsSubtitleTableCell& cell, const std::string& group, const char* offIcon, const char* onIcon) {
    // A group that can still be bought is one the user does not have, so it reads "Off" and keeps
    // the plain icon.
    const bool purchasable = links_.isGroupPurchasable && links_.isGroupPurchasable(group);
    cell.valueLabel->setText(purchasable ? "Off" : "On");
    cell.thumbnailView->setImage(ui::Picture::named(purchasable ? offIcon : onIcon));
}

// The credits, plus, ads and unlimited rows share reusable cells, so a cell that carried this
// gesture may come back for another row. This is therefore called for each subtitle cell and
// either adds or removes the gesture to suit the row.
void SettingsViewController::updateAdConfiguratorPress(SettingsSubtitleTableCell& cell, bool removeAdsRow) {
    auto isOurs = [](const std::shared_ptr<ui::GestureRecognizer>& recognizer) {
        auto press = std::dynamic_pointer_cast<ui::LongPressGestureRecognizer>(recognizer);
        // The gesture carries no mark of its own and is recognised by its press duration. Exact
        // comparison works because the same constant was used to set it.
        return press && press->minimumPressDuration() == kAdConfiguratorPressDuration;
    };
    const auto& recognizers = cell.gestureRecognizers();
    const bool has = std::any_of(recognizers.begin(), recognizers.end(), isOurs);
    const bool wanted = removeAdsRow && links_.showAdConfigurator;
    // A cell already in the wanted state is left alone, so repeated reloads do not pile up
    // gestures.
    if (has == wanted) return;
    if (!wanted) {
        // Loops over a copy, because removing a recognizer changes the list that the reference
        // points to.
        for (const auto& recognizer : std::vector<std::shared_ptr<ui::GestureRecognizer>>(recognizers)) {
            if (isOurs(recognizer)) cell.removeGestureRecognizer(*recognizer);
        }
        return;
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto press = std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& gesture) {
        // A long press reports several states during one touch; acting on the first alone opens
        // the configurator once per press.
        if (gesture.state() != ui::GestureRecognizer::State::Began) return;
        auto self = std::static_pointer_cast<SettingsViewController>(weak.lock());
        if (self && self->links_.showAdConfigurator) self->links_.showAdConfigurator();
    });
    press->setMinimumPressDuration(kAdConfiguratorPressDuration);
    if (!recognizers.empty()) cell.removeGestureRecognizer(*recognizers.front());
    cell.addGestureRecognizer(press);
}

// Reads "On" if the group's first item was bought on either platform or if the profile shows no
// ads. Without a profile, ads are assumed. For example, an item bought on Android reads "On" even
// while the profile still reports ads.
void SettingsViewController::fillRemoveAds(SettingsSubtitleTableCell& cell) {
    const auto items = links_.itemsInGroup ? links_.itemsInGroup(links_.noAdsGroupID) : std::vector<IAPItem>{};
    const bool bought = !items.empty() && (items.front().purchasedOnIOS || items.front().purchasedOnAndroid);
    auto profile = links_.profile ? links_.profile() : nullptr;
    const bool hasAds = !profile || profile->hasAnyAds();
    const bool off = hasAds && !bought;
    cell.valueLabel->setText(off ? "Off" : "On");
    cell.thumbnailView->setImage(ui::Picture::named(off ? look(Row::removeAds).icon : "ic_noads_on"));
    // The accessory is set in both branches, since a reused cell keeps the one it had.
    if (links_.isGroupPurchasable && links_.isGroupPurchasable(links_.noAdsGroupID)) {
        cell.setAccessoryType(ui::AccessoryType::DisclosureIndicator);
    } else {
        UILabel::styleWith(*cell.valueLabel, 17);
        cell.setAccessoryType(ui::AccessoryType::None);
    }
}

std::shared_ptr<ui::TableViewCell> SettingsViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    // An index that no longer matches the sections gets a blank cell instead of a read past the
    // end of the list.
    if (indexPath.section >= kSectionCount || indexPath.row >= tableSections_[indexPath.section].size()) {
        return std::make_shared<ui::TableViewCell>();
    }
    const int kind = tableSections_[indexPath.section][indexPath.row];
    const RowLook& row = look(kind);
    std::shared_ptr<ui::TableViewCell> cell;
    if (kind == Row::pushAlert) {
        auto alert = std::dynamic_pointer_cast<SettingsPushAlertTableCell>(table.dequeueReusableCell(kPushAlertCell, indexPath));
        if (alert) {
            // The whole row opens the app's page in the system settings; the link only shows where.
            alert->labelDescription->setText("Notifications are off, so you may miss calls and texts. Tap to enable.");
            alert->labelDescription->addLinkStyleForText("Tap to enable.", {});
        }
        cell = alert;
    } else if (kind >= Row::credits && kind <= Row::internationalUnlimited) {
        // This branch takes the range of kinds from credits to internationalUnlimited, so those
        // values must stay next to each other, and each of them needs a subtitle in the look
        // table.
        auto subtitle = std::dynamic_pointer_cast<SettingsSubtitleTableCell>(table.dequeueReusableCell(kSubtitleCell, indexPath));
        if (subtitle) {
            subtitle->descriptionLabel->setText(row.title);
            subtitle->detailInfoLabel->setText(row.subtitle);
            // The plain icon is set before the fill calls, which may replace it. The credits row
            // depends on this while its balance is unknown, because fillCredits() then leaves the
            // icon alone.
            subtitle->thumbnailView->setImage(ui::Picture::named(row.icon));
            if (kind == Row::credits) fillCredits(*subtitle);
            if (kind == Row::vormelianPlus) fillGroupRow(*subtitle, links_.plusGroupID, row.icon, "ic_qvrnplus_on");
            if (kind == Row::internationalUnlimited) fillGroupRow(*subtitle, links_.unlimitedCallsGroupID, row.icon, "ic_intunlim_on");
            if (kind == Row::removeAds) fillRemoveAds(*subtitle);
            updateAdConfiguratorPress(*subtitle, kind == Row::removeAds);
        }
        cell = subtitle;
    } else {
        // Get a New Number uses the large cell, which has the same type as the common one, so the
        // code below fills both alike.
        auto common = std::dynamic_pointer_cast<SettingsCommonTableCell>(
            table.dequeueReusableCell(kind == Row::getNewNumber ? kCommonLargeCell : kCommonCell, indexPath));
        if (common) {
            common->text->setText(row.title);
            common->img->setImage(ui::Picture::named(row.icon));
            common->setAccessoryType(row.disclosure ? ui::AccessoryType::DisclosureIndicator : ui::AccessoryType::None);
        }
        cell = common;
    }
    // Catches a dequeued cell of an unexpected type: the failed cast leaves a null pointer, and
    // the table is given a blank cell instead.
    if (!cell) return std::make_shared<ui::TableViewCell>();
    // Tag and identifier follow the kind, not the position, so they stay the same when rows above
    // come or go. Credits, entry 2 of the look table, is "settings.row.2" wherever it stands.
    cell->setTag(kind);
    cell->setAccessibilityIdentifier("settings.row." + std::to_string(kind));
    return cell;
}

bool SettingsViewController::canEditRow(ui::TableView&, ui::IndexPath indexPath) {
    // The push alert is the one row that can be swiped. The range check comes before the lookup
    // because section 0 has either one or two rows.
    return indexPath.section == 0 && indexPath.row < tableSections_[0].size() && tableSections_[0][indexPath.row] == Row::pushAlert;
}

std::optional<ui::SwipeActionsConfiguration> SettingsViewController::trailingSwipeActions(ui::TableView& table, ui::IndexPath indexPath) {
    if (!canEditRow(table, indexPath)) return std::nullopt;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto hide = std::make_shared<ui::ContextualAction>(
        ui::ContextualAction::Style::Normal, std::nullopt, [weak](ui::ContextualAction&, ui::View&, std::function<void(bool)> completion) {
            auto self = std::static_pointer_cast<SettingsViewController>(weak.lock());
            if (self) {
                // Hiding comes before the notice, so that sectionZero(), asked again by the
                // observer, sees its effect and can leave the row out.
                if (self->links_.hidePushAlert) self->links_.hidePushAlert();
                if (self->links_.trackEvent) self->links_.trackEvent("hidepushalert_tapped");
                self->runtime_.notificationCenter.post(kPushPermissionsDidChangeNotification);
            }
            // Called even if the screen has gone, because the swipe stays unfinished until its
            // completion has run.
            completion(true);
        });
    hide->image = ui::Picture::named("ic_eye_hide");
    hide->backgroundColor = UIColor::qvrnBlue();
    return ui::SwipeActionsConfiguration{{hide}};
}

void SettingsViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    PYXMenuHelper::sharedInstance().hideMenu();
    if (indexPath.section >= kSectionCount || indexPath.row >= tableSections_[indexPath.section].size()) return;
    const int kind = tableSections_[indexPath.section][indexPath.row];
    // Stays empty for kinds without a target. The call at the end then opens nothing and just
    // renews the empty detail.
    std::optional<std::string> opens = look(kind).opens ? std::optional<std::string>(look(kind).opens) : std::nullopt;
    switch (kind) {
        case Row::pushAlert:
            if (links_.trackEvent) links_.trackEvent("enablepushalert_tapped");
            if (links_.openSettingsPage) links_.openSettingsPage();
            break;
        case Row::getNewNumber:
            if (links_.trackEvent) links_.trackEvent("get_new_number");
            break;
        case Row::inviteFriends:
            if (auto cell = table.cellForRow(indexPath); cell && links_.inviteFriends) {
                // The anchor is a single point at the middle of the row's right edge. For a row of
                // 390 by 44 it is (390, 22) with size 1 by 1.
                const auto bounds = cell->bounds();
                links_.inviteFriends(0, *cell, {bounds.width, bounds.height / 2, 1, 1}, "settings_inviteFriends");
            }
            break;
        case Row::restoreSubscriptions: {
            // whenLogged may run the closure later, after the screen has gone, so it holds the
            // screen weakly. Without that callback the restore starts at once.
            std::weak_ptr<ui::ViewController> weak = weak_from_this();
            auto restore = [weak] {
                if (auto self = std::static_pointer_cast<SettingsViewController>(weak.lock())) self->restoreSubscriptions();
            };
            if (links_.whenLogged) {
                links_.whenLogged(restore);
            } else {
                restore();
            }
            break;
        }
        case Row::closeAccount:
            // Puts up an alert and does not wait for the answer. The detail change below runs with
            // no target, and the close account screen opens from the alert's completion.
            closeAccount();
            break;
        default:
            break;
    }
    changeDetailToControllerID(opens);
}

// Builds the named screen from the storyboard and shows it in the split view's detail. Without the
// bundle or storyboard it does nothing, and without a split view nothing is displayed. An empty or
// missing identifier leaves just the renewal of the empty detail.
void SettingsViewController::changeDetailToControllerID(const std::optional<std::string>& identifier) {
    auto description = links_.bundle ? links_.bundle->storyboardNamed(kStoryboardName) : nullptr;
    if (!description) return;
    ui::Storyboard storyboard(description);
    std::shared_ptr<ui::ViewController> screen;
    if (identifier && !identifier->empty()) {
        screen = storyboard.instantiateViewController(*identifier);
        // The known balance is handed over before the screen is shown, so the credits screen can
        // start with it.
        if (screen && *identifier == "SettingsCreditsViewController" && creditsBalance_ && links_.handBalance) {
            links_.handBalance(*screen, *creditsBalance_);
        }
    }
    if (!splitViewController()) return;
    // The empty detail is a new instance on each call and is set before the chosen screen is
    // shown.
    if (links_.setEmptyDetail) links_.setEmptyDetail(storyboard.instantiateInitialViewController());
    if (screen && links_.showDetail) links_.showDetail(screen);
}

// Reports true through the completion only if the user picks Continue. Cancelling gives false, as
// does having no presentation manager. While logged out, a connecting alert is shown instead of
// the warning, and its end also gives false.
void SettingsViewController::showCloseAccountAlertWithCompletion(const std::shared_ptr<VCPresentationManager>& presentation, bool logged,
                                                                 const std::string& myPhoneNumber, std::function<void(bool)> completion) {
    if (!presentation) return completion(false);
    if (!logged) {
        presentation->showConnectingAlertWithCompletion([completion] { completion(false); });
        return;
    }
    presentation->showAlertWithTitle(
        "Close Account",
        "WARNING!\nClosing your " + myPhoneNumber +
            " account will result in you not being able to access your call records, texts or voicemails. Do you want to proceed?",
        {"Continue"}, std::string("Cancel"), 1, [completion](int64_t, bool cancelled) { completion(!cancelled); });
}

void SettingsViewController::closeAccount() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    showCloseAccountAlertWithCompletion(presentation(), links_.isLogged && links_.isLogged(),
                                        links_.myPhoneNumber ? links_.myPhoneNumber() : std::string(), [weak](bool proceed) {
                                            // The alert can outlast the screen, so both the screen
                                            // and the answer are checked before the detail
                                            // changes.
                                            auto self = std::static_pointer_cast<SettingsViewController>(weak.lock());
                                            if (self && proceed) self->changeDetailToControllerID("SettingsCloseAccountViewController");
                                        });
}

// Collects the items of the three subscription groups, has them checked by product identifier, and
// then tells the user the outcome in one alert.
void SettingsViewController::restoreSubscriptions() {
    std::vector<IAPItem> items;
    for (const auto* group : {&links_.plusGroupID, &links_.unlimitedCallsGroupID, &links_.noAdsGroupID}) {
        if (!links_.itemsInGroup) break;
        for (auto& item : links_.itemsInGroup(*group)) items.push_back(std::move(item));
    }
    auto alert = [this](const std::string& message) {
        if (auto queue = presentation()) queue->showAlertWithTitle(kRestoreTitle, message, {});
    };
    // Without items there is nothing to check, for instance before the price list has loaded. This
    // returns before the progress display is shown, so nothing has to be hidden again.
    if (items.empty() || !links_.checkForPurchaseItems) {
        alert("Vormelian is forming in-app subscriptions. Please try again later.");
        return;
    }
    std::vector<std::string> identifiers;
    for (const auto& item : items) identifiers.push_back(item.productIdentifier);
    ProgressHUD::shared().showWithDefaultTimeout();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    links_.checkForPurchaseItems(identifiers, [weak, identifiers](bool ok) {
        // Hidden before the screen is checked, so the progress display goes away even if the
        // screen has gone in the meantime.
        ProgressHUD::shared().hide();
        auto self = std::static_pointer_cast<SettingsViewController>(weak.lock());
        if (!self) return;
        auto queue = self->presentation();
        auto say = [&queue](const std::string& message) {
            if (queue) queue->showAlertWithTitle(kRestoreTitle, message, {});
        };
        if (ok) {
            // The check stored its verdict on the coordinator's items: read them again, in order.
            for (const auto* group : {&self->links_.plusGroupID, &self->links_.unlimitedCallsGroupID, &self->links_.noAdsGroupID}) {
                // The first item with a verdict decides the message, in the order plus, unlimited
                // calls, no ads. If plus has none, unlimited is already purchased and no ads
                // failed, the user reads that the subscriptions are active, and the failure is not
                // reached.
                for (const auto& item : self->links_.itemsInGroup(*group)) {
                    const auto& result = item.restorationResult;
                    if (!result || result->status == IAPRestorationStatus::none) continue;
                    switch (result->status) {
                        case IAPRestorationStatus::failed:
                            return say(result->errorString.value_or("We can't check your subscriptions now, please try later."));
                        case IAPRestorationStatus::alreadyPurchased:
                            return say("Your subscriptions are already active on this account.");
                        case IAPRestorationStatus::restored:
                            // The connection is restarted before the alert is queued, so it does
                            // not wait for the user to dismiss the message.
                            if (self->links_.restartConnection) self->links_.restartConnection();
                            return say(
                                "Vormelian has detected you have at least one active subscription associated with another Vormelian "
                                "account. It has been transferred to this Vormelian account.");
                        case IAPRestorationStatus::none:
                            break;
                    }
                }
            }
        }
        say("No subscriptions to restore.");
    });
}

void SettingsViewController::share() {
    if (!links_.inviteFriends) return;
    ui::Rect rect{};
    // The anchor is the first row's frame converted to the screen's view, since that view is what
    // gets passed along. If that cell is not available, the rectangle stays all zero.
    if (auto cell = tableView_->cellForRow({0, 0})) rect = cell->convertRectTo(cell->bounds(), view().get());
    links_.inviteFriends(1, *view(), rect, "settings_share");
}

void SettingsViewController::copyNumber() {
    const std::string number = links_.myPhoneNumber ? links_.myPhoneNumber() : std::string();
    // Returns before touching the clipboard, so a missing number does not overwrite what the user
    // had copied.
    if (number.empty()) return;
    ui::Application::shared().pasteboard().setString(number);
    if (auto queue = presentation()) queue->showAlertWithTitle("", "Your Vormelian number has been copied to the clipboard.", {});
}

std::shared_ptr<ui::View> SettingsViewController::viewForHeader(ui::TableView& table, std::size_t section) {
    if (section != 0) return nullptr;
    auto header = std::dynamic_pointer_cast<SettingsAboutMeCellHeader>(table.dequeueReusableHeaderFooterView(SettingsAboutMeCellHeader::kReuseIdentifier));
    if (!header) return nullptr;
    auto profile = links_.profile ? links_.profile() : nullptr;
    // Data and handlers are set on each request, because a dequeued card may have been used
    // before.
    header->fill(profile.get(), links_.myPhoneNumber ? links_.myPhoneNumber() : std::string(), links_.initialsPicture);
    // The table belongs to the screen and holds the card, so handlers with a strong pointer to the
    // screen would close a cycle.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto lock = [weak] { return std::static_pointer_cast<SettingsViewController>(weak.lock()); };
    header->onBurnButtonHandler = [lock] {
        auto self = lock();
        if (!self) return;
        if (self->links_.trackEvent) self->links_.trackEvent("burn_button_clicked");
        self->changeDetailToControllerID("SettingsBurnNumberViewController");
    };
    header->onActionButtonHandler = [lock] {
        if (auto self = lock()) self->share();
    };
    header->onLongPressHandler = [lock](ui::GestureRecognizer& press) {
        auto self = lock();
        // Acts when the press begins; later states of the same touch would open the menu again.
        if (!self || press.state() != ui::GestureRecognizer::State::Began) return;
        auto& menu = ui::Application::shared().editMenu();
        menu.setMenuItems({{"Share", [lock] {
                                if (auto screen = lock()) screen->share();
                            }}});
        // The point is taken in the coordinates of the same view that is passed to show(), and
        // becomes a rectangle of zero size, so the menu points at the finger. The menu entries run
        // later and lock the screen again for themselves.
        const auto at = press.locationIn(self->view().get());
        menu.show({{"Copy", [lock] {
                        if (auto screen = lock()) screen->copyNumber();
                    }}},
                  ui::Rect::of(at, {0, 0}), self->view());
    };
    return header;
}

std::optional<double> SettingsViewController::heightForHeader(ui::TableView&, std::size_t section) {
    // Sections after the first have no header view, but their height of 8 still leaves a gap
    // between the groups of rows.
    return section == 0 ? kProfileCardHeight : kSectionHeaderHeight;
}

std::shared_ptr<ui::View> SettingsViewController::viewForFooter(ui::TableView& table, std::size_t section) {
    // Only the last section, index 7 of the eight set up in viewDidLoad, carries the help button.
    if (section != kSectionCount - 1) return nullptr;
    auto footer = std::dynamic_pointer_cast<ContactUsFooterView>(table.dequeueReusableHeaderFooterView(ContactUsFooterView::kReuseIdentifier));
    if (!footer) return nullptr;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Set on each request like the card's handlers, and weak for the same reason.
    footer->buttonHandler = [weak] {
        if (auto self = std::static_pointer_cast<SettingsViewController>(weak.lock())) self->changeDetailToControllerID("SettingsHelpViewController");
    };
    return footer;
}

std::optional<double> SettingsViewController::heightForFooter(ui::TableView&, std::size_t section) {
    // Must name the same section as viewForFooter: the help button needs its 120 points there, and
    // a height of 0 closes the space below the other sections.
    return section == kSectionCount - 1 ? kHelpFooterHeight : 0;
}

}  // namespace qv
