/*
 * Drives the accept-number and pick-number screens through taps, typing and scripted service
 * replies, and checks the requests, logged events and view dumps that result. SetUp fills `parts`
 * with callbacks that log to `events` and then shows the accept screen, so a test body starts with
 * one get-numbers request already sent and waiting for `answer`. Request counts therefore begin at
 * one. The two screens work on the same registration info, which the tests read to see what a
 * reply or a choice left behind.
 */
#include <gtest/gtest.h>

#include "account/screens/RegistrationNumberChoiceViewControllers.h"
#include "account/screens/testing/RegistrationScreensFixture.h"
#include "foundation/DateExtensions.h"
#include "foundation/views/testing/ScreenPicture.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;
using Accept = RegistrationAcceptQvrnNumberViewController;
using Pick = RegistrationPickNewQvrnNumberViewController;

// Takes the place of the scene shown after a finished registration. Its title is what `top()`
// returns, so a test can tell that the flow got there.
class OfferScreen : public RegistrationViewController {
public:
    using RegistrationViewController::RegistrationViewController;
    void viewDidLoad() override {
        RegistrationViewController::viewDidLoad();
        setTitle("paid plan offer");
    }
};

class RegistrationNumberChoiceTest : public testing::RegistrationScreensFixture {
protected:
    void SetUp() override {
        parts = makeParts();
        // Formats a twelve-character number by position and returns other lengths unchanged. For
        // "+15125550100", two characters are skipped, then "512", "555" and "0100" are cut out,
        // giving "(512) 555-0100".
        parts->formatNumber = [](const std::string& number, bool) {
            return number.size() == 12 ? "(" + number.substr(2, 3) + ") " + number.substr(5, 3) + "-" + number.substr(8) : number;
        };
        parts->trackAppEvent = [this](int type) { events.push_back("app event " + std::to_string(type)); };
        // Reports the browser as closed within the same call, so the grab request that waits for
        // the closing goes out without a further step in the test.
        parts->showModalBrowser = [this](const std::string& url, std::function<void()> closed) {
            events.push_back("browser " + url);
            closed();
        };
        parts->nineOneOneDisclaimerURL = [] { return std::string("https://t.example/911"); };
        parts->setOnboardingSpecialDeck = [this](int64_t deck) { events.push_back("deck " + std::to_string(deck)); };
        board = RegistrationStoryboard::make(parts);
        board->scenes["qvrnPlus"] = [p = parts] { return std::make_shared<OfferScreen>(p); };
        // Has to come after the callbacks and the "qvrnPlus" scene are in place, because showing
        // the screen already logs an event and sends the first request.
        accept = std::static_pointer_cast<Accept>(show(board, "acceptNumber"));
    }

    std::string top() const { return stack->topViewController()->title(); }

    // The numbers are out of ascending order and the suggested one is in the middle. That lets the
    // tests tell the flagged number from the first one, and the service's order from the sorted
    // one.
    static constexpr const char* kNumbers =
        "<r status=\"ok\"><phones><phone>+15125550177</phone><phone suggested=\"true\">+15125550100</phone>"
        "<phone>+15125550111</phone></phones></r>";

    std::shared_ptr<RegistrationScreenParts> parts;
    std::shared_ptr<ui::StoryboardDescription> board;
    std::shared_ptr<Accept> accept;
};

TEST_F(RegistrationNumberChoiceTest, OffersTheSuggestedNumberOrNotAvailableWithARetry) {
    // The flow was unknown when the screen loaded, so viewDidLoad set it to newNumber and logged
    // the start event.
    EXPECT_EQ(accept->info()->flow, RegistrationFlowType::newNumber);
    EXPECT_EQ(events, std::vector<std::string>{"reg_get_number_started"});
    ASSERT_EQ(under.sentCount(), 1u);
    EXPECT_EQ(lastRequest(), "get-numbers");
    answer("<r status=\"fail\"/>");
    // Hidden views are left out of the dump: after a failed reply the bottom text and the choose
    // button are missing and the retry button appears. "Get This Number" is listed but disabled,
    // since no numbers are proposed.
    EXPECT_EQ(host.driver.dump(*accept->view()),
              "View#accept frame=(0,0,390,844) bg=colorQvrnBlue\n"
              "  ImageView#registration.background image=none\n"
              "  Label#accept.top text=\"Your new Vormelian number:\" font=19.55/regular color=colorQvrnWhite lines=0\n"
              "  Label#accept.number text=\"Not Available\" font=27.6/medium color=colorQvrnWhite lines=0\n"
              "  Button#accept.retry title=\"\" font=15/regular titleColor=white image=arrow.clockwise(template)\n"
              "  Button#accept.get bg=colorQvrnGreen disabled title=\"Get This Number\" font=15/regular titleColor=white\n"
              "  Button#accept.terms title=\"Terms of Use\"{underline=0x1}\n");
    qv::testing::screenPicture(*window, "signup-accept-not-available");
    // The retry sign is white on the flow's blue, not the default blue.
    EXPECT_EQ(host.driver.find("accept.retry")->tintColor(), ui::Color::white());
    ASSERT_EQ(alerts->errors.size(), 1u);

    // The failed reply left no proposed numbers, so the retry passes the check in
    // requestAvailableNumbers and a second request goes out.
    ASSERT_TRUE(host.driver.tap("accept.retry"));
    host.settle();
    ASSERT_EQ(under.sentCount(), 2u);
    answer(kNumbers);
    // A good reply reverses the failed state: the retry button is gone from the dump, and the
    // bottom text and the choose button are back.
    EXPECT_EQ(host.driver.dump(*accept->view()),
              "View#accept frame=(0,0,390,844) bg=colorQvrnBlue\n"
              "  ImageView#registration.background image=none\n"
              "  Label#accept.top text=\"Your new Vormelian number:\" font=19.55/regular color=colorQvrnWhite lines=0\n"
              "  Label#accept.number text=\"(512) 555-0100\" font=27.6/medium color=colorQvrnWhite lines=0\n"
              "  Label#accept.bottom text=\"You can choose a different number in any U.S. area code.\" font=17.25/regular "
              "color=colorQvrnWhite lines=0\n"
              "  Button#accept.get bg=colorQvrnGreen title=\"Get This Number\" font=15/regular titleColor=white\n"
              "  Button#accept.choose title=\"Choose a Different Number\"{underline=0x1}\n"
              "  Button#accept.terms title=\"Terms of Use\"{underline=0x1}\n");
    qv::testing::screenPicture(*window, "signup-accept-number");
    EXPECT_EQ(accept->info()->selectedNewNumber, "+15125550100");
    // The service's order is kept here.
    EXPECT_EQ(accept->info()->proposedPhoneNumbers,
              (std::vector<std::string>{"+15125550177", "+15125550100", "+15125550111"}));
}

TEST_F(RegistrationNumberChoiceTest, TheEmergencyNoticeComesOnceAndTheGrabFinishesWithThePaidPlanOffer) {
    answer(kNumbers);
    // Drops the start event logged during SetUp, so the list checked at the end begins with the
    // first tap.
    events.clear();
    ASSERT_TRUE(host.driver.tap("accept.get"));
    host.settle();
    EXPECT_EQ(alerts->shown, std::vector<std::string>{"911 Disclaimer: By clicking OK, you acknowledge Vormelian does not support "
                                                      "making 911 calls."});
    // "More Info" is button index 0: it opens the disclaimer page, and the request is sent when
    // that page closes.
    ASSERT_TRUE(host.driver.tap("More Info"));
    host.settle();
    ASSERT_EQ(under.sentCount(), 2u);
    // The acknowledgement time is stored once, when the alert is answered, and the request repeats
    // it in three attributes. Reading it back from the info avoids depending on the clock.
    const std::string accepted = std::to_string(javaTime(*accept->info()->accepted911DisclaimerTimestamp));
    EXPECT_EQ(lastRequest(), "grab-number ewa=\"true\" ewa-ts=\"" + accepted + "\" inb-accept-ts=\"" + accepted +
                                 "\" inb-check-ts=\"" + accepted + "\" inb-selected=\"true\" phone=\"+15125550100\"")
        << under.lastSent();
    // A failed grab keeps the screen, the chosen number and the acknowledgement time, which is
    // what the second tap builds on.
    answer("<r status=\"fail\"/>");
    // The notice is answered for this registration: the next tap sends at once.
    ASSERT_TRUE(host.driver.tap("accept.get"));
    host.settle();
    EXPECT_EQ(alerts->shown.size(), 1u);
    ASSERT_EQ(under.sentCount(), 3u);
    answer("<r status=\"ok\"/>");
    EXPECT_EQ(top(), "paid plan offer");
    // The order matters here. "number_grabbed" is logged on the tap, before the disclaimer is
    // answered, while "app event 10" is logged when sending starts. "deck 1" comes last because
    // the deck is set after the registration has been finished.
    EXPECT_EQ(events, (std::vector<std::string>{"number_grabbed", "browser https://t.example/911", "app event 10",
                                                "number_grabbed", "app event 10",
                                                "reg_finished major_errors=1 minor_errors=0 registration_type=new_number",
                                                "(registration finished)", "deck 1"}));
}

TEST_F(RegistrationNumberChoiceTest, AnAreaCodeIsAskedForOnceAFifthOfASecondAfterItsThirdDigit) {
    answer(kNumbers);
    ASSERT_TRUE(host.driver.tap("accept.choose"));
    host.settle();
    auto pick = std::static_pointer_cast<Pick>(stack->topViewController());
    // The service's first proposal, sorted.
    EXPECT_EQ(pick->info()->proposedPhoneNumbers, (std::vector<std::string>{"+15125550100", "+15125550111", "+15125550177"}));
    // The example code at the end is drawn at random, so just the fixed 27 characters before it
    // are compared.
    const auto placeholder = host.driver.find<ui::TextField>("pick.areaCode")->placeholder();
    EXPECT_EQ(placeholder.substr(0, 27), "Enter U.S. area code, e.g. ") << placeholder;

    // The characters are judged one by one: "4" passes, "4a" is not a whole number and is refused,
    // then "41" passes.
    ASSERT_TRUE(host.driver.typeText("pick.areaCode", "4a1"));  // the letter is refused
    EXPECT_EQ(host.driver.find<ui::TextField>("pick.areaCode")->text(), "41");
    // "412" passes and starts the delay; "4125" is over three characters and is refused without
    // starting anything.
    ASSERT_TRUE(host.driver.typeText("pick.areaCode", "25"));  // the fourth digit is refused
    EXPECT_EQ(host.driver.find<ui::TextField>("pick.areaCode")->text(), "412");
    // One millisecond short of kRequestDelay. The single request counted is still the one from the
    // accept screen.
    host.advanceBy(199ms);
    EXPECT_EQ(under.sentCount(), 1u);
    host.advanceBy(1ms);
    host.settle();
    ASSERT_EQ(under.sentCount(), 2u);
    EXPECT_EQ(lastRequest(), "get-numbers area-code=\"412\"");
    // The pending flag goes up when the delay starts and stays up until the reply is handled, not
    // just until the request is sent.
    EXPECT_TRUE(pick->requestPending());
    answer("<r status=\"ok\"><phones><phone>+14125550199</phone><phone>+14125550101</phone><phone>+14125550150</phone></phones></r>");
    EXPECT_FALSE(pick->requestPending());
    // The reply listed 0199, 0101, 0150 and the rows show them sorted. The content height of 132
    // is three rows of 44, and the last view, of zero height, is the empty table footer.
    EXPECT_EQ(host.driver.dump(*host.driver.find("pick.numbers")),
              "TableView#pick.numbers bg=clear content=342x132 rows=[3]\n"
              "  TableViewCell#pick.number.+14125550101 frame=(0,0,342,44) bg=clear tint=white row=0.0\n"
              "    View frame=(0,0,306,44)\n"
              "      Label text=\"(412) 555-0101\" font=17.25/regular color=colorQvrnWhite\n"
              "    ImageView frame=(306,12,20,20) tint=white image=ic_rightchevron(template)\n"
              "  TableViewCell#pick.number.+14125550150 frame=(0,44,342,44) bg=clear tint=white row=0.1\n"
              "    View frame=(0,0,306,44)\n"
              "      Label text=\"(412) 555-0150\" font=17.25/regular color=colorQvrnWhite\n"
              "    ImageView frame=(306,12,20,20) tint=white image=ic_rightchevron(template)\n"
              "  TableViewCell#pick.number.+14125550199 frame=(0,88,342,44) bg=clear tint=white row=0.2\n"
              "    View frame=(0,0,306,44)\n"
              "      Label text=\"(412) 555-0199\" font=17.25/regular color=colorQvrnWhite\n"
              "    ImageView frame=(306,12,20,20) tint=white image=ic_rightchevron(template)\n"
              "  View frame=(0,132,342,0)\n");
    qv::testing::screenPicture(*window, "signup-pick-number");

    // Row identifiers are built from the raw number, not from the formatted text in the label.
    ASSERT_TRUE(host.driver.tap("pick.number.+14125550150"));
    host.settle();
    EXPECT_EQ(stack->topViewController(), accept);
    // Picking wrote the number into the shared info, and the accept screen read it again in
    // viewWillAppear on the way back.
    EXPECT_EQ(host.driver.find<ui::Label>("accept.number")->text(), "(412) 555-0150");
    EXPECT_EQ(under.sentCount(), 2u);  // no new request while numbers are proposed
}

}  // namespace
}  // namespace qv
