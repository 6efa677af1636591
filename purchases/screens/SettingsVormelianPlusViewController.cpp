/*
 * Runs the plan's screen: a plan row with a buy or manage button, then rows that lead to call
 * forwarding and the learn-more page, with the legal text under the last one. The row's look comes
 * from two sources, the store items and the profile's entry for the plan's group. A purchase can
 * also start from the learn-more page: its notification sets a flag, and startRequestedPurchase()
 * uses the flag up once this screen is visible. prepareForSegue() hands that page the price it
 * shows.
 */
#include "purchases/screens/SettingsVormelianPlusViewController.h"

#include "foundation/StringTable.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"
#include "purchases/screens/SettingsVormelianPlusLearnMoreViewController.h"
#include "session/XmppVCardInfo.h"
#include "settings/screens/SettingsCells.h"

namespace qv {

namespace {

constexpr double kMargin = 16;
// Serves as a string table key and, untranslated, as the reason sent to analytics, so a change
// here reaches both.
constexpr const char* kPlanTitle = "Vormelian Plus";
// The whole text, bullets and line breaks included, is the key for the string table, as is the
// held variant below. An edit here needs the same edit in the table's keys.
constexpr const char* kFeatures =
    "• Non-expiring phone number\n• Call forwarding\n• Voicemail transcriptions\n• HD voicemail audio and more";
constexpr const char* kHeldFeatures =
    "✓ Non-expiring phone number\n✓ Call forwarding\n✓ Voicemail transcriptions\n✓ HD voicemail audio and more";

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

template <typename V>
std::shared_ptr<V> addTo(const std::shared_ptr<ui::View>& parent, const char* identifier = nullptr) {
    auto view = std::make_shared<V>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (identifier) view->setAccessibilityIdentifier(identifier);
    parent->addSubview(view);
    return view;
}

}  // namespace

// The first entry of the group decides and later ones are ignored. With group "calls-plus" and the
// entries "other" (purchasable) and "calls-plus" (not purchasable), the first is skipped and the
// second gives hasEntry and held both true. A null profile or a missing list gives the default
// state.
VormelianPlusState VormelianPlusState::of(const XmppVCardInfo* profile, const std::string& group) {
    VormelianPlusState state;
    if (!profile || !profile->subInfos()) return state;
    for (const auto& entry : *profile->subInfos()) {
        if (entry.groupID != group) continue;
        state.hasEntry = true;
        // There is no separate mark for ownership: an entry that cannot be bought counts as held.
        state.held = !entry.isPurchasable;
        break;
    }
    return state;
}

// Styles what exists at this moment and skips null members, so the builder has to assign its views
// before calling this.
void SettingsQvrnPlusSubscriptionCell::awakeFromNib() {
    SettingsSubscriptionCell::awakeFromNib();
    if (titleLabel) UILabel::styleWith(*titleLabel, 24);
    if (descriptionSubtitleLabel) UILabel::styleWith(*descriptionSubtitleLabel, 36);
    if (descriptionLabel) UILabel::styleWith(*descriptionLabel, 31);
    if (subscribeButton) UIButton::styleWith(*subscribeButton, QVRNButtonStyle(8));
}

// May be called again for the same bundle. The shared nibs come first, ahead of the early return,
// because the plan row shows a logo that installPurchaseNibs() adds.
void installVormelianPlusNibs(ui::Bundle& bundle) {
    installPurchaseNibs(bundle);
    installSettingsNibs(bundle);
    if (bundle.nibNamed("SettingsQvrnPlusSubscriptionCell")) return;
    bundle.registerNib("SettingsQvrnPlusSubscriptionCell", [] {
        auto cell = std::make_shared<SettingsQvrnPlusSubscriptionCell>(ui::CellStyle::Default, "SettingsQvrnPlusSubscriptionCell");
        const auto& content = cell->contentView();
        cell->logoView = addTo<ui::ImageView>(content);
        // The logo is registered as a template picture, so its colour comes from this tint.
        cell->logoView->setTintColor(UIColor::qvrnBlue());
        cell->titleLabel = addTo<ui::Label>(content, "plan.title");
        cell->descriptionSubtitleLabel = addTo<ui::Label>(content, "plan.subtitle");
        cell->descriptionLabel = addTo<ui::Label>(content, "plan.features");
        cell->descriptionLabel->setNumberOfLines(0);
        cell->subscribeButton = addTo<ui::Button>(content, "purchase.subscribe");
        // The features hang from the subtitle, not from the title, also in rows where the subtitle
        // is hidden. The height is 16 + title + 4 + subtitle + 6 + features + 16 + 48 + 16, that
        // is 106 plus the three texts.
        ui::LayoutConstraint::activate({
            cell->logoView->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
            cell->logoView->topAnchor().constraintEqualTo(content->topAnchor(), kMargin),
            cell->logoView->widthAnchor().constraintEqualToConstant(48),
            cell->logoView->heightAnchor().constraintEqualToConstant(48),
            cell->titleLabel->leadingAnchor().constraintEqualTo(cell->logoView->trailingAnchor(), 12),
            cell->titleLabel->trailingAnchor().constraintLessThanOrEqualTo(content->trailingAnchor(), -kMargin),
            cell->titleLabel->topAnchor().constraintEqualTo(content->topAnchor(), kMargin),
            cell->descriptionSubtitleLabel->leadingAnchor().constraintEqualTo(cell->titleLabel->leadingAnchor()),
            cell->descriptionSubtitleLabel->topAnchor().constraintEqualTo(cell->titleLabel->bottomAnchor(), 4),
            cell->descriptionLabel->leadingAnchor().constraintEqualTo(cell->titleLabel->leadingAnchor()),
            cell->descriptionLabel->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
            cell->descriptionLabel->topAnchor().constraintEqualTo(cell->descriptionSubtitleLabel->bottomAnchor(), 6),
            cell->subscribeButton->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
            cell->subscribeButton->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
            cell->subscribeButton->topAnchor().constraintEqualTo(cell->descriptionLabel->bottomAnchor(), kMargin),
            cell->subscribeButton->heightAnchor().constraintEqualToConstant(48),
            cell->subscribeButton->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -kMargin),
        });
        cell->awakeFromNib();
        return std::static_pointer_cast<ui::View>(cell);
    });
}

SettingsVormelianPlusViewController::~SettingsVormelianPlusViewController() {
    // Permission requests held back by the registration offer start once this screen is gone.
    auto postponed = links_.postponePermissionsRequest;
    auto setPostponed = links_.setPostponePermissionsRequest;
    auto request = links_.requestStartupPermissions;
    // The block runs after this object is destroyed, so it works on copies of the callbacks and
    // must not capture `this` or links_.
    runtime_.mainQueue.async([postponed, setPostponed, request] {
        if (!postponed || !postponed()) return;
        // Cleared before the request starts, so that a second check of the flag does not start it
        // again.
        if (setPostponed) setPostponed(false);
        if (request) request();
    });
}

// Reads the profile anew on each call. The learn-more page does the same with the planGroup in its
// own Links, so the two group names must match for both screens to agree.
VormelianPlusState SettingsVormelianPlusViewController::planState() const {
    auto profile = links_.profile ? links_.profile() : nullptr;
    return VormelianPlusState::of(profile.get(), groupID());
}

void SettingsVormelianPlusViewController::viewDidLoad() {
    setTitle(localized(kPlanTitle));
    // The nibs go in before the base class loads and before cells are registered by nib name.
    installVormelianPlusNibs(ui::Bundle::main());
    SettingsBaseSubscriptionViewController::viewDidLoad();
    UITableView::registerNibsForCellIds(*tableView(), {{"SettingsLabelOnlyCell", kLabelOnlyCellIdentifier}});
    auto weak = weakSelf<SettingsVormelianPlusViewController>();
    learnMoreObserver_ = runtime_.notificationCenter.addObserver(kLearnMoreBuyNotification, nullptr, [weak](const platform::Notification&) {
        auto screen = weak.lock();
        if (!screen) return;
        // The page is gone by now or is going: buy once this screen shows again.
        screen->purchaseRequested_ = true;
        // Deferred so that the page's closing can go on first. If this screen is not visible by
        // then, the flag stays set and viewDidAppear() picks it up.
        screen->runtime_.mainQueue.async([weak] {
            auto again = weak.lock();
            if (again && again->visibleInNavigation()) again->startRequestedPurchase();
        });
    });
}

// Reached from the queued block and from viewDidAppear(). The flag is cleared before buying, so
// whichever comes first makes the purchase and the other does nothing. With no items loaded the
// request is dropped, not kept for later.
void SettingsVormelianPlusViewController::startRequestedPurchase() {
    if (!purchaseRequested_) return;
    purchaseRequested_ = false;
    if (!items().empty()) purchase(items().front());
}

// Without a navigation controller the answer is false, which leaves a requested purchase to
// viewDidAppear().
bool SettingsVormelianPlusViewController::visibleInNavigation() const {
    auto navigation = navigationController();
    return navigation && navigation->visibleViewController().get() == this;
}

void SettingsVormelianPlusViewController::viewDidAppear(bool animated) {
    SettingsBaseSubscriptionViewController::viewDidAppear(animated);
    // Back from the learn-more page after its buy button: buy the plan's first item, once.
    startRequestedPurchase();
}

// Reports the purchase just while the permissions request is postponed, which marks the visit as
// part of the registration offer.
void SettingsVormelianPlusViewController::willPurchase(const IAPItem&) {
    if (!links_.postponePermissionsRequest || !links_.postponePermissionsRequest()) return;
    if (links_.analyticsEventWithInfo) {
        links_.analyticsEventWithInfo("purchase_intent",
                                      {{"reason", platform::Value(kPlanTitle)}, {"Custom Parameter", platform::Value("Registration Upsell")}});
    }
}

// Joins the two parts with nothing between them, so the term has to bring its own separator:
// "$4.99" and "/month" give "$4.99/month". If either part is missing there is no text at all,
// which hides the button in the plan row and keeps the buy button off the learn-more page.
std::optional<std::string> SettingsVormelianPlusViewController::priceAndTerm() const {
    if (items().empty()) return std::nullopt;
    const auto& first = items().front();
    if (first.price.empty() || first.subscriptionTerm.empty()) return std::nullopt;
    return first.price + first.subscriptionTerm;
}

std::shared_ptr<ui::TableViewCell> SettingsVormelianPlusViewController::subscriptionCell(ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<SettingsQvrnPlusSubscriptionCell>(tableView()->dequeueReusableCell(kSubscriptionsCellIdentifier, indexPath));
    // Covers a dequeued cell of another type; the table still gets a valid, blank row.
    if (!cell) return std::make_shared<ui::TableViewCell>();
    cell->logoView->setImage(ui::Picture::named("ic_qvrnplus_on"));
    auto& button = *cell->subscribeButton;
    wireSubscribeButton(button);
    // Starts from the look of a plan not held, because a reused cell may come from the held state
    // and prepareForReuse() does not touch the subtitle.
    cell->descriptionSubtitleLabel->setHidden(true);
    cell->descriptionLabel->setText(localized(kFeatures));
    button.setHidden(false);
    // Without store items there is nothing to buy or manage, so the row shows the plan and its
    // features without a button.
    if (items().empty()) {
        cell->titleLabel->setText(localized(kPlanTitle));
        button.setHidden(true);
        return cell;
    }
    const auto state = planState();
    if (!state.hasEntry) return cell;
    cell->titleLabel->setText(localized(kPlanTitle));
    const IAPItem& first = items().front();
    if (!state.held) {
        // An unset callback counts as payments not allowed: the button shows the price but is
        // disabled.
        button.setEnabled(links_.canMakePayments && links_.canMakePayments());
        if (auto title = priceAndTerm()) {
            button.setTitle(*title, ui::ControlStateNormal);
        } else {
            button.setHidden(true);
        }
        return cell;
    }
    cell->descriptionSubtitleLabel->setText(localized("You're receiving"));
    cell->descriptionSubtitleLabel->setHidden(false);
    cell->descriptionLabel->setText(localized(kHeldFeatures));
    // "Manage" is offered for a purchase made on iOS or Android; a plan held in another way shows
    // no button.
    if (first.purchasedOnIOS || first.purchasedOnAndroid) {
        button.setTitle(localized("Manage"), ui::ControlStateNormal);
        // Needed because the branch for a plan not held may have disabled this same button, and
        // reuse does not enable it again.
        button.setEnabled(true);
    } else {
        button.setHidden(true);
    }
    return cell;
}

std::shared_ptr<ui::TableViewCell> SettingsVormelianPlusViewController::labelCell(ui::IndexPath indexPath, const std::string& title) {
    auto cell = std::dynamic_pointer_cast<SettingsLabelOnlyCell>(tableView()->dequeueReusableCell(kLabelOnlyCellIdentifier, indexPath));
    if (!cell) return std::make_shared<ui::TableViewCell>();
    cell->titleLabel->setText(title);
    return cell;
}

// With an active plan, section 1 is call forwarding and section 2 is learn more; otherwise section
// 1 is learn more. viewForFooter() and didSelectRow() rest on the same numbering, so the three
// must change together.
std::shared_ptr<ui::TableViewCell> SettingsVormelianPlusViewController::cellForRow(ui::TableView&, ui::IndexPath indexPath) {
    const bool active = planActive();
    switch (indexPath.section) {
    case 0:
        return subscriptionCell(indexPath);
    case 1:
        return labelCell(indexPath, localized(active ? "Call Forwarding Settings" : "Learn More"));
    case 2:
        return labelCell(indexPath, localized("Learn More"));
    default:
        return std::make_shared<ui::TableViewCell>();
    }
}

std::shared_ptr<ui::View> SettingsVormelianPlusViewController::viewForFooter(ui::TableView&, std::size_t section) {
    // The legal text belongs under the last section: 2 with the forwarding row, 1 without it.
    const std::size_t last = planActive() ? 2 : 1;
    return section == last ? footerView() : nullptr;
}

// The footer view is made once, but its text and links are filled in on each call. The links hold
// the screen weakly, since the screen owns the footer and a strong pointer would close a cycle.
std::shared_ptr<ui::View> SettingsVormelianPlusViewController::footerView() {
    if (!footer_) footer_ = makePurchaseDescriptionFooter();
    auto weak = weakSelf<SettingsVormelianPlusViewController>();
    fillLegalFooter(
        *footer_->descriptionTextView, std::nullopt,
        [weak] {
            auto screen = weak.lock();
            if (screen && screen->links_.manageSubscriptions) screen->links_.manageSubscriptions();
        },
        [weak] {
            auto screen = weak.lock();
            if (screen && screen->links_.changeDetailToTermsOfUse) screen->links_.changeDetailToTermsOfUse();
        });
    return footer_;
}

void SettingsVormelianPlusViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    // The plan row acts through its button, so a tap on the row itself just clears the selection.
    if (indexPath.section == 0) return;
    if (indexPath.section == 1 && planActive()) {
        // One forwarding screen in the stack at most: go back to the one already there.
        if (auto navigation = navigationController()) {
            for (const auto& screen : navigation->viewControllers()) {
                if (screen->storyboardIdentifier() == kCallForwardingIdentifier) {
                    navigation->popToViewController(screen, true);
                    // Leaves at once, because the pop may change the stack that this loop walks.
                    return;
                }
            }
        }
        // Reached when no forwarding screen is in the stack or there is no navigation controller.
        performSegue(kCallForwardingSegue);
        return;
    }
    // Serves section 2 and, while the plan is not active, section 1.
    performSegue(kLearnMoreSegue);
}

void SettingsVormelianPlusViewController::prepareForSegue(const std::string& identifier, const std::shared_ptr<ui::ViewController>& destination) {
    if (identifier != kLearnMoreSegue) return;
    auto page = std::dynamic_pointer_cast<SettingsVormelianPlusLearnMoreViewController>(destination);
    if (!page) return;
    page->setTitle(title());
    // The page reads this value in its layout() and the setter does not lay out again, so it has
    // to be set before the page loads its views. Without a price the page gets an empty value and
    // shows no buy button.
    page->setItemToBuyDescription(priceAndTerm());
}

}  // namespace qv
