/*
 * Builds the master column's screen: a stack of alert, native ad, content and bottom bars, beside
 * which a vertical tab bar can stand. loadView creates both tab bars without placing either, and
 * layoutTabBar later puts in the one that suits the split view's traits. Taps on both bars end in
 * selectTab, which makes the new content, stores the tab in the app state and then re-evaluates
 * ad, alert and navigation bar against what that content allows. Notifications, the ad and alert
 * handlers and delayed relayouts come back through weak references, so they do nothing once the
 * screen is gone. The update methods can be repeated, because they check what is already in the
 * stacks before inserting or removing.
 */
#include "shell/MasterViewController.h"

#include <algorithm>
#include <mutex>

#include "foundation/cells/LabelExtensions.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "session/VormelianState.h"
#include "shell/PYXAlertManager.h"

namespace qv {

namespace ui = platform::ui;

namespace {

constexpr double kBannerHeight = 50;
constexpr double kVerticalBarWidth = 90;
constexpr double kVerticalButtonHeight = 80;
constexpr double kTraitRelayoutDelay = 0.1;
constexpr double kAlertRemoveAnimation = 0.1;
constexpr double kAlertInsertAnimation = 0.3;
constexpr double kRevealMasterAnimation = 0.25;
constexpr double kVerticalButtonSpacing = 8;
constexpr int kBadgeFontStyle = 47;

// The identifier is used for the vertical buttons alone, with a suffix: "tab.calls" becomes
// "tab.calls.vertical".
struct TabLook {
    const char* title;
    const char* image;
    const char* identifier;
};

// Titles, pictures and identifiers of the five tabs; the contacts and settings pictures change
// with the permissions (below).
constexpr std::array<TabLook, 5> kTabs{{{"Calls", "ipad_calls", "tab.calls"},
                                        {"Messages", "ipad_messages", "tab.messages"},
                                        {"Contacts", "contacts_unselected", "tab.contacts"},
                                        {"Keypad", "ipad_keypad", "tab.keypad"},
                                        {"Settings", "ipad_settings", "tab.settings"}}};

// The tab bars' pictures, added to the app's catalogue once.
void installMainScreenAssets() {
    // The once flag keeps repeated loadView calls, also from several screens, from filling the
    // catalogue again. A picture already registered under one of these names is kept.
    static std::once_flag once;
    std::call_once(once, [] {
        ensureFoundationResources();
        struct Entry {
            const char* name;
            double side;
        };
        static const Entry kEntries[] = {{"ipad_calls", 30},          {"ipad_messages", 30},   {"contacts_unselected", 30},
                                         {"ipad_keypad", 30},         {"ipad_settings", 30},   {"ic_gear_alerted", 30},
                                         {"ic_contact_shield_32x32", 32}};
        auto& catalog = ui::Bundle::main().assets();
        for (const auto& e : kEntries) {
            if (catalog.pictureNamed(e.name)) continue;
            ui::AssetCatalog::PictureEntry entry;
            entry.size = {e.side, e.side};
            // Template pictures are drawn in the tint colour, which lets selectTab show the chosen
            // button by tint alone.
            entry.renderingMode = ui::RenderingMode::AlwaysTemplate;
            catalog.addPicture(e.name, entry);
        }
    });
}

// True for 0 to 4. The no-tab value 5 fails here, and makeContent relies on that to return nothing
// for it.
bool isTab(int64_t index) { return index >= MasterViewController::kCallsTab && index <= MasterViewController::kSettingsTab; }

// A stored tab outside 0 to 5 counts as 5, no tab.
int64_t storedTab(const VormelianState& state) {
    const int64_t tab = state.currentTab();
    return tab < 0 || tab > MasterViewController::kNoTab ? MasterViewController::kNoTab : tab;
}

}  // namespace

// Turns a tap on the bottom bar into selectTab, using the item's tag as the tab index. A tap on
// the tab already stored is dropped, so the current content is not rebuilt; the vertical buttons
// call selectTab directly and do not pass this check.
class MasterViewController::TabBarDelegate : public ui::TabBarDelegate {
public:
    explicit TabBarDelegate(MasterViewController& screen) : screen_(screen) {}

    void didSelectItem(ui::TabBar&, const ui::TabBarItem& item) override {
        const int64_t tag = item.tag;
        if (!isTab(tag) || tag == storedTab(screen_.parts_.state)) return;
        screen_.selectTab(tag);
    }

private:
    MasterViewController& screen_;  // the screen owns the delegate
};

MasterViewController::MasterViewController(Parts parts) : parts_(std::move(parts)) {}

MasterViewController::~MasterViewController() = default;

// Builds the whole view tree except the choice of tab bar. At the end the vertical stack holds
// only the content holder; the tab bars, banner holder, ad and alert are inserted later by their
// own update methods, which find their place relative to the content holder.
void MasterViewController::loadView() {
    installMainScreenAssets();
    auto root = std::make_shared<ui::View>();
    root->setBackgroundColor(UIColor::qvrnBackground());

    verticalStack_ = std::make_shared<ui::StackView>();
    verticalStack_->setAxis(ui::StackView::Axis::Vertical);
    contentHolder_ = std::make_shared<ui::View>();
    contentHolder_->setAccessibilityIdentifier("master.content");
    verticalStack_->addArrangedSubview(contentHolder_);

    tabBar_ = std::make_shared<ui::TabBar>();
    tabBar_->setAccessibilityIdentifier("master.tabbar");
    std::vector<ui::TabBarItem> items;
    for (std::size_t i = 0; i < kTabs.size(); ++i) {
        // The tag is the position in kTabs, and the delegate hands it to selectTab unchanged. The
        // order of kTabs must therefore match the tab constants and kInterfaceFiles.
        items.push_back({kTabs[i].title, ui::Picture::named(kTabs[i].image), std::nullopt, static_cast<int>(i)});
    }
    tabBar_->setItems(std::move(items));

    bannerHolder_ = std::make_shared<ui::View>();
    bannerHolder_->setAccessibilityIdentifier("master.banner");

    vertTabBar_ = std::make_shared<ui::StackView>();
    vertTabBar_->setAxis(ui::StackView::Axis::Vertical);
    vertTabBar_->setSpacing(8);
    vertTabBar_->setAccessibilityIdentifier("master.verticalbar");
    // The screen owns the buttons and the buttons own their actions, so a strong reference in the
    // action would form a cycle and keep the screen alive.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    for (std::size_t i = 0; i < kTabs.size(); ++i) {
        auto button = std::make_shared<ui::Button>();
        button->setTitle(kTabs[i].title, ui::ControlStateNormal);
        button->setImage(ui::Picture::named(kTabs[i].image), ui::ControlStateNormal);
        button->setAccessibilityIdentifier(std::string(kTabs[i].identifier) + ".vertical");
        button->addAction(ui::ControlEventTouchUpInside, [weak, i](ui::Control&) {
            if (auto self = std::static_pointer_cast<MasterViewController>(weak.lock())) self->selectTab(static_cast<int64_t>(i));
        });
        button->heightAnchor().constraintEqualToConstant(kVerticalButtonHeight)->setActive(true);
        vertTabBar_->addArrangedSubview(button);
        vertButtons_[i] = std::move(button);
    }
    vertTabBar_->addArrangedSubview(std::make_shared<ui::View>());  // the rest of the column
    vertCallsBadge_ = BadgeCounterView::make();
    vertMessagesBadge_ = BadgeCounterView::make();
    // The badges hide at zero, so updateBadges can pass them a plain count without choosing
    // whether to show them.
    for (const auto& badge : {vertCallsBadge_, vertMessagesBadge_}) {
        badge->setBackgroundColor(UIColor::qvrnRed());
        badge->setHideOnZero(true);
    }

    horizontalStack_ = std::make_shared<ui::StackView>();
    horizontalStack_->setAxis(ui::StackView::Axis::Horizontal);
    horizontalStack_->addArrangedSubview(verticalStack_);
    horizontalStack_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(horizontalStack_);
    ui::LayoutConstraint::activate({
        horizontalStack_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        horizontalStack_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        horizontalStack_->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top)),
        vertTabBar_->widthAnchor().constraintEqualToConstant(kVerticalBarWidth),
        bannerHolder_->heightAnchor().constraintEqualToConstant(kBannerHeight),
    });
    // Two alternative bottom edges, of which placeBottomEdge keeps one active. The safe area one
    // is the start state, as no tab bar is in the column yet.
    stackToSafeBottom_ = horizontalStack_->bottomAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Bottom));
    stackToScreenBottom_ = horizontalStack_->bottomAnchor().constraintEqualTo(root->bottomAnchor());
    tabBarHeight_ = tabBar_->heightAnchor().constraintEqualToConstant(ui::TabBar::kHeight);
    stackToSafeBottom_->setActive(true);
    setView(root);
}

// Chooses where the column ends from what is currently last in the vertical stack, so it has to
// run after any change to the stack's lower end. With the banner holder below the tab bar, the tab
// bar is not lowest and the column stops at the safe area.
void MasterViewController::placeBottomEdge() {
    if (!isViewLoaded()) return;
    const auto& arranged = verticalStack_->arrangedSubviews();
    const bool tabBarLowest = !usesVerticalTabBar() && !arranged.empty() && arranged.back() == tabBar_;
    stackToSafeBottom_->setActive(!tabBarLowest);
    stackToScreenBottom_->setActive(tabBarLowest);
    tabBarHeight_->setActive(tabBarLowest);
    // The bar grows by the bottom inset it covers: with an inset of 34 it is kHeight + 34 tall,
    // and its plain height when it is not lowest.
    const double height = ui::TabBar::kHeight + (tabBarLowest ? view()->safeAreaInsets().bottom : 0);
    // This also runs after layout passes, so the constant is written only when it differs;
    // otherwise a pass could keep causing the next one.
    if (tabBarHeight_->constant() != height) tabBarHeight_->setConstant(height);
}

void MasterViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    placeBottomEdge();
}

// The order matters: the tab bar is placed first, then the alert manager and native ad are
// created, and selectTab comes after them because it asks both to update for the first content.
void MasterViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    layoutTabBar();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    if (parts_.makeAlertManager) {
        alertManager_ = parts_.makeAlertManager([weak](const std::shared_ptr<PYXAlertViewController>& alert) {
            if (auto self = std::static_pointer_cast<MasterViewController>(weak.lock())) self->updateAlert(alert);
        });
    }
    buildNativeAd();
    observe();

    // Only on a pad are the buttons restyled and the badges attached to them. Elsewhere the badges
    // still exist and receive counts, but belong to no view.
    if (ui::Application::shared().device().idiom == ui::InterfaceIdiom::Pad) {
        const double fontSize = UIFont::fontFor(QVRNFontStyle(kBadgeFontStyle)).pointSize;
        for (auto& button : vertButtons_) UIButton::alignImageAboveTitle(*button, kVerticalButtonSpacing);
        for (auto [badge, button] : {std::pair{vertCallsBadge_, vertButtons_[kCallsTab]}, std::pair{vertMessagesBadge_, vertButtons_[kMessagesTab]}}) {
            badge->setFontSize(fontSize);
            button->addSubview(badge);
            // At (30, 6) on its button; the badge sizes itself to its count.
            ui::LayoutConstraint::activate({badge->leadingAnchor().constraintEqualTo(button->leadingAnchor(), 30),
                                            badge->topAnchor().constraintEqualTo(button->topAnchor(), 6)});
        }
    }

    // With no tab stored the index is 5, makeContent returns null and the screen stays without
    // content until a tab is chosen.
    selectTab(storedTab(parts_.state));
    updateSettingsTabIcon();
}

// Registers the notifications that refresh parts of the screen and keeps their tokens in
// observers_. The updates it calls read their current values from parts_, so apart from the server
// settings one the notifications serve only as signals.
void MasterViewController::observe() {
    auto& center = parts_.runtime.notificationCenter;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Wraps a member function without arguments as an observer that runs it only while the screen
    // still exists.
    auto with = [weak](void (MasterViewController::*step)()) {
        return [weak, step](const platform::Notification&) {
            if (auto self = std::static_pointer_cast<MasterViewController>(weak.lock())) ((*self).*step)();
        };
    };
    observers_.push_back(center.addObserver(kServerSettingsUpdatedNotification, nullptr, [weak](const platform::Notification& note) {
        // The service configuration names the module it updated by number.
        const auto module = note.objectAs<platform::Value>();
        // A notification without an object, with an object of another type or with a value that is
        // not an integer leaves section null and is ignored.
        const auto* section = module ? module->asInteger() : nullptr;
        if (!section || *section != kNativeAdsSettingsSection) return;
        if (auto self = std::static_pointer_cast<MasterViewController>(weak.lock())) self->rebuildNativeAd();
    }));
    observers_.push_back(center.addObserver(kVCardUpdatedNotification, nullptr, [weak, &queue = parts_.runtime.mainQueue](const platform::Notification&) {
        // The update is moved to the main queue, and the weak reference is locked only there, so
        // this observer neither touches views nor holds the screen on another queue.
        queue.async([weak] {
            auto self = std::static_pointer_cast<MasterViewController>(weak.lock());
            if (!self) return;
            self->updateNativeAd();
            self->updateBannerHolder();
        });
    }));
    observers_.push_back(center.addObserver(kBannerAdHolderDismissedNotification, nullptr, with(&MasterViewController::updateBannerHolder)));
    for (const char* name : {kNewVoicemailCountNotification, kMissedCallsCountNotification, kUnreadMessageCountNotification}) {
        observers_.push_back(center.addObserver(name, nullptr, with(&MasterViewController::updateBadges)));
    }
    observers_.push_back(center.addObserver(kPushPermissionsDidChangeNotification, nullptr, with(&MasterViewController::updateSettingsTabIcon)));
    observers_.push_back(center.addObserver(kContactsPermissionDidRequestNotification, nullptr, with(&MasterViewController::updateContactsTabIcon)));
}

// Runs on every appearance, so what may have changed while the screen was away is refreshed here:
// the tab bar layout, the banner holder, the navigation bar and the badges.
void MasterViewController::viewIsAppearing(bool animated) {
    ui::ViewController::viewIsAppearing(animated);
    if (auto navigation = navigationController()) navigation->view()->setBackgroundColor(UIColor::qvrnBackground());
    layoutTabBar();
    if (!tabBarDelegate_) tabBarDelegate_ = std::make_shared<TabBarDelegate>(*this);
    tabBar_->setDelegate(tabBarDelegate_);
    updateBannerHolder();
    if (auto* content = contentProtocol(); content && navigationController()) {
        navigationController()->setNavigationBarHidden(!content->showNavigationBar(), false);
    }
    updateBadges();
}

void MasterViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    auto navigation = navigationController();
    // The hidden state belongs to the shared navigation controller, so it is undone on leaving and
    // the next screen gets its bar. viewIsAppearing applies the content's wish again on return.
    if (navigation && navigation->isNavigationBarHidden()) navigation->setNavigationBarHidden(false, true);
}

void MasterViewController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    ui::ViewController::viewWillTransitionToSize(size, coordinator);
    // Several size changes within the delay share one relayout: the first sets the flag and
    // schedules it, later ones return here, and the flag is cleared when the relayout runs. That
    // relayout reads the traits as they are then, not the size passed in.
    if (pendingTraitChange_) return;
    pendingTraitChange_ = true;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    parts_.runtime.clock.runAfter(platform::seconds(kTraitRelayoutDelay), [weak] {
        auto self = std::static_pointer_cast<MasterViewController>(weak.lock());
        if (!self) return;
        self->pendingTraitChange_ = false;
        self->layoutTabBar();
        self->updateBannerHolder();
        self->updateNativeAd();
    });
}

// Returns null for an index that is no tab, without a bundle and when the interface file is not
// found. selectTab treats these alike.
std::shared_ptr<ui::ViewController> MasterViewController::makeContent(int64_t index) const {
    if (!isTab(index) || !parts_.bundle) return nullptr;
    auto storyboard = parts_.bundle->storyboardNamed(kInterfaceFiles[static_cast<std::size_t>(index)]);
    return storyboard ? ui::Storyboard(storyboard).instantiateInitialViewController() : nullptr;
}

MasterViewContentProtocol* MasterViewController::contentProtocol() const {
    return dynamic_cast<MasterViewContentProtocol*>(content_.get());
}

// Replaces the content in a fixed order: check the new screen, detach the old one, store the new
// one and its tab, update what surrounds it, then attach its view. The check comes first, so a
// failed load leaves the old content in place.
void MasterViewController::selectTab(int64_t index) {
    auto next = makeContent(index);
    auto* protocol = dynamic_cast<MasterViewContentProtocol*>(next.get());
    if (!protocol) return;
    // If the view was not loaded yet, this runs viewDidLoad, which selects the stored tab through
    // a nested call. That content is then replaced below by the one requested here.
    loadViewIfNeeded();

    if (content_) {
        content_->removeFromParent();
        if (content_->isViewLoaded()) content_->view()->removeFromSuperview();
    }
    if (!contentHolder_->subviews().empty()) contentHolder_->subviews().front()->removeFromSuperview();
    // Titles and bar items of the previous content are cleared now, before
    // prepareForDisplayWithNavItem lets the new content set up this screen.
    navigationItem().setTitleView(nullptr);
    navigationItem().setLeftBarButtonItems({});
    navigationItem().setRightBarButtonItems({});

    // content_ has to change before the ad and alert updates below, because they ask
    // contentProtocol() what the current content allows.
    content_ = next;
    tabBar_->setSelectedIndex(static_cast<std::size_t>(index));
    for (std::size_t i = 0; i < vertButtons_.size(); ++i) {
        // As the bottom bar shows its choice: the chosen tab in the tint, the others grey.
        const bool chosen = static_cast<int64_t>(i) == index;
        vertButtons_[i]->setSelected(chosen);
        vertButtons_[i]->setTintColor(chosen ? nullptr : ui::Color::secondaryLabel());
    }
    // bannerAdPlacement and the tab bar delegate read the tab from the state, so it must be stored
    // with every successful selection.
    parts_.state.setCurrentTab(index);

    updateNativeAd();
    if (protocol->showAlert()) {
        insertCurrentAlert(false);
    } else {
        removeCurrentAlert(false);
    }
    if (auto navigation = navigationController()) {
        const bool hidden = !protocol->showNavigationBar();
        if (navigation->isNavigationBarHidden() != hidden) navigation->setNavigationBarHidden(hidden, true);
    }

    auto contentView = content_->view();
    view()->setBackgroundColor(contentView->backgroundColor());
    addChild(content_);
    contentHolder_->addSubview(contentView);
    UIView::pinToSuperview(*contentView);
    content_->didMoveToParent(this);
    setTitle(content_->title());
    protocol->prepareForDisplayWithNavItem(std::static_pointer_cast<ui::ViewController>(shared_from_this()));

    if (alertManager_) alertManager_->updateConnectionState();
}

// Compares by address, so it finds this very view among the arranged ones and not an equal-looking
// one.
bool MasterViewController::inStack(const ui::StackView& stack, const ui::View& view) {
    const auto& arranged = stack.arrangedSubviews();
    return std::any_of(arranged.begin(), arranged.end(), [&view](const auto& v) { return v.get() == &view; });
}

// Asks the split view's traits when there is one, since the size classes of the narrow master
// column can differ from those of the whole split view.
bool MasterViewController::usesVerticalTabBar() const {
    auto split = splitViewController();
    return (split ? split->traitCollection() : traitCollection()).isRegularByRegular();
}

void MasterViewController::setPrimaryColumnWidth(double minimum, double maximum) {
    auto split = splitViewController();
    if (!split) return;
    // layoutTabBar comes through here on each appearance and relayout, so unchanged widths are not
    // written again.
    if (split->minimumPrimaryColumnWidth() == minimum && split->maximumPrimaryColumnWidth() == maximum) return;
    split->setMinimumPrimaryColumnWidth(minimum);
    split->setMaximumPrimaryColumnWidth(maximum);
}

// Swaps the two tab bars according to the traits and adjusts the primary column's width to match.
// Both branches test for presence first, so a call without a change moves no view.
void MasterViewController::layoutTabBar() {
    if (!isViewLoaded()) return;
    if (usesVerticalTabBar()) {
        if (!inStack(*horizontalStack_, *vertTabBar_)) horizontalStack_->insertArrangedSubview(vertTabBar_, 0);
        if (inStack(*verticalStack_, *tabBar_)) tabBar_->removeFromSuperview();
        placeBottomEdge();
        // The bar has a width only after a layout pass. With its 90 points the column is set to
        // 320 + 90 = 410 at least and 411 at most.
        view()->layoutIfNeeded();
        const double width = vertTabBar_->bounds().width;
        if (width > 0) setPrimaryColumnWidth(kPrimaryColumnWidth + width, kPrimaryColumnWidth + width + 1);
        return;
    }
    if (!inStack(*verticalStack_, *tabBar_)) {
        const auto& arranged = verticalStack_->arrangedSubviews();
        auto holder = std::find(arranged.begin(), arranged.end(), contentHolder_);
        // The bar goes directly after the content holder, so a banner holder already present stays
        // below it. In the stack alert, ad, content, banner the content is at 2 and the bar goes
        // to 3.
        const auto at = holder == arranged.end() ? arranged.size() : static_cast<std::size_t>(holder - arranged.begin()) + 1;
        verticalStack_->insertArrangedSubview(tabBar_, at);
    }
    if (inStack(*horizontalStack_, *vertTabBar_)) vertTabBar_->removeFromSuperview();
    setPrimaryColumnWidth(kPrimaryColumnWidth, kPrimaryColumnWidth + 1);
    placeBottomEdge();
}

// Does nothing unless only the detail column is visible. The preferred mode ends on Automatic, so
// the overlay does not remain the lasting preference.
void MasterViewController::showMasterIfPortraitPad() {
    auto split = splitViewController();
    if (!split || !usesVerticalTabBar() || split->displayMode() != ui::SplitDisplayMode::SecondaryOnly) return;
    ui::View::animate(kRevealMasterAnimation, [split] {
        split->setPreferredDisplayMode(ui::SplitDisplayMode::OneOverSecondary);
        split->setPreferredDisplayMode(ui::SplitDisplayMode::Automatic);
    });
}

// Messages reports placement 2, and the other tabs as well as no tab report 1.
int64_t MasterViewController::bannerAdPlacement() const { return parts_.state.currentTab() == kMessagesTab ? 2 : 1; }

bool MasterViewController::showsBannerHolder() const { return verticalStack_ && inStack(*verticalStack_, *bannerHolder_); }

// The banner holder is shown only with the bottom tab bar, without a second column beside this one
// and when regular ads are allowed; a missing regularAdsAllowed counts as allowed. It is appended
// at the end of the column, and the manager is given this screen as holder on each call that
// leaves it shown.
void MasterViewController::updateBannerHolder() {
    if (!isViewLoaded()) return;
    auto split = splitViewController();
    const bool bothColumns = split && !split->isCollapsed();
    const bool allowed = !parts_.regularAdsAllowed || parts_.regularAdsAllowed();
    if (usesVerticalTabBar() || bothColumns || !allowed) {
        if (showsBannerHolder()) bannerHolder_->removeFromSuperview();
    } else {
        if (!showsBannerHolder()) verticalStack_->addArrangedSubview(bannerHolder_);
        if (auto manager = parts_.bannerManager ? parts_.bannerManager() : nullptr) {
            manager->useNewBannerHolderVC(std::static_pointer_cast<MasterViewController>(shared_from_this()));
        }
    }
    placeBottomEdge();
    std::weak_ptr<ui::TabBar> bar = tabBar_;
    parts_.runtime.mainQueue.async([bar] {
        if (auto tabBar = bar.lock()) tabBar->invalidateIntrinsicContentSize();
    });
}

// Voicemails and missed calls share the calls badge: 2 and 3 give "5". A count below 1 gives no
// badge value, which clears the one on the bottom bar. Without a badges function the counts are 0.
void MasterViewController::updateBadges() {
    const Badges counts = parts_.badges ? parts_.badges() : Badges{};
    const int64_t calls = counts.newVoicemails + counts.missedCalls;
    auto badged = [](int64_t count) { return count >= 1 ? std::optional<std::string>(std::to_string(count)) : std::nullopt; };
    if (tabBar_) {
        // The items are changed in a copy and handed back whole, so title, picture and tag stay as
        // they were.
        auto items = tabBar_->items();
        items[kMessagesTab].badgeValue = badged(counts.unreadMessages);
        tabBar_->setItem(kMessagesTab, items[kMessagesTab]);
        items[kCallsTab].badgeValue = badged(calls);
        tabBar_->setItem(kCallsTab, items[kCallsTab]);
    }
    if (vertMessagesBadge_) vertMessagesBadge_->setCounter(counts.unreadMessages);
    if (vertCallsBadge_) vertCallsBadge_->setCounter(calls);
}

void MasterViewController::updateSettingsTabIcon() {
    if (!isViewLoaded()) return;
    const bool denied = parts_.notificationsDenied && parts_.notificationsDenied();
    // The alerted gear needs both denied notifications and a push alert that is not hidden in the
    // state. Without a notificationsDenied function the plain gear is used.
    auto image = ui::Picture::named(denied && !parts_.state.isPushAlertHidden() ? "ic_gear_alerted" : "ipad_settings");
    if (usesVerticalTabBar()) {
        vertButtons_[kSettingsTab]->setImage(image, ui::ControlStateNormal);
    } else {
        auto item = tabBar_->items()[kSettingsTab];
        item.image = image;
        tabBar_->setItem(kSettingsTab, item);
    }
}

void MasterViewController::updateContactsTabIcon() {
    if (!isViewLoaded()) return;
    const bool granted = !parts_.contactsAccessGranted || parts_.contactsAccessGranted();
    auto image = ui::Picture::named(granted ? "contacts_unselected" : "ic_contact_shield_32x32");
    if (usesVerticalTabBar()) {
        vertButtons_[kContactsTab]->setImage(image, ui::ControlStateNormal);
    } else {
        auto item = tabBar_->items()[kContactsTab];
        item.image = image;
        tabBar_->setItem(kContactsTab, item);
    }
}

// Creates the coordinator without showing it the first time; the selectTab that follows in
// viewDidLoad does that through updateNativeAd.
void MasterViewController::buildNativeAd() {
    if (!parts_.makeNativeAd) return;
    const bool existed = nativeAd_ != nullptr;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    nativeAdPaused_ = false;  // a new coordinator has not been told yet
    nativeAd_ = parts_.makeNativeAd([weak] {
        auto self = std::static_pointer_cast<MasterViewController>(weak.lock());
        if (!self) return;
        // Hiding before updating takes the old view out of the stack, so showNativeAd asks the
        // coordinator for its view again and inserts that one.
        self->hideNativeAd();
        self->updateNativeAd();
    });
    if (existed && nativeAd_) updateNativeAd();
}

void MasterViewController::rebuildNativeAd() {
    const bool existed = nativeAd_ != nullptr;
    // The old coordinator is detached and paused while it is still held. After the reset nothing
    // here could reach its screen or view.
    hideNativeAd();
    nativeAd_.reset();
    buildNativeAd();
    if (existed && nativeAd_) updateNativeAd();
}

void MasterViewController::updateNativeAd() {
    if (!nativeAd_) return;
    const bool allowed = !parts_.nativeAdsAllowed || parts_.nativeAdsAllowed();
    auto* content = contentProtocol();
    // Before any content exists the ad depends on the profile flag alone; afterwards the content
    // can refuse it too.
    if (allowed && (!content || content->showNativeAd())) {
        showNativeAd();
    } else {
        hideNativeAd();
    }
}

void MasterViewController::showNativeAd() {
    if (!nativeAd_ || !isViewLoaded()) return;
    auto screen = nativeAd_->viewController();
    if (!screen) return;
    nativeAdView_ = screen->view();
    if (!inStack(*verticalStack_, *nativeAdView_)) {
        addChild(screen);
        const auto& arranged = verticalStack_->arrangedSubviews();
        auto holder = std::find(arranged.begin(), arranged.end(), contentHolder_);
        // Inserting at the content holder's own index puts the ad directly above it. With an alert
        // at 0 and the content at 1, the ad goes to 1 and the alert stays on top.
        verticalStack_->insertArrangedSubview(nativeAdView_, holder == arranged.end() ? 0 : static_cast<std::size_t>(holder - arranged.begin()));
        screen->didMoveToParent(this);
    }
    // Reached also when the view was already in the stack, so a repeated update resumes a paused
    // ad. The flag follows setPaused so that hideNativeAd can tell whether there is work to do.
    nativeAd_->setPaused(false);
    nativeAdPaused_ = false;
    nativeAd_->updateRunningState();
}

void MasterViewController::hideNativeAd() {
    // An ad already hidden and paused stays as it is: a tab change or profile update that keeps
    // it hidden changes nothing.
    if (!nativeAd_ || (!nativeAdView_ && nativeAdPaused_)) return;
    // The screen is released only if this controller is its parent, so one that was never added or
    // has moved elsewhere is left alone.
    if (auto screen = nativeAd_->viewController(); screen && screen->parent().get() == this) screen->removeFromParent();
    if (nativeAdView_) nativeAdView_->removeFromSuperview();
    nativeAdView_.reset();
    nativeAd_->setPaused(true);
    nativeAdPaused_ = true;
    nativeAd_->updateRunningState();
}

void MasterViewController::updateAlert(const std::shared_ptr<PYXAlertViewController>& alert) {
    // The old alert has to go while currentAlert_ still points to it, since removeCurrentAlert
    // works on that field. A null alert therefore removes the old one and inserts nothing.
    if (currentAlert_ && currentAlert_ != alert) removeCurrentAlert(true);
    currentAlert_ = alert;
    insertCurrentAlert(true);
}

// Puts the alert at index 0, above the ad and content, unless the current content refuses alerts.
// In that case currentAlert_ is kept, and a later selectTab to content that allows alerts inserts
// it.
void MasterViewController::insertCurrentAlert(bool animated) {
    if (!currentAlert_ || !verticalStack_) return;
    auto* content = contentProtocol();
    if (content && !content->showAlert()) return;
    auto bannerView = currentAlert_->view();
    if (inStack(*verticalStack_, *bannerView)) return;
    addChild(currentAlert_);
    auto insert = [this, bannerView] {
        verticalStack_->insertArrangedSubview(bannerView, 0);
        view()->layoutIfNeeded();
    };
    if (animated) {
        ui::View::animate(kAlertInsertAnimation, insert);
    } else {
        insert();
    }
    currentAlert_->didMoveToParent(this);
}

void MasterViewController::removeCurrentAlert(bool animated) {
    // An alert whose view was never loaded cannot be in the stack, and leaving here avoids loading
    // it just to remove it. currentAlert_ is not cleared, so the alert can be inserted again
    // later.
    if (!currentAlert_ || !verticalStack_ || !currentAlert_->isViewLoaded()) return;
    auto bannerView = currentAlert_->view();
    if (!inStack(*verticalStack_, *bannerView)) return;
    currentAlert_->removeFromParent();
    auto remove = [this, bannerView] {
        bannerView->removeFromSuperview();
        view()->layoutIfNeeded();
    };
    if (animated) {
        ui::View::animate(kAlertRemoveAnimation, remove);
    } else {
        remove();
    }
}

}  // namespace qv
