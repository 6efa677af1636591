/*
 * Drives the start screen and the terms screen through the fixture's host: taps, swipes and clock
 * steps go in, and the tests read back view dumps, the navigation stack and the recorded events,
 * alerts and sent stanzas. The storyboard comes from RegistrationStoryboard::make, but its
 * "endpoint" scene is replaced by a bare screen titled "next", so that title on top means a choice
 * went through. Most steps need settle() or a clock step before their result is read. The agreed
 * flags of the terms screen are static, so the test that uses them clears them before and after.
 */
#include <gtest/gtest.h>

#include "account/screens/RegistrationShowTOSViewController.h"
#include "account/screens/RegistrationStartChooseSignInOrUpViewController.h"
#include "account/screens/testing/RegistrationScreensFixture.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Controls.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;
using Start = RegistrationStartChooseSignInOrUpViewController;

// The screen after the start screen, as far as these tests go.
class NextScreen : public RegistrationViewController {
public:
    using RegistrationViewController::RegistrationViewController;
    // The title is what top() reads, so it must differ from the empty title of the start screen.
    void viewDidLoad() override {
        RegistrationViewController::viewDidLoad();
        setTitle("next");
    }
};

// Each test gets its own parts, board and start screen, so page, consent and flow state do not
// carry over from one test to the next.
class RegistrationStartTest : public testing::RegistrationScreensFixture {
protected:
    // The parts are filled in before show() makes the start screen, because a screen copies its
    // flow parts in its constructor and would miss a later change to them.
    void SetUp() override {
        parts = makeParts();
        // Every name resolves to a path, so no lookup fails: "intro" with "mp4" would give
        // "/bundle/intro.mp4".
        parts->pathForResource = [](const std::string& name, const std::string& extension) {
            return std::optional<std::string>("/bundle/" + name + "." + extension);
        };
        parts->signUpIntegrityCheckingEnabled = [this] { return integrityChecking; };
        // The inbound text has {TOS_TEXT} without a link around it, the outbound text has both
        // placeholders inside links. The terms test relies on this difference: the first must come
        // out as plain text, the second as link runs.
        parts->regInboundTos = [] { return std::string("<b>Inbound</b><p>Calls to you follow the {TOS_TEXT}.</p>"); };
        parts->regOutboundTos = [] {
            return std::string("<b>Outbound</b><p>See <a href={TOS_LINK}>{TOS_TEXT}</a> and <a href={PRIVACY_LINK}>{PRIVACY_TEXT}</a>.</p>");
        };
        parts->termsOfServiceURL = [] { return std::string("https://t.example/terms"); };
        parts->privacyPolicyURL = [] { return std::string("https://t.example/privacy"); };
        board = RegistrationStoryboard::make(parts);
        // Overwrites the factory that make() stored under the same identifier. The segue names its
        // destination by identifier, so it needs no change.
        board->scenes["endpoint"] = [p = parts] { return std::make_shared<NextScreen>(p); };
        // The cast is unchecked and holds only while the "start" scene makes this class.
        start = std::static_pointer_cast<Start>(show(board, "start"));
    }

    // An empty string means the start screen is still on top, "next" means the endpoint scene was
    // reached.
    std::string top() const { return stack->topViewController()->title(); }

    std::shared_ptr<RegistrationScreenParts> parts;
    std::shared_ptr<ui::StoryboardDescription> board;
    std::shared_ptr<Start> start;
    // The parts read this through the captured fixture each time they are asked, so a test can
    // change it after SetUp and before the sign-up tap.
    bool integrityChecking = true;
};

// The dump is compared as a whole, so the order of the views, their fonts, colors and shadows are
// all fixed here. A deliberate change to the layout has to be made in this text too.
TEST_F(RegistrationStartTest, ShowsTheFirstPageOverItsVideoWithTheTwoChoices) {
    EXPECT_TRUE(stack->isNavigationBarHidden());
    EXPECT_EQ(host.driver.dump(*start->view()),
              "View#start frame=(0,0,390,844) bg=colorQvrnBlue\n"
              "  ImageView#registration.background image=none\n"
              "  ImageView#start.background layer={sublayers=1} image=none\n"
              "  Label#start.title layer={shadow=0.5/5/(0,0)} text=\"Free phone number\" font=19.55/semibold color=colorQvrnWhite lines=0\n"
              "  Label#start.text layer={shadow=0.5/5/(0,0)} text=\"Choose your own free U.S. phone number. Make and receive free "
              "texts and calls to U.S. phone numbers, including landlines.\" font=17.25/regular color=colorQvrnWhite lines=0\n"
              "  PageControl#start.pages noninteractive page=0/5\n"
              "  Button#start.signUp bg=colorQvrnGreen title=\"Sign Up\" font=17.25/regular titleColor=colorQvrnWhite\n"
              "  Button#start.signIn title=\"\" font=15/regular titleColor=white\n"
              "  Label#start.bottom layer={shadow=0.5/3/(0,0)} text=\"Already have an account?\" font=17/regular color=white lines=0\n"
              "  Label#start.bottomSignIn layer={shadow=0.5/3/(0,0)} text=\"Sign-In\" font=17/regular color=white lines=0\n");
    // This assert and the next stop the test before the list is indexed, as an index past the end
    // would be undefined.
    ASSERT_TRUE(start->videoAssetsLoaded());
    // Pages 3 and 4 reuse the layers of pages 0 and 1.
    ASSERT_EQ(start->videoList().size(), 5u);
    EXPECT_EQ(start->videoList()[3], start->videoList()[0]);
    EXPECT_EQ(start->videoList()[4], start->videoList()[1]);
    EXPECT_NE(start->videoList()[2], start->videoList()[0]);
    EXPECT_TRUE(start->videoList()[0]->player->isMuted());
    qv::testing::screenPicture(*window, "signup-start");
}

TEST_F(RegistrationStartTest, TheCarouselTurnsEveryFiveSecondsAndASwipeRestartsTheCount) {
    // A swipe to the right goes backwards and wraps around: from page 0 to page 4 of 0 to 4.
    ASSERT_TRUE(host.driver.swipe("start", ui::Driver::Direction::Right));
    EXPECT_EQ(start->currentPage(), 4);  // backwards from the first page: the last
    EXPECT_EQ(host.driver.dump(*start->view()).find("Millions of users") != std::string::npos, true);
    const auto& layer = start->videoList()[4];
    // Asserted first because the next line dereferences the animation.
    ASSERT_TRUE(layer->animationForKey("opacity"));
    EXPECT_DOUBLE_EQ(layer->animationForKey("opacity")->duration, 0.8);
    // Four seconds is less than the interval, so the page is still 4 when the second swipe comes.
    host.advanceBy(4s);
    ASSERT_TRUE(host.driver.swipe("start", ui::Driver::Direction::Left));
    EXPECT_EQ(start->currentPage(), 0);  // forwards from the last page: the first
    // 8.9 s have now passed since the first swipe. A count still running from there would have
    // turned the page at 5 s, so page 0 shows that the second swipe began a new one. The next 100
    // ms complete its 5 s.
    host.advanceBy(4900ms);
    EXPECT_EQ(start->currentPage(), 0);  // the swipe restarted the count
    host.advanceBy(100ms);
    EXPECT_EQ(start->currentPage(), 1);
    host.advanceBy(5s);
    EXPECT_EQ(start->currentPage(), 2);
}

TEST_F(RegistrationStartTest, EveryCarouselPageShowsItsTitleAndText) {
    const std::pair<const char*, const char*> pages[] = {
        {"Free phone number",
         "Choose your own free U.S. phone number. Make and receive free texts and calls to U.S. phone numbers, including landlines."},
        {"Free texting", "Unlimited texting to U.S. phone numbers."},
        {"WiFi/Cell data calling",
         "Call and text friends and family with Vormelian via WiFi or cell data; no cell minutes required. Turn your iPod or iPad "
         "into a phone."},
        {"No roaming fees, anywhere",
         "Take your iPhone, iPad or iPod with you when you travel. Call and text U.S. phone numbers on WiFi without paying "
         "outrageous roaming charges."},
        {"Millions of users",
         "Connect with your friends and family. Truly unlimited free Vormelian-to-Vormelian calls and texts anywhere in the "
         "world, including picture messaging."},
    };
    // The page is checked before the clock moves, so pass 0 sees the screen as first shown. Each
    // pass then advances exactly one interval, and the fifth takes page 4 back to 0.
    for (int page = 0; page < 5; ++page) {
        EXPECT_EQ(start->currentPage(), page);
        // The two dumps are joined and compared in one go; each ends with its own line break.
        EXPECT_EQ(host.driver.dump(*host.driver.find("start.title")) + host.driver.dump(*host.driver.find("start.text")),
                  std::string("Label#start.title layer={shadow=0.5/5/(0,0)} text=\"") + pages[page].first +
                      "\" font=19.55/semibold color=colorQvrnWhite lines=0\n"
                      "Label#start.text layer={shadow=0.5/5/(0,0)} text=\"" + pages[page].second +
                      "\" font=17.25/regular color=colorQvrnWhite lines=0\n")
            << page;
        // The page control is separate from the labels, so it is checked on its own to show that
        // both moved together.
        EXPECT_EQ(host.driver.find<ui::PageControl>("start.pages")->currentPage(), page);
        host.advanceBy(5s);
    }
    EXPECT_EQ(start->currentPage(), 0);  // the step from the last page
}

TEST_F(RegistrationStartTest, EachChoiceLogsItsEventByTheFlowBeforeIt) {
    struct Case {
        RegistrationFlowType before;
        const char* signIn;
        const char* signUp;
    };
    // An unknown flow logs a start, the flow already chosen logs nothing (the empty string), and
    // every other flow logs a change. A sign-up redirected to sign-in counts as neither choice, so
    // even sign-in logs a change from it.
    const Case cases[] = {
        {RegistrationFlowType::unknown, "reg_sign_in_started", "reg_sign_up_started"},
        {RegistrationFlowType::signIn, "", "reg_changed_to_sign_up"},
        {RegistrationFlowType::signUp, "reg_changed_to_sign_in", ""},
        {RegistrationFlowType::signUpRedirectedToSignIn, "reg_changed_to_sign_in", "reg_changed_to_sign_up"},
        {RegistrationFlowType::newNumber, "reg_changed_to_sign_in", "reg_changed_to_sign_up"},
    };
    ageEventLogged = true;  // only the choice's own event
    for (const Case& c : cases) {
        for (bool signIn : {true, false}) {
            events.clear();
            // Set again for each tap, because the previous tap left the flow at signIn or signUp.
            start->info()->flow = c.before;
            if (signIn) {
                start->signInTapped();
            } else {
                start->signUpTapped();
                host.settle();
                // Sign-up stops at the age notice, and "Back" closes it with the start screen
                // still on top. The event and the new flow are in place by then, so cancelling
                // does not undo them.
                ASSERT_TRUE(host.driver.tap("Back"));
            }
            host.settle();
            const std::string expected = signIn ? c.signIn : c.signUp;
            // An empty expectation means no event at all, not an event with an empty name.
            EXPECT_EQ(events, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected})
                << static_cast<int>(c.before) << (signIn ? " sign in" : " sign up");
            EXPECT_EQ(start->info()->flow, signIn ? RegistrationFlowType::signIn : RegistrationFlowType::signUp);
            if (signIn) {
                // Sign-in has pushed the next screen, so it is removed before the following tap.
                // The sign-up branch pushed nothing.
                stack->popToRootViewController(false);
                host.settle();
            }
        }
    }
}

TEST_F(RegistrationStartTest, SignInGoesOnWithTheSameFlowStateAndCannotBeTappedTwice) {
    ASSERT_TRUE(host.driver.tap("start.signIn"));
    host.settle();
    EXPECT_EQ(top(), "next");
    // Compares pointers, not contents: prepareForSegue hands over the same object, so a change on
    // one screen is seen on the other.
    EXPECT_EQ(std::static_pointer_cast<RegistrationViewController>(stack->topViewController())->info(), start->info());
    EXPECT_FALSE(stack->isNavigationBarHidden());
    EXPECT_FALSE(start->hasTimer());  // the carousel stops under another screen
    stack->popViewController(false);
    host.settle();
    // Coming back has to start the carousel again, as leaving stopped its timer.
    EXPECT_TRUE(start->hasTimer());
    EXPECT_TRUE(host.driver.tap("start.signIn"));  // enabled again once the start screen is back
}

TEST_F(RegistrationStartTest, TheAgeNoticeIsAskedOnceAndTheAttestationDecides) {
    ASSERT_TRUE(host.driver.tap("start.signUp"));
    host.settle();
    EXPECT_EQ(alerts->shown, std::vector<std::string>{"Age Confirmation: By continuing, I agree that I am at least 16 years old."});
    qv::testing::screenPicture(*window, "signup-age-alert");
    ASSERT_TRUE(host.driver.tap("Back"));
    host.settle();
    EXPECT_EQ(top(), "");  // still the start screen
    // The flow is set by the tap itself, before the age is confirmed, and stays after "Back".
    EXPECT_EQ(start->info()->flow, RegistrationFlowType::signUp);
    // The attestation request waits for the consent, so a cancelled notice sends nothing.
    EXPECT_TRUE(under.sent().empty());

    // A second sign-up shows the notice again but logs the age events no more.
    ASSERT_TRUE(host.driver.tap("start.signUp"));
    host.settle();
    ASSERT_TRUE(host.driver.tap("Continue"));
    host.settle();
    EXPECT_EQ(events, (std::vector<std::string>{"reg_sign_up_started", "age_confirmation_shown",
                                                "age_confirmation_dismissed action=cancelled"}));
    ASSERT_EQ(under.sentCount(), 1u);
    EXPECT_NE(under.lastSent().find("integrity-request"), std::string::npos) << under.lastSent();
    answer("<r status=\"integrity_failed\"/>");
    // A failed attestation keeps the user on the start screen; the alert's text contains the
    // reply's status after "reg_integrity_".
    EXPECT_EQ(top(), "");
    ASSERT_EQ(alerts->errors.size(), 1u);
    EXPECT_NE(alerts->errors[0].find("reg_integrity_integrity_failed"), std::string::npos) << alerts->errors[0];

    // Consent stays given on this screen: no notice, straight to the attestation.
    ASSERT_TRUE(host.driver.tap("start.signUp"));
    host.settle();
    // Still two notices after three taps: one for the cancelled tap, one for the confirmed tap and
    // none for this one.
    EXPECT_EQ(alerts->shown.size(), 2u);
    ASSERT_EQ(under.sentCount(), 2u);
    answer("<r status=\"integrity_checked\"/>");
    EXPECT_EQ(top(), "next");
}

TEST_F(RegistrationStartTest, WithoutAttestationConfirmingTheAgeGoesStraightOn) {
    // Changed after SetUp, which works because the parts look the value up when asked.
    integrityChecking = false;
    ASSERT_TRUE(host.driver.tap("start.signUp"));
    host.settle();
    ASSERT_TRUE(host.driver.tap("Continue"));
    host.settle();
    EXPECT_EQ(top(), "next");
    EXPECT_TRUE(under.sent().empty());
    // Here the first answer to the notice is "Continue", so the confirmation is logged. In the
    // test above the cancelled first answer had already used up the age events.
    EXPECT_EQ(events.back(), "age_confirmation_dismissed action=confirmed");
}

TEST_F(RegistrationStartTest, TheTermsShowAsStyledTextAndAgreeingHidesTheButtonForThatKind) {
    // The flags belong to the class and outlive its screens, so an earlier agreement would hide
    // the button this test expects.
    RegistrationShowTOSViewController::inboundTermsAgreed = false;
    RegistrationShowTOSViewController::outboundTermsAgreed = false;
    // Type 1 is outbound; 0 and 7 both show the inbound terms. The order matters: 7 must follow 0,
    // so that the inbound terms are already agreed when it opens.
    for (int type : {1, 0, 7}) {
        auto terms = std::static_pointer_cast<RegistrationShowTOSViewController>(ui::Storyboard(board).instantiateViewController("terms"));
        // Set before the push, so that the type is known when the view loads.
        terms->setType(type);
        stack->pushViewController(terms, false);
        host.settle();
        const std::string name = type == 1 ? "outbound" : "inbound";
        const std::string agree = type == 7 ? "" : "  Button#tos.agree bg=colorQvrnGreen title=\"Agree\" font=15/regular titleColor=white\n";
        // In the dump, "text" shows line breaks escaped as \n while "runs" holds real ones, hence
        // the different escapes below. The heading is an 18 point bold run, links are bold 16
        // point runs, and {TOS_TEXT} without a link merges into the regular run around it.
        const std::string text =
            type == 1 ? "text=\"Outbound\\n\\nSee Terms of Use and Privacy Policy.\" runs=\"Outbound\"{18/bold white} \"\n\nSee \"{16/regular "
                        "white} \"Terms of Use\"{16/bold white link=https://t.example/terms} \" and \"{16/regular white} \"Privacy Policy\"{16/bold "
                        "white link=https://t.example/privacy} \".\"{16/regular white}"
                      : "text=\"Inbound\\n\\nCalls to you follow the Terms of Use.\" runs=\"Inbound\"{18/bold white} \"\n\nCalls to you "
                        "follow the Terms of Use.\"{16/regular white}";
        EXPECT_EQ(host.driver.dump(*terms->view()), "View frame=(0,0,390,844) bg=colorQvrnBlue\n"
                                                    "  ImageView#registration.background image=none\n"
                                                    "  TextView#tos.text bg=clear " + text + " readonly\n" + agree)
            << type;
        EXPECT_EQ(terms->title(), type == 1 ? "Outbound TOS" : "Inbound TOS");
        // Type 7 has the same name as type 0 and would take a second picture under it, this time
        // without the button.
        if (type != 7) qv::testing::screenPicture(*window, "signup-terms-" + name);
        if (type == 1) {
            // The count is asserted before index 1 is read; links are kept in the order of the
            // text, so the privacy policy is second.
            ASSERT_EQ(terms->page().links.size(), 2u);
            EXPECT_EQ(terms->page().links[1].url, "https://t.example/privacy");
        }
        if (type == 7) {
            EXPECT_FALSE(host.driver.tap("tos.agree"));  // agreed as type 0: the same kind
            stack->popViewController(false);
        } else {
            // Agreeing also closes the screen, which is why this branch has no pop of its own, yet
            // the start screen is expected on top below.
            ASSERT_TRUE(host.driver.tap("tos.agree"));
        }
        host.settle();
        EXPECT_EQ(stack->topViewController(), start);
    }
    EXPECT_TRUE(RegistrationShowTOSViewController::inboundTermsAgreed);
    EXPECT_TRUE(RegistrationShowTOSViewController::outboundTermsAgreed);
    // Cleared again so that tests running later in the same process do not start with the terms
    // agreed.
    RegistrationShowTOSViewController::inboundTermsAgreed = false;
    RegistrationShowTOSViewController::outboundTermsAgreed = false;
}

}  // namespace
}  // namespace qv
