/*
 * Plays the two account-closing screens through a test host: it taps and types by accessibility
 * identifier, answers the request on a test stream and checks what the user and the app would
 * notice. The closures made by `links()` do no real work but write to `log`, `shownAlerts` and
 * `alertDismissed`, so the order of side effects can be read from `log`. A run goes from the
 * notice to the confirmation screen, then through the typed word, the last alert, the request and
 * its answer. Tests that loop over cases reuse one fixture, and so clear the records and build new
 * screens for each row.
 */
#include "account/screens/CloseAccountViewController.h"

#include <gtest/gtest.h>

#include "account/screens/testing/RegistrationScreensFixture.h"
#include "foundation/views/WidgetTestSupport.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/ui/NavigationController.h"
#include "session/FeatureStanzaHandlers.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

namespace ui = platform::ui;

class CloseAccountScreensTest : public ::testing::Test {
protected:
    // The member initialisers have already made the handler on this stream when the body readies
    // it.
    CloseAccountScreensTest() { under.makeReady(); }

    // The closures read `logged`, `appleCode` and `apple` when they are called, so a test may
    // change these after the screen exists. `alerts` and `presentation` are copied right here and
    // must be set before `links()` runs.
    CloseAccountViewController::Links links() {
        CloseAccountViewController::Links made;
        made.manageSubscriptions = [this] { log.push_back("manage subscriptions"); };
        auto& confirm = made.confirmation;
        confirm.isLogged = [this] { return logged; };
        confirm.showConnectingAlert = [this] { log.push_back("connecting alert"); };
        confirm.alerts = alerts;
        // Keeps the callback instead of running it. The alert counts as still open until a test
        // calls `alertDismissed`, which is how the work after dismissal is told apart from the
        // work before it.
        confirm.showAlert = [this](const std::string& title, const std::string& message, std::function<void()> dismissed) {
            shownAlerts.emplace_back(title, message);
            alertDismissed = std::move(dismissed);
        };
        confirm.analyticsEvent = [this](const std::string& event) { log.push_back(event); };
        confirm.presentation = presentation;
        // Makes new parts on each call, and picks the source of the Apple code at that moment.
        confirm.closing = [this] {
            auto parts = std::make_shared<AccountClosing::Parts>();
            parts->handler = [this] { return handler; };
            if (apple) {
                parts->reauthorizationCode = AccountClosing::appleReauthorization(*apple);
            } else {
                // Answers at once with success and whatever `appleCode` holds; nullopt stands for
                // an account that has no Apple code to send.
                parts->reauthorizationCode = [this](std::function<void(bool, std::optional<std::string>)> done) { done(true, appleCode); };
            }
            parts->stopConnection = [this] { log.push_back("stop"); };
            parts->clearStoredData = [this] { log.push_back("clear store"); };
            parts->clearCallHistory = [this] { log.push_back("clear history"); };
            parts->resetAccount = [this] { log.push_back("new account"); };
            parts->startConnection = [this] { log.push_back("start"); };
            parts->postProfileUpdated = [this] { log.push_back("vcard updated"); };
            return parts;
        };
        return made;
    }

    // The notice screen, then the confirmation screen on top of it.
    void showConfirmation() {
        // Replaces both screens on every call, so each row of a loop starts with an empty word
        // field and a stack of its own.
        first = std::make_shared<CloseAccountViewController>(links());
        stack = std::make_shared<ui::NavigationController>(first);
        host.host.show(stack);
        ASSERT_TRUE(host.host.driver.tap("closeAccount.continue"));
        host.host.settle();
        // The button must have pushed exactly one screen on top of the notice.
        ASSERT_EQ(stack->viewControllers().size(), 2u);
    }
    // Looks the button up anew each time and dereferences the result, so it may be used only while
    // the confirmation screen is showing. The same holds for `word()`.
    ui::Button& closeButton() { return *host.host.driver.find<ui::Button>("closeAccount.close"); }
    ui::TextField& word() { return *host.host.driver.find<ui::TextField>("closeAccount.word"); }

    // Comes first because `alerts` and `under` are built from its app and runtime, and `handler`
    // in turn from the stream in `under`.
    testing::QueueHost host;
    std::shared_ptr<testing::PresentingAlerts> alerts = std::make_shared<testing::PresentingAlerts>(host.host.app);
    testing::StreamUnderTest under{host.host.rt.runtime};
    std::shared_ptr<CloseAccountStanzaHandler> handler = QVRNStanzaHandler::initWithStream<CloseAccountStanzaHandler>(under.stream);
    bool logged = true;
    std::optional<std::string> appleCode;
    std::vector<std::string> log;
    std::vector<std::pair<std::string, std::string>> shownAlerts;
    std::function<void()> alertDismissed;
    std::shared_ptr<CloseAccountViewController> first;
    std::shared_ptr<ui::NavigationController> stack;
    // The presentation queue handed to the screen; none: the installed one.
    std::shared_ptr<ModalPresentationQueue> presentation;
    // The sign-in with Apple the closing asks, when set (else `appleCode` answers).
    platform::testing::TemporaryFolder folder;
    // Stores its values in `folder`, which is therefore declared before it.
    platform::UserDefaults defaults{folder.path(), "standard"};
    platform::AppleIdProvider appleIds;
    // Null unless a test sets it, and that alone decides which branch `closing` takes. Being
    // declared after `defaults` and `appleIds`, which it is built with, it is destroyed before
    // them.
    std::unique_ptr<ThirdPartyRegAppleAdapter> apple;
};

// Compares the full dump of each screen, so wording, fonts, colours and the order of views are all
// fixed by this test.
TEST_F(CloseAccountScreensTest, TheNoticeLinksToTheSubscriptionsAndLeadsToTheConfirmation) {
    first = std::make_shared<CloseAccountViewController>(links());
    stack = std::make_shared<ui::NavigationController>(first);
    host.host.show(stack);
    EXPECT_EQ(host.host.driver.dump(*first->contentView()),
              "View#detail.content\n"
              "  LinkableLabel#closeAccount.notice interactive text=\"Closing your account gives up your Vormelian number and "
              "removes your calls, texts and voicemails from this device for good. It does not cancel your subscriptions: "
              "manage them first in Account Settings.\" font=14.95/regular color=colorQvrnDarkGray runs=\"Closing your account "
              "gives up your Vormelian number and removes your calls, texts and voicemails from this device for good. It does "
              "not cancel your subscriptions: manage them first in \"{14.95/regular colorQvrnDarkGray} \"Account "
              "Settings\"{14.95/medium colorQvrnBlue} \".\"{14.95/regular colorQvrnDarkGray} lines=0\n"
              "  Button#closeAccount.continue tint=colorQvrnBlue title=\"Continue\" font=16.1/semibold "
              "titleColor=colorQvrnWhite background=ic_roundedflat_box_r6(template) insets=(8,16,8,16)\n");
    qv::testing::screenPicture(*host.host.app.keyWindow(), "close-account-notice");
    // One action means that the link phrase was found in the notice; the dump above shows it as a
    // run of its own, medium weight and blue.
    ASSERT_EQ(first->noticeLabel()->actions().size(), 1u);
    // Calls the link's handler directly, without a simulated touch on the text.
    first->noticeLabel()->actions()[0].handler();
    EXPECT_EQ(log, std::vector<std::string>{"manage subscriptions"});
    ASSERT_TRUE(host.host.driver.tap("closeAccount.continue"));
    host.host.settle();
    // The confirmation screen opens with the word field already being edited and Close Account
    // disabled.
    EXPECT_EQ(host.host.driver.dump(*stack->topViewController()->view()),
              "View frame=(0,0,390,844)\n"
              "  View#detail.alert\n"
              "  View#detail.content\n"
              "    Label text=\"To close your account, type CLOSE below and tap Close Account.\" font=14.95/regular "
              "color=colorQvrnDarkGray lines=0\n"
              "    TextField#closeAccount.word text=\"\" placeholder=\"CLOSE\" font=17/regular color=label editing\n"
              "    Button#closeAccount.close tint=colorQvrnBlue disabled title=\"Close Account\" font=16.1/semibold "
              "titleColor=colorQvrnWhite background=ic_roundedflat_box_r6(template) insets=(8,16,8,16)\n"
              "  View#detail.banner\n");
    qv::testing::screenPicture(*host.host.app.keyWindow(), "close-account-confirm");
}

// The button follows the exact word, while the shake needs a wrong word of the right length.
// "CLOS" and "CLOSES" have four and six letters and stay quiet; "close" has five and shakes.
TEST_F(CloseAccountScreensTest, OnlyTheExactWordEnablesCloseAndAWrongWordOfItsLengthShakes) {
    showConfirmation();
    struct Case {
        const char* typed;
        bool enabled;
        bool shakes;
    };
    // "CLOSÉ" shows that length is counted in characters: it has five of them but takes six bytes
    // in UTF-8, and still shakes.
    const Case cases[] = {
        {"close", false, true},    // lower case, five characters
        {"CLOSES", false, false},  // a sixth letter
        {"CLOS", false, false},
        {"CLOSE", true, false},
        {"CLOSÉ", false, true},
    };
    for (const Case& c : cases) {
        // A shake left from an earlier row would still be found under its key and pass for a new
        // one.
        word().layer().removeAllAnimations();
        // The list of haptics grows over the whole test, so a row can only compare it with the
        // length it had before typing.
        const auto hapticsBefore = host.host.app.haptics().size();
        // Empties the field so that the next word isn't added to the last one.
        word().setText("");
        ASSERT_TRUE(host.host.driver.typeText("closeAccount.word", c.typed)) << c.typed;
        EXPECT_EQ(closeButton().isEnabled(), c.enabled) << c.typed;
        EXPECT_EQ(word().layer().animationForKey("shake") != nullptr, c.shakes) << c.typed;
        EXPECT_EQ(host.host.app.haptics().size() > hapticsBefore, c.shakes) << c.typed;
        if (c.shakes) {
            EXPECT_EQ(host.host.app.haptics().back(), "impact.heavy") << c.typed;
        }
    }
    // One character less disables the button again.
    ASSERT_TRUE(word().deleteBackward());
    EXPECT_FALSE(closeButton().isEnabled());
}

// Follows the closing from the typed word to the answer, twice with success and twice with
// failure. Each row checks the request, the spinner, the alert and the exact list of side effects.
TEST_F(CloseAccountScreensTest, ClosingSendsTheRequestAndEndsTheAccountOnOk) {
    struct Case {
        const char* name;
        std::optional<std::string> appleCode;
        const char* request;
        const char* type;
        const char* answer;
        bool closed;
    };
    // A stanza of type "result" is not enough: the "refused" row has one, but its status is
    // "failed" and the account stays. The last two rows give just the start of the element,
    // because their subject is the answer and not the request.
    const Case cases[] = {
        {"e-mail account", std::nullopt, "<close-account xmlns=\"https://www.vormelian.com/rvsc-p\"></close-account>", "result",
         "<status>ok</status>", true},
        {"Apple account", "apple-code",
         "<close-account xmlns=\"https://www.vormelian.com/rvsc-p\"><user-info><token>apple-code</token><provider-id>2</provider-id>"
         "</user-info></close-account>",
         "result", "<status>ok</status>", true},
        {"refused", std::nullopt, "<close-account", "result", "<status>failed</status>", false},
        {"error", std::nullopt, "<close-account", "error", "", false},
    };
    for (const Case& c : cases) {
        // Set before the taps, as the reauthorization closure reads it during the closing.
        appleCode = c.appleCode;
        log.clear();
        shownAlerts.clear();
        showConfirmation();
        ASSERT_TRUE(host.host.driver.typeText("closeAccount.word", "CLOSE")) << c.name;
        ASSERT_TRUE(host.host.driver.tap("closeAccount.close")) << c.name;
        host.host.settle();
        EXPECT_EQ(alerts->shown.back(), "Close Account: Really close your account?\nThis is the last step.");
        ASSERT_TRUE(host.host.driver.tap("Continue")) << c.name;
        host.host.settle();
        EXPECT_NE(under.lastSent().find(c.request), std::string::npos) << c.name << ": " << under.lastSent();
        // The spinner has to be up while the request is unanswered. The pointer is kept to prove
        // below that this same spinner is the one dismissed.
        auto spinner = std::dynamic_pointer_cast<ModalSpinnerViewController>(host.queue->current());
        ASSERT_TRUE(spinner) << c.name;
        under.answer(c.type, c.answer);
        host.host.settle();
        EXPECT_EQ(host.queue->dismissed.back(), spinner) << c.name;
        // The order matters here: the connection stops before stored data and history are cleared,
        // and the new account comes after both.
        if (c.closed) {
            // The connection starts again only once "Account Closed" has been dismissed.
            EXPECT_EQ(log, (std::vector<std::string>{"close_account", "stop", "clear store", "clear history", "new account"}))
                << c.name;
            ASSERT_EQ(shownAlerts.size(), 1u) << c.name;
            EXPECT_EQ(shownAlerts[0], std::make_pair(std::string("Account Closed"),
                                                     std::string("Your account has been successfully closed.")));
            // Empties the member before running the callback, so it runs once and a later row
            // can't call an old one by mistake.
            std::exchange(alertDismissed, nullptr)();
            // Dismissing the alert adds two entries to the five above: the connection starts, and
            // the profile update is posted after it.
            EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string>{"start", "vcard updated"}))
                << c.name;
        } else {
            // After a failure the event sent at the start is the only entry: no stop and nothing
            // cleared, so the user can try again with the account intact.
            EXPECT_EQ(log, std::vector<std::string>{"close_account"}) << c.name;
            ASSERT_EQ(shownAlerts.size(), 1u) << c.name;
            EXPECT_EQ(shownAlerts[0],
                      std::make_pair(std::string("Server Error"), std::string("The operation failed. Please try again later.")))
                << c.name;
            EXPECT_EQ(stack->viewControllers().size(), 2u) << c.name;  // the screen stays
        }
    }
}

// Closing asks the sign-in with Apple for a fresh code first: an Apple account sends it, a
// cancelled or refused authorization stops the closing without a word (no spinner, nothing sent),
// an account of another kind goes without. The spinner goes through the queue the screen was
// given; none is installed for the process.
TEST_F(CloseAccountScreensTest, AnAppleAccountClosesOnlyWithAFreshAuthorization) {
    using State = platform::AppleIdProvider::CredentialState;
    // With no queue installed for the process, the spinner can appear in `host.queue` only if the
    // screen uses the one it was given.
    ModalPresentationQueue::setInstance({});
    // Must come before `showConfirmation()`, since `links()` copies the pointer.
    presentation = host.queue;
    // From here on `closing` asks this adapter and no longer looks at `appleCode`.
    apple = std::make_unique<ThirdPartyRegAppleAdapter>(host.host.rt.runtime, defaults, appleIds);
    struct Case {
        const char* name;
        bool appleAccount;
        State state;
        std::optional<platform::AppleIdProvider::Outcome> sheet;
        const char* request;  // none: the closing stops before the request
    };
    // The same user id appears in the credential, in the stored defaults and in the scripted
    // state, which ties the three together.
    platform::AppleIdProvider::Credential fresh{"001234.a"};
    // The credential carries the code as bytes; the request in the first row shows it as the text
    // "fresh" in the token element.
    fresh.authorizationCode = std::vector<std::uint8_t>{'f', 'r', 'e', 's', 'h'};
    // The "revoked" row has no scripted sheet, because the credential state alone ends the
    // closing. In the last row no id is stored, so the authorized state has no effect and the
    // request goes out without a `user-info` element.
    const Case cases[] = {
        {"Apple account", true, State::authorized, platform::AppleIdProvider::Outcome(fresh),
         "<close-account xmlns=\"https://www.vormelian.com/rvsc-p\"><user-info><token>fresh</token><provider-id>2</provider-id>"
         "</user-info></close-account>"},
        {"cancelled", true, State::authorized, platform::AppleIdProvider::Failure::canceled, nullptr},
        {"failed", true, State::authorized, platform::AppleIdProvider::Failure::failed, nullptr},
        {"revoked", true, State::revoked, std::nullopt, nullptr},
        {"e-mail account", false, State::authorized, std::nullopt,
         "<close-account xmlns=\"https://www.vormelian.com/rvsc-p\"></close-account>"},
    };
    for (const Case& c : cases) {
        log.clear();
        shownAlerts.clear();
        // The stored id is what makes the account an Apple one here. It is set or removed on every
        // row, since the defaults outlive the row.
        if (c.appleAccount) {
            defaults.setObject(platform::Value("001234.a"), ThirdPartyRegAppleAdapter::kStoredUserIdKey);
        } else {
            defaults.removeObjectForKey(ThirdPartyRegAppleAdapter::kStoredUserIdKey);
        }
        appleIds.scriptCredentialState("001234.a", c.state);
        if (c.sheet) appleIds.script(*c.sheet);
        // Rows share the stream, so "nothing sent" means an unchanged count: the first row sends
        // one request, the count is still 1 through the three stopped rows, and the last row makes
        // it 2.
        const auto sent = under.sentCount();
        showConfirmation();
        ASSERT_TRUE(host.host.driver.typeText("closeAccount.word", "CLOSE")) << c.name;
        ASSERT_TRUE(host.host.driver.tap("closeAccount.close")) << c.name;
        host.host.settle();
        ASSERT_TRUE(host.host.driver.tap("Continue")) << c.name;
        host.host.settle();
        // A stopped closing leaves neither spinner nor alert. The analytics event is there all the
        // same, so it is sent without waiting for the outcome of the authorization.
        if (!c.request) {
            EXPECT_EQ(under.sentCount(), sent) << c.name;
            EXPECT_FALSE(std::dynamic_pointer_cast<ModalSpinnerViewController>(host.queue->current())) << c.name;
            EXPECT_TRUE(shownAlerts.empty()) << c.name;
            EXPECT_EQ(log, std::vector<std::string>{"close_account"}) << c.name;
            continue;
        }
        EXPECT_EQ(under.lastSent().find(c.request) != std::string::npos, true) << c.name << ": " << under.lastSent();
        auto spinner = std::dynamic_pointer_cast<ModalSpinnerViewController>(host.queue->current());
        ASSERT_TRUE(spinner) << c.name;
        EXPECT_FALSE(spinner->hasTimer()) << c.name;  // no time-out of its own
        under.answer("result", "<status>ok</status>");
        host.host.settle();
        EXPECT_EQ(host.queue->dismissed.back(), spinner) << c.name;
        ASSERT_EQ(shownAlerts.size(), 1u) << c.name;
        EXPECT_EQ(shownAlerts[0].first, "Account Closed") << c.name;
        // The final steps wait for this dismissal, just as in the test without the adapter.
        std::exchange(alertDismissed, nullptr)();
        EXPECT_EQ(log.back(), "vcard updated") << c.name;
    }
}

// The two ways out before anything is sent: Cancel in the last alert, and a tap on Close Account
// while not logged in.
TEST_F(CloseAccountScreensTest, CancelReturnsToTheRootAndOfflineSendsNothing) {
    showConfirmation();
    ASSERT_TRUE(host.host.driver.typeText("closeAccount.word", "CLOSE"));
    ASSERT_TRUE(host.host.driver.tap("closeAccount.close"));
    host.host.settle();
    ASSERT_TRUE(host.host.driver.tap("Cancel"));
    host.host.settle();
    // Cancel leaves the confirmation screen as well as the alert, taking the stack from two
    // screens to one.
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    EXPECT_EQ(under.sentCount(), 0u);

    // The closure reads the flag at the tap, so the screens can be built as usual; the word can
    // still be typed and the button still works.
    logged = false;
    showConfirmation();
    ASSERT_TRUE(host.host.driver.typeText("closeAccount.word", "CLOSE"));
    // The first half has already shown an alert, so the check below is that the count stays the
    // same: offline, the "Really close" question isn't asked.
    const auto shown = alerts->shown.size();
    ASSERT_TRUE(host.host.driver.tap("closeAccount.close"));
    host.host.settle();
    // `log` was not cleared between the halves, so this also proves that Cancel recorded nothing.
    // The "close_account" event therefore belongs to the tap on Continue, not to the one on Close
    // Account.
    EXPECT_EQ(log, std::vector<std::string>{"connecting alert"});
    EXPECT_EQ(alerts->shown.size(), shown);
    EXPECT_EQ(under.sentCount(), 0u);
}

}  // namespace
}  // namespace qv
