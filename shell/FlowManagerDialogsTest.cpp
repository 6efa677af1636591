/*
 * Drives a FlowManager through the dialogs and pages it puts over a plain root screen: call
 * alerts, login waits, post-call screens, the review request, error dialogs and the in-app
 * browser. The fixture hands in closures that read flags such as reachable and logged, and that
 * append what they are told to vectors. A test sets the flags, calls one method, moves the host's
 * clock and compares the records; screens are found through the root's presented controller and
 * answered by tapping their buttons. Each test loops over a table of cases on one flow manager, so
 * a round clears the records it reads, and whatever it leaves on the screen or in the state
 * reaches the next round.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/views/ModalDialogWithImageViewController.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Label.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/ServerSettings.h"
#include "session/VormelianState.h"
#include "session/testing/FakeContactDirectory.h"
#include "shell/FlowManager.h"
#include "shell/VCPresentationManager.h"
#include "shell/WebPageViewController.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::ui::AlertController;
using S = FlowManager::WaitLoginState;

// A flow manager over a plain root, with the login, the network, the call coordinator, the
// analytics and the detail column played by the test.
class FlowDialogs : public ::testing::Test {
protected:
    // Order matters: the state and the settings are built over the two defaults objects, and the
    // flow manager over the state, the window and the presentation manager, so each is created
    // after what it is handed.
    void SetUp() override {
        suite = std::make_unique<platform::UserDefaults>(folder.path(), "group.com.vormelian.main");
        standard = std::make_unique<platform::UserDefaults>(folder.path(), "standard");
        state = std::make_unique<VormelianState>(
            VormelianState::Parts{host.rt.runtime, *suite, *standard, folder.path(), std::string("vendor"), std::string("1.0")});
        settings = ServerSettings::create(ServerSettings::Parts{
            host.rt.runtime, *standard, [](const platform::HttpRequest&, CUtilHTTPRequest::SendCompletion) {}, "1.0", "iphone"});
        window = host.show(std::make_shared<platform::ui::ViewController>());
        // The root is looked up at each use and not captured, so the manager follows the window if
        // its root is replaced.
        presentation = VCPresentationManager::initInternal({host.rt.runtime, [this] { return window->rootViewController(); }});
        VCPresentationManager::setInstance(presentation);
        // The two empty braces are the factories for the registration stack and the split view.
        // They can stay empty because the root remains a plain screen in these tests.
        FlowManager::Parts parts{host.rt.runtime, *state, [this] { return window; }, [] { return nullptr; }, presentation, {}, {}};
        parts.trackEvent = [this](std::string_view name, platform::Value::Map info) {
            std::string line(name);
            // An event becomes one line, its name followed by key=value pairs in the map's order,
            // for example "post_call_review_closed selection=not_now". A value that is not text is
            // written as "?", so a wrong type shows up in the comparison.
            for (const auto& [key, value] : info) line += " " + key + "=" + (value.asText() ? *value.asText() : std::string("?"));
            events.push_back(line);
        };
        parts.changeDetailToScreenWithIdentifier = [this](const std::string& identifier) { details.push_back(identifier); };
        parts.startCall = [this](const std::shared_ptr<ZREndpointProtocol>& endpoint) { calls.push_back(endpoint->normalizedString()); };
        // The probes read the fixture's fields when they are called, so a test can log the session
        // in halfway through a wait by changing the flag.
        parts.isReachable = [this] { return reachable; };
        parts.isLogged = [this] { return logged; };
        parts.showHUD = [this](bool shown) { overlays.push_back(shown); };
        parts.setCallState = [this](int value) { callStates.push_back(value); };
        parts.restartConnection = [this] { ++restarts; };
        parts.serverSettings = [this] { return settings.get(); };
        // The result says whether the system could be asked for a review. Without an active scene
        // it is false and nothing is counted, which the flow manager takes as a request still
        // undecided.
        parts.requestReview = [this] {
            if (activeScene) ++reviews;
            return activeScene;
        };
        parts.supportFormFacts = [] {
            SupportForm::Request request;
            request.deviceId = "device-1";
            return request;
        };
        flow = FlowManager::init(std::move(parts));
    }
    // The presentation manager was also set as the global instance; clearing it keeps the next
    // test from meeting this one's.
    void TearDown() override { VCPresentationManager::setInstance(nullptr); }

    // Looks one level deep, at what the root itself presents. The two helpers below narrow it by
    // type, so they give null both when nothing is up and when a different kind of screen is.
    std::shared_ptr<platform::ui::ViewController> presented() { return window->rootViewController()->presentedViewController(); }
    std::shared_ptr<AlertController> alert() { return std::dynamic_pointer_cast<AlertController>(presented()); }
    std::shared_ptr<WebPageViewController> page() { return std::dynamic_pointer_cast<WebPageViewController>(presented()); }
    // "(none)" means that no alert is up, which keeps it apart from an alert without a title,
    // given as an empty text.
    std::string alertTitle() {
        auto shown = alert();
        return shown ? shown->alertTitle().value_or("") : std::string("(none)");
    }

    // Declared first so that it is destroyed last: members go in reverse order, the flow manager
    // before the state, settings and window it was built over, and those before this host.
    platform::ui::testing::UITestHost host;
    platform::testing::TemporaryFolder folder;
    std::unique_ptr<platform::UserDefaults> suite;
    std::unique_ptr<platform::UserDefaults> standard;
    std::unique_ptr<VormelianState> state;
    std::shared_ptr<ServerSettings> settings;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<VCPresentationManager> presentation;
    std::shared_ptr<FlowManager> flow;
    bool reachable = true;
    bool logged = false;
    bool activeScene = true;
    int restarts = 0;
    int reviews = 0;
    std::vector<bool> overlays;
    std::vector<int> callStates;
    std::vector<std::string> events;
    std::vector<std::string> details;
    std::vector<std::string> calls;
};

// A call starts once the session is logged in; when it cannot, the user is told why and the
// call coordinator is idle again once the alert is answered.
TEST_F(FlowDialogs, ACallStartsThroughTheLoginWait) {
    struct Case {
        const char* name;
        bool reachable;
        int logsAfter;  // seconds; -1 never
        int settleFor;  // seconds after the request
        std::vector<std::string> calls;
        const char* alert;
        std::vector<int> states;  // once the alert is answered
    };
    // The request sets state 1, and a start that fails adds 0. With no login the wait gives up on
    // the 21st one-second tick, hence settleFor 21. The last case has a login but no endpoint, so
    // no alert comes and the state goes back to 0 by itself.
    const std::vector<Case> cases = {
        {"logged already", true, 0, 0, {"+12125550100"}, "(none)", {1}},
        {"logs in after 7 s", true, 7, 7, {"+12125550100"}, "(none)", {1}},
        {"never logs in: connecting on the 21st tick", true, -1, 21, {}, "Vormelian is connecting", {1, 0}},
        {"no network", false, 3, 0, {}, "No Internet Connection", {1, 0}},
        {"nobody to call", true, 0, 0, {}, "(none)", {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        callStates.clear();
        reachable = c.reachable;
        // A delay of 0 is logged in before the request. The value -1 matches no second of the loop
        // below, so that case stays logged out.
        logged = c.logsAfter == 0;
        // The case is picked out by its name, so renaming it in the table would give it an
        // ordinary endpoint.
        flow->showCallScreenForEndpoint(std::string(c.name) == "nobody to call"
                                            ? nullptr
                                            : std::make_shared<testing::FakePhoneEndpoint>("+12125550100", "+12125550100", nullptr));
        host.settle();
        ASSERT_FALSE(callStates.empty());
        EXPECT_EQ(callStates.front(), 1);  // set before the wait
        for (int second = 1; second <= c.settleFor; ++second) {
            // The flag changes before the clock moves, so the tick of the same second already sees
            // it: with logsAfter 7 the login is found on tick 7, the last second this case runs.
            if (second == c.logsAfter) logged = true;
            if (second == 20) {
                EXPECT_EQ(alertTitle(), "(none)");  // still waiting on tick 20
            }
            host.advanceBy(1s);
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(alertTitle(), c.alert);
        if (auto shown = alert()) {
            ASSERT_TRUE(shown->userTapAction("OK"));
        }
        // With an alert up, the 0 arrives through its answer, so the states are compared only
        // after the tap has been settled.
        host.settle();
        EXPECT_EQ(callStates, c.states);
    }
}

// Covers two ways to hold work back until login: waiting straight away, and restarting the
// connection first. A wait that fails drops the work and shows the same alerts as a call does.
TEST_F(FlowDialogs, WaitingToRunWorkShowsTheConnectionAlertsAndRunsTheWorkOnlyWhenLogged) {
    struct Case {
        const char* name;
        bool reachable;
        int logsAfter;  // -1: never
        bool restart;
        int ran;
        const char* alert;
    };
    // This wait is shorter than the one for calls: its alert comes on tick 11. In the restart case
    // the wait starts one second late, so a login at second 3 falls on its tick 2.
    const std::vector<Case> cases = {
        {"logged on tick 4", true, 4, false, 1, "(none)"},
        {"never: connecting on tick 11", true, -1, false, 0, "Vormelian is connecting"},
        {"no network", false, 1, false, 0, "No Internet Connection"},
        {"restarted, logged on tick 2 of the wait", true, 3, true, 1, "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reachable = c.reachable;
        logged = false;
        restarts = 0;
        overlays.clear();
        // Counts the runs instead of noting that there was one, so work executed twice would fail
        // the comparison with 1.
        int ran = 0;
        if (c.restart) {
            flow->restartAndShowHUDTillLoggedWithCompletion([&ran] { ++ran; });
            EXPECT_EQ(restarts, 1);
            EXPECT_TRUE(overlays.empty());  // the wait begins a second later
        } else {
            flow->showHUDTillLoggedAndExecWithCompletion([&ran] { ++ran; });
        }
        // Twelve seconds reach past the tick on which the wait gives up.
        for (int second = 1; second <= 12; ++second) {
            if (second == c.logsAfter) logged = true;
            // Without a network the alert does not wait for the ticks, so only the reachable cases
            // can show that none has come yet.
            if (second == 10 && c.reachable) {
                EXPECT_EQ(alertTitle(), "(none)");
            }
            host.advanceBy(1s);
        }
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(alertTitle(), c.alert);
        if (c.reachable) {
            // The overlay goes up once and comes down once, whether the wait ends in the login or
            // in the alert.
            EXPECT_EQ(overlays, (std::vector<bool>{true, false}));
        }
        if (auto shown = alert()) {
            ASSERT_TRUE(shown->userTapAction("OK"));
        }
        host.settle();
    }
}

// The screen after a call is presented at priority 3 and replaces one still up from an earlier call.
TEST_F(FlowDialogs, PostCallScreensAreShownAndReplaced) {
    // With an interval of 3, counts 3 and 6 are due for the rating screen and count 4 is not.
    settings->setCallRatingInterval(3);
    std::vector<std::string> made;
    // Builds a call whose two factories record being asked. As a screen is made only on request,
    // the record shows which kind was chosen and also that the other was left alone.
    auto call = [&made](double duration) {
        FlowManager::EndedCall ended;
        ended.duration = duration;
        ended.makeRatingScreen = [&made] {
            made.push_back("rating");
            auto screen = std::make_shared<platform::ui::ViewController>();
            screen->setTitle("rating");
            return screen;
        };
        ended.makeActionsScreen = [&made](const std::string& status, int style) {
            // The status text and the style number go into the record, so a case also fixes what
            // the screen is told, as in "actions: Call Ended 17".
            made.push_back("actions: " + status + " " + std::to_string(style));
            auto screen = std::make_shared<platform::ui::ViewController>();
            screen->setTitle("actions");
            return screen;
        };
        return ended;
    };
    struct Case {
        const char* name;
        bool reachable;
        int64_t count;
        double duration;
        const char* made;  // "": nothing made
        const char* shown;
    };
    // Count 6 is a multiple of 3, yet without a network the actions screen wins over the rating.
    // Its duration of 0 does not suppress the screen either, because the limit for short calls
    // applies to reachable ones.
    const std::vector<Case> cases = {
        {"a short reachable call", true, 3, 0.05, "", "actions"},  // the last screen stays
        {"a 3rd call", true, 3, 40, "rating", "rating"},
        {"a 4th call replaces the rating screen", true, 4, 40, "actions: Call Ended 17", "actions"},
        {"no network, a 6th call", false, 6, 0, "actions: Unable to Place Call 25", "actions"},
    };
    // Something to replace for the first case.
    flow->showPostCallScreenForCall(call(10));
    host.settle();
    made.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reachable = c.reachable;
        state->setCallCount(c.count);
        // Holding the old screen keeps its address in use, so a new screen cannot be mistaken for
        // it in the comparison below. It also means that a null post-call controller comes from
        // the dismissal and not from the last reference going away.
        auto before = flow->postCallController();
        flow->showPostCallScreenForCall(call(c.duration));
        host.advanceBy(1s);  // the queue shows the new screen once the old one is gone
        EXPECT_EQ(made, std::string(c.made).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.made});
        made.clear();
        if (std::string(c.made).empty()) {
            EXPECT_FALSE(flow->postCallController());  // the earlier one was dismissed
            continue;
        }
        ASSERT_TRUE(presented());
        EXPECT_EQ(presented()->title(), c.shown);
        EXPECT_EQ(flow->postCallController(), presented());
        EXPECT_NE(before, presented());
        // The priority is read from the queue's own record, which shows that the screen went
        // through the presentation manager and was not presented directly on the root.
        ASSERT_TRUE(presentation->currentPresentation());
        EXPECT_EQ(presentation->currentPresentation()->priority, 3);
    }

    // Held weakly: once closed it is forgotten.
    presentation->dismissPresentedViewController(presented(), nullptr);
    host.settle();
    EXPECT_FALSE(flow->postCallController());
}

// The review request's three answers, and whether it comes back.
TEST_F(FlowDialogs, TheReviewRequestRemembersTheAnswer) {
    // Counts 4 and 6, used in each round, are both multiples of 2. Both calls are therefore due
    // for a rating or a review request, and the calls below can leave the actions factory unset.
    settings->setCallRatingInterval(2);
    settings->parse("app.review.prompt.display.frequency=0\n");
    struct Case {
        const char* name;
        const char* button;
        bool activeScene;
        std::vector<std::string> events;
        std::vector<std::string> details;
        bool dismissedSet;
        bool delayedSet;
        bool comesBackAtOnce;
    };
    // Each answer leaves its own trace. "Not Now" sets the delayed date, which holds the request
    // back for the configured day; the other two set the dismissed date, which ends it. When the
    // system could not be asked, neither date is set and no closing event is sent, so the request
    // stays due.
    const std::vector<Case> cases = {
        {"not now", "Not Now", true, {"post_call_review_shown", "post_call_review_closed selection=not_now"}, {}, false, true, false},
        {"issues", "I'm Having Issues", true,
         {"post_call_review_shown", "post_call_review_closed selection=issues"}, {"SettingsHelpViewController"}, true, false, false},
        {"five stars", "5 Stars", true, {"post_call_review_shown", "post_call_review_closed selection=5_stars"}, {}, true, false, false},
        {"five stars without a scene", "5 Stars", false, {"post_call_review_shown"}, {}, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state outlives the round, so an answer from the previous case would suppress this
        // one's request if its date were left in place.
        state->setReviewDismissedDate(std::nullopt);
        state->setReviewDelayedDate(std::nullopt);
        // Installed two days ago; the request may come a day after that.
        settings->parse("app.review.prompt.display.frequency=1\n");
        state->setCallCount(4);
        activeScene = c.activeScene;
        events.clear();
        details.clear();
        reviews = 0;
        // The clock moves on 49 hours in each round, well past the one-day frequency, so only the
        // answer given in this round can keep the second request away.
        host.rt.advanceBy(std::chrono::hours(49));
        FlowManager::EndedCall ended;
        ended.duration = 30;
        ended.makeRatingScreen = [] { return std::make_shared<platform::ui::ViewController>(); };
        flow->showPostCallScreenForCall(ended);
        host.settle();
        // The cast doubles as a check: the rating screen from the factory is a plain controller
        // and would give null here.
        auto dialog = std::dynamic_pointer_cast<ModalDialogWithImageViewController>(presented());
        ASSERT_TRUE(dialog);
        EXPECT_FALSE(flow->postCallController());  // the request is not a post-call screen
        EXPECT_EQ(dialog->titleText().value_or(""), "Love Vormelian?");
        EXPECT_EQ(dialog->bodyText().value_or(""), "Rate us 5 stars to let others know. Thanks!");
        ASSERT_TRUE(host.driver.tap(c.button)) << host.driver.lastError();
        host.settle();
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(details, c.details);
        EXPECT_EQ(state->reviewDismissedDate().has_value(), c.dismissedSet);
        EXPECT_EQ(state->reviewDelayedDate().has_value(), c.delayedSet);
        // The button is compared with a std::string, because == on two char pointers would compare
        // addresses and not text.
        EXPECT_EQ(reviews, c.button == std::string("5 Stars") && c.activeScene ? 1 : 0);

        // The next 2nd call at once: the request again only when nothing was decided.
        if (presented()) presentation->dismissPresentedViewController(presented(), nullptr);
        host.settle();
        events.clear();
        state->setCallCount(6);
        // No day has gone by and count 6 is due as well, so the dates alone decide: the request if
        // neither is set, otherwise the rating screen.
        flow->showPostCallScreenForCall(ended);
        host.settle();
        EXPECT_EQ(std::dynamic_pointer_cast<ModalDialogWithImageViewController>(presented()) != nullptr, c.comesBackAtOnce);
        // The rating screen that may have come instead is taken down too, so the next case starts
        // with a bare root.
        if (presented()) presentation->dismissPresentedViewController(presented(), nullptr);
        host.settle();
    }
}

// A caller gets one answer from a dialog. Choosing the support form postpones it until the form is
// closed; if no form can be opened the answer comes without that wait, so the caller is not left
// hanging.
TEST_F(FlowDialogs, ErrorDialogsOfferTheSupportForm) {
    struct Case {
        const char* name;
        bool retryDialog;
        bool showContact;
        const char* tapped;
        bool formURL;
        bool formOpens;
        std::vector<std::string> answers;  // before the form closes
        std::vector<std::string> answersAfterClose;
    };
    // In the retry dialog, contacting support counts as not retrying: the answer is "no", given
    // when the form closes, or straight after the tap when there is no form.
    const std::vector<Case> cases = {
        {"error, OK", false, true, "OK", true, false, {"done"}, {"done"}},
        {"error, contact support", false, true, "Contact Support", true, true, {}, {"done"}},
        {"error without the contact button", false, false, "OK", true, false, {"done"}, {"done"}},
        {"error, contact support without a form", false, true, "Contact Support", false, false, {"done"}, {"done"}},
        {"retry", true, true, "Retry", true, false, {"retry"}, {"retry"}},
        {"retry, cancel", true, true, "Cancel", true, false, {"no"}, {"no"}},
        {"retry, contact support", true, true, "Contact Support", true, true, {}, {"no"}},
        {"retry, contact support without a form", true, true, "Contact Support", false, false, {"no"}, {"no"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A form outside https is no form.
        settings->parse(std::string("url.support.secure=") + (c.formURL ? "https" : "http") + "://help.example.com/form\n");
        events.clear();
        std::vector<std::string> answers;
        if (c.retryDialog) {
            // The text contains "&" and "=", which would end the issue field and begin an email
            // field if they reached the address unescaped.
            flow->showErrorRetryDialogWithTitle("Could not save", "error & email=evil@example.com",
                                                [&answers](bool retry) { answers.push_back(retry ? "retry" : "no"); });
        } else {
            flow->showErrorDialogWithTitle("Could not save", "error & email=evil@example.com", c.showContact, std::string("save_failed"),
                                           {{"code", platform::Value(std::string("7"))}}, std::string("500"),
                                           [&answers] { answers.push_back("done"); });
            // Compared before anything is settled: the event is sent by the call itself, not when
            // the alert appears or is answered.
            EXPECT_EQ(events, std::vector<std::string>{"save_failed code=7"});
        }
        host.settle();
        ASSERT_TRUE(alert());
        EXPECT_EQ(alertTitle(), "Could not save");
        // Retry, Contact Support and Cancel make three. The error dialog has OK, and Contact
        // Support only when showContact asks for it.
        EXPECT_EQ(alert()->actions().size(), c.retryDialog ? 3U : c.showContact ? 2U : 1U);
        ASSERT_TRUE(alert()->userTapAction(c.tapped));
        host.settle();
        // An empty list here means that the answer is being held back while the form is open.
        EXPECT_EQ(answers, c.answers);
        ASSERT_EQ(page() != nullptr, c.formOpens);
        if (page()) {
            const std::string url = page()->url();
            // rfind with position 0 can match only at the start, so this is a test for the prefix.
            EXPECT_EQ(url.rfind("https://help.example.com/form?message=", 0), 0U) << url;
            // The error text cannot add a field of its own.
            EXPECT_EQ(url.find("&email="), std::string::npos) << url;
            EXPECT_NE(url.find("&issue=error%20%26%20email%3Devil%40example.com"), std::string::npos) << url;
            // The status is written into the address as the encoded form of "Status: 500". The
            // retry dialog takes no status, so its address must not contain one.
            EXPECT_EQ(url.find("Status%3A%20500") != std::string::npos, !c.retryDialog) << url;
            ASSERT_TRUE(host.driver.tap("browser.done"));
            host.settle();
            EXPECT_FALSE(flow->browserController());
        }
        EXPECT_EQ(answers, c.answersAfterClose);
    }
}

// Every page opens in the in-app browser with its address and title; pages without an address,
// an unknown legal title and a support form outside https open nothing.
TEST_F(FlowDialogs, WebPagesOpenInTheInAppBrowser) {
    // A later parse adds to the settings and does not replace them: these addresses are still in
    // force after the support form's address is set below.
    settings->parse(
        "sip.spprt.url=https://support.example.com/\n"
        "international.rates.url=https://www.example.com/rates\n"
        "doc.terms=https://www.example.com/terms\n");
    int opened = 0;
    // Counting the notification as well as looking for a page shows that a case which opens
    // nothing does not announce anything either.
    auto token = host.rt.center.addObserver(BrowserController::kOpenedNotification, nullptr, [&opened](const platform::Notification&) { ++opened; });
    struct Case {
        const char* name;
        std::function<void(FlowManager&)> open;
        const char* url;  // "": nothing opens
        const char* title;
    };
    // The completions passed to the cases without a page fail the test if they run: with nothing
    // opened, there is no closing to report.
    const std::vector<Case> cases = {
        {"knowledge base", [](FlowManager& f) { f.showKnowledgeBase(); }, "https://support.example.com/", "Help"},
        {"rates", [](FlowManager& f) { f.showRateList(); }, "https://www.example.com/rates", "Calling Rates"},
        {"terms", [](FlowManager& f) { f.changeDetailToTermsOfUse(); }, "https://www.example.com/terms", "Terms of Use"},
        {"unknown legal title", [](FlowManager& f) { f.showAboutItemWithName("Cookies"); }, "", ""},
        {"no address", [](FlowManager& f) { f.showModalBrowserFor(std::nullopt, [] { ADD_FAILURE(); }); }, "", ""},
        {"support form over http", [](FlowManager& f) {
             // The false result is the caller's only sign that no form opened, since the
             // completion will not run.
             EXPECT_FALSE(f.showSupportFormInBrowserWithError(std::string("x"), std::nullopt, std::nullopt, [] { ADD_FAILURE(); }));
         }, "", ""},
    };
    settings->parse("url.support.secure=http://help.example.com/form\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened = 0;
        c.open(*flow);
        host.settle();
        if (std::string(c.url).empty()) {
            EXPECT_FALSE(page());
            EXPECT_EQ(opened, 0);
            continue;
        }
        ASSERT_TRUE(page());
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(page()->url(), c.url);
        EXPECT_EQ(page(), flow->browserController());
        auto title = host.driver.find<platform::ui::Label>("browser.title");
        auto address = host.driver.find<platform::ui::Label>("browser.url");
        ASSERT_TRUE(title && address);
        EXPECT_EQ(title->text(), c.title);
        EXPECT_EQ(address->text(), c.url);
        // Only the width is checked, so this shows that the page can be drawn, not how it looks.
        auto picture = qv::testing::screenPicture(*page()->view(), std::string("web-page-") + c.name);
        EXPECT_GT(picture.width(), 0U);
        // The page is closed before the next case; a case that opens nothing would otherwise still
        // find this one.
        ASSERT_TRUE(host.driver.tap("Done"));
        host.settle();
        EXPECT_FALSE(page());
    }
}

}  // namespace
}  // namespace qv
