/*
 * Shows one table row that burns the user's number, either free or as a purchase, and carries the
 * burn through to its end. Loading the view builds the table, subscribes to profile updates and
 * fetches the price list, whose answer reloads the row. A tap goes to a confirmation, then to the
 * paid or the free path, and both meet in the same request to give up the number. A successful
 * answer leaves the spinner up until a profile without a number arrives, while a failed one takes
 * it down and shows the message. `forbid_` blocks new confirmations from the start of a purchase,
 * and callbacks hold the screen weakly because they may answer after it has closed.
 */
#include "account/screens/SettingsBurnNumberViewController.h"

#include "account/NumberBurnRequest.h"
#include "foundation/StringTable.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Text.h"
#include "session/VCardStanzaHandler.h"

namespace qv {

namespace {

constexpr double kMargin = 16;
constexpr const char* kBurnDescription =
    "You can burn your current number and get a new Vormelian number of your choice anytime. Your account information, "
    "including all your call and chat history will not change.\nPlease note, burning a number is irreversible.";
// The closing words must stay identical to `kBurnLink`, in each translation too, since the footer
// hands that phrase over separately to be styled as a link inside this text.
constexpr const char* kBurnReasons =
    "Why burn your number?\n\n \u2219  Online dating: using a temporary number provides a valuable layer of privacy. Changed "
    "your mind? Burn your number!\n\n \u2219  Using a classifieds site or placing an ad somewhere? A disposable number means "
    "no unwanted calls once your business is complete!\n\nLearn more at Burning Vormelian Numbers";
constexpr const char* kBurnLink = "Burning Vormelian Numbers";
constexpr const char* kFreeBurnDescription =
    "This Free Burn replaces your current number with a new one. Your account information, calls and chat history will "
    "not change. Give it a try!";
// The `%@` is where `fillPrice` puts the price, so a translation has to keep it.
constexpr const char* kBurnNumberIAP =
    "This is a one-time In-App purchase that lets you burn your current number and get a new Vormelian number for %@. "
    "Your account information, calls, and chat history will not change.";

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

// Replaces the first `%@` and leaves a format without one unchanged. With the price "$1.99",
// "number for %@." becomes "number for $1.99."
std::string fillPrice(std::string format, const std::string& price) {
    if (const auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, price);
    return format;
}

// Builds a footer view around one text view, used for the table's header as well as its footer.
// The identifier goes to both the footer and its text, so tests looking it up can meet either.
std::shared_ptr<SettingsPurchaseDescriptionFooter> makeTextFooter(const char* identifier) {
    auto footer = std::make_shared<SettingsPurchaseDescriptionFooter>(identifier);
    const auto& content = footer->contentView();
    auto text = std::make_shared<LinkableTextView>();
    text->setTranslatesAutoresizingMaskIntoConstraints(false);
    text->setAccessibilityIdentifier(identifier);
    text->setEditable(false);
    // With scrolling off the text takes its full height, which the automatic header and footer
    // heights rely on.
    text->setScrollEnabled(false);
    content->addSubview(text);
    footer->descriptionTextView = text;
    // Made once and kept by the screen, so its content follows its size itself.
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The edges form an unbroken chain from text to content to footer, so the text's height
    // decides the footer's. The trailing and bottom constants are negative because they point
    // inwards: in a footer 320 wide the text gets 320 - 16 - 16 = 288.
    ui::LayoutConstraint::activate({
        content->leadingAnchor().constraintEqualTo(footer->leadingAnchor()),
        content->trailingAnchor().constraintEqualTo(footer->trailingAnchor()),
        content->topAnchor().constraintEqualTo(footer->topAnchor()),
        content->bottomAnchor().constraintEqualTo(footer->bottomAnchor()),
        text->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
        text->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
        text->topAnchor().constraintEqualTo(content->topAnchor(), 8),
        text->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -8),
    });
    return footer;
}

// The row's logo and the spinner's icon, as headless catalogue entries.
void installBurnPictures(ui::Bundle& bundle) {
    for (const char* name : {"regularBurnIcon.png", "ic_burnnumbermodal"}) {
        // Keeps a picture that is already in the catalogue, so opening the screen again doesn't
        // replace it.
        if (bundle.assets().pictureNamed(name)) continue;
        ui::AssetCatalog::PictureEntry entry;
        entry.size = {48, 48};
        bundle.assets().addPicture(name, entry);
    }
}

}  // namespace

// The runtime is held by reference and has to outlive the screen. `lockSelf` can't be used here,
// as no shared pointer owns the object yet, so that wiring waits for `viewDidLoad`.
SettingsBurnNumberViewController::SettingsBurnNumberViewController(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {}

SettingsBurnNumberViewController::~SettingsBurnNumberViewController() = default;

// An empty tracker is accepted and the step is then simply not logged.
void SettingsBurnNumberViewController::logGetNewNumber(const std::function<void(const std::string&)>& trackBurnStep) {
    if (trackBurnStep) trackBurnStep("get_new_number_clicked");
}

void SettingsBurnNumberViewController::logBurnButtonClicked(const std::function<void(const std::string&)>& trackBurnStep) {
    if (trackBurnStep) trackBurnStep("burn_btn_clicked");
}

// The order matters: the nibs are installed before the cell is registered, and the header and
// footer exist before the table gets its delegate, because `viewForHeader` and `viewForFooter`
// dereference them without a check. The price list comes last, since its answer reloads the table.
void SettingsBurnNumberViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    setTitle(localized("Get a New Number"));
    installPurchaseNibs(ui::Bundle::main());
    installBurnPictures(ui::Bundle::main());
    tableView_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
    tableView_->setAccessibilityIdentifier("burn.table");
    tableView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    tableView_->setEstimatedRowHeight(200);
    tableView_->setSectionHeaderHeight(ui::TableView::automaticDimension);
    tableView_->setSectionFooterHeight(ui::TableView::automaticDimension);
    const auto content = contentView() ? contentView() : view();
    content->addSubview(tableView_);
    ui::LayoutConstraint::activate({tableView_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
                                    tableView_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
                                    tableView_->topAnchor().constraintEqualTo(content->topAnchor()),
                                    tableView_->bottomAnchor().constraintEqualTo(content->bottomAnchor())});
    // Ties the shared subscription cell to the identifier that `cellForRow` dequeues with; the two
    // must match.
    UITableView::registerNibsForCellIds(*tableView_, {{"SettingsSubscriptionCell", kBurnCellIdentifier}});
    header_ = makeTextFooter("burn.header");
    footer_ = makeTextFooter("burn.footer");
    auto self = lockSelf();
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);

    std::weak_ptr<SettingsBurnNumberViewController> weak = self;
    // Ends a successful burn. A profile that can't be decoded or still has a number is ignored, so
    // unrelated profile updates leave the spinner up. The exchange empties `waitingVC_` first, so
    // a second profile without a number finds nothing to dismiss.
    observers_.push_back(runtime_.notificationCenter.addObserver(
        VCardStanzaHandler::kVCardUpdatedNotification, nullptr, [weak](const platform::Notification& note) {
            auto screen = weak.lock();
            const platform::Value* coded = note.userInfo.find(VCardStanzaHandler::kVCardInfoKey);
            auto info = coded ? XmppVCardInfo::fromArchive(*coded) : nullptr;
            if (!screen || !info || !info->phoneNumber().empty()) return;
            // The number is gone: the burn is over.
            if (auto spinner = std::exchange(screen->waitingVC_, nullptr)) spinner->dismissActivityViewControllerWithCompletion({});
        }));
    loadItems();
}

// Runs when the view loads and again after a failed purchase that left nothing pending. The
// answer's two optional strings are ignored, so a fetch that fails with no items looks like an
// empty list and the paid row hides its button.
void SettingsBurnNumberViewController::loadItems() {
    if (!links_.itemsInGroup) return;
    std::weak_ptr<SettingsBurnNumberViewController> weak = lockSelf();
    links_.itemsInGroup(links_.burnGroupID ? links_.burnGroupID() : std::string(),
                        [weak](std::vector<IAPItem> items, std::optional<std::string>, std::optional<std::string>) {
                            auto self = weak.lock();
                            if (!self) return;
                            // An empty answer also drops the earlier items, so a price that is no
                            // longer offered can't be bought.
                            self->items_.clear();
                            if (!items.empty()) self->items_ = std::move(items);
                            self->tableView_->reloadData();
                        });
}

// Read afresh whenever the row is built, so a changed profile shows after the next reload. Either
// condition is enough: no free burns and a balance of 0 gives the paid form, a balance of 1 the
// free one. Without a profile the row is the paid one.
bool SettingsBurnNumberViewController::isFreeForm() const {
    auto profile = links_.profile ? links_.profile() : nullptr;
    if (!profile) return false;
    return profile->hasFreeBurns() || profile->burnBalance() >= 1;
}

// Fills the row in one of three forms: free, paid without a price list, or paid with a price. A
// reused cell may still carry another form, so the forms that show the button set its visibility,
// state and title anew.
std::shared_ptr<ui::TableViewCell> SettingsBurnNumberViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<SettingsSubscriptionCell>(table.dequeueReusableCell(kBurnCellIdentifier, indexPath));
    // A plain cell stands in when the dequeued one has another type, so the table still gets a
    // valid row.
    if (!cell) return std::make_shared<ui::TableViewCell>();
    auto& button = *cell->subscribeButton;
    // Without this a reused cell would keep its earlier handlers, and one tap would run several of
    // them.
    button.removeAllActions();
    button.setAccessibilityIdentifier("burn.button");
    UILabel::styleWith(*cell->titleLabel, 24);
    cell->logoView->setImage(ui::Picture::named("regularBurnIcon.png"));
    std::weak_ptr<SettingsBurnNumberViewController> weak = lockSelf();
    if (isFreeForm()) {
        UIButton::styleWith(button, QVRNButtonStyle(8));
        cell->titleLabel->setText(localized("Free Number Burn"));
        cell->descriptionLabel->setAttributedText(NSAttributedString::make(localized(kFreeBurnDescription), 14));
        button.setHidden(false);
        button.setEnabled(true);
        button.setTitle(localized("Burn now"), ui::ControlStateNormal);
        button.addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
            if (auto self = weak.lock()) self->freeBurnButtonTouched();
        });
        return cell;
    }
    UIButton::styleWith(button, QVRNButtonStyle(7));
    cell->titleLabel->setText(localized("Burn Your Number"));
    // With nothing to sell the button is hidden, so the paid path can't be started from here.
    if (items_.empty()) {
        button.setHidden(true);
        cell->descriptionLabel->setAttributedText(NSAttributedString::make(fillPrice(localized(kBurnNumberIAP), ""), 14));
        return cell;
    }
    // The first item is the one on offer; `paidBurn` buys the first as well, which keeps the shown
    // price and the purchase in step.
    const std::string& price = items_.front().price;
    const std::string text = fillPrice(localized(kBurnNumberIAP), price);
    auto described = NSAttributedString::make(text, 14);
    // Restyles just the price inside the sentence. An empty price is skipped, as there is nothing
    // to highlight.
    if (!price.empty())
        if (const auto range = ui::rangeOfString(text, price)) NSMutableAttributedString::addAttributes(described, 20, *range);
    cell->descriptionLabel->setAttributedText(described);
    button.setHidden(false);
    // The button stays visible but disabled when payments aren't allowed or the check isn't
    // supplied.
    button.setEnabled(links_.canMakePayments && links_.canMakePayments());
    button.setTitle(localized("Buy"), ui::ControlStateNormal);
    button.addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->purchaseButtonTapped();
    });
    return cell;
}

// Returns the same view at each call, so old links are removed before the text is set again.
std::shared_ptr<ui::View> SettingsBurnNumberViewController::viewForHeader(ui::TableView&, std::size_t) {
    auto& text = *header_->descriptionTextView;
    text.removeLinks();
    text.setAttributedText(NSAttributedString::make(localized(kBurnDescription), 34));
    return header_;
}

std::shared_ptr<ui::View> SettingsBurnNumberViewController::viewForFooter(ui::TableView&, std::size_t) {
    auto& text = *footer_->descriptionTextView;
    text.removeLinks();
    text.setAttributedText(NSAttributedString::make(localized(kBurnReasons), 34));
    std::weak_ptr<SettingsBurnNumberViewController> weak = lockSelf();
    // The screen owns the footer and the footer keeps this handler, so a strong capture would be a
    // cycle that keeps both alive.
    text.addLinkStyle(localized(kBurnLink), 37, [weak] {
        auto self = weak.lock();
        if (self && self->links_.showBurnNumberFaqPage) self->links_.showBurnNumberFaqPage();
    });
    return footer_;
}

void SettingsBurnNumberViewController::purchaseButtonTapped() { confirm(true); }

void SettingsBurnNumberViewController::freeBurnButtonTouched() { confirm(false); }

// Common gate of both paths. Without a login it shows the connecting alert; during a purchase, or
// without a presenter, the tap does nothing. `paid` is fixed at the tap, so a profile arriving
// while the alert is open doesn't switch the path.
void SettingsBurnNumberViewController::confirm(bool paid) {
    if (!links_.isLogged || !links_.isLogged()) {
        if (links_.showConnectingAlert) links_.showConnectingAlert();
        return;
    }
    if (forbid_ || !links_.alerts) return;
    std::string number = links_.myPhoneNumber ? links_.myPhoneNumber() : std::string();
    // An unknown number is shown as the placeholder, so the sentence still reads as a whole.
    if (number.empty()) number = localized(kPlaceholderNumber);
    std::string message = localized("Please confirm you wish to burn %@. This action is irreversible.\nNone of your existing data will change.");
    if (const auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, number);
    std::weak_ptr<SettingsBurnNumberViewController> weak = lockSelf();
    links_.alerts->showAlertWithTitle(localized("Burn number"), message, {localized("Burn now")}, localized("Cancel"), 1,
                                      [weak, paid](int, bool cancelled) {
                                          auto self = weak.lock();
                                          if (!self) return;
                                          // Logged before the cancel check so that both answers
                                          // are counted.
                                          if (self->links_.trackBurnStep) self->links_.trackBurnStep(cancelled ? "burn_no_stop" : "burn_yes_sure");
                                          if (cancelled) return;
                                          if (paid) {
                                              self->paidBurn();
                                          } else {
                                              self->freeBurn();
                                          }
                                      });
}

// Checks the items and the login again, because either may have changed while the confirmation was
// open.
void SettingsBurnNumberViewController::paidBurn() {
    if (items_.empty()) return;
    if (!links_.isLogged || !links_.isLogged()) {
        if (links_.showConnectingAlert) links_.showConnectingAlert();
        return;
    }
    if (!links_.purchaseItem) return;
    // Set once nothing can return early any more. A purchase that doesn't succeed clears it in the
    // answer below; after a successful one it stays set until `burnRequest` has its answer.
    forbid_ = true;
    std::weak_ptr<SettingsBurnNumberViewController> weak = lockSelf();
    links_.purchaseItem(items_.front(), [weak](IAPPurchaseResult result, std::optional<std::string> error, std::optional<std::string>) {
        auto self = weak.lock();
        if (!self) return;
        if (result == IAPPurchaseResult::succeeded) {
            if (self->links_.showHUDTillLoggedAndExec) {
                // The purchase may finish while the connection is down, so the burn waits for the
                // login. The inner work captures `weak`, not `self`, so waiting doesn't keep a
                // closed screen alive.
                self->links_.showHUDTillLoggedAndExec([weak] {
                    if (auto screen = weak.lock()) screen->burnRequest();
                });
            }
            return;
        }
        self->forbid_ = false;
        // Results other than success and failure end quietly, with no support prompt.
        if (result != IAPPurchaseResult::failed) return;
        // A consumable purchase still pending is retried first, rather than sending the user to
        // support and reloading the prices.
        if (self->links_.hasPendingConsumablePurchases && self->links_.hasPendingConsumablePurchases()) {
            self->retryPendingPurchase();
            return;
        }
        if (self->links_.showContactSupport) self->links_.showContactSupport(error);
        self->loadItems();
    });
}

// Retries the pending purchase until it succeeds, the user declines another try, or the result is
// neither success nor failure. Success goes on to the burn just as a direct purchase does.
void SettingsBurnNumberViewController::retryPendingPurchase() {
    if (!links_.retryPurchaseForConsumable) return;
    std::weak_ptr<SettingsBurnNumberViewController> weak = lockSelf();
    links_.retryPurchaseForConsumable([weak](IAPPurchaseResult result, std::optional<std::string>, std::optional<std::string>) {
        auto self = weak.lock();
        if (!self) return;
        if (result == IAPPurchaseResult::succeeded) {
            if (self->links_.analyticsEvent) self->links_.analyticsEvent("iap_restored_consumable_after_failure", {});
            if (self->links_.showHUDTillLoggedAndExec) {
                self->links_.showHUDTillLoggedAndExec([weak] {
                    if (auto screen = weak.lock()) screen->burnRequest();
                });
            }
        } else if (result == IAPPurchaseResult::failed && self->links_.showContactSupportWithRetry) {
            self->links_.showContactSupportWithRetry([weak](bool retry) {
                auto again = weak.lock();
                if (!retry || !again) return;
                // The next attempt starts from the clock 200 ms later, not from inside the
                // prompt's callback.
                again->runtime_.clock.runAfter(kRetryDelay, [weak] {
                    if (auto screen = weak.lock()) screen->retryPendingPurchase();
                });
            });
        }
    });
}

// The ad is optional: with a profile and the screen still open, a missing, unwanted, failed or
// unshown ad still leads to `revoke`. Without a profile nothing happens.
void SettingsBurnNumberViewController::freeBurn() {
    auto profile = links_.profile ? links_.profile() : nullptr;
    if (!profile) return;
    std::weak_ptr<SettingsBurnNumberViewController> weak = lockSelf();
    // Copied into the ad callbacks, so it holds the screen weakly and checks it again when run.
    // The event counts a free burn being started, whatever the server later answers.
    auto revoke = [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->links_.showHUDTillLoggedAndExec) {
            self->links_.showHUDTillLoggedAndExec([weak] {
                if (auto screen = weak.lock()) screen->burnRequest();
            });
        }
        if (self->links_.analyticsEvent) self->links_.analyticsEvent("consume_burn", {{"track_id", platform::Value("free")}});
    };
    // Captures a raw `this`, which is fine while it's called directly in this method; the later
    // callbacks must not use it.
    auto event = [this](const char* name) {
        if (links_.analyticsEvent) links_.analyticsEvent(name, {});
    };
    if (!profile->hasAnyAds()) {
        event("free_burn_interstitial_attempt_noads");
        return revoke();
    }
    const bool wanted = links_.freeBurnerShowInterstitialAd && links_.freeBurnerShowInterstitialAd();
    if (!wanted || !links_.interstitialLoadPending || !links_.loadInterstitial) return revoke();
    if (links_.showRootProgress) links_.showRootProgress();
    event("free_burn_interstitial_attempt");
    // A load already under way elsewhere isn't waited for: the overlay comes down and the burn
    // goes on without an ad.
    if (links_.interstitialLoadPending()) {
        if (links_.hideRootProgress) links_.hideRootProgress();
        return revoke();
    }
    links_.loadInterstitial([weak, revoke](bool loaded) {
        auto self = weak.lock();
        if (!self) return;
        // Hidden before the result is looked at, so the overlay goes away on failure too.
        if (self->links_.hideRootProgress) self->links_.hideRootProgress();
        if (!loaded || !self->links_.showInterstitial) return revoke();
        self->links_.showInterstitial([weak, revoke](bool shown) {
            auto screen = weak.lock();
            if (!screen) return;
            // The event needs an ad that was really shown; the burn below doesn't.
            if (shown && screen->links_.analyticsEvent) screen->links_.analyticsEvent("free_burn_interstitial_done", {});
            revoke();
        });
    });
}

// Both paths end here. The spinner is stored before the request goes out, because the answer may
// come at once and the failure path looks for it in `waitingVC_`.
void SettingsBurnNumberViewController::burnRequest() {
    waitingVC_ = ModalSpinnerViewController::make(links_.presentation, localized("Burning your old number..."), "ic_burnnumbermodal", 0, {});
    std::weak_ptr<SettingsBurnNumberViewController> weak = lockSelf();
    NumberBurnRequest::Parts parts{runtime_.notificationCenter, links_.resetNumber, links_.myPhoneNumber};
    // Copied only when set, so an empty function doesn't overwrite what `Parts` starts with.
    if (links_.setPhoneNumberPreviouslyBurned) parts.setPhoneNumberPreviouslyBurned = links_.setPhoneNumberPreviouslyBurned;
    if (links_.trackBurnStep) parts.trackStep = links_.trackBurnStep;
    // Answers with failure at once, so a missing reset takes the normal error path instead of
    // calling an empty function.
    if (!parts.resetNumber) parts.resetNumber = [](XmppRegistrationStanzaHandler::RevokeCompletion done) { done(false, {}); };
    NumberBurnRequest::burn(std::move(parts), [weak](bool success, const std::string& message) {
        auto self = weak.lock();
        if (!self) return;
        self->forbid_ = false;
        if (success) return;  // the spinner stays until the numberless profile arrives
        // Reloading the table rebuilds the row from the current profile, so the offer matches what
        // the user still has.
        auto fail = [weak, message] {
            auto screen = weak.lock();
            if (!screen) return;
            if (screen->links_.showMessage) screen->links_.showMessage(message, {});
            screen->tableView_->reloadData();
        };
        // The message waits until the spinner is gone, so the two aren't presented over each
        // other. With no spinner up it's shown straight away.
        if (auto spinner = std::exchange(self->waitingVC_, nullptr)) {
            spinner->dismissActivityViewControllerWithCompletion(fail);
        } else {
            fail();
        }
    });
}

}  // namespace qv
