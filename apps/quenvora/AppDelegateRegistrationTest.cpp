// The app's registration screens as a new install shows them, driven by the user against the
// local service on loopback (real TLS and sockets, every wait bounded; timers on the virtual
// clock): the start screen, a sign-up that takes a new number and ends at the paid-plan offer,
// and a sign-in that never sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/HeadlessFacebookLogin.h"
#include "account/HeadlessGoogleSignIn.h"
#include "account/screens/RegistrationNumberChoiceViewControllers.h"
#include "account/screens/RegistrationShowTOSViewController.h"
#include "account/screens/RegistrationStartChooseSignInOrUpViewController.h"
#include "apps/quenvora/AppDelegate.h"
#include "apps/quenvora/ScreenWalk.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "purchases/screens/RegistrationQvrnPlusViewController.h"
#include "purchases/screens/SettingsVormelianPlusViewController.h"
#include "shell/App.h"
#include "shell/FlowManager.h"
#include "shell/MasterViewController.h"
#include "shell/SplitViewControllerDelegate.h"
#include "tools/LocalProfile.h"
#include "tools/LocalRegistration.h"
#include "tools/testing/DelegateAppFixture.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using Mode = FlowManager::ScreenMode;

// The phone's app on a service that hands out no account at login: an account comes only from
// the registration screens.
class AppDelegateRegistrationTest : public testing::DelegateAppFixture {
protected:
    explicit AppDelegateRegistrationTest(DeviceInfo deviceInfo = {})
        : DelegateAppFixture("app-delegate-registration", {std::make_shared<XmppAccountArchive>(), std::make_shared<XmppAccountArchive>()},
                             std::move(deviceInfo)) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DelegateAppFixture::SetUp());
        messaging->script.profiles.clear();
        service->addFeature(profile);
        service->addFeature(registration);
    }

    ui::Driver driver() {
        return ui::Driver(*application, [this](platform::Clock::Duration step) { rt.advanceBy(step); });
    }
    // Runs the loop (the service's answers) and the screens (transitions, alerts) until `done`.
    bool until(const std::function<bool()>& done) {
        return waitFor([&] {
            driver().settle();
            return done();
        });
    }
    std::shared_ptr<ui::ViewController> top() const {
        auto stack = std::dynamic_pointer_cast<ui::NavigationController>(delegate->shell().rootViewController());
        return stack ? stack->topViewController() : nullptr;
    }
    template <class Screen>
    bool showing() const {
        return std::dynamic_pointer_cast<Screen>(top()) != nullptr;
    }
    std::string topName() const { return top() ? top()->typeName() : std::string("(no stack)"); }
    bool analyticsLogged(const std::string& name) const {
        const auto events = analytics.events();
        return std::any_of(events.begin(), events.end(), [&](const auto& event) { return event.name == name; });
    }
    std::shared_ptr<ui::ViewController> visibleDetail() const {
        auto split = delegate->splitView();
        auto svc = split ? split->svc() : nullptr;
        auto controllers = svc ? svc->viewControllers() : std::vector<std::shared_ptr<ui::ViewController>>{};
        auto nav = controllers.empty() ? nullptr : std::dynamic_pointer_cast<ui::NavigationController>(controllers.back());
        return nav ? nav->visibleViewController() : nullptr;
    }

    // From the start screen of the app launched to the sign-up's endpoint screen.
    void openSignUpEndpoint() {
        ASSERT_TRUE(until([&] { return showing<RegistrationStartChooseSignInOrUpViewController>() && ready(); })) << topName();
        ASSERT_TRUE(driver().tap("start.signUp")) << driver().lastError();
        ASSERT_TRUE(until([&] { return driver().exists("Continue"); }));
        ASSERT_TRUE(driver().tap("Continue"));  // the age notice
        ASSERT_TRUE(until([&] { return driver().exists("endpoint.field"); })) << topName();
    }
    // Takes the number the number choice suggests and acknowledges the emergency-calling notice.
    void takeTheSuggestedNumber() {
        ASSERT_TRUE(until([&] {
            auto number = driver().find<ui::Label>("accept.number");
            return number && number->text() && !number->text()->empty();
        })) << topName();
        ASSERT_TRUE(driver().tap("accept.get"));
        ASSERT_TRUE(until([&] { return driver().exists("OK"); }));
        ASSERT_TRUE(driver().tap("OK"));  // the emergency-calling notice
    }

    // A new install signs up by e-mail through the screens, up to the location screen; the
    // personal details take `firstName` when one is given.
    void signUpToTheLocationScreen(const std::optional<std::string>& firstName = std::nullopt) {
        ASSERT_NO_FATAL_FAILURE(launchPhone());
        ASSERT_NO_FATAL_FAILURE(openSignUpEndpoint());
        ASSERT_TRUE(driver().typeText("endpoint.field", "ann@example.net"));
        ASSERT_TRUE(driver().tap("endpoint.continue"));
        ASSERT_TRUE(until([&] { return driver().exists("code.field"); })) << topName();
        driver().find<ui::TextField>("code.field")->replaceCharacters({0, 0}, "123456");
        ASSERT_TRUE(until([&] { return driver().exists("personal.ageSheet"); })) << topName();
        if (firstName) {
            ASSERT_TRUE(driver().typeText("personal.first", *firstName));
        }
        ASSERT_TRUE(driver().tap("personal.ageSheet"));
        ASSERT_TRUE(until([&] { return driver().exists("26 to 35 years"); }));
        ASSERT_TRUE(driver().tap("26 to 35 years"));
        ASSERT_TRUE(until([&] { return driver().tap("personal.done"); }));
        ASSERT_TRUE(until([&] { return driver().exists("location.skip"); })) << topName();
    }

    // A new install signs up by e-mail through the screens, takes the suggested number and
    // acknowledges the emergency-calling notice.
    void signUpForANewNumber() {
        ASSERT_NO_FATAL_FAILURE(signUpToTheLocationScreen());
        ASSERT_TRUE(driver().tap("location.skip"));
        ASSERT_NO_FATAL_FAILURE(takeTheSuggestedNumber());
    }

    bool ready() const { return delegate->app().hub()->world() && delegate->app().hub()->world()->stream()->isReady(); }
    // Whether the start-up permission prompts have run (the first of them, notifications, answered).
    bool promptsAnswered() const { return delegate->notifications().authStatus() != LocalNotificationAuthStatus::notDetermined; }

    std::shared_ptr<LocalProfile> profile = std::make_shared<LocalProfile>(LocalProfile::Script{std::nullopt});
    std::shared_ptr<LocalRegistration> registration = std::make_shared<LocalRegistration>(ServiceNamespaces{}, profile);
};

TEST_F(AppDelegateRegistrationTest, ANewInstallShowsTheStartScreen) {
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    ASSERT_TRUE(until([&] { return phone.logged("the window shows the registration screens:"); }));
    EXPECT_EQ(delegate->flowManager().screenMode(), Mode::registration);
    EXPECT_TRUE(std::dynamic_pointer_cast<RegistrationNavigationController>(delegate->shell().rootViewController()));
    ASSERT_TRUE(showing<RegistrationStartChooseSignInOrUpViewController>()) << topName();
    EXPECT_TRUE(phone.logged("Button#start.signUp"));
    EXPECT_FALSE(phone.logged("Sign up to call and text for free"));
    // The videos are made in the background and handed over whole.
    auto start = std::dynamic_pointer_cast<RegistrationStartChooseSignInOrUpViewController>(top());
    ASSERT_TRUE(until([&] { return ready() && start->videoAssetsLoaded(); }));
    // The carousel's first page over the registration background and the page's still, with its
    // muted video playing on top; the two choices below.
    EXPECT_EQ(driver().dump(*top()->view()),
              "View#start frame=(0,0,390,844) bg=colorQvrnBlue\n"
              "  ImageView#registration.background image=registration_bg\n"
              "  ImageView#start.background layer={sublayers=1} image=splash_1\n"
              "  Label#start.title layer={shadow=0.5/5/(0,0)} text=\"Free phone number\" font=19.55/semibold color=colorQvrnWhite lines=0\n"
              "  Label#start.text layer={shadow=0.5/5/(0,0)} text=\"Choose your own free U.S. phone number. Make and receive free texts "
              "and calls to U.S. phone numbers, including landlines.\" font=17.25/regular color=colorQvrnWhite lines=0\n"
              "  PageControl#start.pages noninteractive page=0/5\n"
              "  Button#start.signUp bg=colorQvrnGreen title=\"Sign Up\" font=17.25/regular titleColor=colorQvrnWhite\n"
              "  Button#start.signIn title=\"\" font=15/regular titleColor=white\n"
              "  Label#start.bottom layer={shadow=0.5/3/(0,0)} text=\"Already have an account?\" font=17/regular color=white lines=0\n"
              "  Label#start.bottomSignIn layer={shadow=0.5/3/(0,0)} text=\"Sign-In\" font=17/regular color=white lines=0\n");
    const auto& layers = driver().find<ui::ImageView>("start.background")->layer().sublayers();
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]->describe(), "player=splash1.mp4 playing muted gravity=aspectFill");
    EXPECT_EQ(layers[0], start->videoList()[0]);
    EXPECT_EQ(layers[0]->frame, (ui::Rect{0, 0, 390, 844}));  // over the whole still
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-registration-start");
    // Five seconds later the next page plays its own video over the first.
    rt.advanceBy(std::chrono::seconds(5));
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1]->describe(), "player=splash4.mp4 playing muted gravity=aspectFill animations=opacity");
}

TEST_F(AppDelegateRegistrationTest, ANewNumberEndsAtThePaidPlanOfferAndMaybeLaterShowsTheNormalScreens) {
    ASSERT_NO_FATAL_FAILURE(signUpForANewNumber());
    ASSERT_TRUE(until([&] { return showing<RegistrationQvrnPlusViewController>(); })) << topName();
    EXPECT_EQ(delegate->flowManager().screenMode(), Mode::registrationFinished);
    EXPECT_TRUE(analyticsLogged("purchase_lead"));
    EXPECT_EQ(numberOf(delegate->app()), "+15125550100");
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-registration-plan-offer");

    ASSERT_TRUE(driver().tap("offer.skip"));
    ASSERT_TRUE(until([&] { return delegate->flowManager().screenMode() == Mode::normal; }));
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::SplitViewController>(delegate->shell().rootViewController()));
    EXPECT_FALSE(delegate->flowManager().postponePermissionsRequest());
}

TEST_F(AppDelegateRegistrationTest, TheOffersMainButtonOpensThePaidPlanScreenAsTheDetailWithThePromptsHeldBack) {
    ASSERT_NO_FATAL_FAILURE(signUpForANewNumber());
    ASSERT_TRUE(until([&] { return showing<RegistrationQvrnPlusViewController>(); })) << topName();
    ASSERT_TRUE(driver().tap("offer.lock"));
    ASSERT_TRUE(until([&] { return std::dynamic_pointer_cast<SettingsVormelianPlusViewController>(visibleDetail()) != nullptr; }));
    EXPECT_EQ(delegate->flowManager().screenMode(), Mode::normal);
    // On a phone the permission prompts wait until the plan screen is gone.
    EXPECT_TRUE(delegate->flowManager().postponePermissionsRequest());
    rt.advanceBy(std::chrono::seconds(5));
    driver().settle();
    EXPECT_FALSE(promptsAnswered());
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-registration-plan-screen-phone");

    // The user goes back from the plan screen: once it is gone the prompts follow.
    auto plan = std::weak_ptr<ui::ViewController>(visibleDetail());
    ASSERT_TRUE(driver().tapBack()) << driver().lastError();
    ASSERT_TRUE(until([&] { return plan.expired(); }));
    ASSERT_TRUE(until([&] { return promptsAnswered(); }));
    EXPECT_FALSE(delegate->flowManager().postponePermissionsRequest());
    EXPECT_EQ(delegate->notifications().authStatus(), LocalNotificationAuthStatus::authorized);
}

// The run's user: a sign-up by e-mail tapped through the screens as a finger would, each
// step once its control can be reached, ending on the normal screens with the number taken.
TEST_F(AppDelegateRegistrationTest, TheRunsSignUpWalkTapsThroughTheScreensToTheNormalScreens) {
    registration->script.code = "1234";  // the code screen takes four digits, typed one by one
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    std::vector<std::string> lines;
    std::optional<bool> walked;
    auto walk = ScreenWalk::start(*application, rt.clock, "sign-up", ScreenWalk::signUpSteps("ada@example.net", "1234"),
                                  [&](const std::string& line) { lines.push_back(line); }, [&](bool done) { walked = done; });
    ASSERT_TRUE(waitFor([&] {
        rt.advanceBy(std::chrono::milliseconds(50));
        return walked.has_value();
    }));
    EXPECT_TRUE(*walked) << (lines.empty() ? std::string() : lines.back());
    ASSERT_TRUE(until([&] { return delegate->flowManager().screenMode() == Mode::normal; }));
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::SplitViewController>(delegate->shell().rootViewController()));
    EXPECT_EQ(numberOf(delegate->app()), "+15125550100");
    EXPECT_EQ(registration->requests.at(1)->name(), "preregister");
    EXPECT_EQ(*registration->requests.at(1)->attributes().find("email"), "ada@example.net");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "sign-up: tapped \"start.signUp\"", "sign-up: tapped \"Continue\"",
                         "sign-up: typed \"ada@example.net\" into \"endpoint.field\"", "sign-up: tapped \"endpoint.continue\"",
                         "sign-up: typed \"1234\" into \"code.field\"", "sign-up: tapped \"personal.ageSheet\"",
                         "sign-up: tapped \"26 to 35 years\"", "sign-up: tapped \"personal.done\"", "sign-up: tapped \"location.skip\"",
                         "sign-up: tapped \"accept.get\"", "sign-up: tapped \"OK\"", "sign-up: tapped \"offer.skip\"", "sign-up: done"}));
}

// A step whose control never shows ends the walk after its time-out, saying which and why.
TEST_F(AppDelegateRegistrationTest, TheSignUpWalkGivesUpOnAControlThatNeverShowsAndSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    std::vector<std::string> lines;
    std::optional<bool> walked;
    using Step = ScreenWalk::Step;
    auto walk = ScreenWalk::start(*application, rt.clock, "walk", {Step::tap("start.signUp"), Step::tap("no.such.button")},
                                  [&](const std::string& line) { lines.push_back(line); }, [&](bool done) { walked = done; },
                                  std::chrono::seconds(3));
    ASSERT_TRUE(waitFor([&] {
        rt.advanceBy(std::chrono::milliseconds(50));
        return walked.has_value();
    }));
    EXPECT_FALSE(*walked);
    EXPECT_EQ(lines, (std::vector<std::string>{"walk: tapped \"start.signUp\"", "walk: gave up waiting for \"no.such.button\" (not on screen)"}));
}

// The same sign-up on a pad: the offer shows there too, and its main button opens the plan screen
// beside the main screen without holding the prompts back.
class AppDelegateRegistrationPadTest : public AppDelegateRegistrationTest {
protected:
    static DeviceInfo pad() {
        DeviceInfo info;
        info.deviceModel = "iPad";
        info.interfaceIdiom = DeviceInfo::InterfaceIdiom::Pad;
        info.screenWidth = 1024;
        return info;
    }
    AppDelegateRegistrationPadTest() : AppDelegateRegistrationTest(pad()) {}
};

TEST_F(AppDelegateRegistrationPadTest, TheOfferOnAPadOpensThePaidPlanScreenAndThePromptsComeAtOnce) {
    ASSERT_NO_FATAL_FAILURE(signUpForANewNumber());
    ASSERT_TRUE(until([&] { return showing<RegistrationQvrnPlusViewController>(); })) << topName();
    EXPECT_EQ(delegate->flowManager().screenMode(), Mode::registrationFinished);
    EXPECT_EQ(application->device().idiom, ui::InterfaceIdiom::Pad);
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-registration-plan-offer-pad");

    ASSERT_TRUE(driver().tap("offer.lock"));
    ASSERT_TRUE(until([&] { return std::dynamic_pointer_cast<SettingsVormelianPlusViewController>(visibleDetail()) != nullptr; }));
    EXPECT_EQ(delegate->flowManager().screenMode(), Mode::normal);
    EXPECT_FALSE(delegate->flowManager().postponePermissionsRequest());
    // The prompts run while the plan screen is still shown.
    ASSERT_TRUE(until([&] { return promptsAnswered(); }));
    EXPECT_TRUE(std::dynamic_pointer_cast<SettingsVormelianPlusViewController>(visibleDetail()));
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-registration-plan-screen-pad");
}

// An account whose number expired opens on the number choice alone; the number taken there is a
// new number, so the offer follows.
// The number choice opens the inbound terms, whose links a finger opens: each its page, outside
// the app, the terms staying on screen.
TEST_F(AppDelegateRegistrationTest, TheNumberChoiceOpensTheInboundTermsWhoseLinksOpenTheirPages) {
    ASSERT_NO_FATAL_FAILURE(signUpToTheLocationScreen());
    ASSERT_TRUE(driver().tap("location.skip"));
    ASSERT_TRUE(until([&] { return showing<RegistrationAcceptQvrnNumberViewController>() && driver().exists("accept.terms"); })) << topName();
    // Once the screen has come in (the button is usable after it appeared).
    ASSERT_TRUE(until([&] { return driver().tap("accept.terms"); })) << driver().lastError();
    std::shared_ptr<RegistrationShowTOSViewController> terms;
    ASSERT_TRUE(until([&] { return (terms = std::dynamic_pointer_cast<RegistrationShowTOSViewController>(top())) != nullptr; })) << topName();
    EXPECT_EQ(terms->title(), "Inbound TOS");
    auto text = driver().find<ui::TextView>("tos.text");
    ASSERT_TRUE(text);
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "signup-inbound-terms-links");
    const auto& settings = delegate->app().serverSettings();
    struct Case {
        std::string title;
        std::string page;
    };
    for (const Case& c : {Case{"Terms of Use", settings.termsOfServiceURL()}, Case{"Privacy Policy", settings.privacyPolicyURL()}}) {
        // The middle of the link's first letter, where a finger lands on it.
        const auto at = text->text().find(c.title);
        ASSERT_NE(at, std::string::npos) << text->text();
        const auto layout = text->layoutManager();
        const auto glyph = layout.glyphRangeForCharacterRange({ui::utf16Length(text->text().substr(0, at)), 1});
        ASSERT_EQ(glyph.length, 1u) << c.title;
        const auto box = layout.boundingRectForGlyph(glyph.location);
        const auto inset = text->textContainerInset();
        const auto opened = application->openedURLs().size();
        ASSERT_TRUE(driver().tap(text, ui::Point{box.x + inset.left + box.width / 2, box.y + inset.top + box.height / 2}))
            << driver().lastError();
        ASSERT_TRUE(until([&] { return application->openedURLs().size() == opened + 1; })) << c.title;
        EXPECT_EQ(application->openedURLs().back().url, c.page);
        EXPECT_EQ(top(), terms);
    }
    // A tap beside the links opens nothing.
    const auto opened = application->openedURLs().size();
    ASSERT_TRUE(driver().tap(text, ui::Point{text->bounds().width / 2, text->bounds().height - 2}));
    driver().settle();
    EXPECT_EQ(application->openedURLs().size(), opened);
}

TEST_F(AppDelegateRegistrationTest, AnAccountWithoutANumberGetsTheNumberChoiceAndThenTheOffer) {
    profile->script.attributes = ZRStanza::Attributes{{"qvrnguid", "6B1D7E2A-3C4F-4A5B-9C8D-7E6F5A4B3C2D"}, {"fn", "Ann"}};
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    ASSERT_TRUE(until([&] { return delegate->app().hub()->account() && delegate->app().hub()->account()->vCardInfo(); }));
    delegate.reset();
    phone.log.clear();

    ASSERT_NO_FATAL_FAILURE(launchPhone());
    EXPECT_EQ(delegate->flowManager().screenMode(), Mode::registrationChooseNumber);
    ASSERT_TRUE(until([&] { return phone.logged("the window shows the number choice:"); }));
    auto stack = std::dynamic_pointer_cast<RegistrationNavigationController>(delegate->shell().rootViewController());
    ASSERT_TRUE(stack);
    ASSERT_EQ(stack->viewControllers().size(), 1u);
    EXPECT_TRUE(showing<RegistrationAcceptQvrnNumberViewController>()) << topName();
    ASSERT_TRUE(until([&] { return driver().exists("Continue"); }));  // the number expired
    ASSERT_TRUE(driver().tap("Continue"));
    // The screen asked for numbers before the session was up: its request waits, checking each second.
    ASSERT_TRUE(until([&] { return ready(); }));
    ASSERT_TRUE(until([&] {
        rt.advanceBy(std::chrono::milliseconds(100));
        auto number = driver().find<ui::Label>("accept.number");
        return number && number->text() && !number->text()->empty();
    })) << topName();
    ASSERT_TRUE(driver().tap("accept.get"));
    ASSERT_TRUE(until([&] { return driver().exists("OK"); }));
    ASSERT_TRUE(driver().tap("OK"));
    ASSERT_TRUE(until([&] { return showing<RegistrationQvrnPlusViewController>(); })) << topName();
    ASSERT_TRUE(driver().tap("offer.skip"));
    ASSERT_TRUE(until([&] { return delegate->flowManager().screenMode() == Mode::normal; }));
    EXPECT_EQ(numberOf(delegate->app()), "+15125550100");
}

// The service's onboarding document: a deck for new users, one for upgraded users.
constexpr const char* kOnboarding =
    R"({"decks": {"welcome": {"cards": [{"text": "Welcome, %USER_NAME%", "action": {"label": "Buy credits", "url": "qvrn://credits"}},)"
    R"( {"text": "Texts are free too", "action": {"label": "Read more", "url": "https://example.test/texts", "track_id": "t2"}}]},)"
    R"( "upgrade": {"cards": [{"text": "What is new"}]}},)"
    R"( "versions": {"default": {"new_user": "welcome", "upgraded_user": "upgrade"}}})";

// A new user signs up (opening the learn-more page on the way) and finds the new-user deck at the
// top of the lists: its buttons open a screen of the app and a page outside it, and closing it
// takes it away for good.
TEST_F(AppDelegateRegistrationTest, ANewUserSeesTheOnboardingDeckOnTheListsUntilClosingIt) {
    service->setHandler(LocalService::kAuthorizationCallType, [](LocalService::Connection& connection, int16_t, const Bytes&) {
        connection.pushConfiguration("onboarding", "1", std::string("base-onboarding-json=") + kOnboarding + "\n");
    });
    ASSERT_NO_FATAL_FAILURE(signUpToTheLocationScreen("Ann"));

    // The location screen's "Learn More" opens the learn-more page; back returns to it.
    ASSERT_TRUE(driver().tap("location.learnMore")) << driver().lastError();
    ASSERT_TRUE(until([&] { return showing<RegistrationLearnMoreViewController>() && driver().exists("learnMore.text"); })) << topName();
    EXPECT_NE(driver().find<ui::Label>("learnMore.text")->text().value_or("").find("free U.S. phone number"), std::string::npos);
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-registration-learn-more");
    ASSERT_TRUE(driver().tapBack()) << driver().lastError();
    ASSERT_TRUE(until([&] { return driver().exists("location.skip") && !showing<RegistrationLearnMoreViewController>(); })) << topName();
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-registration-location");
    ASSERT_TRUE(driver().tap("location.skip"));
    ASSERT_NO_FATAL_FAILURE(takeTheSuggestedNumber());
    ASSERT_TRUE(until([&] { return showing<RegistrationQvrnPlusViewController>(); })) << topName();
    ASSERT_TRUE(driver().tap("offer.skip"));
    ASSERT_TRUE(until([&] { return delegate->flowManager().screenMode() == Mode::normal; }));
    EXPECT_EQ(delegate->app().state().onboardingSpecialDeck(), 1);

    // The list heads its table with the first card of the new-user deck.
    const auto cardText = [&] {
        auto label = driver().find<ui::Label>("onboarding.text");
        return label && label->text() ? *label->text() : std::string("<none>");
    };
    ASSERT_TRUE(until([&] { return cardText() == "Welcome, Ann "; })) << cardText();
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-onboarding-header");
    ASSERT_TRUE(driver().tap("Buy credits")) << driver().lastError();
    ASSERT_TRUE(until([&] { return visibleDetail() && visibleDetail()->typeName().find("Credits") != std::string::npos; }))
        << (visibleDetail() ? visibleDetail()->typeName() : std::string("no detail"));
    ASSERT_TRUE(driver().tapBack()) << driver().lastError();
    ASSERT_TRUE(until([&] { return driver().exists("onboarding.pages"); }));

    // The page control shows the second card, whose link goes to the system.
    ASSERT_TRUE(driver().tap("onboarding.pages")) << driver().lastError();
    ASSERT_TRUE(until([&] { return cardText() == "Texts are free too"; })) << cardText();
    ASSERT_TRUE(driver().tap("Read more")) << driver().lastError();
    ASSERT_FALSE(application->openedURLs().empty());
    EXPECT_EQ(application->openedURLs().back().url, "https://example.test/texts");
    EXPECT_TRUE(analyticsLogged("onboard"));

    // The conversation list shows the same deck.
    delegate->flowManager().changeMasterToMessages();
    ASSERT_TRUE(until([&] { return delegate->app().state().currentTab() == MasterViewController::kMessagesTab && driver().exists("onboarding.close"); }));
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-onboarding-header-messages");

    // Closing it: gone from the list, recorded for good, the new-user state cleared.
    ASSERT_TRUE(driver().tap("onboarding.close")) << driver().lastError();
    ASSERT_TRUE(until([&] { return !driver().exists("onboarding.text"); }));
    EXPECT_EQ(delegate->app().state().cachedDismissedDeckIDs(), std::vector<std::string>{"welcome"});
    EXPECT_EQ(delegate->app().state().onboardingSpecialDeck(), 0);
    delegate->flowManager().changeMasterToCalls();
    ASSERT_TRUE(until([&] { return delegate->app().state().currentTab() == MasterViewController::kCallsTab; }));
    driver().settle();
    EXPECT_FALSE(driver().exists("onboarding.text"));
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-onboarding-closed");
}

TEST_F(AppDelegateRegistrationTest, ASignInNeverShowsTheOffer) {
    registration->script.accounts["+15550007777"] = "+15550007777";
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    ASSERT_TRUE(until([&] { return showing<RegistrationStartChooseSignInOrUpViewController>() && ready(); })) << topName();
    ASSERT_TRUE(driver().tap("start.signIn"));
    ASSERT_TRUE(until([&] { return driver().exists("endpoint.field"); })) << topName();
    ASSERT_TRUE(driver().typeText("endpoint.field", "+15550007777"));
    ASSERT_TRUE(driver().tap("endpoint.continue"));
    ASSERT_TRUE(until([&] { return driver().exists("code.field"); })) << topName();
    driver().find<ui::TextField>("code.field")->replaceCharacters({0, 0}, "123456");
    bool offered = false;
    ASSERT_TRUE(until([&] {
        offered = offered || showing<RegistrationQvrnPlusViewController>();
        return delegate->flowManager().screenMode() == Mode::normal;
    }));
    EXPECT_FALSE(offered);
    EXPECT_FALSE(analyticsLogged("purchase_lead"));
    EXPECT_EQ(numberOf(delegate->app()), "+15550007777");
}

// A sign-up with a provider account, the provider's sign-in played by the app's stand-in: the
// service creates the account from the provider's record, and the number choice that follows
// gives it its number.
class AppDelegateProviderSignUpTest : public AppDelegateRegistrationTest,
                                      public ::testing::WithParamInterface<ThirdPartyRegistrationProvider> {
protected:
    // What the service got in the sign-up's record: the named fields of "sip-reg-info".
    std::map<std::string, std::string> registeredRecord() const {
        std::map<std::string, std::string> fields;
        for (const auto& request : registration->requests) {
            auto info = request->name() == "register-with-thirdparty" ? request->childByName("sip-reg-info") : nullptr;
            if (!info) continue;
            for (const char* name : {"provider-id", "orig-user-id", "email", "first-name", "last-name", "token-type", "token"}) {
                auto child = info->childByName(name);
                fields[name] = child && child->text() ? *child->text() : "(none)";
            }
        }
        return fields;
    }
};

TEST_P(AppDelegateProviderSignUpTest, CreatesTheAccountFromTheProvidersRecordAndGivesItANumber) {
    const bool google = GetParam() == ThirdPartyRegistrationProvider::google;
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    if (google) {
        delegate->googleSignIn().script(GoogleSignInSdk::User{"g-7", "google-id-token", "google-access", {ThirdPartyRegGoogleAdapter::kBirthdayScope},
                                                              true, "cy@example.net", "Cy", "Ode"});
    } else {
        delegate->facebookLogin().script(
            HeadlessFacebookLogin::Session{"fb-auth-token", FacebookLoginSdk::Profile{"fb-7", "cy@example.net", "Cy", "Ode", "05/23/1990"}});
    }
    ASSERT_NO_FATAL_FAILURE(openSignUpEndpoint());
    ASSERT_TRUE(driver().tap(google ? "endpoint.google" : "endpoint.facebook"));
    ASSERT_NO_FATAL_FAILURE(takeTheSuggestedNumber());
    ASSERT_TRUE(until([&] { return numberOf(delegate->app()) == "+15125550100"; })) << topName();

    EXPECT_EQ(registeredRecord(), (std::map<std::string, std::string>{
                                      {"provider-id", google ? "1" : "0"},
                                      {"orig-user-id", google ? "g-7" : "fb-7"},
                                      {"email", "cy@example.net"},
                                      {"first-name", "Cy"},
                                      {"last-name", "Ode"},
                                      {"token-type", google ? "access" : "auth"},
                                      {"token", google ? "google-id-token" : "fb-auth-token"},
                                  }));
    EXPECT_EQ(google ? delegate->googleSignIn().signInCount() : delegate->facebookLogin().loginCount(), 1);
    EXPECT_EQ(delegate->app().hub()->account()->vCardInfo()->phoneNumber(), "+15125550100");
}

INSTANTIATE_TEST_SUITE_P(Providers, AppDelegateProviderSignUpTest,
                         ::testing::Values(ThirdPartyRegistrationProvider::google, ThirdPartyRegistrationProvider::facebook),
                         [](const ::testing::TestParamInfo<ThirdPartyRegistrationProvider>& info) {
                             return info.param == ThirdPartyRegistrationProvider::google ? "Google" : "Facebook";
                         });

// With nothing scripted the stand-ins answer as a user who closed the sign-in: the endpoint screen
// stays, its buttons usable again, with no dialog and nothing sent to the service.
TEST_F(AppDelegateRegistrationTest, ACancelledProviderSignInStaysOnTheEndpointScreen) {
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    ASSERT_NO_FATAL_FAILURE(openSignUpEndpoint());
    const auto endpoint = top();
    const std::size_t requests = registration->requests.size();
    for (const char* identifier : {"endpoint.google", "endpoint.facebook"}) {
        auto button = driver().find<ui::Button>(identifier);
        ASSERT_TRUE(button) << identifier;
        ASSERT_TRUE(driver().tap(identifier));
        ASSERT_TRUE(until([&] { return button->isEnabled(); })) << identifier;
        EXPECT_EQ(top(), endpoint) << identifier;
        EXPECT_FALSE(delegate->shell().rootViewController()->presentedViewController()) << identifier;
    }
    EXPECT_EQ(delegate->googleSignIn().signInCount(), 1);
    EXPECT_EQ(delegate->facebookLogin().loginCount(), 1);
    EXPECT_EQ(registration->requests.size(), requests);
    for (const auto& event : analytics.events()) EXPECT_EQ(event.name.find("reg_third_party_"), std::string::npos) << event.name;
}

// A URL handed in whose scheme holds a sign-in's app identifier is that sign-in's callback: it
// goes to the sign-in's SDK, whose answer is the app's, and no further; any other URL takes the
// app's open-URL path (routed, or else handed to the system) and the app takes it.
TEST_F(AppDelegateRegistrationTest, ASignInCallbackURLGoesToItsSignInAndNoFurther) {
    phoneOptions.googleClientID = "1234-quenvora";
    phoneOptions.facebookAppID = "987654321";
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    // A routed invitation link starts the invitation over the visible screen: the wait for the
    // session's login behind the progress overlay, then the share sheet (or the connecting alert).
    auto invitationShown = [&] {
        auto root = delegate->shell().rootViewController();
        return driver().exists("progress.overlay") || (root && root->presentedViewController() != nullptr);
    };
    struct Case {
        const char* url;
        bool handled;
        const char* sdk;  // the sign-in it reached: "google", "facebook" or ""
        bool routed;
        bool system;  // handed on to the system
    };
    const Case cases[] = {
        {"fb987654321://authorize/#access_token=t", true, "facebook", false, false},
        {"FB987654321://authorize", true, "facebook", false, false},
        {"com.googleusercontent.apps.1234-quenvora:/oauth2redirect?code=c", true, "google", false, false},
        // The identifier in a scheme that is not the SDK's own: the SDK says no, and that stands.
        {"x-fb987654321://invite", false, "facebook", false, false},
        {"qvrn://invite", true, "", true, false},
        {"qvrn://invite?from=fb987654321", true, "", true, false},
        {"https://example.org/com.googleusercontent.apps.1234-quenvora", true, "", false, true},
    };
    for (const Case& c : cases) {
        const auto google = delegate->googleSignIn().handledURLs().size();
        const auto facebook = delegate->facebookLogin().handledURLs().size();
        const auto opened = application->openedURLs().size();
        EXPECT_EQ(delegate->shell().applicationOpenURL(c.url), c.handled) << c.url;
        EXPECT_EQ(delegate->facebookLogin().handledURLs().size() - facebook, std::string(c.sdk) == "facebook" ? 1u : 0u) << c.url;
        EXPECT_EQ(delegate->googleSignIn().handledURLs().size() - google, std::string(c.sdk) == "google" ? 1u : 0u) << c.url;
        if (c.routed) {
            EXPECT_TRUE(until([&] { return invitationShown(); })) << c.url;
        }
        ASSERT_EQ(application->openedURLs().size() - opened, c.system ? 1u : 0u) << c.url;
        if (c.system) {
            EXPECT_EQ(application->openedURLs().back().url, c.url);
        }
    }
    EXPECT_EQ(delegate->facebookLogin().handledURLs().back(), "x-fb987654321://invite");
    EXPECT_TRUE(delegate->facebookLogin().isConfigured());  // configured by the first URL it was handed
}

// Without the identifiers no URL is a sign-in's: a scheme holds the empty text, but that claims nothing.
TEST_F(AppDelegateRegistrationTest, WithoutSignInIdentifiersEveryURLIsRouted) {
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    EXPECT_TRUE(delegate->shell().applicationOpenURL("qvrn://invite"));
    // The invitation over the visible screen: it waits for the session behind the overlay.
    EXPECT_TRUE(until([&] { return driver().exists("progress.overlay"); })) << driver().dump();
    rt.advanceBy(std::chrono::seconds(21));
    EXPECT_TRUE(application->openedURLs().empty());
    // Not a sign-in's callback here: the app takes it and hands it on to the system.
    EXPECT_TRUE(delegate->shell().applicationOpenURL("fb987654321://authorize"));
    ASSERT_EQ(application->openedURLs().size(), 1u);
    EXPECT_EQ(application->openedURLs().back().url, "fb987654321://authorize");
    EXPECT_TRUE(delegate->googleSignIn().handledURLs().empty());
    EXPECT_TRUE(delegate->facebookLogin().handledURLs().empty());
}

}  // namespace
}  // namespace qv
