/*
 * Builds the table rows of the credits screen and runs the screen itself, from the price list to a
 * purchase and its retries. Two fields drive what is shown: the balance, handed in by the opener
 * or pushed by a notification, and the list of packs, requested on each appearance. A pushed
 * balance or a finished list request reloads the table, and cellForRow and fillFooter then rebuild
 * the one row and the footer from the first pack. A tap on the buy button starts the purchase, and
 * a failed one leads to a support dialog or into the retryPurchase loop.
 */
#include "purchases/screens/SettingsCreditsViewController.h"

#include "foundation/StringTable.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/DismissibleNavController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

// Passed through localized both where fillFooter puts it into the sentence and where it names the
// phrase to link, so the link matches the words in the text.
constexpr const char* kPolicies = "Privacy Policy & Terms of Use";
// Trailing and bottom insets use it negated, since a positive constant there would push the view
// past the content's edge.
constexpr double kMargin = 16;

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

// "%@" filled in order.
std::string fill(std::string format, std::initializer_list<std::string> values) {
    // The search resumes behind the inserted value, so a "%@" inside a value is left alone. In
    // "buy %@ for %@" the value "500 Credits" goes in at 4, the search continues from 15 and finds
    // the second mark at 20. Surplus values are dropped, and surplus marks stay in the text.
    std::size_t from = 0;
    for (const auto& value : values) {
        const auto at = format.find("%@", from);
        if (at == std::string::npos) break;
        format.replace(at, 2, value);
        from = at + value.size();
    }
    return format;
}

template <typename V>
std::shared_ptr<V> addTo(const std::shared_ptr<ui::View>& parent, const char* identifier = nullptr) {
    auto view = std::make_shared<V>();
    // The callers place these views with their own constraints; ones generated from the frame
    // would conflict with them.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The UI tests find views by these identifiers, so renaming one breaks them.
    if (identifier) view->setAccessibilityIdentifier(identifier);
    parent->addSubview(view);
    return view;
}

}  // namespace

// ---- The rows -------------------------------------------------------------------------------------

void SettingsBuyCreditsCell::setCredits(std::optional<CreditsBalance> credits) {
    // Stored before the refresh, which reads credits_ to choose between the amount and the
    // spinner.
    credits_ = std::move(credits);
    refresh();
}

// Switches the label and the spinner together so that one of them shows. Both are used unchecked,
// so the nib factory must have wired the cell first; the height constraint alone may be absent.
void SettingsBuyCreditsCell::refresh() {
    if (credits_) {
        if (buttonHeightConstraint) buttonHeightConstraint->setActive(false);
        creditsLabel->setHidden(false);
        creditsLabel->setText(credits_->balancePaidFormatted());
        activityIndicator->stopAnimating();
        activityIndicator->setHidden(true);
        // Either flag is enough for gray; green needs both to be false.
        const bool low = credits_->isLowCredits() || credits_->isVeryLowCredits();
        creditsLabel->setTextColor(low ? UIColor::qvrnGray() : UIColor::qvrnGreen());
    } else {
        // A hidden label still takes part in the layout, with the buy button hanging below it and
        // the spinner centred on it. The fixed height keeps that line open while there is no text
        // to size it.
        if (buttonHeightConstraint) buttonHeightConstraint->setActive(true);
        creditsLabel->setHidden(true);
        activityIndicator->setHidden(false);
        activityIndicator->startAnimating();
    }
}

// Expects the outlets to be in place: the nib factory assigns subscribeButton before it calls
// this, and a missing button is left unstyled.
void SettingsBuyCreditsCell::awakeFromNib() {
    SettingsSubscriptionCell::awakeFromNib();
    if (subscribeButton) UIButton::styleWith(*subscribeButton, QVRNButtonStyle(10));
}

// Returns the row to its unknown look until the next setCredits. The stored credits and the height
// constraint are not touched here; cellForRow settles both by calling setCredits after it dequeues
// the cell.
void SettingsBuyCreditsCell::prepareForReuse() {
    SettingsSubscriptionCell::prepareForReuse();
    activityIndicator->setHidden(false);
    activityIndicator->startAnimating();
    creditsLabel->setHidden(true);
}

void SettingsCreditBalanceTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    setBackgroundColor(UIColor::qvrnLightGray());
    // The labels are held weakly, so each is locked while it is styled, and one that is gone is
    // passed over.
    for (const auto& weak : {labelPaidCredits, labelPaidCreditsValue}) {
        if (auto label = weak.lock()) {
            UILabel::styleWith(*label, 14);
            label->setTextColor(UIColor::qvrnBlack());
        }
    }
}

void SettingsCreditBalanceTableViewCell::setCreditsBalance(std::optional<CreditsBalance> balance) {
    creditsBalance_ = std::move(balance);
    updateActivityIndicator();
    if (auto value = labelPaidCreditsValue.lock()) {
        // Without a balance the text is that of a default CreditsBalance, but the label has
        // already been hidden by updateActivityIndicator.
        value->setText(creditsBalance_ ? creditsBalance_->balancePaidFormatted() : CreditsBalance().balancePaidFormatted());
    }
}

// Decides from creditsBalance_, so that has to be changed before the call. The two views are
// handled separately: if one is gone, the other is still updated.
void SettingsCreditBalanceTableViewCell::updateActivityIndicator() {
    auto spinner = activityIndicator.lock();
    auto value = labelPaidCreditsValue.lock();
    if (spinner) {
        if (creditsBalance_) {
            spinner->stopAnimating();
        } else {
            spinner->startAnimating();
        }
    }
    if (value) value->setHidden(!creditsBalance_);
}

void installCreditsNibs(ui::Bundle& bundle) {
    installPurchaseNibs(bundle);
    // This function runs for each credits screen that loads, so a picture already in the catalog
    // is kept.
    if (!bundle.assets().pictureNamed("ic_credits_on")) {
        ui::AssetCatalog::PictureEntry entry;
        entry.size = {48, 48};
        // A template picture is drawn in its view's tint, which is how the green set on logoView
        // below comes to show.
        entry.renderingMode = ui::RenderingMode::AlwaysTemplate;
        bundle.assets().addPicture("ic_credits_on", entry);
    }
    // The three rows below are registered together, so the presence of the first name stands for
    // the other two.
    if (bundle.nibNamed("SettingsBuyCreditsCell")) return;
    // Does in code what a nib file would do: creates the views, fills the outlets, adds the
    // constraints and calls awakeFromNib last, when there is something to style.
    bundle.registerNib("SettingsBuyCreditsCell", [] {
        auto cell = std::make_shared<SettingsBuyCreditsCell>(ui::CellStyle::Default, "SettingsBuyCreditsCell");
        const auto& content = cell->contentView();
        cell->logoView = addTo<ui::ImageView>(content);
        cell->logoView->setImage(ui::Picture::named("ic_credits_on"));
        cell->logoView->setTintColor(UIColor::qvrnGreen());
        cell->titleLabel = addTo<ui::Label>(content);
        cell->descriptionLabel = addTo<ui::Label>(content);
        // Zero means no line limit, so a longer translation wraps and makes the row taller.
        cell->descriptionLabel->setNumberOfLines(0);
        cell->creditsLabel = addTo<ui::Label>(content, "credits.balance");
        cell->activityIndicator = addTo<ui::ActivityIndicator>(content, "credits.spinner");
        cell->subscribeButton = addTo<ui::Button>(content, "credits.buy");
        // While the balance is unknown its line folds to the spinner's height.
        cell->buttonHeightConstraint = cell->creditsLabel->heightAnchor().constraintEqualToConstant(20);
        // The vertical chain runs unbroken from the content's top to its bottom, and that gives
        // the row its automatic height: 16 + title + 6 + description + 8 + balance + 16 + 48 + 16,
        // or 110 plus the three texts. A hidden buy button keeps its 48 points, so the row does
        // not shrink when there is nothing to sell.
        ui::LayoutConstraint::activate({
            cell->logoView->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
            cell->logoView->topAnchor().constraintEqualTo(content->topAnchor(), kMargin),
            cell->logoView->widthAnchor().constraintEqualToConstant(48),
            cell->logoView->heightAnchor().constraintEqualToConstant(48),
            cell->titleLabel->leadingAnchor().constraintEqualTo(cell->logoView->trailingAnchor(), 12),
            cell->titleLabel->trailingAnchor().constraintLessThanOrEqualTo(content->trailingAnchor(), -kMargin),
            cell->titleLabel->topAnchor().constraintEqualTo(content->topAnchor(), kMargin),
            cell->descriptionLabel->leadingAnchor().constraintEqualTo(cell->titleLabel->leadingAnchor()),
            cell->descriptionLabel->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
            cell->descriptionLabel->topAnchor().constraintEqualTo(cell->titleLabel->bottomAnchor(), 6),
            cell->creditsLabel->leadingAnchor().constraintEqualTo(cell->titleLabel->leadingAnchor()),
            cell->creditsLabel->topAnchor().constraintEqualTo(cell->descriptionLabel->bottomAnchor(), 8),
            cell->activityIndicator->leadingAnchor().constraintEqualTo(cell->titleLabel->leadingAnchor()),
            cell->activityIndicator->centerYAnchor().constraintEqualTo(cell->creditsLabel->centerYAnchor()),
            cell->subscribeButton->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
            cell->subscribeButton->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
            cell->subscribeButton->topAnchor().constraintEqualTo(cell->creditsLabel->bottomAnchor(), kMargin),
            cell->subscribeButton->heightAnchor().constraintEqualToConstant(48),
            cell->subscribeButton->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -kMargin),
        });
        cell->awakeFromNib();
        return std::static_pointer_cast<ui::View>(cell);
    });
    bundle.registerNib("SettingsCreditBalanceTableViewCell", [] {
        auto cell = std::make_shared<SettingsCreditBalanceTableViewCell>(ui::CellStyle::Default, "SettingsCreditBalanceTableViewCell");
        const auto& content = cell->contentView();
        auto title = addTo<ui::Label>(content);
        auto value = addTo<ui::Label>(content);
        auto spinner = addTo<ui::ActivityIndicator>(content);
        title->setText(localized("Paid Credits"));
        // The title alone sets the row height, with 12 points above and below it. The value and
        // the spinner share one place at the trailing edge, which works because
        // updateActivityIndicator shows one of them at a time.
        ui::LayoutConstraint::activate({
            title->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
            title->topAnchor().constraintEqualTo(content->topAnchor(), 12),
            title->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -12),
            value->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
            value->centerYAnchor().constraintEqualTo(title->centerYAnchor()),
            spinner->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
            spinner->centerYAnchor().constraintEqualTo(title->centerYAnchor()),
        });
        // The cell holds its labels weakly; its content view keeps them.
        cell->labelPaidCredits = title;
        cell->labelPaidCreditsValue = value;
        cell->activityIndicator = spinner;
        // Has to follow the outlet assignments, because awakeFromNib styles just the labels it can
        // lock.
        cell->awakeFromNib();
        return std::static_pointer_cast<ui::View>(cell);
    });
    bundle.registerNib("SettingsBalanceTableViewCell", [] {
        auto cell = std::make_shared<SettingsBalanceTableViewCell>(ui::CellStyle::Default, "SettingsBalanceTableViewCell");
        const auto& content = cell->contentView();
        auto label = addTo<ui::Label>(content);
        // The trailing edge is an upper limit: a short balance text keeps its own width, and a
        // long one stops 16 points before the edge.
        ui::LayoutConstraint::activate({
            label->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
            label->trailingAnchor().constraintLessThanOrEqualTo(content->trailingAnchor(), -kMargin),
            label->topAnchor().constraintEqualTo(content->topAnchor(), 12),
            label->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -12),
        });
        cell->balanceLabel = label;
        cell->awakeFromNib();
        return std::static_pointer_cast<ui::View>(cell);
    });
}

// ---- The screen -----------------------------------------------------------------------------------

SettingsCreditsViewController::SettingsCreditsViewController(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {}

SettingsCreditsViewController::~SettingsCreditsViewController() = default;

// The order counts here. The nibs are installed before the table names one of them, and footer_
// exists before the data source is set, since viewForFooter fills it without a check.
void SettingsCreditsViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    setTitle(localized("Credits"));
    installCreditsNibs(ui::Bundle::main());
    tableView_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
    tableView_->setAccessibilityIdentifier("credits.table");
    tableView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    // An estimate for rows not yet measured; the cell's constraints give the real height.
    tableView_->setEstimatedRowHeight(200);
    tableView_->setSectionFooterHeight(ui::TableView::automaticDimension);
    const auto content = contentView() ? contentView() : view();
    content->addSubview(tableView_);
    ui::LayoutConstraint::activate({tableView_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
                                    tableView_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
                                    tableView_->topAnchor().constraintEqualTo(content->topAnchor()),
                                    tableView_->bottomAnchor().constraintEqualTo(content->bottomAnchor())});
    // The nib name and the reuse identifier differ. The table knows this row as
    // kBuyCellIdentifier, and cellForRow has to dequeue it by that.
    UITableView::registerNibsForCellIds(*tableView_, {{"SettingsBuyCreditsCell", kBuyCellIdentifier}});
    footer_ = SettingsCallsCountriesListFooter::make();
    // The footer belongs to the screen, so a strong capture in its button's action would form a
    // cycle and keep both alive. weak_from_this gives an empty pointer until a shared_ptr owns the
    // screen, so this cannot move into the constructor.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto lock = [weak] { return std::static_pointer_cast<SettingsCreditsViewController>(weak.lock()); };
    footer_->countriesListButton->addAction(ui::ControlEventTouchUpInside, [lock](ui::Control& sender) {
        if (auto self = lock()) self->onShowCallingRatesWithSender(&sender);
    });
    auto self = lock();
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);

    // A notice without a map or without the balance key leaves the old balance and skips the
    // reload. Otherwise the whole balance is replaced, and the reload turns the spinner into an
    // amount.
    observers_.push_back(runtime_.notificationCenter.addObserver(kNewCreditsBalanceNotification, nullptr, [lock](const platform::Notification& note) {
        auto self = lock();
        const auto* info = note.userInfo.asMap();
        if (!self || !info) return;
        const auto found = info->find(kNewCreditsBalanceKey);
        if (found == info->end()) return;
        self->creditsBalance_ = CreditsBalance::fromArchive(found->second, {});
        self->tableView_->reloadData();
    }));
}

void SettingsCreditsViewController::viewWillAppear(bool animated) {
    DetailViewController::viewWillAppear(animated);
    // Nothing comes back through this call; a new balance reaches the screen by the notification
    // observed in viewDidLoad.
    if (links_.requestCredits) links_.requestCredits();
    if (!links_.itemsInGroup) return;
    // A missing callback and an unset group both become an empty id, and the request is still
    // made.
    const std::string group = links_.creditsGroupID ? links_.creditsGroupID().value_or(std::string()) : std::string();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The two texts that come with the list are ignored. Packs from an earlier answer stay on show
    // until this one replaces them, and an empty list then takes the buy button away.
    links_.itemsInGroup(group, [weak](std::vector<IAPItem> items, std::optional<std::string>, std::optional<std::string>) {
        if (auto self = std::static_pointer_cast<SettingsCreditsViewController>(weak.lock())) self->itemsLoaded(std::move(items));
    });
}

void SettingsCreditsViewController::itemsLoaded(std::vector<IAPItem> items) {
    purchaseItems_ = std::move(items);
    // Section 0 holds both the row and the footer, so one animated reload covers them. Off the
    // window there is nothing to animate. isViewLoaded is asked first because view() can itself
    // cause the view to load.
    if (isViewLoaded() && view()->window()) {
        tableView_->reloadSections({0}, ui::RowAnimation::Automatic);
    } else {
        tableView_->reloadData();
    }
}

std::shared_ptr<ui::TableViewCell> SettingsCreditsViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<SettingsBuyCreditsCell>(table.dequeueReusableCell(kBuyCellIdentifier, indexPath));
    // A cell of another class lacks the outlets used below, so a plain empty row takes its place.
    if (!cell) return std::make_shared<ui::TableViewCell>();
    cell->titleLabel->setText(localized("Paid Credits"));
    UILabel::styleWith(*cell->titleLabel, 24);
    cell->descriptionLabel->setText(localized("Paid credits are required for international calls."));
    UILabel::styleWith(*cell->descriptionLabel, 14);
    cell->setCredits(creditsBalance_);
    const IAPItem* first = purchaseItems_.empty() ? nullptr : &purchaseItems_.front();
    // A pack needs both a name and a price to be offered. fillFooter makes the same test, so the
    // button and the sentence about the purchase appear and vanish together; change the two
    // conditions together.
    if (!first || first->displayName.empty() || first->price.empty()) {
        cell->subscribeButton->setHidden(true);
        return cell;
    }
    // A pack named "500 Credits" at "$4.99" gives the title "Buy 500 Credits ($4.99)".
    cell->subscribeButton->setTitle(localized("Buy " + first->displayName + " (" + first->price + ")"), ui::ControlStateNormal);
    // With no callback the button is disabled. The question is asked again on each rebuild that
    // has a pack to offer, which matters because it may raise an alert.
    cell->subscribeButton->setEnabled(links_.canMakePayments && links_.canMakePayments());
    // A reused cell may still be hidden from a time when there was no pack.
    cell->subscribeButton->setHidden(false);
    // A reused cell still carries its earlier action, and a second one beside it would start two
    // purchases from one tap.
    cell->subscribeButton->removeAllActions();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    cell->subscribeButton->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
        if (auto self = std::static_pointer_cast<SettingsCreditsViewController>(weak.lock())) self->onBuyCreditsWithSender(&sender);
    });
    return cell;
}

std::shared_ptr<ui::View> SettingsCreditsViewController::viewForFooter(ui::TableView&, std::size_t) {
    // The same footer view is handed out on each request, so it is refilled first to follow the
    // present purchaseItems_.
    fillFooter();
    return footer_;
}

void SettingsCreditsViewController::fillFooter() {
    std::string text;
    if (!purchaseItems_.empty() && !purchaseItems_.front().displayName.empty() && !purchaseItems_.front().price.empty()) {
        text = fill(localized("• This is a one-time In-App purchase that lets you buy %@ for %@."),
                    {purchaseItems_.front().displayName, purchaseItems_.front().price}) +
               "\n\n";
    }
    text += localized("• Payment will be charged to iTunes Account at confirmation of purchase.") + "\n\n" +
            fill(localized("See our %@ for details."), {localized(kPolicies)});
    auto& textView = *footer_->descriptionTextView;
    // The text view outlives a reload, so the old link goes before a new one is added; otherwise
    // links would pile up.
    textView.removeLinks();
    textView.setAttributedText(NSAttributedString::make(text, 34));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    textView.addLinkStyle(localized(kPolicies), 37, [weak] {
        auto self = std::static_pointer_cast<SettingsCreditsViewController>(weak.lock());
        if (self && self->links_.changeDetailToTermsOfUse) self->links_.changeDetailToTermsOfUse();
    });
    UIButton::styleWith(*footer_->countriesListButton, QVRNButtonStyle(8));
}

// Buys the first pack, the same one cellForRow names on the button. The sender is not used.
void SettingsCreditsViewController::onBuyCreditsWithSender(ui::View*) {
    if (purchaseItems_.empty()) return;
    // A missing isLogged counts as offline. The alert is given no completion, so nothing here
    // resumes the purchase when the connection returns, and the user has to tap again.
    if (!links_.isLogged || !links_.isLogged()) {
        if (auto queue = presentation()) queue->showConnectingAlertWithCompletion(nullptr);
        return;
    }
    if (!links_.purchaseItem) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    links_.purchaseItem(purchaseItems_.front(), [weak](IAPPurchaseResult result, std::optional<std::string>, std::optional<std::string> serviceMessage) {
        auto self = std::static_pointer_cast<SettingsCreditsViewController>(weak.lock());
        if (!self) return;
        // A failure splits on the store's queue. If a consumable still waits there, it is
        // resubmitted and serviceMessage is not shown; if not, the support dialog receives the
        // message. Other results lead straight to the reload.
        if (result == IAPPurchaseResult::failed) {
            if (self->links_.hasPendingConsumablePurchases && self->links_.hasPendingConsumablePurchases()) {
                self->retryPurchase();
            } else if (self->links_.showContactSupport) {
                self->links_.showContactSupport(serviceMessage);
            }
        }
        self->tableView_->reloadData();
    });
}

// One round of a loop that the user controls: resubmit, and on failure ask whether to retry, wait
// kRetryDelay and call this again. There is no limit on rounds; success, another result or a
// declined dialog ends it.
void SettingsCreditsViewController::retryPurchase() {
    if (!links_.retryPurchaseForConsumable) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto lock = [weak] { return std::static_pointer_cast<SettingsCreditsViewController>(weak.lock()); };
    links_.retryPurchaseForConsumable([lock](IAPPurchaseResult result, std::optional<std::string>, std::optional<std::string>) {
        auto self = lock();
        if (!self) return;
        switch (result) {
        case IAPPurchaseResult::succeeded:
            if (self->links_.analyticsEvent) self->links_.analyticsEvent("iap_restored_consumable_after_failure");
            break;
        case IAPPurchaseResult::failed:
            if (self->links_.showContactSupportWithRetry) {
                // The nested callbacks carry `lock` and not a shared pointer, so neither an open
                // dialog nor a running delay keeps the screen alive. Each level checks again
                // whether it still exists.
                self->links_.showContactSupportWithRetry([lock](bool retry) {
                    auto again = lock();
                    if (!retry || !again) return;
                    // The next round starts from the clock and not inside the dialog's callback,
                    // so repeated retries do not nest on the stack.
                    again->runtime_.clock.runAfter(kRetryDelay, [lock] {
                        if (auto screen = lock()) screen->retryPurchase();
                    });
                });
            }
            break;
        default:
            break;
        }
        self->tableView_->reloadData();
    });
}

void SettingsCreditsViewController::onShowCallingRatesWithSender(ui::View*) {
    auto storyboard = ui::Storyboard::named("Settings", links_.bundle ? *links_.bundle : ui::Bundle::main());
    auto rates = storyboard ? storyboard->instantiateViewController("CallingRatesViewController") : nullptr;
    auto queue = presentation();
    // Without the scene or the presentation manager the tap has no effect.
    if (!rates || !queue) return;
    // The container is made before the bar button, because Close takes its action from it.
    auto container = std::make_shared<DismissibleNavController>(rates);
    rates->navigationItem().setRightBarButtonItem(
        std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Close, container->closeAction()));
    queue->showAgnosticModalViewController(container, 1);
}

}  // namespace qv
