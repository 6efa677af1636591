/*
 * Runs the personal-info form of a sign-up on a default phone, a small phone and a pad, and checks
 * the request it sends, the screens that follow, and how the form moves around the keyboard.
 * `open` builds a form with a verified email address on a fresh navigation stack, and the tests
 * then type, choose an age and send replies. The derived fixtures change nothing but the device.
 * Expected birth years are computed from the test clock, so the checks hold in whatever year that
 * clock shows.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "account/screens/RegistrationGetPersonalInfoViewController.h"
#include "account/screens/testing/RegistrationScreensFixture.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/testing/ScreenSizes.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using Personal = RegistrationGetPersonalInfoViewController;

// Takes the place of the accept-number screen, whose title is enough to see that the flow moved
// on.
class NextScreen : public RegistrationViewController {
public:
    using RegistrationViewController::RegistrationViewController;
    void viewDidLoad() override {
        RegistrationViewController::viewDidLoad();
        setTitle("accept number");
    }
};

class RegistrationPersonalInfoTest : public testing::RegistrationScreensFixture {
protected:
    // The device is a constructor argument because the base fixture takes it at construction;
    // SetUp would be too late to choose another screen size.
    explicit RegistrationPersonalInfoTest(ui::DeviceDescription device = {}) : RegistrationScreensFixture(device) {}

    void SetUp() override {
        parts = makeParts();
        // Looks the text up at the time of the call, so a test can change `translations` between
        // two forms. A text without an entry comes back in English.
        parts->localized = [this](const std::string& english) {
            const auto found = translations.find(english);
            return found == translations.end() ? english : found->second;
        };
        board = RegistrationStoryboard::make(parts);
        board->scenes["acceptNumber"] = [p = parts] { return std::make_shared<NextScreen>(p); };
    }

    // Each call gives a new form with its own info, so cases run in a loop don't share typed text
    // or a chosen age.
    std::shared_ptr<Personal> open() {
        auto info = std::make_shared<RegistrationInfo>();
        info->flow = RegistrationFlowType::signUp;
        // The address counts as already verified, which is why the form shows it in a disabled
        // field.
        info->updateVerificationWithNewEndpointString("ann@example.net", VerificationEndpointType::email);
        auto screen = std::static_pointer_cast<Personal>(ui::Storyboard(board).instantiateViewController("personalInfo"));
        // Set before the screen is pushed, so the form finds the flow and the address when it
        // loads.
        screen->setInfo(info);
        show(board, "start");
        stack->pushViewController(screen, false);
        host.settle();
        return screen;
    }

    // Takes the year from the test's clock in local time. `tm_year` counts from 1900, so a value
    // of 100 means 2000.
    int year() const {
        const std::time_t now = std::chrono::system_clock::to_time_t(rt.clock.wallNow());
        std::tm local{};
        localtime_r(&now, &local);
        return local.tm_year + 1900;
    }

    // Opens the sheet and taps the entry by the text on the screen, which is the translated one if
    // there is a translation. A failed ASSERT here leaves only this helper; the calling test goes
    // on.
    void chooseAge(const std::string& shown) {
        ASSERT_TRUE(host.driver.tap("personal.ageSheet"));
        host.settle();
        ASSERT_TRUE(host.driver.tap(shown));
        host.settle();
    }

    std::shared_ptr<RegistrationScreenParts> parts;
    std::shared_ptr<ui::StoryboardDescription> board;
    // Keyed by the English text; empty by default, which leaves the form in English.
    std::map<std::string, std::string> translations;
};

TEST_F(RegistrationPersonalInfoTest, TheVerifiedAddressAndAnAgeAreEnoughToCreateTheAccount) {
    auto screen = open();
    EXPECT_EQ(events, std::vector<std::string>{"reg_start_account_creation"});
    EXPECT_FALSE(host.driver.find<ui::TextField>("personal.email")->isEnabled());
    // Done stays disabled until an age is chosen, although the address is already there.
    EXPECT_FALSE(host.driver.find<ui::Button>("personal.done")->isEnabled());
    chooseAge("26 to 35 years");
    EXPECT_EQ(alerts->shown, std::vector<std::string>{"sheet Select age"});
    // The names are optional: no mark beside them, and Done is enabled.
    EXPECT_EQ(host.driver.dump(*screen->view()),
              "View#personal frame=(0,0,390,844) bg=colorQvrnBlue\n"
              "  ImageView#registration.background image=none\n"
              "  ScrollView offset=(0,-91) layer={clips} content=390x514\n"
              "    Label#personal.firstLabel text=\"First name (optional)\" font=17.25/regular color=colorQvrnWhite\n"
              "    TextField#personal.first tint=white text=\"\" font=17.25/regular color=colorQvrnWhite\n"
              "    View bg=colorQvrnWhite\n"
              "    Label#personal.lastLabel text=\"Last name (optional)\" font=17.25/regular color=colorQvrnWhite\n"
              "    TextField#personal.last tint=white text=\"\" font=17.25/regular color=colorQvrnWhite\n"
              "    View bg=colorQvrnWhite\n"
              "    Label#personal.emailLabel text=\"Email\" font=17.25/regular color=colorQvrnWhite\n"
              "    TextField#personal.email tint=white disabled text=\"ann@example.net\" font=17.25/regular color=colorQvrnWhite\n"
              "    View#personal.emailCheck bg=colorQvrnGreen layer={corner=6}\n"
              "    View bg=colorQvrnWhite\n"
              "    Label#personal.ageLabel text=\"Age\" font=17.25/regular color=colorQvrnWhite\n"
              "    TextField#personal.age tint=white noninteractive text=\"26 to 35 years\" font=17.25/regular color=colorQvrnWhite\n"
              "    View#personal.ageCheck bg=colorQvrnGreen layer={corner=6}\n"
              "    View bg=colorQvrnWhite\n"
              "    Button#personal.ageSheet\n"
              "    Button#personal.done bg=colorQvrnGreen title=\"Done\" font=15/regular titleColor=white\n"
              "    Button#personal.terms title=\"Terms of Use\"{underline=0x1}\n");
    qv::testing::screenPicture(*window, "signup-personal-info");
    ASSERT_TRUE(host.driver.tap("personal.done"));
    host.settle();
    const std::string sent = under.lastSent();
    EXPECT_NE(sent.find("ann@example.net"), std::string::npos) << sent;
    // The year sent is this year minus the lower end of the range: for "26 to 35 years" in 2000 it
    // would be 1974.
    EXPECT_NE(sent.find(std::to_string(year() - 26)), std::string::npos) << sent;

    // "created": the location screen, with a flow state of its own.
    answer("<r status=\"created\"/>");
    auto location = std::static_pointer_cast<RegistrationViewController>(stack->topViewController());
    EXPECT_EQ(location->typeName().find("Location") != std::string::npos, true) << location->typeName();
    // The location screen must not share the form's info. Its flow is unknown, so the flow of the
    // finished sign-up is not carried over.
    EXPECT_NE(location->info(), screen->info());
    EXPECT_EQ(location->info()->flow, RegistrationFlowType::unknown);
    EXPECT_TRUE(location->navigationItem().hidesBackButton());
    ASSERT_TRUE(host.driver.tap("location.skip"));
    host.settle();
    EXPECT_EQ(stack->topViewController()->title(), "accept number");
}

TEST_F(RegistrationPersonalInfoTest, TheBirthYearComesFromTheChosenRangeInAnyLanguage) {
    // One age range: its English text, the text shown on the sheet, and the age to be subtracted
    // from the current year.
    struct Case {
        const char* english;
        const char* shown;  // as the string table gives it
        int lowerBound;
    };
    const Case cases[] = {
        {"16 to 17 years", "16 to 17 years", 16},
        {"65+ years", "65+ years", 65},
        {"56 to 65 years", "56 to 65 years", 56},
        // A translation that does not start with the number.
        {"16 to 17 years", "de 16 \xC3\xA0 17 ans", 16},
        {"46 to 55 years", "Alter 46 bis 55", 46},
    };
    for (const Case& c : cases) {
        // Replaced before the form is opened, with a single entry; the other ranges stay in
        // English. The entry is then tapped by its translated text.
        translations = {{c.english, c.shown}};
        open();
        chooseAge(c.shown);
        ASSERT_TRUE(host.driver.tap("personal.done"));
        host.settle();
        const std::string sent = under.lastSent();
        // The angle brackets tie the match to a whole element text, so the same digits inside a
        // longer number don't count. "Alter 46 bis 55" must give the year minus 46, though the
        // number isn't at the start.
        EXPECT_NE(sent.find(">" + std::to_string(year() - c.lowerBound) + "<"), std::string::npos) << c.shown << "\n" << sent;
        // Answers the request of this case before the next pass opens another form.
        answer("<r status=\"no_such_status\"/>");
    }
}

TEST_F(RegistrationPersonalInfoTest, TheFormSurvivesLeavingAndOKKeepsTheAge) {
    auto screen = open();
    ASSERT_TRUE(host.driver.typeText("personal.first", "Ann"));
    chooseAge("18 to 25 years");
    // Opens the sheet a second time and closes it with OK without choosing, which must leave the
    // earlier age in place.
    ASSERT_TRUE(host.driver.tap("personal.ageSheet"));
    host.settle();
    ASSERT_TRUE(host.driver.tap("OK"));
    host.settle();
    EXPECT_EQ(host.driver.find<ui::TextField>("personal.age")->text(), "18 to 25 years");
    ASSERT_TRUE(host.driver.tap("personal.terms"));
    host.settle();
    EXPECT_EQ(stack->topViewController()->title(), "Outbound TOS");
    stack->popViewController(false);
    host.settle();
    // The name has to be in the info as well as in the field, so leaving the form for the terms
    // has stored it.
    EXPECT_EQ(screen->info()->firstName, "Ann");
    EXPECT_EQ(host.driver.find<ui::TextField>("personal.first")->text(), "Ann");
    EXPECT_EQ(host.driver.find<ui::TextField>("personal.age")->text(), "18 to 25 years");
    ASSERT_TRUE(host.driver.tap("personal.done"));
    host.settle();
    EXPECT_NE(under.lastSent().find(">" + std::to_string(year() - 18) + "<"), std::string::npos) << under.lastSent();
    // Unlike "created", which leads on to the location screen, this status ends in normal mode.
    answer("<r status=\"authenticated\"/>");
    EXPECT_EQ(events.back(), "(normal mode)");
}

// A phone short enough for the keyboard to cover the lower fields.
class RegistrationPersonalInfoOnASmallPhoneTest : public RegistrationPersonalInfoTest {
protected:
    // Calls a static function because the device is needed before this object's own part exists.
    RegistrationPersonalInfoOnASmallPhoneTest() : RegistrationPersonalInfoTest(smallPhone()) {}
    static ui::DeviceDescription smallPhone() {
        ui::DeviceDescription phone;
        phone.screenSize = {320, 568};
        phone.scale = 2;
        phone.safeAreaInsets = {20, 0, 0, 0};
        return phone;
    }
};

// The field being typed in comes up above the keyboard, where a finger reaches it, whether the
// keyboard comes up for it or is up already; when the keyboard goes the form comes back down.
TEST_F(RegistrationPersonalInfoOnASmallPhoneTest, TheFieldBeingTypedInStaysAboveTheKeyboard) {
    // The two ways a field can get the focus: by a tap while the keyboard is down, or by Return
    // while it is already up. The second brings no new appearance of the keyboard, so the form has
    // to react to the change of field.
    struct Case {
        const char* name;
        bool fromFirst;  // focused by Return from the first name, with the keyboard up already
    };
    for (const Case& c : {Case{"tapped", false}, Case{"return from the first name", true}}) {
        SCOPED_TRACE(c.name);
        open();
        // Converts to window coordinates, with nullptr standing for the window, so that positions
        // inside the scroll view can be compared with the keyboard's frame.
        auto onWindow = [](const std::shared_ptr<ui::View>& view) { return view->convertRectTo(view->bounds(), nullptr); };
        auto first = host.driver.find<ui::TextField>("personal.first");
        auto last = host.driver.find<ui::TextField>("personal.last");
        auto firstLabel = host.driver.find("personal.firstLabel");
        ASSERT_TRUE(first && last && firstLabel);
        // Measured before the keyboard appears; the later checks use it to see whether the form
        // has moved and whether it came back.
        const ui::Rect restingLabel = onWindow(firstLabel);
        // The keyboard isn't up yet, so its top edge is worked out from the screen height and its
        // known height.
        const double keyboardTop = host.app.device().screenSize.height - ui::Keyboard::kPhoneHeight;
        // Guards the test itself: if the field rested above the keyboard, the form would have no
        // reason to move and the checks below would prove nothing.
        ASSERT_GT(onWindow(last).maxY(), keyboardTop);  // the keyboard will cover it where it rests

        if (c.fromFirst) {
            ASSERT_TRUE(host.driver.typeText("personal.first", "Ann"));
            host.settle();
            ASSERT_TRUE(host.app.keyboard().isShown());
            EXPECT_LE(onWindow(first).maxY(), host.app.keyboard().frame().y);
            EXPECT_EQ(onWindow(firstLabel), restingLabel);  // it was above the keyboard already: nothing moved
            // Moves the focus to the last name while the keyboard stays up.
            ASSERT_TRUE(host.driver.pressReturn("personal.first"));
        } else {
            ASSERT_TRUE(host.driver.tap("personal.last")) << host.driver.lastError();
        }
        host.settle();
        ASSERT_TRUE(last->isFirstResponder());
        ASSERT_TRUE(host.app.keyboard().isShown());
        // The field and the line under it, 8 points above the keyboard.
        EXPECT_LE(onWindow(last).maxY() + 1 + 8, host.app.keyboard().frame().y);
        // A smaller y means that the whole form has moved up, not just the field.
        EXPECT_LT(onWindow(firstLabel).y, restingLabel.y);
        // Being above the keyboard isn't enough: a touch at the field's place must also reach it.
        EXPECT_TRUE(host.driver.canTouch(last)) << host.driver.lastError();
        if (c.fromFirst) qv::testing::screenPicture(*window, "signup-personal-keyboard");
        ASSERT_TRUE(host.driver.typeText("personal.last", "Lee"));
        EXPECT_EQ(last->text(), "Lee");

        // A tap on the form away from the fields puts the keyboard away and the form back.
        ASSERT_TRUE(host.driver.tap("personal.lastLabel")) << host.driver.lastError();
        host.settle();
        EXPECT_FALSE(host.app.keyboard().isShown());
        EXPECT_EQ(onWindow(firstLabel), restingLabel);
    }
}

// The form on the smallest phone and on a pad.
class RegistrationPersonalInfoSizesTest : public RegistrationPersonalInfoTest, public ::testing::WithParamInterface<std::string> {
protected:
    // GetParam() can be used this early because the test library sets the parameter before it
    // constructs the fixture.
    RegistrationPersonalInfoSizesTest() : RegistrationPersonalInfoTest(ui::testing::screenSize(GetParam()).device) {}
};

// While a name is typed, Done and "Terms of Use" stay within a finger's reach: where the keyboard
// covers them the form scrolls up far enough to bring them above it.
TEST_P(RegistrationPersonalInfoSizesTest, DoneAndTheTermsCanBeReachedWhileANameIsTyped) {
    open();
    // Choosing an age enables Done, and it is done first, while no keyboard covers the lower part
    // of the form.
    chooseAge("26 to 35 years");
    ASSERT_TRUE(host.driver.typeText("personal.first", "Ann"));
    host.settle();
    ASSERT_TRUE(host.app.keyboard().isShown());
    qv::testing::screenPicture(*window, "signup-personal-name-keyboard-" + GetParam());
    // Looked up once, before any dragging; the same views are then tested for reach after each
    // drag.
    auto done = host.driver.find("personal.done");
    auto terms = host.driver.find("personal.terms");
    ASSERT_TRUE(done && terms);
    // The finger drags the form up by whichever caption it can reach until both show above the
    // keyboard, as a person would.
    auto drag = [&] {
        // Tries the captions from top to bottom and stops at the first that can be dragged, since
        // some may have scrolled out of sight or lie under the keyboard.
        for (const char* caption : {"personal.firstLabel", "personal.lastLabel", "personal.emailLabel", "personal.ageLabel"})
            if (host.driver.scroll(caption, ui::Driver::Direction::Down, 60)) return true;
        return false;
    };
    // Drags just until both buttons can be touched, so a screen with enough room needs no drag.
    // Ten drags are the limit, and the test fails at once if no caption can be reached.
    for (int drags = 0; drags < 10 && !(host.driver.canTouch(done) && host.driver.canTouch(terms)); ++drags) ASSERT_TRUE(drag());
    EXPECT_TRUE(host.driver.canTouch(done)) << host.driver.lastError();
    qv::testing::screenPicture(*window, "signup-personal-name-keyboard-scrolled-" + GetParam());
    // Tapped without putting the keyboard away first, which shows that the button really can be
    // reached while typing.
    ASSERT_TRUE(host.driver.tap("personal.terms")) << host.driver.lastError();
    host.settle();
    EXPECT_EQ(stack->topViewController()->title(), "Outbound TOS");
}

// The parameter also becomes the test's name. Such names may hold only letters, digits and
// underscores, which both values keep to.
INSTANTIATE_TEST_SUITE_P(Sizes, RegistrationPersonalInfoSizesTest, ::testing::Values("320x568", "pad"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace qv
