/*
 * Runs the settings screens that sell one subscription: a base with the table, the loading of
 * items and the purchase, and two screens that add title, cell and footer. Loading fills items_
 * and redraws the table, whose cell shows the first item and buys it when tapped. A finished or
 * failed purchase goes through recheck, which asks the service again and loads the items anew. The
 * answers come back through callbacks that hold the screen weakly, so most of them end quietly
 * once it has gone.
 */
#include "purchases/screens/SettingsBaseSubscriptionViewController.h"

#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Text.h"
#include "platform/ui/Window.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

}  // namespace

// Sets the whole text in the base style, then lays the highlight font over the range where the
// substring was found. Given "$4.99" and the styles 14 and 20, those five characters get 20 and
// the rest 14. Returns nothing when the substring is empty or not in the text, and the caller then
// falls back to plain text.
std::optional<ui::AttributedString> highlightedAttributedString(const std::string& substring, const std::string& text,
                                                                QVRNFontStyle baseStyle, QVRNFontStyle highlightStyle) {
    const auto range = ui::rangeOfString(text, substring);
    if (!range || substring.empty()) return std::nullopt;
    ui::TextAttributes base;
    base.font = UIFont::fontFor(baseStyle);
    ui::AttributedString result(text, base);
    ui::TextAttributes highlight;
    highlight.font = UIFont::fontFor(highlightStyle);
    result.addAttributes(highlight, *range);
    return result;
}

// Called whenever a footer is asked for, so it has to work on a view that is already filled. An
// addition becomes a third paragraph after a blank line.
void fillLegalFooter(LinkableTextView& textView, const std::optional<std::string>& addition, std::function<void()> accountSettings,
                     std::function<void()> policies) {
    const auto& strings = QVRNStrings::shared();
    std::string text = strings.manageSubWithAppStoreString() + "\n\n" + strings.seeLegalString();
    if (addition) text += "\n\n" + *addition;
    // Clears the links of the previous fill before the text under them is replaced; the new ones
    // are added last because they are given by phrases of the new text.
    textView.removeLinks();
    textView.setAttributedText(NSAttributedString::make(text, 34));
    textView.addLinkStyle(strings.accountSettingsString(), 37, std::move(accountSettings));
    textView.addLinkStyle(strings.policiesString(), 37, std::move(policies));
}

// Makes the footer in code, without texts or links; fillLegalFooter supplies those.
std::shared_ptr<SettingsPurchaseDescriptionFooter> makePurchaseDescriptionFooter() {
    auto footer = std::make_shared<SettingsPurchaseDescriptionFooter>("SettingsPurchaseDescriptionFooter");
    const auto& content = footer->contentView();
    footer->descriptionTextView = std::make_shared<LinkableTextView>();
    auto& text = *footer->descriptionTextView;
    text.setTranslatesAutoresizingMaskIntoConstraints(false);
    text.setAccessibilityIdentifier("purchase.footer.text");
    text.setEditable(false);
    // A text view that does not scroll takes the height of its text. Pinned through the content
    // view to the footer's edges, it gives the table's automatic footer height something to
    // measure.
    text.setScrollEnabled(false);
    content->addSubview(footer->descriptionTextView);
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::LayoutConstraint::activate({
        content->leadingAnchor().constraintEqualTo(footer->leadingAnchor()),
        content->trailingAnchor().constraintEqualTo(footer->trailingAnchor()),
        content->topAnchor().constraintEqualTo(footer->topAnchor()),
        content->bottomAnchor().constraintEqualTo(footer->bottomAnchor()),
        text.leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
        text.trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
        text.topAnchor().constraintEqualTo(content->topAnchor(), 8),
        text.bottomAnchor().constraintEqualTo(content->bottomAnchor(), -16),
    });
    return footer;
}

// ---- The base screen --------------------------------------------------------------------------------

SettingsBaseSubscriptionViewController::SettingsBaseSubscriptionViewController(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {}

SettingsBaseSubscriptionViewController::~SettingsBaseSubscriptionViewController() = default;

void SettingsBaseSubscriptionViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    // Comes before the cell is registered with the table further down.
    installPurchaseNibs(ui::Bundle::main());
    const auto content = contentView() ? contentView() : view();
    content->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    // A table that is already set is kept, and just gets the shared settings below.
    if (!tableView_) {
        tableView_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
        tableView_->setAccessibilityIdentifier("subscription.table");
        tableView_->setTranslatesAutoresizingMaskIntoConstraints(false);
        // The terms and the countries button run past the foot of a small phone: what is
        // scrolled out of the list is out of sight.
        tableView_->setClipsToBounds(true);
        content->addSubview(tableView_);
        ui::LayoutConstraint::activate({tableView_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
                                        tableView_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
                                        tableView_->topAnchor().constraintEqualTo(content->topAnchor()),
                                        tableView_->bottomAnchor().constraintEqualTo(content->bottomAnchor())});
    }
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    tableView_->setEstimatedRowHeight(200);
    tableView_->setSectionFooterHeight(ui::TableView::automaticDimension);
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    UITableView::registerNibsForCellIds(*tableView_, {{subscriptionCellNib(), kSubscriptionsCellIdentifier}});
    // Works only once a shared_ptr owns the screen, so this cannot move to the constructor.
    auto self = std::static_pointer_cast<SettingsBaseSubscriptionViewController>(shared_from_this());
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);

    auto weak = weakSelf<SettingsBaseSubscriptionViewController>();
    // These notifications lead to updateView, which here redraws from the items already held and
    // asks for no new ones.
    for (const char* name : {kNewPurchaseNotification, kVCardUpdatedNotification, kChangeToHiddenNotification, kChangeToNormalNotification}) {
        observers_.push_back(runtime_.notificationCenter.addObserver(name, nullptr, [weak](const platform::Notification&) {
            if (auto screen = weak.lock()) screen->updateView();
        }));
    }
    // The first load may come back empty, for instance before login; the observer below then tries
    // again.
    loadItems();
    if (links_.observeLogged) {
        loggedObservation_ = links_.observeLogged([weak](bool logged) {
            auto screen = weak.lock();
            // Loads again only when logged in and still without items, so a reconnect does not
            // fetch a list that is already there.
            if (screen && logged && screen->items_.empty()) screen->loadItems();
        });
    }
}

// Whether the view is loaded is tested first, because asking for view() would load it.
bool SettingsBaseSubscriptionViewController::onScreen() { return isViewLoaded() && view()->window(); }

// A reload wanted while off screen is dropped, not remembered. The items are stored regardless,
// and cells read them when they are made.
void SettingsBaseSubscriptionViewController::reloadOnScreen() {
    if (onScreen() && tableView_) tableView_->reloadData();
}

void SettingsBaseSubscriptionViewController::updateView() { reloadOnScreen(); }

// Replaces the items with the group's current ones. Then runs once they are in place and before
// the table is redrawn; it is not called when the link is missing or the screen has gone before
// the answer.
void SettingsBaseSubscriptionViewController::loadItems(std::function<void()> then) {
    if (!links_.itemsInGroup) return;
    auto weak = weakSelf<SettingsBaseSubscriptionViewController>();
    links_.itemsInGroup(groupID(), [weak, then = std::move(then)](std::vector<IAPItem> items, std::optional<std::string>, std::optional<std::string>) {
        auto screen = weak.lock();
        if (!screen) return;
        // An empty answer clears the old items too, which hides the subscribe button and makes
        // purchaseTapped do nothing.
        screen->items_.clear();
        if (!items.empty()) screen->items_ = std::move(items);
        if (then) then();
        screen->reloadOnScreen();
    });
}

// Buys the first item, the same one that simpleSubscriptionCell describes.
void SettingsBaseSubscriptionViewController::purchaseTapped(ui::View*) {
    if (items_.empty()) return;
    purchase(items_.front());
}

// Needs a login: without one, or without the isLogged link, it shows the connecting alert if there
// is a presentation manager, and nothing is bought.
void SettingsBaseSubscriptionViewController::purchase(const IAPItem& item) {
    if (!links_.isLogged || !links_.isLogged()) {
        if (auto queue = presentation()) queue->showConnectingAlertWithCompletion(nullptr);
        return;
    }
    willPurchase(item);
    if (!links_.purchaseItem) return;
    auto weak = weakSelf<SettingsBaseSubscriptionViewController>();
    // The item is captured by value, since the reference may point into items_, which a load can
    // replace while the purchase is still running.
    links_.purchaseItem(item, [weak, item](IAPPurchaseResult result, std::optional<std::string>, std::optional<std::string> serviceMessage) {
        auto screen = weak.lock();
        if (!screen) return;
        switch (result) {
        case IAPPurchaseResult::succeeded:
            // Marked active at once, before the restart and the recheck, which may take a while.
            if (screen->links_.setPaidSubActive) screen->links_.setPaidSubActive();
            if (!screen->links_.restartAndShowHUDTillLogged) return screen->recheck(item, true, std::nullopt);
            // The screen may be closed during the restart, so it is looked up again afterwards.
            screen->links_.restartAndShowHUDTillLogged([weak, item] {
                if (auto again = weak.lock()) again->recheck(item, true, std::nullopt);
            });
            break;
        case IAPPurchaseResult::failed:
            // A reported failure is checked with the service as well, since the item may turn out
            // to be restored; the message is kept for the dialog in case it is not.
            screen->recheck(item, false, std::move(serviceMessage));
            break;
        // Other results leave the items and the screen as they are.
        default:
            break;
        }
    });
}

// After a purchase: asks the service about the item again. An item it restored ends with one more
// restart; otherwise the items are loaded again, and a failure is explained.
void SettingsBaseSubscriptionViewController::recheck(const IAPItem& item, bool afterSuccess, std::optional<std::string> serviceMessage) {
    auto weak = weakSelf<SettingsBaseSubscriptionViewController>();
    auto links = links_;  // the dialog is shown even when the screen has gone by then
    // Passed to loadItems as its follow-up, so the slots are refreshed after the new items are in.
    auto refreshSlots = [weak] {
        if (auto screen = weak.lock()) screen->updateSlotsAnimated(true);
    };
    // Everything is captured by value because the answer may come after recheck has returned and
    // its arguments are gone.
    auto afterCheck = [weak, links, item, afterSuccess, serviceMessage, refreshSlots](bool answered) {
        auto screen = weak.lock();
        // Restored takes both an answer and the status for this product; a check that was not
        // answered counts as not restored.
        const bool restored = answered && links.restorationStatus && links.restorationStatus(item.productIdentifier) == IAPRestorationStatus::restored;
        // With the screen gone there is nothing to reload, but a purchase that failed and was not
        // restored is still explained.
        if (!screen) {
            if (!afterSuccess && !restored && links.showContactSupport) links.showContactSupport(serviceMessage);
            return;
        }
        // Takes precedence over the reported result: a purchase that failed but is found restored
        // logs "iap_restored_after_failure", restarts, reloads and shows no support dialog.
        if (restored) {
            if (links.analyticsEvent) links.analyticsEvent(afterSuccess ? "iap_restored_after_success" : "iap_restored_after_failure");
            auto reload = [weak, refreshSlots] {
                if (auto again = weak.lock()) again->loadItems(refreshSlots);
            };
            if (links.restartAndShowHUDTillLogged) {
                links.restartAndShowHUDTillLogged(reload);
            } else {
                reload();
            }
            return;
        }
        if (afterSuccess) {
            screen->loadItems(refreshSlots);
        } else {
            // Nothing was gained, so the slots are left alone.
            screen->loadItems();
            if (links.showContactSupport) links.showContactSupport(serviceMessage);
        }
    };
    // Without a check link the flow goes on as if unanswered, so a success still reloads and a
    // failure is still explained.
    if (!links_.checkForPurchaseItems) return afterCheck(false);
    links_.checkForPurchaseItems({item.productIdentifier}, afterCheck);
}

std::shared_ptr<ui::TableViewCell> SettingsBaseSubscriptionViewController::cellForRow(ui::TableView&, ui::IndexPath indexPath) {
    return subscriptionCell(indexPath);
}

// The section is ignored: each one asked about gets the result of footerView.
std::shared_ptr<ui::View> SettingsBaseSubscriptionViewController::viewForFooter(ui::TableView&, std::size_t) { return footerView(); }

// A blank default, which the two screens below override.
std::shared_ptr<ui::TableViewCell> SettingsBaseSubscriptionViewController::subscriptionCell(ui::IndexPath) {
    return std::make_shared<ui::TableViewCell>();
}

// The table reuses cells, so the old actions go first; otherwise one tap could start several
// purchases.
void SettingsBaseSubscriptionViewController::wireSubscribeButton(ui::Button& button) {
    button.removeAllActions();
    auto weak = weakSelf<SettingsBaseSubscriptionViewController>();
    button.addAction(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
        if (auto screen = weak.lock()) screen->purchaseTapped(&sender);
    });
}

// Fills the shared cell in one of two states: without items a general sentence and no button, with
// items the price, the term and a button for the first item. The core phrase says what the plan
// does and is built into either sentence.
std::shared_ptr<ui::TableViewCell> SettingsBaseSubscriptionViewController::simpleSubscriptionCell(ui::IndexPath indexPath,
                                                                                                  const std::string& title,
                                                                                                  const std::string& core, QVRNButtonStyle buttonStyle,
                                                                                                  const std::string& logo) {
    auto cell = std::dynamic_pointer_cast<SettingsSubscriptionCell>(tableView_->dequeueReusableCell(kSubscriptionsCellIdentifier, indexPath));
    // A cell of another type cannot be filled, so a blank one is returned instead of null.
    if (!cell) return std::make_shared<ui::TableViewCell>();
    cell->logoView->setImage(ui::Picture::named(logo));
    cell->logoView->setTintColor(UIColor::qvrnBlue());
    cell->titleLabel->setText(title);
    UILabel::styleWith(*cell->titleLabel, 24);
    UILabel::styleWith(*cell->descriptionLabel, 14);
    auto& button = *cell->subscribeButton;
    wireSubscribeButton(button);
    if (items_.empty()) {
        button.setHidden(true);
        // In the wording of the keys, the ad removal screen gets "This auto-renewable subscription
        // hides all ads".
        cell->descriptionLabel->setText(localized("This auto-renewable subscription") + " " + core);
        return cell;
    }
    const IAPItem& item = items_.front();
    // Undone explicitly, as a reused cell may have been hidden while there were no items.
    button.setHidden(false);
    if (!item.price.empty() && !item.subscriptionTerm.empty()) {
        const std::string description = QVRNStrings::shared().subMainDescriptionString(core, item.price, item.subscriptionTerm);
        // Makes the price stand out; if it does not occur in the finished sentence, the sentence
        // is shown in one style.
        if (auto highlighted = highlightedAttributedString(item.price, description, 14, 20)) {
            cell->descriptionLabel->setAttributedText(*highlighted);
        } else {
            cell->descriptionLabel->setText(description);
        }
    }
    if (item.purchaseable) {
        button.setTitle(QVRNStrings::shared().subscribeTitle(), ui::ControlStateNormal);
        // A missing canMakePayments link counts as not allowed, so the button is visible but
        // disabled.
        button.setEnabled(links_.canMakePayments && links_.canMakePayments());
    } else {
        button.setTitle(QVRNStrings::shared().unsubscribeTitle(), ui::ControlStateNormal);
    }
    UIButton::styleWith(button, buttonStyle);
    return cell;
}

// ---- Ad removal and unlimited calls ---------------------------------------------------------------------

void SettingsNoAdsViewController::viewDidLoad() {
    setTitle(localized("Remove Ads"));
    SettingsBaseSubscriptionViewController::viewDidLoad();
}

std::shared_ptr<ui::TableViewCell> SettingsNoAdsViewController::subscriptionCell(ui::IndexPath indexPath) {
    return simpleSubscriptionCell(indexPath, localized("Remove Ads"), localized("hides all ads"), 7, "ic_noads_on");
}

// The footer is made once and kept, but its text and links are filled in again on each request.
// The screen owns the footer and the footer its link handlers, so these hold the screen weakly.
std::shared_ptr<ui::View> SettingsNoAdsViewController::footerView() {
    if (!footer_) footer_ = makePurchaseDescriptionFooter();
    auto weak = weakSelf<SettingsNoAdsViewController>();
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

void SettingsUnlimitedCallsViewController::viewDidLoad() {
    setTitle(localized("International Unlimited"));
    SettingsBaseSubscriptionViewController::viewDidLoad();
}

std::shared_ptr<ui::TableViewCell> SettingsUnlimitedCallsViewController::subscriptionCell(ui::IndexPath indexPath) {
    return simpleSubscriptionCell(indexPath, localized("International Unlimited"), localized("provides unlimited calls to select countries"), 8,
                                  "ic_intunlim_on");
}

std::shared_ptr<ui::View> SettingsUnlimitedCallsViewController::footerView() {
    auto weak = weakSelf<SettingsUnlimitedCallsViewController>();
    if (!footer_) {
        footer_ = SettingsCallsCountriesListFooter::make();
        // Added only when the footer is made. Outside this branch each request would add another
        // action, and one tap would open the list several times.
        footer_->countriesListButton->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
            if (auto screen = weak.lock()) screen->showCountriesListButtonClickedWithSender(&sender);
        });
    }
    // The addition points to the countries button, which belongs to this footer and not to the one
    // for ad removal.
    fillLegalFooter(
        *footer_->descriptionTextView, localized("Please consult the countries list below. Does not include SMS."),
        [weak] {
            auto screen = weak.lock();
            if (screen && screen->links_.manageSubscriptions) screen->links_.manageSubscriptions();
        },
        [weak] {
            auto screen = weak.lock();
            if (screen && screen->links_.changeDetailToTermsOfUse) screen->links_.changeDetailToTermsOfUse();
        });
    UIButton::styleWith(*footer_->countriesListButton, QVRNButtonStyle(8));
    return footer_;
}

void SettingsUnlimitedCallsViewController::showCountriesListButtonClickedWithSender(ui::View*) {
    if (links_.showCountriesList) links_.showCountriesList();
}

}  // namespace qv
