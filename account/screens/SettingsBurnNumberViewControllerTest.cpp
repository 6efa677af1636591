/*
 * Drives the burn-number screen through taps in a test host and checks the row it draws, the order
 * of its outward calls and what it shows when a step fails. The screen reaches the outside through
 * a table of fake links that write to one shared log. The purchase and revoke fakes also park
 * their completions in fixture fields, so a test decides when and how each is answered. A test
 * sets the fields, calls show(), taps and confirms, then answers purchase and revoke on the paid
 * path or revoke alone on the free one. The log carries over from one show() to the next, so tests
 * that loop over cases clear it or count across them.
 */
#include "account/screens/SettingsBurnNumberViewController.h"

#include <gtest/gtest.h>

#include "account/NumberBurnRequest.h"
#include "account/screens/testing/RegistrationScreensFixture.h"
#include "foundation/views/WidgetTestSupport.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/NavigationController.h"
#include "session/VCardStanzaHandler.h"
#include "session/ZRStanza.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using Screen = SettingsBurnNumberViewController;

// Builds the profile from a stanza, so the attribute names go through the real parsing. An
// attribute left out is absent rather than empty: {{"fn", "Ann"}} gives a profile with no "did",
// which the paid test uses as the numberless one.
std::shared_ptr<const XmppVCardInfo> profileWith(ZRStanza::Attributes attributes) {
    auto stanza = ZRStanza::initWithName("sip-vCard");
    for (const auto& [name, value] : attributes) stanza->addAttributeNamed(name, value);
    return XmppVCardInfo::initWithStanza(stanza);
}

// The fixture owns the host, the fakes and the values they answer with. The links capture this, so
// a screen made by show() must not call them once the fixture is gone.
class BurnNumberScreenTest : public ::testing::Test {
protected:
    // Another queue is installed process-wide: the screen's spinner goes through the one it is given.
    BurnNumberScreenTest() { ModalPresentationQueue::setInstance(installed); }
    // Clears the process-wide queue so that the next test does not inherit one built on this
    // test's app. The destructor body runs before the members are destroyed, so the host still
    // exists here.
    ~BurnNumberScreenTest() override { ModalPresentationQueue::setInstance({}); }

    // The lambdas read the fixture's fields when they are called, not when the table is made. A
    // test can therefore change logged or pendingConsumable on a screen already shown, while
    // alerts and presentation are shared pointers fixed at this point.
    Screen::Links links() {
        Screen::Links made;
        made.isLogged = [this] { return logged; };
        made.showConnectingAlert = [this] { log.push_back("connecting alert"); };
        made.alerts = alerts;
        made.presentation = queue;
        // The alert's follow-up function is dropped, so whatever the screen would do after the
        // message closes does not run in these tests.
        made.showMessage = [this](const std::string& message, std::function<void()>) { log.push_back("alert " + message); };
        made.burnGroupID = [] { return std::string("burn"); };
        // Answers before it returns, so the prices are already there when the requesting call
        // comes back. An unset price stands for a store without a price list and gives an empty
        // vector.
        made.itemsInGroup = [this](const std::string& group, PurchaseHelper::ItemsCompletion done) {
            log.push_back("items " + group);
            done(price ? std::vector<IAPItem>{item()} : std::vector<IAPItem>{}, std::nullopt, std::nullopt);
        };
        made.canMakePayments = [] { return true; };
        // Logs the request and keeps the completion without calling it: the purchase stays open
        // until the test answers through the purchase field.
        made.purchaseItem = [this](const IAPItem& bought, PurchaseCompletion done) {
            log.push_back("purchase " + bought.productIdentifier);
            purchase = std::move(done);
        };
        made.hasPendingConsumablePurchases = [this] { return pendingConsumable; };
        // Shares the purchase field with purchaseItem. The log line is what tells a retry from a
        // new purchase.
        made.retryPurchaseForConsumable = [this](PurchaseCompletion done) {
            log.push_back("retry pending");
            purchase = std::move(done);
        };
        made.showContactSupport = [this](const std::optional<std::string>& message) {
            log.push_back("contact support " + message.value_or("(none)"));
        };
        // Answers true at once, as if the user had chosen to retry, which sends the screen back to
        // the pending purchase.
        made.showContactSupportWithRetry = [this](std::function<void(bool)> done) {
            log.push_back("contact support with retry");
            done(true);
        };
        made.profile = [this] { return profile; };
        made.myPhoneNumber = [this] { return number; };
        made.showBurnNumberFaqPage = [this] { log.push_back("faq"); };
        // Runs the work at once whatever logged says. The log line still proves that the screen
        // went through the login wait before it revoked.
        made.showHUDTillLoggedAndExec = [this](std::function<void()> work) {
            log.push_back("wait for login");
            work();
        };
        // Parks the completion like purchaseItem does, so the spinner and the locked buttons can
        // be examined while the request is open.
        made.resetNumber = [this](XmppRegistrationStanzaHandler::RevokeCompletion done) {
            log.push_back("revoke-number");
            revoke = std::move(done);
        };
        made.setPhoneNumberPreviouslyBurned = [this](bool burned) { log.push_back(burned ? "burned mark" : "burned mark taken back"); };
        made.trackBurnStep = [this](const std::string& action) { log.push_back("BurnNumber " + action); };
        // An event without parameters logs its bare name. A non-empty map must hold a text under
        // "track_id", because it is dereferenced here: "consume_burn" with "free" becomes
        // "consume_burn track_id=free".
        made.analyticsEvent = [this](const std::string& event, const platform::Value::Map& info) {
            log.push_back(event + (info.empty() ? "" : " track_id=" + *info.at("track_id").asText()));
        };
        made.showRootProgress = [this] { log.push_back("overlay"); };
        made.hideRootProgress = [this] { log.push_back("overlay hidden"); };
        made.freeBurnerShowInterstitialAd = [this] { return interstitialWanted; };
        made.interstitialLoadPending = [this] { return interstitialPending; };
        // Answers at once with interstitialLoads; false plays an advertisement that could not be
        // loaded.
        made.loadInterstitial = [this](std::function<void(bool)> done) {
            log.push_back("load interstitial");
            done(interstitialLoads);
        };
        made.showInterstitial = [this](std::function<void(bool)> done) {
            log.push_back("show interstitial");
            done(true);
        };
        return made;
    }

    // Needs a set price, since it dereferences the optional. The items link calls it just in that
    // case.
    IAPItem item() const {
        IAPItem made;
        made.productIdentifier = "burn.1";
        made.displayName = "Number Burn";
        made.price = *price;
        return made;
    }

    // Builds a new screen with a new links table and replaces the previous one, so changes to
    // profile or price take effect with the next call. The screen is the root of a navigation
    // stack, and the stack is what the host shows.
    std::shared_ptr<Screen> show() {
        screen = std::make_shared<Screen>(host.host.rt.runtime, links());
        stack = std::make_shared<ui::NavigationController>(screen);
        host.host.show(stack);
        return screen;
    }
    // The burn offer is the first row of the first section. The result can be null, so the caller
    // asserts it before use.
    std::shared_ptr<ui::TableViewCell> row() { return screen->tableView()->cellForRow({0, 0}); }
    // Opens the confirmation and picks one of its buttons by title. The two settle() calls let the
    // alert appear before it is tapped and its choice take effect before the caller looks. A
    // failed ASSERT leaves this helper but not the calling test, which is why tests go on to check
    // purchase or revoke themselves.
    void tapButtonAndConfirm(const std::string& choice = "Burn now") {
        ASSERT_TRUE(host.host.driver.tap("burn.button"));
        host.host.settle();
        ASSERT_TRUE(host.host.driver.tap(choice));
        host.host.settle();
    }
    // Posts the profile in its archived form under the handler's own key, the shape in which the
    // screen receives an update, rather than calling the screen directly.
    void postProfile(const std::shared_ptr<const XmppVCardInfo>& info) {
        host.host.rt.center.post(VCardStanzaHandler::kVCardUpdatedNotification, nullptr,
                                 platform::Value(platform::Value::Map{{VCardStanzaHandler::kVCardInfoKey, info->archive()}}));
        host.host.settle();
    }

    // Must stay the first member: queue refers into it, and installed and alerts are built from
    // its app, so it has to be constructed before them and destroyed after them.
    testing::QueueHost host;
    std::shared_ptr<testing::RecordingQueue>& queue = host.queue;
    // Stands in the process-wide place as a trap. It must stay untouched, because the screen has
    // to use the queue from its links.
    std::shared_ptr<testing::RecordingQueue> installed = std::make_shared<testing::RecordingQueue>(host.host.app);
    std::shared_ptr<testing::PresentingAlerts> alerts = std::make_shared<testing::PresentingAlerts>(host.host.app);
    bool logged = true;
    std::optional<std::string> price = "$1.99";
    bool pendingConsumable = false;
    bool interstitialWanted = true;
    bool interstitialPending = false;
    bool interstitialLoads = true;
    // A "brn" of "0" without "brn-free" leads to the paid row, so tests that set no profile start
    // on the purchase path.
    std::shared_ptr<const XmppVCardInfo> profile = profileWith({{"did", "+15125550100"}, {"brn", "0"}});
    std::string number = "(512) 555-0100";
    std::vector<std::string> log;
    // Completion of the open purchase or retry; empty means that nothing is waiting for an answer.
    PurchaseCompletion purchase;
    XmppRegistrationStanzaHandler::RevokeCompletion revoke;
    std::shared_ptr<Screen> screen;
    std::shared_ptr<ui::NavigationController> stack;
};

// Compares the row's dumped labels and button with the full expected text for five combinations of
// profile and price list.
TEST_F(BurnNumberScreenTest, TheRowIsFreeOrPaidByTheProfileAndThePriceList) {
    // The dump lists "runs" because the price is set in a medium font inside a regular sentence.
    // Without a price there is nothing to set apart, and the third text below has no runs.
    const std::string paid =
        "    Label text=\"Burn Your Number\" font=17.25/medium color=colorQvrnDarkBlack\n"
        "    Label text=\"This is a one-time In-App purchase that lets you burn your current number and get a new Vormelian "
        "number for $1.99. Your account information, calls, and chat history will not change.\" font=17/regular color=label "
        "runs=\"This is a one-time In-App purchase that lets you burn your current number and get a new Vormelian number for "
        "\"{17.25/regular colorQvrnBlack} \"$1.99\"{17.25/medium colorQvrnBlack} \". Your account information, calls, and chat "
        "history will not change.\"{17.25/regular colorQvrnBlack} lines=0\n"
        "    Button#burn.button bg=clear tint=colorQvrnBlue title=\"Buy\" font=15/regular titleColor=colorQvrnBlue "
        "background=ic_rounded_box_r6(template) insets=(8,16,8,16)\n";
    const std::string free =
        "    Label text=\"Free Number Burn\" font=17.25/medium color=colorQvrnDarkBlack\n"
        "    Label text=\"This Free Burn replaces your current number with a new one. Your account information, calls and chat "
        "history will not change. Give it a try!\" font=17/regular color=label lines=0\n"
        "    Button#burn.button bg=clear tint=colorQvrnBlue title=\"Burn now\" font=15/regular titleColor=colorQvrnBlue "
        "background=ic_rounded_box_r6(template) insets=(8,16,8,16)\n";
    // No price list: no button, and the sentence keeps its empty price.
    const std::string paidWithoutPrices =
        "    Label text=\"Burn Your Number\" font=17.25/medium color=colorQvrnDarkBlack\n"
        "    Label text=\"This is a one-time In-App purchase that lets you burn your current number and get a new Vormelian "
        "number for . Your account information, calls, and chat history will not change.\" font=17/regular color=label "
        "lines=0\n";
    struct Case {
        const char* name;
        std::shared_ptr<const XmppVCardInfo> profile;
        std::optional<std::string> price;
        std::string row;
    };
    // A missing profile counts as paid. Either a "brn" of "2" or "brn-free" set to "true" makes
    // the row free, and the last case shows that a free row keeps its button even without a price
    // list.
    const Case cases[] = {
        {"paid", profileWith({{"did", "+15125550100"}, {"brn", "0"}}), "$1.99", paid},
        {"no-profile", nullptr, "$1.99", paid},
        {"paid-no-prices", profileWith({{"did", "+15125550100"}}), std::nullopt, paidWithoutPrices},
        {"free-balance", profileWith({{"did", "+15125550100"}, {"brn", "2"}}), "$1.99", free},
        {"free-offer", profileWith({{"did", "+15125550100"}, {"brn-free", "true"}}), std::nullopt, free},
    };
    for (const Case& c : cases) {
        profile = c.profile;
        price = c.price;
        show();
        auto cell = row();
        ASSERT_TRUE(cell) << c.name;
        const std::string dump = host.host.driver.dump(*cell);
        // Cuts off the lines before the first label, so the comparison covers the texts and the
        // button; the icon is checked by itself below. The assertion that follows is needed
        // because substr throws when given npos.
        const auto body = dump.find("    Label");
        ASSERT_NE(body, std::string::npos) << dump;
        EXPECT_EQ(dump.substr(body), c.row) << c.name;
        EXPECT_NE(dump.find("ImageView image=regularBurnIcon.png\n"), std::string::npos) << c.name;
        qv::testing::screenPicture(*host.host.app.keyWindow(), std::string("burn-") + c.name);
    }
    // Five cases call show() five times on one log, so this also shows that the price list is
    // requested once per screen, for free rows too.
    EXPECT_EQ(std::count(log.begin(), log.end(), "items burn"), 5);
}

// The link's handler is called directly instead of tapping the text. The footer must have exactly
// one action and the header none.
TEST_F(BurnNumberScreenTest, TheReasonsLinkToTheFaqPage) {
    show();
    auto footer = host.host.driver.find<LinkableTextView>("burn.footer");
    ASSERT_TRUE(footer);
    EXPECT_NE(footer->text().find("Why burn your number?\n\n \u2219  Online dating"), std::string::npos);
    ASSERT_EQ(footer->actions().size(), 1u);
    footer->actions()[0].handler();
    EXPECT_EQ(log.back(), "faq");
    auto header = host.host.driver.find<LinkableTextView>("burn.header");
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->actions().empty());
    EXPECT_NE(header->text().find("\nPlease note, burning a number is irreversible."), std::string::npos);
}

// Follows the paid path from confirmation to the end of the spinner, answering the purchase, the
// revoke and the profile update one at a time.
TEST_F(BurnNumberScreenTest, APaidBurnBuysThenRevokesAndWaitsForTheNumberlessProfile) {
    std::vector<std::string> posted;
    // Records the previous number from the notification, or "(none)" when the key is absent, so
    // the comparison below checks both the number of posts and their content.
    auto observer = host.host.rt.center.addObserver(NumberBurnRequest::kDidBurnNotification, nullptr, [&](const platform::Notification& note) {
        const auto* previous = note.userInfo.find(NumberBurnRequest::kPreviousNumberKey);
        posted.push_back(previous && previous->asText() ? *previous->asText() : "(none)");
    });
    show();
    tapButtonAndConfirm();
    EXPECT_EQ(alerts->shown.back(),
              "Burn number: Please confirm you wish to burn (512) 555-0100. This action is irreversible.\nNone of your existing "
              "data will change.");
    ASSERT_TRUE(purchase);
    EXPECT_TRUE(screen->forbidIntercationWithActionButtons());
    // A second tap while the purchase runs is ignored.
    const auto shownBefore = alerts->shown.size();
    ASSERT_TRUE(host.host.driver.tap("burn.button"));
    host.host.settle();
    EXPECT_EQ(alerts->shown.size(), shownBefore);

    // exchange empties the field before the completion runs. The completion may store a new one in
    // the same field, and without this step it would overwrite the function being executed.
    std::exchange(purchase, nullptr)(IAPPurchaseResult::succeeded, std::nullopt, std::nullopt);
    host.host.settle();
    ASSERT_TRUE(revoke);
    ASSERT_TRUE(screen->waitingVC());
    EXPECT_EQ(queue->current(), screen->waitingVC());
    EXPECT_EQ(screen->waitingVC()->titleLabel()->text(), "Burning your old number...");
    std::exchange(revoke, nullptr)(true, "");
    host.host.settle();
    // The buttons are released as soon as the revoke succeeds, although the spinner still waits
    // for a profile without the number.
    EXPECT_FALSE(screen->forbidIntercationWithActionButtons());
    // The posted text is the formatted number from myPhoneNumber, not the "+15125550100" of the
    // profile.
    EXPECT_EQ(posted, std::vector<std::string>{"(512) 555-0100"});
    // The spinner stays through a profile that still has the number, and goes with the numberless one.
    postProfile(profileWith({{"did", "+15125550100"}}));
    EXPECT_TRUE(screen->waitingVC());
    postProfile(profileWith({{"fn", "Ann"}}));
    EXPECT_FALSE(screen->waitingVC());
    // The whole log is compared, so an extra or misplaced step fails too. The burned mark has to
    // come before the revoke request.
    EXPECT_EQ(log, (std::vector<std::string>{"items burn", "BurnNumber burn_yes_sure", "purchase burn.1", "wait for login",
                                             "BurnNumber burn_starting", "burned mark", "revoke-number"}));
    EXPECT_EQ(queue->dismissed.size(), 1u);
    EXPECT_TRUE(installed->untouched());
}

// Checks that an advertisement is tried when it is wanted, not already loading and not ruled out
// by the profile, and that the burn goes ahead whatever comes of it.
TEST_F(BurnNumberScreenTest, FreeBurnsTryTheInterstitialOnlyWhenItCanBeShown) {
    struct Case {
        const char* name;
        std::shared_ptr<const XmppVCardInfo> profile;
        bool wanted;
        bool pending;
        bool loads;
        std::vector<std::string> steps;
    };
    const auto withAds = profileWith({{"did", "+15125550100"}, {"brn-free", "true"}});
    // Differs from withAds by "hr" and "hn" alone, both "false"; with them the screen logs the
    // no-ads event and shows no overlay.
    const auto withoutAds = profileWith({{"did", "+15125550100"}, {"brn-free", "true"}, {"hr", "false"}, {"hn", "false"}});
    // The common tail of the five cases. "consume_burn" follows "revoke-number" although the
    // revoke has not been answered, so it is logged on sending and not on success.
    const std::vector<std::string> revoked{"wait for login", "BurnNumber burn_starting", "burned mark", "revoke-number", "consume_burn track_id=free"};
    // Puts a case's advertisement steps in front of the common tail. It takes its vector by value
    // and can therefore extend it freely.
    auto then = [&](std::vector<std::string> first) {
        first.insert(first.end(), revoked.begin(), revoked.end());
        return first;
    };
    // The overlay covers the loading alone. When the load fails it is hidden and the burn steps
    // follow directly; when it succeeds it is hidden before the advertisement is shown.
    const Case cases[] = {
        {"no ads", withoutAds, true, false, true, then({"free_burn_interstitial_attempt_noads"})},
        {"not configured", withAds, false, false, true, revoked},
        {"load pending elsewhere", withAds, true, true, true,
         then({"overlay", "free_burn_interstitial_attempt", "overlay hidden"})},
        {"load fails", withAds, true, false, false,
         then({"overlay", "free_burn_interstitial_attempt", "load interstitial", "overlay hidden"})},
        {"shown", withAds, true, false, true,
         then({"overlay", "free_burn_interstitial_attempt", "load interstitial", "overlay hidden", "show interstitial",
               "free_burn_interstitial_done"})},
    };
    for (const Case& c : cases) {
        profile = c.profile;
        interstitialWanted = c.wanted;
        interstitialPending = c.pending;
        interstitialLoads = c.loads;
        show();
        tapButtonAndConfirm();
        log.erase(log.begin(), log.begin() + 2);  // the items and "burn_yes_sure"
        EXPECT_EQ(log, c.steps) << c.name;
        log.clear();
        // The revoke is left unanswered in this test, so the spinner would still be up when the
        // next case shows its screen.
        if (screen->waitingVC()) screen->waitingVC()->dismissActivityViewControllerWithCompletion({});
        host.host.settle();
    }
}

// Uses a free burn so that no purchase has to be answered, and "hr" and "hn" set to "false" so
// that no advertisement steps come in between.
TEST_F(BurnNumberScreenTest, ARevokeFailureShowsItsTextOnceTheSpinnerIsGone) {
    struct Case {
        const char* answer;
        const char* shown;
    };
    // An empty answer falls back to the general text; any other text is shown as it came.
    const Case cases[] = {
        {"", "alert Failed to burn the number, please try again later or contact support."},
        {"Number is locked", "alert Number is locked"},
    };
    for (const Case& c : cases) {
        profile = profileWith({{"did", "+15125550100"}, {"brn", "1"}, {"hr", "false"}, {"hn", "false"}});
        show();
        tapButtonAndConfirm();
        ASSERT_TRUE(revoke);
        // Kept before the revoke is answered, because waitingVC() is empty afterwards and the
        // dismissed screen could no longer be compared.
        auto spinner = screen->waitingVC();
        ASSERT_TRUE(spinner);
        std::exchange(revoke, nullptr)(false, c.answer);
        host.host.settle();
        EXPECT_FALSE(screen->waitingVC());
        EXPECT_EQ(queue->dismissed.back(), spinner);
        EXPECT_EQ(log.back(), c.shown);
        EXPECT_NE(std::find(log.begin(), log.end(), "BurnNumber burn_failed"), log.end());
        log.clear();
    }
}

// The placeholder belongs to the confirmation text alone: with an empty number the notification
// must leave the key out, not carry the placeholder or an empty text.
TEST_F(BurnNumberScreenTest, WithoutAKnownNumberTheConfirmationShowsThePlaceholderButNoneIsPosted) {
    number.clear();
    std::vector<bool> carriedANumber;
    auto observer = host.host.rt.center.addObserver(NumberBurnRequest::kDidBurnNotification, nullptr, [&](const platform::Notification& note) {
        carriedANumber.push_back(note.userInfo.find(NumberBurnRequest::kPreviousNumberKey) != nullptr);
    });
    profile = profileWith({{"brn-free", "true"}, {"hr", "false"}, {"hn", "false"}});
    show();
    tapButtonAndConfirm();
    EXPECT_NE(alerts->shown.back().find("burn (XXX) XXX-XXXX. This action"), std::string::npos) << alerts->shown.back();
    ASSERT_TRUE(revoke);
    std::exchange(revoke, nullptr)(true, "");
    // One entry means one post, and false means the key was absent. No settle() comes before it,
    // so the notification has to be posted while the revoke answer is handled.
    EXPECT_EQ(carriedANumber, std::vector<bool>{false});
}

TEST_F(BurnNumberScreenTest, CancelOrNoConnectionSendsNothing) {
    show();
    tapButtonAndConfirm("Cancel");
    EXPECT_EQ(log, (std::vector<std::string>{"items burn", "BurnNumber burn_no_stop"}));
    // Changes the connection under the screen already shown. The button is then tapped without a
    // choice, since the connecting alert comes in place of the confirmation.
    logged = false;
    log.clear();
    ASSERT_TRUE(host.host.driver.tap("burn.button"));
    host.host.settle();
    EXPECT_EQ(log, std::vector<std::string>{"connecting alert"});
    EXPECT_FALSE(purchase);
    EXPECT_FALSE(revoke);
}

// First a failure with nothing pending, then a chain on the same screen: purchase fails, retry
// fails, the user retries, and the last retry succeeds.
TEST_F(BurnNumberScreenTest, AFailedPurchaseRetriesAPendingOneOrOffersSupport) {
    show();
    tapButtonAndConfirm();
    std::exchange(purchase, nullptr)(IAPPurchaseResult::failed, "Store closed", std::nullopt);
    host.host.settle();
    EXPECT_FALSE(screen->forbidIntercationWithActionButtons());
    // Looks at the last two entries: the store's text goes to the support prompt, and the price
    // list is then requested again.
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"contact support Store closed", "items burn"}));

    // A consumable still waiting in the store is retried, and again 0.2 s after "Retry".
    pendingConsumable = true;
    log.clear();
    tapButtonAndConfirm();
    // The retry starts inside this call, so the purchase field already holds the new completion
    // when the next line reads the log.
    std::exchange(purchase, nullptr)(IAPPurchaseResult::failed, std::nullopt, std::nullopt);
    EXPECT_EQ(log.back(), "retry pending");
    std::exchange(purchase, nullptr)(IAPPurchaseResult::failed, std::nullopt, std::nullopt);
    EXPECT_EQ(log.back(), "contact support with retry");
    // The delay is tested from both sides: at 199 ms nothing has been requested, and one more
    // millisecond reaches 200 ms and starts the retry.
    host.host.rt.advanceBy(std::chrono::milliseconds(199));
    EXPECT_FALSE(purchase);
    host.host.rt.advanceBy(std::chrono::milliseconds(1));
    ASSERT_TRUE(purchase);
    std::exchange(purchase, nullptr)(IAPPurchaseResult::succeeded, std::nullopt, std::nullopt);
    host.host.settle();
    EXPECT_TRUE(revoke);
    // The late success logs the restored consumable and carries on to the revoke like an ordinary
    // purchase.
    EXPECT_NE(std::find(log.begin(), log.end(), "iap_restored_consumable_after_failure"), log.end());
}

// The two functions are static and take the tracker as an argument, so no screen is shown here.
TEST_F(BurnNumberScreenTest, TheSettingsOpenersLogTheirSteps) {
    std::vector<std::string> steps;
    auto track = [&](const std::string& action) { steps.push_back(action); };
    Screen::logGetNewNumber(track);
    Screen::logBurnButtonClicked(track);
    EXPECT_EQ(steps, (std::vector<std::string>{"get_new_number_clicked", "burn_btn_clicked"}));
}

}  // namespace
}  // namespace qv
