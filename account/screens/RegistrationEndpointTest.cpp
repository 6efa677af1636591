/*
 * Drives the endpoint screen as a user would, by typing, tapping and scrolling, and compares the
 * view tree, the requests sent, the alerts shown and the events tracked with what is expected.
 * SetUp builds the parts and the storyboard, open puts up a screen for a given flow, and a test
 * plays the server by passing a reply to answer. Provider sign-ins go to a stub that records the
 * call and hands back whatever providerResult holds at that moment, so a test sets it before it
 * taps a provider button. A parametrised suite repeats the keyboard checks on three screen sizes.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "account/screens/RegistrationGetEndpointForVerificationCodeViewController.h"
#include "account/screens/testing/RegistrationScreensFixture.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/testing/ScreenSizes.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;
using Endpoint = RegistrationGetEndpointForVerificationCodeViewController;

// Stands in for the screen that follows a sent code. Its title, "code", is what a test looks for
// on top of the stack to know that the transition took place.
class NextScreen : public RegistrationViewController {
public:
    using RegistrationViewController::RegistrationViewController;
    void viewDidLoad() override {
        RegistrationViewController::viewDidLoad();
        setTitle("code");
    }
};

// Holds what the tests share: the stubbed provider calls, the storyboard with its replaced "code"
// scene, and helpers that open the screen, make a provider account and locate the link.
class RegistrationEndpointTest : public testing::RegistrationScreensFixture {
protected:
    // The device is a constructor argument because the base fixture needs it before SetUp runs.
    // The default one gives the 390 by 844 view that the dump test spells out.
    explicit RegistrationEndpointTest(ui::DeviceDescription device = {}) : RegistrationScreensFixture(device) {}

    void SetUp() override {
        // The parts come first, since both the storyboard and the "code" scene below are built
        // from them.
        parts = makeParts();
        // Calls done before it returns, so the result is already handled within the tap that
        // started the sign-in. It reads providerResult at call time, which lets a test change the
        // outcome between two taps on the same screen.
        parts->providerSignIn = [this](ThirdPartyRegistrationProvider provider, bool reusing,
                                       std::function<void(const ThirdPartyRegResult&)> done) {
            // The log keeps the provider's number and marks a call that reuses the earlier
            // sign-in: a first Google call gives "1", a reusing one "1 again".
            providerCalls.push_back(std::to_string(static_cast<int>(provider)) + (reusing ? " again" : ""));
            done(providerResult);
        };
        // Sign-outs go into the same log as sign-ins, so that one comparison checks their order
        // too.
        parts->providerSignOut = [this](ThirdPartyRegistrationProvider provider) {
            providerCalls.push_back("sign out " + std::to_string(static_cast<int>(provider)));
        };
        board = RegistrationStoryboard::make(parts);
        // Assigning to the key replaces any scene already registered under "code". The lambda
        // holds its own shared pointer to the parts rather than reaching through the fixture.
        board->scenes["code"] = [p = parts] { return std::make_shared<NextScreen>(p); };
    }

    // Puts the start scene up, pushes a new endpoint screen on it without animation and waits
    // until the host has settled. The returned screen gives the test access to the info that the
    // flow changes as it goes.
    std::shared_ptr<Endpoint> open(RegistrationFlowType flow) {
        auto info = std::make_shared<RegistrationInfo>();
        info->flow = flow;
        // The cast is unchecked, so the scene named "endpoint" has to produce this controller
        // type.
        auto screen = std::static_pointer_cast<Endpoint>(ui::Storyboard(board).instantiateViewController("endpoint"));
        // The info has to be in place before the push, because the title, placeholder and prompt
        // depend on its flow.
        screen->setInfo(info);
        show(board, "start");
        stack->pushViewController(screen, false);
        host.settle();
        return screen;
    }

    // Makes a complete provider account, with user ID, address and token all filled in, so that
    // the age is the one thing that can get it refused.
    ThirdPartyRegInfo account(ThirdPartyRegistrationProvider provider, int yearsOld) {
        ThirdPartyRegInfo made;
        made.provider = provider;
        made.userID = "u1";
        made.email = "ann@example.net";
        made.token = "t";
        // The same day and time of the year, `yearsOld` years back, in the device's zone.
        const std::time_t now = std::chrono::system_clock::to_time_t(rt.clock.wallNow());
        // Going through local calendar fields moves the year alone. Subtracting a fixed number of
        // seconds would drift by the leap days and could land on the wrong side of the age limit.
        std::tm local{};
        localtime_r(&now, &local);
        // tm_year counts from 1900, but a difference needs no conversion: 124 less 16 is 108,
        // which is 2024 turned into 2008.
        local.tm_year -= yearsOld;
        // mktime also normalises a day that the earlier year lacks, so 29 February becomes 1 March
        // there.
        made.birthday = std::chrono::system_clock::from_time_t(std::mktime(&local));
        return made;
    }

    // The middle of "why we ask" as the prompt lays it out, in the prompt's coordinates.
    static ui::Point linkInPrompt(const ui::Label& prompt) {
        // The layout is computed afresh with the label's own text, font and size and no side
        // padding, so that the lines break where the label breaks them. A different width or
        // padding would move the link.
        ui::TextContainer container;
        container.size = prompt.bounds().size();
        container.lineFragmentPadding = 0;
        const ui::TextLayout layout(*prompt.attributedText(), prompt.font(), container);
        // The label must have attributed text, and that text must contain "we ask", since neither
        // is checked here.
        const std::string text = prompt.attributedText()->string();
        // find gives a byte offset, which serves as a character index because the prompts are
        // plain ASCII. In the sign-up prompt "why we ask" starts at 26 and "we ask" at 30, so the
        // glyph measured is the "w" in the middle of the link.
        const ui::Rect glyph = layout.boundingRectForGlyph(layout.glyphRangeForCharacterRange({text.find("we ask"), 1}).location);
        return {glyph.x + glyph.width / 2, glyph.y + glyph.height / 2};
    }

    std::shared_ptr<RegistrationScreenParts> parts;
    std::shared_ptr<ui::StoryboardDescription> board;
    // Grows over the whole test and is not cleared between taps, so expectations list the calls
    // from the start.
    std::vector<std::string> providerCalls;
    // Starts as a cancelled sign-in, the outcome that shows no dialog and tracks no event.
    ThirdPartyRegResult providerResult = ThirdPartyRegError::userCancelled;
};

// Compares the complete dump of the screen for four flows, so a change to a font, colour,
// identifier or the order of views shows up here as well as a change of wording.
TEST_F(RegistrationEndpointTest, TitlesPlaceholderPromptAndProviderButtonsFollowTheFlow) {
    struct Case {
        RegistrationFlowType flow;
        const char* title;
        const char* placeholder;
        const char* prompt;
        const char* google;
        const char* apple;
    };
    // The redirected flow reads exactly like a plain sign-in, while newNumber shares its wording
    // but has an empty title.
    const Case cases[] = {
        {RegistrationFlowType::signUp, "Register", "EMAIL", "Enter your email address (why we ask):", "Sign up with Google  ",
         "Sign up with Apple"},
        {RegistrationFlowType::signIn, "Sign-in", "EMAIL OR PHONE NUMBER",
         "Enter your email address or phone number (why we ask):", "Sign in with Google  ", "Sign in with Apple"},
        {RegistrationFlowType::signUpRedirectedToSignIn, "Sign-in", "EMAIL OR PHONE NUMBER",
         "Enter your email address or phone number (why we ask):", "Sign in with Google  ", "Sign in with Apple"},
        {RegistrationFlowType::newNumber, "", "EMAIL OR PHONE NUMBER",
         "Enter your email address or phone number (why we ask):", "Sign in with Google  ", "Sign in with Apple"},
    };
    for (const Case& c : cases) {
        auto screen = open(c.flow);
        EXPECT_EQ(screen->title(), c.title);
        const std::string dump = host.driver.dump(*screen->view());
        // The prompt appears twice in the dump, once as plain text and once split into runs. The
        // first run is cut just after the bracket: in the sign-up prompt "(" is at 25, so substr
        // takes 26 characters, and the underlined link and the closing "):" follow. Continue is
        // expected to be disabled because the field is still empty.
        const std::string expected =
            std::string("View#endpoint frame=(0,0,390,844) bg=colorQvrnBlue\n"
                        "  ImageView#registration.background image=none\n"
                        "  ScrollView#endpoint.scroll layer={clips} content=390x489\n"
                        "    StackView axis=vertical spacing=12\n"
                        "      Button#endpoint.google bg=white layer={corner=4} title=\"") + c.google +
            "\" font=15/regular titleColor=black\n"
            "      Button#endpoint.facebook bg=white layer={corner=4} title=\"Login with Facebook\" font=15/regular titleColor=black\n"
            "      AppleSignInButton#endpoint.apple bg=white layer={corner=4} title=\"" + c.apple +
            "\" font=15/regular titleColor=black\n"
            "    Label#endpoint.or text=\"or\" font=17.25/regular color=colorQvrnWhite\n"
            "    Label#endpoint.prompt interactive text=\"" + c.prompt + "\" font=17.25/regular color=colorQvrnWhite runs=\"" +
            std::string(c.prompt).substr(0, std::string(c.prompt).find('(') + 1) +
            "\"{17.25/regular colorQvrnWhite} \"why we ask\"{17.25/regular colorQvrnWhite underline=0x1} \"):\"{17.25/regular "
            "colorQvrnWhite} lines=0\n"
            "    TextField#endpoint.field tint=colorQvrnWhite text=\"\" placeholder=\"" + c.placeholder +
            "\" font=17.25/regular color=colorQvrnWhite\n"
            "    Button#endpoint.continue bg=colorQvrnGreen disabled title=\"Continue\" font=15/regular titleColor=white\n";
        // The flow's number in the message tells which row of the table failed.
        EXPECT_EQ(dump, expected) << static_cast<int>(c.flow);
        // Pictures are taken for sign-up and sign-in, the two flows whose screens differ in
        // wording from top to bottom.
        if (c.flow == RegistrationFlowType::signUp) qv::testing::screenPicture(*window, "signup-endpoint-signup");
        if (c.flow == RegistrationFlowType::signIn) qv::testing::screenPicture(*window, "signup-endpoint-signin");
    }
}

// Taps the same label twice, beside the link and on it, to show that the place of the touch
// decides and not the label as a whole.
TEST_F(RegistrationEndpointTest, TheLinkInThePromptExplainsWhyWeAsk) {
    open(RegistrationFlowType::signUp);
    auto prompt = host.driver.find<ui::Label>("endpoint.prompt");
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(host.driver.tap(prompt, ui::Point{4, 4}));  // "Enter": not the link
    host.settle();
    // An empty list here makes sure that the alert counted below comes from the second tap.
    EXPECT_TRUE(alerts->shown.empty());
    ASSERT_TRUE(host.driver.tap(prompt, linkInPrompt(*prompt)));
    host.settle();
    ASSERT_EQ(alerts->shown.size(), 1u);
    // The length counts bytes: 79 of ASCII text and the three that the bullet takes in UTF-8. A
    // smaller number would cut the bullet apart and the comparison would fail.
    EXPECT_EQ(alerts->shown[0].substr(0, 82), "Your privacy matters to us. However, we do need a confirmed email address so:: \u2022");
}

// The keyboard covers the bottom of the screen: the content scrolls so that Continue stays
// above it, and a tap on the screen away from the controls puts it away again.
TEST_F(RegistrationEndpointTest, ContinueStaysAboveTheKeyboardAndATapAwayPutsTheKeyboardAway) {
    open(RegistrationFlowType::signUp);
    auto field = host.driver.find("endpoint.field");
    auto button = host.driver.find("endpoint.continue");
    ASSERT_TRUE(field && button);
    // Measured before any typing, as the position that the button has to leave and later return
    // to. Converting its bounds puts it in the same coordinates as the keyboard's frame.
    const double restingTop = button->convertRectTo(button->bounds(), nullptr).y;
    ASSERT_TRUE(host.driver.typeText("endpoint.field", "ann@example.net"));
    ASSERT_TRUE(host.app.keyboard().isShown());
    host.settle();
    const ui::Rect shown = button->convertRectTo(button->bounds(), nullptr);
    // At least 8 points must remain between the bottom of the button and the top of the keyboard.
    EXPECT_LE(shown.maxY() + 8, host.app.keyboard().frame().y);
    EXPECT_LT(shown.y, restingTop);
    // Being above the keyboard is not enough, since another view could still cover the button.
    // This asks whether a touch would arrive.
    EXPECT_TRUE(host.driver.canTouch(button)) << host.driver.lastError();
    qv::testing::screenPicture(*window, "signup-endpoint-keyboard");
    ASSERT_TRUE(host.driver.tap("endpoint.or"));  // text that takes no touches: the screen's background
    host.settle();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(host.app.keyboard().isShown());
    // The comparison is exact, so the content has to scroll back all the way and not just roughly.
    EXPECT_EQ(button->convertRectTo(button->bounds(), nullptr).y, restingTop);
}

// The screen on the two small phones and on a pad, an address being typed.
class RegistrationEndpointSizesTest : public RegistrationEndpointTest, public ::testing::WithParamInterface<std::string> {
protected:
    // GetParam is static and already set when googletest constructs the fixture, so the size can
    // be handed to the base here. By the time SetUp runs the device would be fixed.
    RegistrationEndpointSizesTest() : RegistrationEndpointTest(ui::testing::screenSize(GetParam()).device) {}
};

// With the keyboard up the title reads white over the blue like the bar's other controls,
// Continue is in reach, and the first tap on "why we ask" explains it (and puts the keyboard away).
TEST_P(RegistrationEndpointSizesTest, WithTheKeyboardUpTheLinkExplainsAtTheFirstTap) {
    open(RegistrationFlowType::signUp);
    ASSERT_TRUE(host.driver.typeText("endpoint.field", "ann@example.net"));
    host.settle();
    ASSERT_TRUE(host.app.keyboard().isShown());
    // The title is looked up as a label because its colour matters here as well as its text.
    auto title = host.driver.find<ui::Label>("navigation.title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Register");
    EXPECT_EQ(title->textColor(), ui::Color::white());
    EXPECT_TRUE(host.driver.canTouch(host.driver.find("endpoint.continue"))) << host.driver.lastError();
    qv::testing::screenPicture(*window, "signup-endpoint-keyboard-" + GetParam());

    auto prompt = host.driver.find<ui::Label>("endpoint.prompt");
    ASSERT_TRUE(prompt);
    // The point is worked out from the label at its current width, as the prompt may wrap
    // differently on each size.
    ASSERT_TRUE(host.driver.tap(prompt, linkInPrompt(*prompt))) << host.driver.lastError();
    host.settle();
    // Exactly one alert after a single tap shows that the touch was not spent on dismissing the
    // keyboard alone.
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].substr(0, 27), "Your privacy matters to us.");
    EXPECT_FALSE(host.app.keyboard().isShown());
    qv::testing::screenPicture(*window, "signup-endpoint-why-" + GetParam());
}

// The keyboard keeps Continue above it, which on a short phone scrolls the provider buttons past
// the top of the content's room: a finger brings each back by scrolling up, and Continue again by
// scrolling down, all with the keyboard up.
TEST_P(RegistrationEndpointSizesTest, WithTheKeyboardUpAFingerScrollsToEveryProviderAndBackToContinue) {
    open(RegistrationFlowType::signUp);
    ASSERT_TRUE(host.driver.typeText("endpoint.field", "ann@example.net"));
    host.settle();
    ASSERT_TRUE(host.app.keyboard().isShown());
    // A view that cannot be found counts as out of reach instead of stopping the test.
    auto reachable = [&](const std::string& query) {
        auto view = host.driver.find(query);
        return view && host.driver.canTouch(view);
    };
    // Scrolls in small steps until the view can be touched, and answers whether it got there. A
    // scroll that the driver refuses ends the attempt at once.
    auto scrollTo = [&](const std::string& query, ui::Driver::Direction direction) {
        // Twelve steps of 40 points allow 480 points of travel. Reach is tested before each step,
        // so a view already in reach is not scrolled at all.
        for (int step = 0; step < 12 && !reachable(query); ++step)
            if (!host.driver.scroll("endpoint.scroll", direction, 40)) return false;
        return reachable(query);
    };
    // The providers are listed from the lowest button to the highest, so each round has to scroll
    // further up than the one before, and returns to Continue in between.
    for (const char* provider : {"endpoint.apple", "endpoint.facebook", "endpoint.google"}) {
        EXPECT_TRUE(scrollTo(provider, ui::Driver::Direction::Up)) << provider << ": " << host.driver.lastError();
        EXPECT_TRUE(scrollTo("endpoint.continue", ui::Driver::Direction::Down)) << provider << ": " << host.driver.lastError();
    }
    // Scrolled to its top, the content shows as it rests, the keyboard still up.
    ASSERT_TRUE(host.driver.scroll("endpoint.scroll", ui::Driver::Direction::Up, 1000));
    // The 1000 points asked for above are more than twelve steps of scrollTo cover, which takes
    // the content to its top edge, where Google is the first button.
    EXPECT_TRUE(reachable("endpoint.google")) << host.driver.lastError();
    qv::testing::screenPicture(*window, "signup-endpoint-keyboard-top-" + GetParam());
    ASSERT_TRUE(scrollTo("endpoint.continue", ui::Driver::Direction::Down)) << host.driver.lastError();
    EXPECT_TRUE(host.app.keyboard().isShown());
    // Continue is tapped while the keyboard is still up, so the request below also proves that
    // scrolling left the typed address intact.
    ASSERT_TRUE(host.driver.tap("endpoint.continue")) << host.driver.lastError();
    host.settle();
    EXPECT_EQ(lastRequest(), "preregister email=\"ann@example.net\"");
}

// Each value serves three purposes: it selects the screen size, ends the picture names and becomes
// the suffix of the test name. For the last, googletest accepts just letters, digits and
// underscores, and the values must differ.
INSTANTIATE_TEST_SUITE_P(Sizes, RegistrationEndpointSizesTest, ::testing::Values("320x568", "375x667", "pad"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Runs typed texts through each flow and checks the one request or the one alert that results.
// Surrounding blanks are dropped, and a sign-in picks the phone number out of a sentence, yet a
// sentence with an address in it is sent whole. An address whose domain has no dot is refused.
TEST_F(RegistrationEndpointTest, ATypedEndpointIsReadAsAnEmailAddressOrWhenSigningInAPhoneNumber) {
    struct Case {
        RegistrationFlowType flow;
        const char* typed;
        const char* request;  // "" when nothing is sent
        const char* alert;    // "" when none
    };
    const Case cases[] = {
        {RegistrationFlowType::signUp, "  ann@example.net \n", "preregister email=\"ann@example.net\"", ""},
        {RegistrationFlowType::signUp, "412 555 0199", "", "Not supported: Registration by phone number is not supported, use email address."},
        {RegistrationFlowType::signIn, "call me at 412-555-0199 please", "authenticate phone=\"412-555-0199\"", ""},
        {RegistrationFlowType::signIn, "my mail is ann@example.net ok", "authenticate email=\"my mail is ann@example.net ok\"", ""},
        {RegistrationFlowType::signUpRedirectedToSignIn, "ann@example.net", "authenticate email=\"ann@example.net\"", ""},
        {RegistrationFlowType::newNumber, "ann@example.net", "preregister email=\"ann@example.net\"", ""},
        {RegistrationFlowType::signIn, "hello there", "", "Input Error: Please enter an email address or phone number."},
        {RegistrationFlowType::signUp, "ann@example", "", "Input Error: Please enter an email address."},
    };
    for (const Case& c : cases) {
        // The rows share one fixture, so what the previous row left behind has to be cleared
        // first.
        alerts->shown.clear();
        events.clear();
        // The count of sent requests runs on through the rows, so each row compares with its own
        // starting value.
        const std::size_t before = under.sentCount();
        auto screen = open(c.flow);
        ASSERT_TRUE(host.driver.typeText("endpoint.field", c.typed));
        ASSERT_TRUE(host.driver.tap("endpoint.continue"));
        host.settle();
        // Looks at the first character, which is the terminator when the string is empty.
        if (*c.request) {
            ASSERT_EQ(under.sentCount(), before + 1) << c.typed;
            EXPECT_EQ(lastRequest(), c.request) << c.typed;
        } else {
            EXPECT_EQ(under.sentCount(), before) << c.typed;
        }
        // Compares the whole list, so a row that expects no alert fails if one appears.
        EXPECT_EQ(alerts->shown, *c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{}) << c.typed;
        if (std::string(c.alert).starts_with("Not supported")) {
            EXPECT_EQ(events, std::vector<std::string>{"reg_try_signup_with_phone"});
        }
        // The alert must be dismissed before the next row can use the screen. Afterwards the field
        // has the focus again, so the user can correct the text directly.
        if (*c.alert) {
            ASSERT_TRUE(host.driver.tap("OK"));
            host.settle();
            EXPECT_TRUE(host.driver.find("endpoint.field")->isFirstResponder());
        }
        if (*c.request) answer("<r status=\"no_such_status\"/>");  // shown as an error; the queue moves on
    }
}

// A reply with new="false" says that the address already has an account, so the flow changes while
// the user moves on to the code as usual.
TEST_F(RegistrationEndpointTest, ACodeSentDuringSignUpToAKnownAccountTurnsItIntoASignIn) {
    auto screen = open(RegistrationFlowType::signUp);
    ASSERT_TRUE(host.driver.typeText("endpoint.field", "ann@example.net"));
    ASSERT_TRUE(host.driver.tap("endpoint.continue"));
    host.settle();
    answer("<r status=\"email_sent\" new=\"false\" expires=\"600\"/>");
    EXPECT_EQ(screen->info()->flow, RegistrationFlowType::signUpRedirectedToSignIn);
    EXPECT_EQ(screen->info()->destination, RegistrationVerificationDestinationType::email);
    EXPECT_EQ(screen->info()->verificationCodeTTL, 600);
    EXPECT_EQ(stack->topViewController()->title(), "code");
    // Compares pointers: both screens must share one info object, so that what one of them writes
    // the other sees.
    EXPECT_EQ(std::static_pointer_cast<RegistrationViewController>(stack->topViewController())->info(), screen->info());

    // Only a whole number above 0 replaces the lifetime.
    for (const char* expires : {"", " expires=\"0\"", " expires=\"-5\"", " expires=\"ten\"", " expires=\"+\""}) {
        // Going back leaves the typed address in the field, which is why Continue can be tapped
        // again without typing.
        stack->popViewController(false);
        host.settle();
        ASSERT_TRUE(host.driver.tap("endpoint.continue"));
        host.settle();
        answer(std::string("<r status=\"sms_sent\"") + expires + "/>");
        // The 600 is left over from the first reply, since none of these values may replace it.
        EXPECT_EQ(screen->info()->verificationCodeTTL, 600) << expires;
        // The destination follows the new status even though the lifetime in the same reply was
        // rejected.
        EXPECT_EQ(screen->info()->destination, RegistrationVerificationDestinationType::sms);
    }
}

// Follows a provider sign-up that meets an existing account: the provider is asked again with
// reuse, the flow becomes a sign-in and a second request goes out. The changed flow is also what
// stops the same reply from starting another round.
TEST_F(RegistrationEndpointTest, AProviderSignUpOfAnExistingAccountSignsInOnceAndARepeatIsAnError) {
    auto screen = open(RegistrationFlowType::signUp);
    // At 30 the account is well past the age limit, so the request is sent.
    providerResult = account(ThirdPartyRegistrationProvider::google, 30);
    ASSERT_TRUE(host.driver.tap("endpoint.google"));
    host.settle();
    ASSERT_EQ(under.sentCount(), 1u);
    EXPECT_EQ(lastRequest().substr(0, 24), "register-with-thirdparty");
    EXPECT_EQ(screen->info()->fabricPrefix, "reg_third_party_Google");
    answer("<r status=\"account_exists\"/>");
    // The second call came from the reply and not from a tap, and it reuses the first sign-in.
    EXPECT_EQ(providerCalls, (std::vector<std::string>{"1", "1 again"}));
    EXPECT_NE(std::find(events.begin(), events.end(), "Google_signup_into_signin"), events.end());
    EXPECT_EQ(screen->info()->flow, RegistrationFlowType::signUpRedirectedToSignIn);
    ASSERT_EQ(under.sentCount(), 2u);
    EXPECT_EQ(lastRequest().substr(0, 12), "authenticate");
    EXPECT_EQ(screen->info()->fabricPrefix, "reg_auth_third_party_Google");

    // Answered the same to the sign-in: an error, not another round.
    answer("<r status=\"account_exists\"/>");
    // Both counts stay at two, so neither the provider nor the server was asked a third time.
    EXPECT_EQ(providerCalls.size(), 2u);
    EXPECT_EQ(under.sentCount(), 2u);
    ASSERT_EQ(alerts->errors.size(), 1u);
    // The error text joins the prefix set for the sign-in directly to the status, without a
    // separator.
    EXPECT_NE(alerts->errors[0].find("reg_auth_third_party_Googleaccount_exists"), std::string::npos) << alerts->errors[0];

    // A later provider sign-in answered "authenticated" finishes the registration.
    ASSERT_TRUE(host.driver.tap("endpoint.google"));
    host.settle();
    answer("<r status=\"authenticated\"/>");
    EXPECT_EQ(events.back(), "(normal mode)");
}

// The counterpart of the provider case: the same status after a typed address leads to an error,
// with no provider sign-in attempted.
TEST_F(RegistrationEndpointTest, AnExistingAccountOfATypedAddressIsAnError) {
    open(RegistrationFlowType::signUp);
    ASSERT_TRUE(host.driver.typeText("endpoint.field", "ann@example.net"));
    ASSERT_TRUE(host.driver.tap("endpoint.continue"));
    host.settle();
    answer("<r status=\"account_exists\"/>");
    EXPECT_TRUE(providerCalls.empty());
    ASSERT_EQ(alerts->errors.size(), 1u);
}

// Goes through the provider errors one by one on a single screen, checking the dialog and the
// event that belong to each.
TEST_F(RegistrationEndpointTest, ProviderFailuresShowTheirDialogAndEvent) {
    struct Case {
        ThirdPartyRegError error;
        const char* dialog;  // "" for none
        const char* event;
    };
    const Case cases[] = {
        {ThirdPartyRegError::generic,
         "Connection Failure: Login failed, please make sure to authorize Vormelian with your social network. ()",
         "reg_third_party_(Illegal)_Error error=Generic error"},
        {ThirdPartyRegError::userCancelled, "", ""},
        {ThirdPartyRegError::loginFailed,
         "Connection Failure: We've having trouble communicating with your social network. Please try again in a few moments. ()",
         "reg_third_party_(Illegal)_Error error=Connection failed"},
        {ThirdPartyRegError::missingEmail,
         "Connection Failure: We could not obtain a valid email address from your profile and cannot create a Vormelian "
         "account for you. ()",
         "reg_third_party_(Illegal)_Info Invalid Bad Email=No email provided"},
        {ThirdPartyRegError::missingUserID,
         "Connection Failure: There was a problem obtaining your profile information and we cannot create a Vormelian "
         "account for you. ()",
         "reg_third_party_(Illegal)_Info Invalid No user ID=No user ID provided"},
        {ThirdPartyRegError::missingToken,
         "Connection Failure: There was a problem obtaining your profile information and we cannot create a Vormelian "
         "account for you. ()",
         "reg_third_party_(Illegal)_Info Invalid No token=No token provided"},
        {ThirdPartyRegError::timedOut,
         "Connection Failure: We've having trouble communicating with your social network. Please try again in a few moments. ()",
         "reg_third_party_(Illegal)_Error error=Connection timed out"},
        {ThirdPartyRegError::signInFailed, "Authorization Failure: Authorization failed, please try again in a few moments. ()",
         "reg_third_party_(Illegal)_Error error=Authorization failed"},
    };
    // Opened once for the whole table, so each row also shows that the failure before it left the
    // screen usable.
    open(RegistrationFlowType::signUp);
    for (const Case& c : cases) {
        alerts->errors.clear();
        events.clear();
        providerResult = c.error;
        ASSERT_TRUE(host.driver.tap("endpoint.facebook"));
        host.settle();
        EXPECT_EQ(alerts->errors, *c.dialog ? std::vector<std::string>{c.dialog} : std::vector<std::string>{})
            << static_cast<int>(c.error);
        EXPECT_EQ(events, *c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{}) << static_cast<int>(c.error);
        // Looks at a different button from the one tapped, since a failure has to release the
        // other providers too.
        EXPECT_TRUE(host.driver.find("endpoint.google")->isUserInteractionEnabled());
    }
    // Checked after the loop, this covers the whole table: no failed sign-in led to a request.
    EXPECT_EQ(under.sentCount(), 0u);
}

// Tries both sides of the limit with birthdays that fall today: 15 years is refused, 16 is
// accepted.
TEST_F(RegistrationEndpointTest, AProviderAccountMustBeAtLeastSixteenYearsOldByTheYear) {
    auto screen = open(RegistrationFlowType::signUp);
    providerResult = account(ThirdPartyRegistrationProvider::apple, 15);
    ASSERT_TRUE(host.driver.tap("endpoint.apple"));
    host.settle();
    EXPECT_EQ(under.sentCount(), 0u);
    // The refused account is signed out at the provider again, after the sign-in and with the same
    // provider number.
    EXPECT_EQ(providerCalls, (std::vector<std::string>{"2", "sign out 2"}));
    ASSERT_EQ(alerts->errors.size(), 1u);
    EXPECT_EQ(alerts->errors[0].substr(0, 14), "Login Failure:");
    EXPECT_EQ(events, std::vector<std::string>{"reg_third_party_(Illegal)_Info Invalid Bad DOB=Age is too young"});

    providerResult = account(ThirdPartyRegistrationProvider::apple, 16);
    ASSERT_TRUE(host.driver.tap("endpoint.apple"));
    host.settle();
    // The total is one because the refused attempt sent nothing.
    ASSERT_EQ(under.sentCount(), 1u);
    EXPECT_EQ(screen->info()->endpointType, VerificationEndpointType::apple);
    // A provider account leaves no typed endpoint behind, so the string stays unset and the
    // endpoint type alone tells how the user came in.
    EXPECT_FALSE(screen->info()->verificationEndpointString.has_value());
}

}  // namespace
}  // namespace qv
