// A new user signs up through the registration screens against the local service: the screens
// drive the same requests as the sign-up without screens, over real loopback TLS, while the
// screens' own timers run on the test's clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "account/AccountHelper.h"
#include "account/NumberBurnRequest.h"
#include "account/screens/PYXGDPRConsentRequestViewController.h"
#include "account/screens/RegistrationStoryboard.h"
#include "account/screens/SettingsBurnNumberViewController.h"
#include "foundation/DateExtensions.h"
#include "foundation/views/WidgetTestSupport.h"
#include "session/AppWorld.h"
#include "session/FeatureStanzaHandlers.h"
#include "account/screens/testing/RegistrationScreensFixture.h"
#include "apps/quenvora/AppRegistrationParts.h"
#include "apps/quenvora/HeadlessApp.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/testing/UITestHost.h"
#include "tools/LocalConsent.h"
#include "tools/LocalProfile.h"
#include "tools/LocalRegistration.h"
#include "tools/LocalService.h"
#include "tools/testing/LocalServiceApp.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using platform::testing::TestCertificates;

// The first test puts this under the "qvrnPlus" scene. The title is how top() recognises it, and
// it is set when the view loads, so a search for "paid plan offer" matches once the screen has
// really been shown.
class OfferScreen : public RegistrationViewController {
public:
    using RegistrationViewController::RegistrationViewController;
    void viewDidLoad() override {
        RegistrationViewController::viewDidLoad();
        setTitle("paid plan offer");
    }
};

// Each test gets its own service, app, folder and recorded events, while the certificates and the
// account archive are made once for the suite. The app talks to the service over the real loop of
// `rt`, and the screens live in `host`, so tests wait with waitFor, which serves both. TearDown
// takes the objects apart in a fixed order.
class SignUpScreensEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates = TestCertificates::generate();
        archive = std::make_shared<XmppAccountArchive>();
    }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override {
        // A fatal failure here skips the test body but not TearDown, which therefore has to cope
        // with members that were never filled; resetting an empty pointer does nothing.
        ASSERT_TRUE(certificates);
        // The process id keeps test programs running side by side apart, and the test's name keeps
        // the tests of one program apart.
        folder = std::filesystem::temp_directory_path() /
                 ("signup-screens-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left; a folder that does
        // not exist is no error for remove_all.
        std::filesystem::remove_all(folder);
        service = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(service);
        // With no attributes in its script the profile has nothing to tell at first. The
        // registration feature is given the same object, and signedInWith changes its script
        // directly.
        profile = std::make_shared<LocalProfile>(LocalProfile::Script{std::nullopt});
        registration = std::make_shared<LocalRegistration>(ServiceNamespaces{}, profile);
        // The features go in before the app starts below, so its first connection already finds
        // them.
        service->addFeature(profile);
        service->addFeature(registration);
        service->addFeature(consent);
        const auto options = testing::localServiceOptions(service->port(), certificates->caFile(), folder);
        HeadlessApp::Parts parts{rt.runtime, device, applicationState, analytics, crashLog};
        parts.log = [this](const std::string& line) { appLog.push_back(line); };
        testing::useLocalServiceParts(parts, archive, timers, endpoints);
        auto made = HeadlessApp::create(std::move(parts), options);
        ASSERT_TRUE(made.app) << made.error;
        app = std::move(made.app);
        registrationParts = std::make_unique<AppRegistrationParts>(*app, device, analytics);
        app->start();
        // The multiplexor can still be null just after the start, hence the check before ready().
        // Being ready does not stand for being signed in: signedInWith waits for logged()
        // separately.
        ASSERT_TRUE(waitFor([&] { return app->hub()->multiplexor() && app->hub()->multiplexor()->ready(); }));
    }
    // The order matters: the screens go first, then the registration parts, which were built on a
    // reference to the app, then the app itself. The empty block waits its turn on the archive's
    // save queue before the next test's app is given the same archive. The service and the folder
    // go once the app that used them is gone.
    void TearDown() override {
        window.reset();
        stack.reset();
        registrationParts.reset();
        app.reset();
        archive->saveQueue().sync([] {});
        service.reset();
        std::filesystem::remove_all(folder);
    }

    // Runs the loop (the service's answers) and the screens (transitions, alerts) until `done`.
    bool waitFor(const std::function<bool()>& done) {
        // The screens are settled before each look at `done`, so a condition sees them after their
        // transitions and may search for controls of a screen that has just been pushed.
        return platform::testing::runLoopUntil(rt.loop, [&] {
            host.settle();
            return done();
        });
    }

    // The app's own registration parts, with the test's alerts, events and mode switch.
    std::shared_ptr<RegistrationScreenParts> screenParts() {
        // One alerts object fills both arguments, so whatever either route presents ends up in the
        // same `shown` and `errors` lists. Each call makes new parts, whose closures hold `this`
        // and so must not be called after the fixture is gone.
        auto parts = registrationParts->make(alerts, alerts);
        parts->flow.trackEvent = [this](const std::string& event, const platform::Value::Map&) { events.push_back(event); };
        // Nothing is switched here: the event marks the end of a flow, and several tests wait for
        // it as the last entry of `events`.
        parts->flow.switchBetweenRegistrationAndNormal = [this] { events.push_back("normal mode"); };
        // Read at the moment the flow asks, so a test can change `upsell` after the parts are
        // made.
        parts->flow.shouldShowQvrnPlusUpsellScreen = [this] { return upsell; };
        // Answers the sheet on the spot, without showing it, with the index of the age range: were
        // "26 to 35 years" the third button, the completion would get 2. A sheet without that
        // button gets no answer at all.
        parts->showSheet = [this](const std::string&, const std::vector<std::string>& buttons, const std::string&,
                                  std::shared_ptr<ui::View>, std::function<void(int)> completion) {
            for (std::size_t i = 0; i < buttons.size(); ++i)
                if (buttons[i] == "26 to 35 years") completion(static_cast<int>(i));
        };
        parts->trackAppEvent = [this](int type) { events.push_back("app event " + std::to_string(type)); };
        parts->setOnboardingSpecialDeck = [this](int64_t deck) { events.push_back("onboarding deck " + std::to_string(deck)); };
        return parts;
    }

    // Shows the registration stack from `scene`.
    void showRegistration(const std::string& scene = "start") {
        // Parts and board are new on each call, and the navigation controller is kept in `stack`,
        // which top() and topInfo() read. Tests that alter the parts or the board do these steps
        // themselves.
        auto board = RegistrationStoryboard::make(screenParts());
        stack = std::make_shared<RegistrationNavigationController>(ui::Storyboard(board).instantiateViewController(scene));
        window = host.show(stack);
    }
    // Signs the account in with a number: the service pushes its profile.
    // Pushes a profile and waits until the app holds it: a profile left from an earlier step must
    // not pass for the new one, so a pushed number has to be the one the app reports.
    void signedInWith(ZRStanza::Attributes attributes) {
        // `did` points into `attributes`, so the number is copied out before the next step moves
        // them away. Without a "did" the number stays empty and the wait below accepts whatever
        // number the profile has.
        const std::string* did = attributes.find("did");
        const std::string number = did ? *did : std::string();
        profile->script.attributes = std::move(attributes);
        profile->push(*service->connection());
        ASSERT_TRUE(waitFor([&] {
            return app->hub()->account() && app->hub()->account()->vCardInfo() && app->hub()->multiplexor()->logged() &&
                   (number.empty() || app->hub()->account()->vCardInfo()->phoneNumber() == number);
        }));
    }
    // The names come in the order in which the service recorded the requests, so comparing the
    // whole list checks order and repetition as well as presence.
    std::vector<std::string> requestNames() const {
        std::vector<std::string> names;
        for (const auto& request : registration->requests) names.push_back(request->name());
        return names;
    }
    // Null when the top screen is not a registration screen; callers dereference the result, so
    // they use it while one is on top.
    std::shared_ptr<RegistrationInfo> topInfo() const {
        auto screen = std::dynamic_pointer_cast<RegistrationViewController>(stack->topViewController());
        return screen ? screen->info() : nullptr;
    }

    // Type name and title in one string, so a search can match either: the first test finds its
    // offer screen by the title. The stack must have been shown before this is called.
    std::string top() const { return stack->topViewController()->typeName() + " " + stack->topViewController()->title(); }

    static inline std::unique_ptr<TestCertificates> certificates;
    static inline std::shared_ptr<XmppAccountArchive> archive;

    // Declared first because the host, the device profile and the timers below are built from it;
    // members are destroyed in reverse order, so it also outlives them.
    platform::testing::TestRuntime rt;
    ui::testing::UITestHost host{rt};
    CUtilDeviceProfile device{DeviceInfo{}, rt.clock};
    ApplicationState applicationState;
    platform::AnalyticsSdk analytics;
    platform::CrashReportLog crashLog{std::filesystem::temp_directory_path() /
                                      ("signup-screens-crash-" + std::to_string(::getpid()) + ".log")};
    NamedTimers timers{rt.runtime};
    EndpointRegistry endpoints;
    std::filesystem::path folder;
    std::unique_ptr<LocalService> service;
    std::shared_ptr<LocalProfile> profile;
    std::shared_ptr<LocalRegistration> registration;
    std::shared_ptr<LocalConsent> consent = std::make_shared<LocalConsent>();
    std::vector<std::string> appLog;
    bool upsell = true;
    std::unique_ptr<HeadlessApp> app;
    std::unique_ptr<AppRegistrationParts> registrationParts;
    // Presents in the host's application, so it has to come after `host`.
    std::shared_ptr<testing::PresentingAlerts> alerts = std::make_shared<testing::PresentingAlerts>(host.app);
    std::vector<std::string> events;
    std::shared_ptr<ui::NavigationController> stack;
    std::shared_ptr<ui::Window> window;
};

// Both rounds run in the same app against the same service: with the upsell on, the sign-up ends
// at the offer screen, with it off in the normal mode. Both take the same number, so the email
// address is what tells the second round's profile from the first's.
TEST_F(SignUpScreensEndToEndTest, ANewUserSignsUpByEmailAndEndsAtThePaidPlanOfferOrTheNormalMode) {
    for (bool offer : {true, false}) {
        SCOPED_TRACE(offer ? "upsell on" : "upsell off");
        upsell = offer;
        // What the first round recorded and the profile it left are cleared, or the exact request
        // list and the searches in `events` further down would meet the first round's entries.
        events.clear();
        registration->requests.clear();
        registration->signUps.clear();
        profile->script.attributes.reset();
        const std::string address = offer ? "ann@example.net" : "cy@example.net";
        // Built by hand rather than with showRegistration because the board needs the extra scene
        // before the flow reaches it.
        auto board = RegistrationStoryboard::make(screenParts());
        board->scenes["qvrnPlus"] = [parts = screenParts()] { return std::make_shared<OfferScreen>(parts); };
        stack = std::make_shared<RegistrationNavigationController>(ui::Storyboard(board).instantiateViewController("start"));
        window = host.show(stack);

        ASSERT_TRUE(host.driver.tap("start.signUp"));
        host.settle();
        ASSERT_TRUE(host.driver.tap("Continue"));  // the age notice
        ASSERT_TRUE(waitFor([&] { return top().find("Endpoint") != std::string::npos; })) << top();

        // The second time the service says the code lives ten minutes.
        if (!offer) registration->script.replyNext["preregister"] = {{"status", "email_sent"}, {"expires", "600"}};
        ASSERT_TRUE(host.driver.typeText("endpoint.field", address));
        ASSERT_TRUE(host.driver.tap("endpoint.continue"));
        ASSERT_TRUE(waitFor([&] { return top().find("VerificationCode") != std::string::npos && host.driver.find("code.ttl"); }))
            << top();
        // The scripted "expires" is in seconds: 600 / 60 gives the 10 minutes of the second round.
        // The first round scripts no reply and expects 5.
        EXPECT_EQ(host.driver.find<ui::Label>("code.ttl")->text(), std::string("Your code is valid for ") + (offer ? "5" : "10") +
                                                                      " minutes only. Please check your spam folder before resending.");

        // All six digits arrive in one change at position 0, and no button is tapped afterwards:
        // the complete code alone moves the flow on.
        host.driver.find<ui::TextField>("code.field")->replaceCharacters({0, 0}, "123456");  // pasted
        ASSERT_TRUE(waitFor([&] { return top().find("PersonalInfo") != std::string::npos; })) << top();

        // The sheet is answered inside this tap by the showSheet closure of screenParts, which is
        // why "personal.done" can follow without a wait.
        ASSERT_TRUE(host.driver.tap("personal.ageSheet"));
        ASSERT_TRUE(host.driver.tap("personal.done"));
        ASSERT_TRUE(waitFor([&] { return top().find("LocationPermission") != std::string::npos; })) << top();
        ASSERT_TRUE(host.driver.tap("location.skip"));
        // The label can be there before it has a number, so the wait is for its text and not just
        // for the control; accepting comes after that.
        ASSERT_TRUE(waitFor([&] {
            auto label = host.driver.find<ui::Label>("accept.number");
            return label && label->text() && !label->text()->empty();
        }));
        ASSERT_TRUE(host.driver.tap("accept.get"));
        host.settle();
        EXPECT_NE(alerts->shown.back().find("911 Disclaimer: By clicking OK, you acknowledge Vormelian does not support making 911 calls."),
                  std::string::npos)
            << alerts->shown.back();
        // Taken before the tap on "OK", so the stamp in the request must lie between this moment
        // and the time of the check. Both ends are included, since the test's clock need not move
        // in between.
        const int64_t beforeAccepting = javaTime(rt.clock.wallNow());
        ASSERT_TRUE(host.driver.tap("OK"));  // the emergency-calling notice
        // Without the offer, the deck event has to be the last one, so the "normal mode" found in
        // the list came before it. With the offer, the screen on top is the sign.
        if (offer) {
            ASSERT_TRUE(waitFor([&] { return top().find("paid plan offer") != std::string::npos; })) << top();
        } else {
            ASSERT_TRUE(waitFor([&] { return !events.empty() && events.back() == "onboarding deck 1"; }));
            EXPECT_NE(std::find(events.begin(), events.end(), "normal mode"), events.end());
        }
        // Each request appears exactly once and in this order; a repeated or additional request
        // would fail the comparison.
        EXPECT_EQ(requestNames(), (std::vector<std::string>{"verify-apple-integrity-request", "preregister", "validate-code",
                                                            "register-with-profile", "get-numbers", "grab-number"}));
        // The grab carries the notice's acceptance in its five extras, one time stamp for all.
        const auto& grab = *registration->requests.back();
        EXPECT_EQ(*grab.attributes().find("phone"), "+15125550100");
        EXPECT_EQ(*grab.attributes().find("inb-selected"), "true");
        EXPECT_EQ(*grab.attributes().find("ewa"), "true");
        const std::string stamp = *grab.attributes().find("inb-check-ts");
        EXPECT_GE(std::stoll(stamp), beforeAccepting);
        EXPECT_LE(std::stoll(stamp), javaTime(rt.clock.wallNow()));
        EXPECT_EQ(*grab.attributes().find("inb-accept-ts"), stamp);
        EXPECT_EQ(*grab.attributes().find("ewa-ts"), stamp);
        // Looked for anywhere in the list, because the two rounds end differently and the last
        // event need not be the same.
        EXPECT_NE(std::find(events.begin(), events.end(), "app event 10"), events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), "reg_finished"), events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), "onboarding deck 1"), events.end());
        ASSERT_TRUE(waitFor([&] { return app->hub()->account() && app->hub()->account()->vCardInfo(); }));
        EXPECT_EQ(app->hub()->account()->vCardInfo()->phoneNumber(), "+15125550100");
        EXPECT_EQ(app->hub()->account()->vCardInfo()->email(), address);
    }
}

// The service knows the account by the bare number, so the sign-in works only if the number is
// picked out of the typed sentence. The code screen is used twice, first with a code that is
// refused, then with the right one.
TEST_F(SignUpScreensEndToEndTest, AReturningUserSignsInByANumberAmongWordsAndAWrongCodeStartsOver) {
    registration->script.accounts["+15550007777"] = "+15550007777";
    auto board = RegistrationStoryboard::make(screenParts());
    stack = std::make_shared<RegistrationNavigationController>(ui::Storyboard(board).instantiateViewController("start"));
    window = host.show(stack);

    ASSERT_TRUE(host.driver.tap("start.signIn"));
    ASSERT_TRUE(waitFor([&] { return top().find("Endpoint") != std::string::npos; })) << top();
    ASSERT_TRUE(host.driver.typeText("endpoint.field", "my number is +15550007777 thanks"));
    ASSERT_TRUE(host.driver.tap("endpoint.continue"));
    ASSERT_TRUE(waitFor([&] { return top().find("VerificationCode") != std::string::npos && host.driver.find("code.field"); }))
        << top();

    host.driver.find<ui::TextField>("code.field")->replaceCharacters({0, 0}, "000000");
    ASSERT_TRUE(waitFor([&] { return !alerts->errors.empty(); }));
    // The service's refusal reaches the user as an error alert, and the screen stays where it is
    // for another try.
    EXPECT_NE(alerts->errors[0].find("reg_validation_invalid_code"), std::string::npos) << alerts->errors[0];
    EXPECT_TRUE(host.driver.find("code.labels")->layer().animationForKey("shake"));
    // An empty digit place shows a single space and not an empty text.
    EXPECT_EQ(host.driver.find<ui::Label>("code.char1")->text(), " ");  // cleared once the error was handled

    // Inserted at position 0 again: this gives a clean six-digit code because the refused digits
    // were cleared; had they stayed, the new ones would have been put in front of them.
    host.driver.find<ui::TextField>("code.field")->replaceCharacters({0, 0}, "123456");
    // `upsell` is true here as well, yet a sign-in goes to the normal mode and not to the offer.
    ASSERT_TRUE(waitFor([&] { return !events.empty() && events.back() == "normal mode"; }));
    ASSERT_TRUE(app->hub()->account() && app->hub()->account()->vCardInfo());
    EXPECT_EQ(app->hub()->account()->vCardInfo()->phoneNumber(), "+15550007777");
}


TEST_F(SignUpScreensEndToEndTest, ASignUpWithAKnownAddressIsRedirectedToASignIn) {
    // Maps the address to the number the account already has; that number, and not a newly grabbed
    // one, is expected in the profile at the end.
    registration->script.accounts["ann@example.net"] = "+15550007777";
    showRegistration();
    ASSERT_TRUE(host.driver.tap("start.signUp"));
    host.settle();
    ASSERT_TRUE(host.driver.tap("Continue"));
    ASSERT_TRUE(waitFor([&] { return top().find("Endpoint") != std::string::npos; })) << top();
    ASSERT_TRUE(host.driver.typeText("endpoint.field", "ann@example.net"));
    ASSERT_TRUE(host.driver.tap("endpoint.continue"));
    ASSERT_TRUE(waitFor([&] { return top().find("VerificationCode") != std::string::npos && host.driver.find("code.field"); }))
        << top();
    EXPECT_EQ(topInfo()->flow, RegistrationFlowType::signUpRedirectedToSignIn);  // the answer said new="false"

    host.driver.find<ui::TextField>("code.field")->replaceCharacters({0, 0}, "123456");
    ASSERT_TRUE(waitFor([&] { return !events.empty() && events.back() == "normal mode"; }));
    // The list stops after the code: for a known account there is no profile to register and no
    // number to get or grab.
    EXPECT_EQ(requestNames(), (std::vector<std::string>{"verify-apple-integrity-request", "preregister", "validate-code"}));
    EXPECT_EQ(app->hub()->account()->vCardInfo()->phoneNumber(), "+15550007777");
}

// The service finds the provider's address among its accounts, so the sign-up turns into a
// sign-in. That takes a second call of providerSignIn, and `reusing` tells it to go on with the
// session it has.
TEST_F(SignUpScreensEndToEndTest, AProviderSignUpOfAKnownAccountSignsInOnce) {
    registration->script.accounts["bo@example.net"] = "+15550008888";
    auto parts = screenParts();
    std::vector<std::string> signIns;
    // Answers before it returns, whatever provider is asked for, with the address entered in the
    // accounts above. Each call is noted, so the test can tell a second sign-in from a reused
    // session.
    parts->providerSignIn = [&](ThirdPartyRegistrationProvider, bool reusing, std::function<void(const ThirdPartyRegResult&)> done) {
        signIns.push_back(reusing ? "reusing the session" : "new");
        ThirdPartyRegInfo info;
        info.provider = ThirdPartyRegistrationProvider::google;
        info.email = "bo@example.net";
        info.userID = "g-42";
        info.token = "token";
        // 24 * 365 * 30 is 262,800 hours, thirty years of 365 days. Leap days are not counted, so
        // the age is about a week short of thirty calendar years.
        info.birthday = rt.clock.wallNow() - std::chrono::hours(24 * 365 * 30);
        done(info);
    };
    auto board = RegistrationStoryboard::make(parts);
    stack = std::make_shared<RegistrationNavigationController>(ui::Storyboard(board).instantiateViewController("start"));
    window = host.show(stack);
    ASSERT_TRUE(host.driver.tap("start.signUp"));
    host.settle();
    ASSERT_TRUE(host.driver.tap("Continue"));
    ASSERT_TRUE(waitFor([&] { return top().find("Endpoint") != std::string::npos; })) << top();
    ASSERT_TRUE(host.driver.tap("endpoint.google"));
    ASSERT_TRUE(waitFor([&] { return !events.empty() && events.back() == "normal mode"; }));

    // One new sign-in and one reuse, in that order: the user meets the provider once, though the
    // service is sent two requests, the registration and then the authentication.
    EXPECT_EQ(signIns, (std::vector<std::string>{"new", "reusing the session"}));
    EXPECT_EQ(requestNames(), (std::vector<std::string>{"verify-apple-integrity-request", "register-with-thirdparty", "authenticate"}));
    EXPECT_NE(std::find(events.begin(), events.end(), "Google_signup_into_signin"), events.end());
    EXPECT_EQ(topInfo()->flow, RegistrationFlowType::signUpRedirectedToSignIn);
    EXPECT_EQ(app->hub()->account()->vCardInfo()->phoneNumber(), "+15550008888");
}

TEST_F(SignUpScreensEndToEndTest, AnAreaCodeIsAskedForOnceAFifthOfASecondAfterItsThirdDigit) {
    // Starts directly at the number screen, which sends one request by itself; waiting for it
    // keeps it from being mixed up with those the area code causes.
    showRegistration("acceptNumber");
    ASSERT_TRUE(waitFor([&] { return registration->requests.size() == 1; }));
    host.settle();
    ASSERT_TRUE(host.driver.tap("accept.choose"));
    ASSERT_TRUE(waitFor([&] { return top().find("Pick") != std::string::npos; })) << top();
    // Collects the codes of the requests that carry one. The screen's first request has none, or
    // the check for an empty list after 199 ms would fail.
    auto areaCodes = [&] {
        std::vector<std::string> codes;
        for (const auto& request : registration->requests)
            if (const auto* code = request->attributes().find("area-code")) codes.push_back(*code);
        return codes;
    };
    ASSERT_TRUE(host.driver.typeText("pick.areaCode", "412"));
    // 199 ms is the last step before the limit and the 1 ms below makes it 200. The delay runs on
    // the test's clock, so the edge is exact however slow the machine is.
    rt.advanceBy(std::chrono::milliseconds(199));
    host.settle();
    EXPECT_TRUE(areaCodes().empty());
    rt.advanceBy(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitFor([&] { return areaCodes().size() == 1 && host.driver.find("pick.number.+15125550101"); }));
    host.driver.typeText("pick.areaCode", "4");  // a fourth digit is refused
    EXPECT_EQ(host.driver.find<ui::TextField>("pick.areaCode")->text(), "412");
    // Had the refused digit started another delay, its request would have gone out well within
    // this second; the list still holding a single "412" shows that it did not.
    rt.advanceBy(std::chrono::seconds(1));
    host.settle();
    EXPECT_EQ(areaCodes(), std::vector<std::string>{"412"});
}

class BurnEndToEnd {
public:
    // Connects the burn screen to the running app: the session, profile and number reset are the
    // app's own, while the store is answered here. `app` and `rt` are captured by reference, so
    // both must outlive the screen.
    static SettingsBurnNumberViewController::Links links(HeadlessApp& app, platform::testing::TestRuntime& rt,
                                                         std::shared_ptr<AlertPresenter> alerts, bool free) {
        SettingsBurnNumberViewController::Links made;
        made.isLogged = [&app] { return app.hub()->multiplexor()->logged(); };
        made.alerts = std::move(alerts);
        // An empty list when the burn is free, otherwise one item with its price; the answer comes
        // before the call returns.
        made.itemsInGroup = [free](const std::string&, PurchaseHelper::ItemsCompletion done) {
            IAPItem item;
            item.productIdentifier = "burn.1";
            item.price = "$1.99";
            done(free ? std::vector<IAPItem>{} : std::vector<IAPItem>{item}, std::nullopt, std::nullopt);
        };
        made.canMakePayments = [] { return true; };
        // The store: the purchase goes through at once.
        made.purchaseItem = [](const IAPItem&, PurchaseCompletion done) { done(IAPPurchaseResult::succeeded, std::nullopt, std::nullopt); };
        made.profile = [&app] { return app.hub()->account()->vCardInfo(); };
        made.myPhoneNumber = [&app] { return app.hub()->account()->vCardInfo()->phoneNumber(); };
        // Runs the work at once with no spinner of its own: signedInWith has already waited until
        // the session is logged in.
        made.showHUDTillLoggedAndExec = [](std::function<void()> work) { work(); };
        // Goes through the session to the service, which is why the test can look for
        // "revoke-number" among its requests.
        made.resetNumber = [&app, &rt](XmppRegistrationStanzaHandler::RevokeCompletion done) {
            AccountHelper::resetNumberWithCompletion(app.hub().get(), rt.loop, std::move(done));
        };
        return made;
    }
};

TEST_F(SignUpScreensEndToEndTest, FreeAndPaidBurnsEndWhenTheNumberlessProfileArrives) {
    // The instance is shared by the whole program, so the test puts its own queue in for the
    // dialogs and takes it out at the end.
    const std::shared_ptr<testing::RecordingQueue> queue = std::make_shared<testing::RecordingQueue>(host.app);
    ModalPresentationQueue::setInstance(queue);
    struct Case {
        const char* name;
        ZRStanza::Attributes profile;
        bool free;
    };
    // `free` has to agree with the profile beside it: it decides whether the screen's store has an
    // item to sell.
    const Case cases[] = {
        {"free", {{"did", "+15125550100"}, {"brn-free", "true"}, {"hr", "false"}, {"hn", "false"}}, true},
        {"paid", {{"did", "+15125550100"}, {"brn", "0"}}, false},
    };
    for (const Case& c : cases) {
        // The first burn leaves a profile without a number, so each round pushes one again and
        // waits until the app reports it.
        signedInWith(c.profile);
        std::vector<std::string> posted;
        // The list is new for each round and expects a single entry. A notification without the
        // old number, or with one that is not text, is noted as "(no number)" and fails the
        // comparison.
        auto observer = rt.center.addObserver(NumberBurnRequest::kDidBurnNotification, nullptr, [&](const platform::Notification& note) {
            const platform::Value* previous = note.userInfo.find(NumberBurnRequest::kPreviousNumberKey);
            posted.push_back(previous && previous->asText() ? *previous->asText() : std::string("(no number)"));
        });
        auto screen = std::make_shared<SettingsBurnNumberViewController>(rt.runtime, BurnEndToEnd::links(*app, rt, alerts, c.free));
        stack = std::make_shared<ui::NavigationController>(screen);
        window = host.show(stack);
        ASSERT_TRUE(host.driver.tap("burn.button")) << c.name;
        host.settle();
        ASSERT_TRUE(host.driver.tap("Burn now")) << c.name;
        // The spinner goes when the profile without the number arrives.
        ASSERT_TRUE(waitFor([&] { return !screen->waitingVC() && app->hub()->account()->vCardInfo()->phoneNumber().empty(); }))
            << c.name;
        EXPECT_EQ(registration->requests.back()->name(), "revoke-number") << c.name;
        // Announced exactly once, with the number that was given up, although the profile itself
        // is already without it.
        EXPECT_EQ(posted, std::vector<std::string>{"+15125550100"}) << c.name;
        host.settle();
    }
    ModalPresentationQueue::setInstance({});
}

TEST_F(SignUpScreensEndToEndTest, TheServicesConsentRequestIsAnsweredWithTheDialog) {
    signedInWith({{"did", "+15125550100"}});
    const std::shared_ptr<testing::RecordingQueue> queue = std::make_shared<testing::RecordingQueue>(host.app);
    ModalPresentationQueue::setInstance(queue);
    // A plain root screen gives the window something over which the dialog can be presented.
    window = host.show(std::make_shared<ui::ViewController>());
    consent->ask(*service->connection());
    // Outside the normal mode the app keeps the request for after sign-up; then the dialog asks.
    ASSERT_TRUE(waitFor([&] { return std::find(appLog.begin(), appLog.end(), "consent will be asked for after sign-up") != appLog.end(); }));
    // Empty until the dialog reports back, so the wait can tell "not answered yet" from a failed
    // answer, which would be false.
    std::optional<bool> outcome;
    // The handler is fetched through the closure when the dialog asks for it. The wait above comes
    // first so that the service's request has reached the app by then.
    PYXGDPRConsentRequestViewController::show({queue, [&] { return app->hub()->world()->gdprHandler(); }},
                                              [&](bool success, const std::optional<std::string>&) { outcome = success; });
    host.settle();
    ASSERT_TRUE(host.driver.tap("consent.switch"));
    ASSERT_TRUE(host.driver.tap("consent.accept"));
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome, true);
    // The outcome is the app's view; this count is the service's, and shows that one consent
    // arrived there.
    EXPECT_EQ(consent->consents, 1);
    ModalPresentationQueue::setInstance({});
}

}  // namespace
}  // namespace qv
