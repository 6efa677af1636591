/*
 * Drives the real credits screen through a rig that stands in for the purchase coordinator and the
 * dialogs. The rig stores each completion it is handed, and a test calls it later with the outcome
 * it wants, so answers arrive when the test says so. The usual path is show, deliver the packs,
 * tap the buy button, then fire purchaseDone and perhaps retryDone and supportDone. Results are
 * read from the rig's counters and event list and from the views. The last test leaves the screen
 * out and builds a balance row straight from its nib.
 */
#include "purchases/screens/SettingsCreditsViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/DismissibleNavController.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/testing/UITestHost.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// The identifier is the same for each pack, so tests can compare `bought` with one fixed string.
// An empty price makes a pack that the screen does not offer.
IAPItem pack(const std::string& name, const std::string& price) {
    IAPItem item;
    item.productIdentifier = "com.vormelian.credits.5";
    item.group = "credits";
    item.displayName = name;
    item.price = price;
    return item;
}

// The credits screen in a navigation stack on the virtual clock, with the purchase coordinator
// and the dialogs played by the test.
struct CreditsRig {
    // The storyboard and scene names have to equal the ones onShowCallingRatesWithSender looks up,
    // or the tap would present nothing. The title lets a test recognise the scene inside its
    // container.
    CreditsRig() {
        auto storyboard = std::make_shared<ui::StoryboardDescription>();
        storyboard->name = "Settings";
        storyboard->initialIdentifier = "CallingRatesViewController";
        storyboard->scenes["CallingRatesViewController"] = [] {
            auto screen = std::make_shared<ui::ViewController>();
            screen->setTitle("Calling Rates");
            return screen;
        };
        bundle.registerStoryboard(storyboard);
    }

    // The callbacks capture `this`, so the rig has to outlive the screen and must not be copied or
    // moved once they are handed out.
    SettingsCreditsViewController::Links links() {
        SettingsCreditsViewController::Links l;
        l.bundle = &bundle;
        l.isLogged = [this] { return logged; };
        l.requestCredits = [this] { ++creditRequests; };
        l.itemsInGroup = [this](const std::string& group, PurchaseHelper::ItemsCompletion done) {
            askedGroups.push_back(group);
            // Kept and not called, so a test can look at the screen while the list is still on its
            // way.
            itemsDone = std::move(done);
        };
        l.canMakePayments = [this] { return paymentsAllowed; };
        l.purchaseItem = [this](const IAPItem& item, PurchaseCompletion done) {
            bought.push_back(item.productIdentifier);
            purchaseDone = std::move(done);
        };
        l.hasPendingConsumablePurchases = [this] { return pending; };
        l.retryPurchaseForConsumable = [this](PurchaseCompletion done) {
            ++retries;
            retryDone = std::move(done);
        };
        l.showContactSupport = [this](const std::optional<std::string>& message) {
            events.push_back("support: " + message.value_or("(default)"));
        };
        l.showContactSupportWithRetry = [this](std::function<void(bool)> done) {
            events.push_back("support with retry");
            supportDone = std::move(done);
        };
        l.analyticsEvent = [this](const std::string& event) { events.push_back(event); };
        l.changeDetailToTermsOfUse = [this] { events.push_back("terms of use"); };
        // Stored as a weak pointer in the links; the rig's own member keeps the manager alive.
        l.presentation = presentation;
        l.creditsGroupID = [] { return std::optional<std::string>("credits"); };
        return l;
    }

    // The balance is set before the window is shown, because setCreditsBalance does not reload.
    // Showing the screen runs viewDidLoad and viewWillAppear, so the list request is already
    // stored in itemsDone on return.
    void show(std::optional<CreditsBalance> balance = std::nullopt) {
        screen = std::make_shared<SettingsCreditsViewController>(host.rt.runtime, links());
        screen->setCreditsBalance(std::move(balance));
        window = host.show(std::make_shared<ui::NavigationController>(screen));
    }

    void deliver(std::vector<IAPItem> items) {
        // A failed ASSERT leaves just this helper; the calling test carries on.
        ASSERT_TRUE(itemsDone);
        // Moved to a local first, so a request made during the call could store a new completion
        // without replacing the function being run.
        auto done = std::move(itemsDone);
        done(std::move(items), std::nullopt, std::nullopt);
        host.settle();
    }

    // Looked up afresh on each call, since a reload may put another cell in the row. Gives null
    // when the row holds no cell of this class.
    std::shared_ptr<SettingsBuyCreditsCell> cell() {
        return std::dynamic_pointer_cast<SettingsBuyCreditsCell>(screen->tableView()->cellForRow({0, 0}));
    }

    void postBalance(platform::Value userInfo) {
        host.rt.center.post(SettingsCreditsViewController::kNewCreditsBalanceNotification, nullptr, std::move(userInfo));
        host.settle();
    }

    // Declared first because the initializer of `presentation` and the screen both use its
    // runtime; members are built in this order and destroyed in reverse.
    ui::testing::UITestHost host;
    ui::Bundle bundle;
    std::shared_ptr<ui::Window> window;
    // The root is looked up when the manager asks for it, so it does not matter that `window` is
    // still null here and is filled by show().
    std::shared_ptr<VCPresentationManager> presentation =
        VCPresentationManager::initInternal({host.rt.runtime, [this] { return window ? window->rootViewController() : nullptr; }});
    bool logged = true;
    bool paymentsAllowed = true;
    bool pending = false;
    int creditRequests = 0;
    int retries = 0;
    std::vector<std::string> askedGroups;
    std::vector<std::string> bought;
    std::vector<std::string> events;
    PurchaseHelper::ItemsCompletion itemsDone;
    PurchaseCompletion purchaseDone;
    PurchaseCompletion retryDone;
    std::function<void(bool)> supportDone;
    std::shared_ptr<SettingsCreditsViewController> screen;
};

// `paid` sets the amount shown and `low` the flags behind its color. balance("12.5", false) has a
// balance of 20, above the threshold of 1.0, so the row reads 12.50 in green; with `low` the
// balance is 0.5, under the threshold, and the text turns gray.
CreditsBalance balance(const std::string& paid, bool low) {
    // The flags follow the balance against the threshold, with outbound calling selected.
    CreditsBalance b({.lowCreditsThreshold = 1.0F, .isOutboundSelected = true});
    b.setBalance(low ? "0.5" : "20");
    b.setBalancePaid(paid);
    return b;
}

// The store row's lines above its buy button, and the button's line, as each state shows them.
constexpr const char* kRowHead = R"g(SettingsBuyCreditsCell frame=(0,0,390,192) row=0.0
  View frame=(0,0,390,192)
    ImageView tint=colorQvrnGreen image=ic_credits_on(template)
    Label text="Paid Credits" font=17.25/medium color=colorQvrnDarkBlack
    Label text="Paid credits are required for international calls." font=17.25/regular color=colorQvrnBlack lines=0
)g";
// Follows the balance line because the button is the last view added to the cell. The head gives
// the same height of 192 with and without this line, as a hidden button keeps its room in the
// layout.
constexpr const char* kBuyButton =
    R"g(    Button#credits.buy tint=colorQvrnGreen title="Buy 500 Credits ($4.99)" font=16.1/semibold titleColor=colorQvrnWhite background=ic_roundedflat_box_r6(template) insets=(8,16,8,16)
)g";
// Carries the blank line that fillFooter puts after this sentence, so leaving it out gives exactly
// kTerms.
constexpr const char* kPackSentence = "• This is a one-time In-App purchase that lets you buy 500 Credits for $4.99.\n\n";
constexpr const char* kTerms =
    "• Payment will be charged to iTunes Account at confirmation of purchase.\n\nSee our Privacy Policy & Terms of Use for details.";

TEST(SettingsCreditsViewController, ShowsTheBalanceThePackAndTheTerms) {
    struct Case {
        const char* name;
        std::optional<CreditsBalance> balance;
        std::vector<IAPItem> items;
        std::string balanceLine;
        bool buyButton;
    };
    // The last two cases reach the same result by different ways: an empty list, and a pack whose
    // price is missing. In both, the button and the purchase sentence go together, so one flag
    // covers them.
    const std::vector<Case> cases = {
        {"no balance", std::nullopt, {pack("500 Credits", "$4.99")}, "    ActivityIndicator#credits.spinner animating\n", true},
        {"low", balance("0.5", true), {pack("500 Credits", "$4.99")},
         "    Label#credits.balance text=\"0.50\" font=17/regular color=colorQvrnGray\n", true},
        {"normal", balance("12.5", false), {pack("500 Credits", "$4.99")},
         "    Label#credits.balance text=\"12.50\" font=17/regular color=colorQvrnGreen\n", true},
        {"no items", balance("12.5", false), {}, "    Label#credits.balance text=\"12.50\" font=17/regular color=colorQvrnGreen\n", false},
        {"an item without a price", balance("12.5", false), {pack("500 Credits", "")},
         "    Label#credits.balance text=\"12.50\" font=17/regular color=colorQvrnGreen\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case starts the counters at zero, which the checks for exactly one
        // request rely on.
        CreditsRig rig;
        rig.show(c.balance);
        EXPECT_EQ(rig.creditRequests, 1);
        EXPECT_EQ(rig.askedGroups, std::vector<std::string>{"credits"});
        rig.deliver(c.items);
        auto cell = rig.cell();
        ASSERT_TRUE(cell);
        // Hidden views are left out of the dump, so an exact match also proves that the label and
        // the spinner do not show together.
        EXPECT_EQ(rig.host.driver.dump(*cell), std::string(kRowHead) + c.balanceLine + (c.buyButton ? kBuyButton : ""));
        EXPECT_EQ(rig.screen->footer()->descriptionTextView->text(), std::string(c.buyButton ? kPackSentence : "") + kTerms);
        qv::testing::screenPicture(*rig.window, std::string("credits-") + c.name);
    }
}

TEST(SettingsCreditsViewController, EveryAppearanceAsksAgainAndAPushedBalanceReplacesTheSpinner) {
    CreditsRig rig;
    rig.show();
    rig.deliver({pack("500 Credits", "$4.99")});
    // The packs have arrived but no balance has, so the row still spins; the two kinds of data are
    // independent.
    EXPECT_TRUE(rig.cell()->activityIndicator->isAnimating());

    // A notice without the balance changes nothing; one with it is shown at once.
    rig.postBalance(platform::Value(platform::Value::Map{{"other", platform::Value("1")}}));
    EXPECT_FALSE(rig.screen->creditsBalance());
    // Sent in archived form, as the observer rebuilds the balance with fromArchive.
    CreditsBalance pushed;
    pushed.setBalancePaid("7.25");
    rig.postBalance(platform::Value(platform::Value::Map{{SettingsCreditsViewController::kNewCreditsBalanceKey, pushed.archive()}}));
    EXPECT_FALSE(rig.cell()->creditsLabel->isHidden());
    EXPECT_EQ(rig.cell()->creditsLabel->text(), "7.25");

    // Called directly to play a second appearance. Both requests go out again, and itemsDone now
    // holds the completion of the second one.
    rig.screen->viewWillAppear(false);
    EXPECT_EQ(rig.creditRequests, 2);
    EXPECT_EQ(rig.askedGroups.size(), 2U);
    // The list arriving after the screen has gone is dropped.
    auto late = std::move(rig.itemsDone);
    // `late` is still alive when expiry is checked at the end, so a strong capture inside it would
    // keep the screen alive and fail the test.
    std::weak_ptr<SettingsCreditsViewController> weak = rig.screen;
    // Replacing the root releases the navigation stack, and the reset below drops the rig's own
    // pointer; both hold the screen.
    rig.window->setRootViewController(std::make_shared<ui::ViewController>());  // the app keeps its windows
    rig.screen.reset();
    rig.host.settle();
    ASSERT_TRUE(late);
    late({pack("500 Credits", "$4.99")}, std::nullopt, std::nullopt);
    EXPECT_TRUE(weak.expired());
}

// Each case plays one tap. An empty `result` means the purchase must not start at all; otherwise
// it is the outcome given to the stored completion.
TEST(SettingsCreditsViewController, BuyingWaitsForTheConnectionAndFollowsTheOutcome) {
    struct Case {
        const char* name;
        bool logged;
        bool paymentsAllowed;
        std::optional<IAPPurchaseResult> result;  // none: no purchase starts
        std::optional<std::string> serviceMessage;
        bool pending;
        std::vector<std::string> events;
        int retries;
    };
    // In the last case a service message is supplied but must not turn up in the events, because a
    // waiting consumable leads to a retry and not to the support dialog.
    const std::vector<Case> cases = {
        {"offline", false, true, std::nullopt, std::nullopt, false, {}, 0},
        {"bought", true, true, IAPPurchaseResult::succeeded, std::nullopt, false, {}, 0},
        {"cancelled", true, true, IAPPurchaseResult::cancelled, std::nullopt, false, {}, 0},
        {"failed with the service's words", true, true, IAPPurchaseResult::failed, "Card declined", false, {"support: Card declined"}, 0},
        {"failed without words", true, true, IAPPurchaseResult::failed, std::nullopt, false, {"support: (default)"}, 0},
        {"failed with the credits still in the queue", true, true, IAPPurchaseResult::failed, "ignored", true, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CreditsRig rig;
        rig.logged = c.logged;
        rig.paymentsAllowed = c.paymentsAllowed;
        rig.pending = c.pending;
        rig.show();
        rig.deliver({pack("500 Credits", "$4.99")});
        ASSERT_TRUE(rig.host.driver.tap("credits.buy")) << rig.host.driver.lastError();
        rig.host.settle();
        if (!c.result) {
            EXPECT_TRUE(rig.bought.empty());
            // Offline, the tap must bring up the connecting alert and leave the purchase callback
            // untouched.
            EXPECT_TRUE(rig.presentation->presenting());
            continue;
        }
        EXPECT_EQ(rig.bought, std::vector<std::string>{"com.vormelian.credits.5"});
        ASSERT_TRUE(rig.purchaseDone);
        rig.purchaseDone(*c.result, std::nullopt, c.serviceMessage);
        rig.host.settle();
        EXPECT_EQ(rig.events, c.events);
        EXPECT_EQ(rig.retries, c.retries);
    }
}

// Tells two states apart: with no pack to offer the button is hidden, while forbidden payments
// leave it visible but disabled.
TEST(SettingsCreditsViewController, PaymentsNotAllowedLeaveTheButtonDisabled) {
    CreditsRig rig;
    rig.paymentsAllowed = false;
    rig.show();
    rig.deliver({pack("500 Credits", "$4.99")});
    EXPECT_FALSE(rig.cell()->subscribeButton->isHidden());
    EXPECT_FALSE(rig.cell()->subscribeButton->isEnabled());
}

TEST(SettingsCreditsViewController, AnUnconfirmedPurchaseIsResubmittedUntilTheUserGivesUp) {
    CreditsRig rig;
    rig.pending = true;
    rig.show();
    rig.deliver({pack("500 Credits", "$4.99")});
    ASSERT_TRUE(rig.host.driver.tap("credits.buy"));
    // Since `pending` is set, this failure goes to retryPurchase and shows no dialog, so the first
    // retry is counted at once.
    rig.purchaseDone(IAPPurchaseResult::failed, std::nullopt, std::nullopt);
    ASSERT_EQ(rig.retries, 1);

    // Failed again: the dialog with Retry; Retry resubmits 0.2 s later.
    rig.retryDone(IAPPurchaseResult::failed, std::nullopt, std::nullopt);
    ASSERT_EQ(rig.events, std::vector<std::string>{"support with retry"});
    rig.supportDone(true);
    // Pins kRetryDelay from both sides: at 199 ms the count is still 1, and one millisecond later,
    // at 200 ms, it is 2.
    rig.host.advanceBy(199ms);
    EXPECT_EQ(rig.retries, 1);
    rig.host.advanceBy(1ms);
    EXPECT_EQ(rig.retries, 2);

    // Verified this time: counted, and the loop ends.
    rig.retryDone(IAPPurchaseResult::succeeded, std::nullopt, std::nullopt);
    EXPECT_EQ(rig.events.back(), "iap_restored_consumable_after_failure");

    // Another round declined: nothing more is resubmitted.
    rig.retryDone = nullptr;
    ASSERT_TRUE(rig.host.driver.tap("credits.buy"));
    rig.purchaseDone(IAPPurchaseResult::failed, std::nullopt, std::nullopt);
    ASSERT_EQ(rig.retries, 3);
    rig.retryDone(IAPPurchaseResult::failed, std::nullopt, std::nullopt);
    rig.supportDone(false);
    // Five times the retry delay, so a resubmission that had been scheduled would have run by now.
    rig.host.advanceBy(1s);
    EXPECT_EQ(rig.retries, 3);

    // Nothing pending any more: no dialog.
    const auto before = rig.events.size();
    // The completion was not moved away, so it can be called once more with another result. A
    // cancelled one takes the default branch of the switch, which adds no event and opens no
    // dialog.
    rig.retryDone(IAPPurchaseResult::cancelled, std::nullopt, std::nullopt);
    EXPECT_EQ(rig.events.size(), before);
}

TEST(SettingsCreditsViewController, TheFooterOpensTheTermsAndTheCallingRates) {
    CreditsRig rig;
    rig.show();
    rig.deliver({pack("500 Credits", "$4.99")});
    auto& text = *rig.screen->footer()->descriptionTextView;
    // The footer has been filled at least twice by now, on the first layout and after the
    // delivery, so a single link shows that removeLinks works.
    ASSERT_EQ(text.actions().size(), 1U);  // filled again on each reload, never stacked
    rig.screen->tableView()->reloadData();
    rig.host.settle();
    ASSERT_EQ(text.actions().size(), 1U);
    // Runs the link's handler directly in place of a tap on the words.
    text.actions().front().handler();
    EXPECT_EQ(rig.events, std::vector<std::string>{"terms of use"});

    ASSERT_TRUE(rig.host.driver.tap("purchase.footer.countries")) << rig.host.driver.lastError();
    rig.host.settle();
    // The rates screen arrives inside a DismissibleNavController, so the title and the Close
    // button are checked on its top controller.
    auto shown = std::dynamic_pointer_cast<DismissibleNavController>(rig.presentation->topPresentedViewController());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->topViewController()->title(), "Calling Rates");
    EXPECT_TRUE(shown->topViewController()->navigationItem().rightBarButtonItem());
}

TEST(SettingsCreditBalanceTableViewCell, ShowsASpinnerUntilTheBalanceIsKnown) {
    ui::testing::UITestHost host;
    ui::Bundle bundle;
    // A bundle of its own has none of the rows yet, so this call runs the full registration.
    installCreditsNibs(bundle);
    auto nib = bundle.nibNamed("SettingsCreditBalanceTableViewCell");
    ASSERT_TRUE(nib);
    auto cell = std::dynamic_pointer_cast<SettingsCreditBalanceTableViewCell>(nib->instantiate());
    ASSERT_TRUE(cell);
    // The color is set in awakeFromNib, so this also shows that the factory called it.
    EXPECT_EQ(cell->backgroundColor(), UIColor::qvrnLightGray());
    auto value = cell->labelPaidCreditsValue.lock();
    auto spinner = cell->activityIndicator.lock();
    // The cell holds these weakly; that they can still be locked after the factory has returned
    // shows that the content view keeps them.
    ASSERT_TRUE(value && spinner && cell->labelPaidCredits.lock());

    struct Case {
        std::optional<std::string> paid;  // none: no balance
        bool spinning;
        std::string shown;
    };
    // Going from none to "3" and back to none checks both directions on one cell: the spinner has
    // to start again and the old amount has to hide.
    for (const Case& c : {Case{std::nullopt, true, ""}, Case{"3", false, "3.00"}, Case{std::nullopt, true, ""}}) {
        SCOPED_TRACE(c.paid.value_or("none"));
        std::optional<CreditsBalance> balance;
        if (c.paid) {
            balance.emplace();
            balance->setBalancePaid(*c.paid);
        }
        cell->setCreditsBalance(balance);
        EXPECT_EQ(spinner->isAnimating(), c.spinning);
        EXPECT_EQ(value->isHidden(), c.spinning);
        if (!c.spinning) {
            // Checked just while the label is visible, because without a balance it holds the text
            // of a default balance behind the spinner.
            EXPECT_EQ(value->text(), c.shown);
        }
    }
}

}  // namespace
}  // namespace qv
