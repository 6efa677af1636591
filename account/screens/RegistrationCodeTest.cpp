/*
 * Runs the screen where the user types a verification code inside a real navigation stack, with
 * the server's side played by the test. A test opens the screen for a given flow, destination and
 * lifetime, types through the driver, reads the request that went out and feeds back a reply, then
 * checks labels, alerts, events and the screen on top. The last suite repeats part of this on
 * other screen sizes to check what the keyboard leaves reachable.
 */
#include <gtest/gtest.h>

#include "account/screens/RegistrationEnterVerificationCodeViewController.h"
#include "account/screens/testing/RegistrationScreensFixture.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/testing/ScreenSizes.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using Code = RegistrationEnterVerificationCodeViewController;

// Takes the place of the screen that follows a validated code. Its title is the one thing a test
// reads, to tell that the flow moved on.
class NextScreen : public RegistrationViewController {
public:
    using RegistrationViewController::RegistrationViewController;
    void viewDidLoad() override {
        RegistrationViewController::viewDidLoad();
        setTitle("personal info");
    }
};

class RegistrationCodeTest : public testing::RegistrationScreensFixture {
protected:
    explicit RegistrationCodeTest(ui::DeviceDescription device = {}) : RegistrationScreensFixture(device) {}

    void SetUp() override {
        parts = makeParts();
        // Returns the same display form for whatever number comes in: substr(0, 0) adds nothing,
        // so the result ends in a space. That is why the expected sentences read "555-0199 ." with
        // a space before the full stop.
        parts->formatNumber = [](const std::string& number, bool) { return "(412) 555-0199 " + number.substr(0, 0); };
        board = RegistrationStoryboard::make(parts);
        board->scenes["personalInfo"] = [p = parts] { return std::make_shared<NextScreen>(p); };
    }

    // Fills the info completely and hands it to the screen before the push, because the sentence
    // and the lifetime are shown from it as the screen loads. The start scene goes up first so
    // that there is a stack to push on; the cast relies on the "code" scene being this class.
    std::shared_ptr<Code> open(RegistrationFlowType flow, RegistrationVerificationDestinationType destination,
                               VerificationEndpointType type, const std::string& endpoint, int64_t ttl) {
        auto info = std::make_shared<RegistrationInfo>();
        info->flow = flow;
        info->destination = destination;
        info->updateVerificationWithNewEndpointString(endpoint, type);
        info->verificationCodeTTL = ttl;
        auto screen = std::static_pointer_cast<Code>(ui::Storyboard(board).instantiateViewController("code"));
        screen->setInfo(info);
        show(board, "start");
        stack->pushViewController(screen, false);
        host.settle();
        return screen;
    }

    // Joins the four character labels as "[1][2][3][]". A label holding one space, as on a fresh
    // screen, gives "[ ]" and an empty one "[]", so the two states can be told apart. The code
    // screen must be on show, since the lookups are not checked for null.
    std::string labels() {
        std::string out;
        for (int i = 1; i <= 4; ++i) out += "[" + host.driver.find<ui::Label>("code.char" + std::to_string(i))->text().value_or("") + "]";
        return out;
    }

    std::shared_ptr<RegistrationScreenParts> parts;
    std::shared_ptr<ui::StoryboardDescription> board;
};

TEST_F(RegistrationCodeTest, SaysWhereTheCodeWentAndHowLongItIsValid) {
    struct Case {
        RegistrationVerificationDestinationType destination;
        VerificationEndpointType type;
        const char* endpoint;
        int64_t ttl;
        const char* middle;
        const char* lifetime;
    };
    // The endpoint is named only when its type fits the destination, email with email or sms with
    // phone; a mismatch falls back to "your email address" or "your phone number". The lifetime is
    // in seconds and shown in whole minutes, rounded down: 600 gives 10, 90 gives 1, 59 gives 0,
    // while a lifetime of 0 leaves a single space.
    const Case cases[] = {
        {RegistrationVerificationDestinationType::email, VerificationEndpointType::email, "ann@example.net", 600,
         "We have sent a 4 digit code to ann@example.net. Please check your email and enter this code to complete verification:",
         "Your code is valid for 10 minutes only. Please check your spam folder before resending."},
        {RegistrationVerificationDestinationType::sms, VerificationEndpointType::phone, "+14125550199", 0,
         "We have sent a 4 digit code to (412) 555-0199 . Please enter this code to complete verification:", " "},
        {RegistrationVerificationDestinationType::sms, VerificationEndpointType::email, "ann@example.net", 59,
         "We have sent a 4 digit code to your phone number. Please enter this code to complete verification:",
         "Your code is valid for 0 minutes only. We may also send your code to the email address associated with your account."},
        {RegistrationVerificationDestinationType::email, VerificationEndpointType::phone, "+14125550199", 90,
         "We have sent a 4 digit code to your email address. Please check your email and enter this code to complete verification:",
         "Your code is valid for 1 minutes only. Please check your spam folder before resending."},
    };
    for (const Case& c : cases) {
        auto screen = open(RegistrationFlowType::signUp, c.destination, c.type, c.endpoint, c.ttl);
        EXPECT_EQ(host.driver.find<ui::Label>("code.middle")->attributedText()->string(), c.middle);
        EXPECT_EQ(host.driver.find<ui::Label>("code.ttl")->text(), c.lifetime);
        if (c.ttl == 600) {
            EXPECT_EQ(host.driver.dump(*screen->view()),
                      "View#code frame=(0,0,390,844) bg=colorQvrnBlue\n"
                      "  ImageView#registration.background image=none\n"
                      "  TextField#code.field tint=clear text=\"\" font=17/regular color=clear editing\n"
                      "  ScrollView#code.scroll layer={clips} content=390x427\n"
                      "    Label#code.middle text=\"We have sent a 4 digit code to ann@example.net. Please check your email and "
                      "enter this code to complete verification:\" font=17/regular color=white runs=\"We have sent a 4 digit "
                      "code to \"{17.25/regular colorQvrnWhite} \"ann@example.net\"{17.25/bold colorQvrnWhite} \". Please "
                      "check your email and enter this code to complete verification:\"{17.25/regular colorQvrnWhite} lines=0\n"
                      "    View#code.labels\n"
                      "      Label#code.char1 text=\" \" font=32/medium color=white\n"
                      "      View bg=white\n"
                      "      Label#code.char2 text=\" \" font=32/medium color=white\n"
                      "      View bg=white\n"
                      "      Label#code.char3 text=\" \" font=32/medium color=white\n"
                      "      View bg=white\n"
                      "      Label#code.char4 text=\" \" font=32/medium color=white\n"
                      "      View bg=white\n"
                      "    Label#code.dontGet text=\"Didn't get a code?\" font=17.25/regular color=colorQvrnWhite\n"
                      "    Button#code.resend title=\"Resend Code\"{underline=0x1}\n"
                      "    Label#code.ttl text=\"Your code is valid for 10 minutes only. Please check your spam folder before "
                      "resending.\" font=17.25/regular color=colorQvrnWhite lines=0\n");
            qv::testing::screenPicture(*window, "signup-code-email");
        }
        if (c.ttl == 0) {
            // The number in its display form, and no lifetime.
            const std::string dump = host.driver.dump(*screen->view());
            // Cuts the one label out of the dump, from its own line up to where the labels'
            // container begins, so this case compares only what differs from the full dump above.
            const std::string middle = dump.substr(dump.find("    Label#code.middle"), dump.find("    View#code.labels") - dump.find("    Label#code.middle"));
            EXPECT_EQ(middle,
                      "    Label#code.middle text=\"We have sent a 4 digit code to (412) 555-0199 . Please enter this code to complete "
                      "verification:\" font=17/regular color=white runs=\"We have sent a 4 digit code to \"{17.25/regular "
                      "colorQvrnWhite} \"(412) 555-0199 \"{17.25/bold colorQvrnWhite} \". Please enter this code to complete "
                      "verification:\"{17.25/regular colorQvrnWhite} lines=0\n");
            EXPECT_EQ(dump.substr(dump.find("    Label#code.dontGet")),
                      "    Label#code.dontGet text=\"Didn't get a code?\" font=17.25/regular color=colorQvrnWhite\n"
                      "    Button#code.resend title=\"Resend Code\"{underline=0x1}\n"
                      "    Label#code.ttl text=\" \" font=17.25/regular color=colorQvrnWhite lines=0\n");
            qv::testing::screenPicture(*window, "signup-code-sms");
        }
    }
    // Four screens were opened for signing up and each reported its start once; nothing else was
    // reported.
    EXPECT_EQ(events, std::vector<std::string>(4, "reg_start_verify"));
}

TEST_F(RegistrationCodeTest, TheFourthCharacterSendsTheCodeAndAWrongCodeShakesAndStartsOver) {
    open(RegistrationFlowType::signIn, RegistrationVerificationDestinationType::sms, VerificationEndpointType::phone, "+14125550199", 600);
    EXPECT_TRUE(events.empty());  // no verification event when signing in
    ASSERT_TRUE(host.driver.typeText("code.field", "123"));
    EXPECT_EQ(labels(), "[1][2][3][]");
    // Three characters are shown but not sent; the request goes out with the fourth, without a
    // button.
    EXPECT_EQ(under.sentCount(), 0u);
    ASSERT_TRUE(host.driver.typeText("code.field", "4"));
    host.settle();
    ASSERT_EQ(under.sentCount(), 1u);
    EXPECT_EQ(lastRequest(), "validate-code code=\"1234\"");

    answer("<r status=\"invalid_code\"/>");
    EXPECT_EQ(host.app.haptics().back(), "impact.heavy");
    EXPECT_TRUE(host.driver.find("code.labels")->layer().animationForKey("shake"));
    ASSERT_EQ(alerts->errors.size(), 1u);
    EXPECT_NE(alerts->errors[0].find("(reg_validation_invalid_code)"), std::string::npos) << alerts->errors[0];
    // A rejected code puts the labels back to single spaces, as on a fresh screen, and empties the
    // field but keeps it focused, so the next attempt can be typed at once.
    EXPECT_EQ(labels(), "[ ][ ][ ][ ]");
    EXPECT_EQ(host.driver.find<ui::TextField>("code.field")->text(), "");
    EXPECT_TRUE(host.driver.find("code.field")->isFirstResponder());

    // Six pasted characters are sent whole; a character typed after a sent code starts anew.
    host.driver.find<ui::TextField>("code.field")->replaceCharacters({0, 0}, "987654");  // pasted
    EXPECT_EQ(host.driver.find<ui::TextField>("code.field")->text(), "987654");
    host.settle();
    EXPECT_EQ(lastRequest(), "validate-code code=\"987654\"");
    // There are only four labels, so they show the first four characters while the field and the
    // request carry the whole six.
    EXPECT_EQ(labels(), "[9][8][7][6]");
    answer("<r status=\"authenticated\"/>");
    EXPECT_EQ(events.back(), "(normal mode)");
}

TEST_F(RegistrationCodeTest, TypingAfterACompleteCodeStartsANewOne) {
    open(RegistrationFlowType::signUp, RegistrationVerificationDestinationType::email, VerificationEndpointType::email, "a@b.cc", 600);
    ASSERT_TRUE(host.driver.typeText("code.field", "1234"));
    host.settle();
    answer("<r status=\"validated\"/>");
    EXPECT_EQ(stack->topViewController()->title(), "personal info");
    // Going back brings up the same screen with "1234" still complete in its field. The next
    // character must replace that code: appending would give "12345", while the test expects "5"
    // alone and a new request only at "5678".
    stack->popViewController(false);
    host.settle();
    ASSERT_TRUE(host.driver.typeText("code.field", "5"));
    EXPECT_EQ(labels(), "[5][][][]");
    EXPECT_EQ(host.driver.find<ui::TextField>("code.field")->text(), "5");
    ASSERT_TRUE(host.driver.typeText("code.field", "678"));
    host.settle();
    EXPECT_EQ(lastRequest(), "validate-code code=\"5678\"");
}

TEST_F(RegistrationCodeTest, ANewCodeIsAnnouncedWithItsLifetime) {
    open(RegistrationFlowType::signUp, RegistrationVerificationDestinationType::email, VerificationEndpointType::email, "a@b.cc", 600);
    struct Case {
        const char* reply;
        const char* lifetime;
    };
    // The rows run on one screen and build on each other. The second reply has no expires, so the
    // 1 minute from the first row's 90 seconds stays, not the 10 minutes the screen opened with;
    // the third has one that is no number, which shows the same blank as a lifetime of 0.
    const Case cases[] = {
        {"<r status=\"email_sent\" expires=\"90\"/>", "Your code is valid for 1 minutes only. Please check your spam folder before resending."},
        {"<r status=\"sms_sent\"/>", "Your code is valid for 1 minutes only. Please check your spam folder before resending."},
        {"<r status=\"sms_sent\" expires=\"soon\"/>", " "},
    };
    for (const Case& c : cases) {
        alerts->shown.clear();
        ASSERT_TRUE(host.driver.tap("code.resend"));
        host.settle();
        EXPECT_EQ(lastRequest(), "resend-validation-code");
        answer(c.reply);
        EXPECT_EQ(alerts->shown, std::vector<std::string>{"New Verification Code Sent: Please check your email or messages for "
                                                          "your new code. Note that your previous code is no longer valid."});
        EXPECT_EQ(host.driver.find<ui::Label>("code.ttl")->text(), c.lifetime) << c.reply;
        // The alert has to be dismissed before the next row can tap Resend again.
        ASSERT_TRUE(host.driver.tap("OK"));
        host.settle();
    }
}

// The screen on the two small phones and on a pad, the number pad up as the screen opens.
class RegistrationCodeSizesTest : public RegistrationCodeTest, public ::testing::WithParamInterface<std::string> {
protected:
    // The device has to be known while the base fixture is being built. GetParam is static in
    // GoogleTest, so it can be called here before the parameter interface base is constructed.
    RegistrationCodeSizesTest() : RegistrationCodeTest(ui::testing::screenSize(GetParam()).device) {}

    bool reachable(const std::string& query) {
        auto view = host.driver.find(query);
        return view && host.driver.canTouch(view);
    }
    // Scrolls in steps of 40, at most 12 of them or 480 points in total, and stops as soon as the
    // view can be touched. A scroll the driver cannot perform ends it with false; the last line
    // checks once more after the twelfth step.
    bool scrollTo(const std::string& query, ui::Driver::Direction direction) {
        for (int step = 0; step < 12 && !reachable(query); ++step)
            if (!host.driver.scroll("code.scroll", direction, 40)) return false;
        return reachable(query);
    }
};

// The keyboard lifts the content so that the typed code and Resend clear it, also after a wrong
// code; the sentence lifted past the top and the lifetime left under the keys on a short phone
// scroll into view, and Resend back after them.
TEST_P(RegistrationCodeSizesTest, WithTheKeyboardUpTheCodeAndResendClearTheKeys) {
    open(RegistrationFlowType::signUp, RegistrationVerificationDestinationType::email, VerificationEndpointType::email,
         "ann@example.net", 600);
    ASSERT_TRUE(host.app.keyboard().isShown());
    // Returns nothing because ASSERT_TRUE needs a void function, and a failed one leaves only this
    // lambda, not the test. The keyboard's top is read anew on each call.
    auto inReach = [&](const char* when) {
        const double keyboardTop = host.app.keyboard().frame().y;
        for (const char* query : {"code.labels", "code.resend"}) {
            auto view = host.driver.find(query);
            ASSERT_TRUE(view) << when << ": " << query;
            EXPECT_TRUE(host.driver.canTouch(view)) << when << ": " << host.driver.lastError();
            // Converting to a null view gives window coordinates, the ones the keyboard's frame is
            // compared in; the view's lower edge may touch the keys but not pass them.
            EXPECT_LE(view->convertRectTo(view->bounds(), nullptr).maxY(), keyboardTop) << when << ": " << query;
        }
    };
    inReach("opened");
    qv::testing::screenPicture(*window, "signup-code-keyboard-" + GetParam());

    ASSERT_TRUE(host.driver.typeText("code.field", "1234"));
    host.settle();
    answer("<r status=\"invalid_code\"/>");
    // The wrong code must not close the keyboard, or the check that follows would pass without
    // testing anything.
    ASSERT_TRUE(host.app.keyboard().isShown());
    inReach("after a wrong code");

    EXPECT_TRUE(scrollTo("code.ttl", ui::Driver::Direction::Down)) << host.driver.lastError();
    EXPECT_TRUE(scrollTo("code.middle", ui::Driver::Direction::Up)) << host.driver.lastError();
    // Resend was in reach at the start but may have moved away while the sentence was brought
    // back, so it is scrolled to again before the tap.
    EXPECT_TRUE(scrollTo("code.resend", ui::Driver::Direction::Down)) << host.driver.lastError();
    EXPECT_TRUE(host.app.keyboard().isShown());
    ASSERT_TRUE(host.driver.tap("code.resend")) << host.driver.lastError();
    host.settle();
    EXPECT_EQ(lastRequest(), "resend-validation-code");
}

// The size becomes the test's name suffix, where GoogleTest takes only letters, digits and
// underscores, so a new value must keep to these. It also selects the device and names the
// picture.
INSTANTIATE_TEST_SUITE_P(Sizes, RegistrationCodeSizesTest, ::testing::Values("320x568", "375x667", "pad"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace qv
