// Dates in the launched app read against the app's own clock: the test's virtual clock, set years
// away from the real date, drives every "now" the screens compare with. The app is launched
// through its delegate against the local service on loopback, signed in, and driven by taps.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "apps/quenvora/AppDelegate.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "calls/RTPCall.h"
#include "calls/RTPCallStanzaHandler.h"
#include "calls/screens/CallInfoViewController.h"
#include "calls/screens/InCallViewController.h"
#include "calls/screens/PostCallActionsViewController.h"
#include "foundation/DateExtensions.h"
#include "foundation/LocalizedCalendar.h"
#include "history/screens/CallsViewController.h"
#include "history/screens/CallsViewTableCell.h"
#include "history/screens/VoicemailsViewController.h"
#include "media/ice/CallNetworkThread.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/screens/ChatViewController.h"
#include "messaging/screens/MessagesViewController.h"
#include "platform/ui/Label.h"
#include "shell/App.h"
#include "shell/MasterViewController.h"
#include "tools/LocalCallHistory.h"
#include "tools/LocalCalls.h"
#include "tools/LocalRelay.h"

namespace qv {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
namespace ui = platform::ui;

class AppClockTest : public testing::LaunchedAppFixture {
protected:
    AppClockTest() : LaunchedAppFixture("app-clock") {}

    // Far from any real date the test may run on: noon (UTC) on 15 June 2031.
    void SetUp() override {
        rt.advanceBy(sys_days{2031y / June / 15} + 12h - rt.clock.wallNow());
        LaunchedAppFixture::SetUp();
    }

    // Calls go through the service on the test's clock, and each call that ends goes into both
    // call logs. Signs both in.
    void signInWithCallsOnTheTestsClock() {
        LocalCalls::Script script;
        script.now = [this] { return javaTime(rt.clock.wallNow()); };
        script.ended = [this](const LocalCalls::Call& call) { history->logRoutedCall(call); };
        ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay(std::move(script)));
    }

    // The time of day of `date` as the device's locale writes it.
    static std::string timeOfDay(platform::Clock::WallTime date) {
        return LocalizedCalendar(DateLocale{}).format(date, LocalizedCalendar::Style::none, LocalizedCalendar::Style::shortStyle);
    }
    std::vector<std::string> labelTexts(const std::string& identifier) {
        std::vector<std::string> texts;
        for (const auto& view : driver().findAll(identifier)) {
            if (auto label = std::dynamic_pointer_cast<ui::Label>(view)) texts.push_back(label->text().value_or(""));
        }
        return texts;
    }
};

// A call and a text a minute old show their time of day in the recents, the conversation list and
// the conversation; a call of yesterday shows "Yesterday".
TEST_F(AppClockTest, DatesAMinuteOldShowTheirTimeOfDayAndYesterdayOnlyForYesterday) {
    ASSERT_NO_FATAL_FAILURE(signInWithAnnInTheAddressBook());
    ASSERT_TRUE(waitFor([&] { return delegate->app().hub()->multiplexor()->logged(); }));
    const std::string sender = numberOf(*senderApp);
    const LocalizedCalendar calendar{DateLocale{}};
    const auto now = rt.clock.wallNow();
    const auto callTime = now - 1min;
    const auto yesterday = calendar.startOfDay(now) - 1h;

    auto& box = history->boxOf(*service->connection());
    box.calls.push_back({"call-1", sender, false, true, false, true, 0, javaTime(callTime), std::nullopt});
    box.calls.push_back({"call-2", "+12125550100", false, true, false, true, 0, javaTime(yesterday), std::nullopt});
    history->notifyCallLog(*service->connection());
    auto endpoint = senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app()), nullptr, false);
    ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, "Lunch?", nullptr));

    // Recents.
    ASSERT_TRUE(waitWhileTimePasses([&] { return labelTexts("call.date").size() == 2; })) << driver().dump();
    rt.advanceBy(1min);
    driver().settle();
    EXPECT_EQ(labelTexts("call.date"), (std::vector<std::string>{timeOfDay(callTime), "Yesterday"})) << driver().dump();

    // The conversation list: the text came a minute ago, on the service's (the test's) clock.
    ASSERT_TRUE(driver().tap("Messages")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Lunch?"); })) << driver().dump();
    auto received = Message::messages(delegate->app().messaging());
    ASSERT_TRUE(received && received->size() == 1u);
    const auto textTime = received->front()->timestamp();
    EXPECT_LT(now - 1s, textTime);
    EXPECT_LT(textTime, now + 1min);
    EXPECT_EQ(labelText("row.time"), timeOfDay(textTime)) << driver().dump();

    // The conversation: today's header and the bubble's time.
    ASSERT_TRUE(driver().tap("Lunch?")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<ChatViewController>(visibleDetail()) && driver().exists("chat.header"); }))
        << driver().dump();
    EXPECT_EQ(labelText("chat.header"), "Today " + timeOfDay(textTime)) << driver().dump();
}

// A call the service routed and logged carries the service's time, which is the test's clock:
// the recents row of a call declined a minute ago shows its time of day, not a date.
TEST_F(AppClockTest, ACallTheServiceLoggedShowsItsTimeOfDayOnTheMovedClock) {
    ASSERT_NO_FATAL_FAILURE(signInWithCallsOnTheTestsClock());
    const auto callTime = rt.clock.wallNow();
    senderApp->calls().manager().makeCall(senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app())));
    std::shared_ptr<InCallViewController> screen;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        screen = std::dynamic_pointer_cast<InCallViewController>(presented());
        return screen && screen->screenMode() == 1;
    }));
    ASSERT_TRUE(driver().tap("call.decline")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return callService->calls().size() == 1u && callService->calls().front().endedAt != 0; }));
    // Stamped on the test's clock, within the minute the call rang.
    const auto rang = dateWithJavaTime(callService->calls().front().startedAt);
    EXPECT_LE(callTime, rang);
    EXPECT_LT(rang, callTime + 1min);
    screen.reset();
    ASSERT_TRUE(waitWhileTimePasses([&] { return labelTexts("call.date").size() == 1u; })) << driver().dump();
    rt.advanceBy(1min);
    driver().settle();
    EXPECT_EQ(labelTexts("call.date"), std::vector<std::string>{timeOfDay(rang)}) << driver().dump();
}

// The phone's 12/24-hour setting, each the opposite of its locale's own clock, and how a time of
// day at 15:30 reads then.
struct PhoneClock {
    const char* name;
    const char* locale;
    HourCycle hourCycle;
    const char* time;
};

class AppTimeOfDayTest : public AppClockTest, public ::testing::WithParamInterface<PhoneClock> {};

// One call, one text and one voicemail, all at 15:30, read the same on every screen that shows
// them, in the phone's 12/24-hour setting: the post-call screen, the recents row and the call's
// info, the conversation list, the conversation's header and bubble, the voicemail list.
TEST_P(AppTimeOfDayTest, EveryScreenWritesTimesOfDayAsThePhoneIsSet) {
    const PhoneClock& phoneClock = GetParam();
    const std::string time = phoneClock.time;
    phoneOptions.app.dateLocale = {phoneClock.locale, "UTC", false, phoneClock.hourCycle};
    rt.advanceBy(3h);
    ASSERT_NO_FATAL_FAILURE(signInWithCallsOnTheTestsClock());
    const auto at1530 = sys_days{2031y / June / 15} + 15h + 30min;
    ASSERT_LT(rt.clock.wallNow(), at1530);
    rt.advanceBy(at1530 - rt.clock.wallNow());

    // A call the phone takes and the caller ends a few seconds later: the post-call screen says
    // when it began.
    senderApp->calls().manager().makeCall(senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app())));
    std::shared_ptr<InCallViewController> inCall;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        inCall = std::dynamic_pointer_cast<InCallViewController>(presented());
        return inCall && inCall->screenMode() == 1;
    }));
    auto call = inCall->call();
    inCall.reset();
    ASSERT_TRUE(driver().tap("call.accept")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return call->state() == RTPCallState::established; }));
    rt.advanceBy(3s);
    auto handler = senderApp->calls().engine().callStanzaHandler();
    ASSERT_TRUE(handler && !handler->allCalls().empty());
    senderApp->calls().manager().endCall(handler->allCalls().front());
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<PostCallActionsViewController>(presented()) != nullptr; }));
    call.reset();
    EXPECT_EQ(labelText("postcall.time"), time);
    ASSERT_TRUE(driver().tap("postcall.close")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return presented() == nullptr; }));

    // The service logged it: the recents row and the call's info.
    ASSERT_TRUE(waitWhileTimePasses([&] { return labelTexts("call.date").size() == 1u; })) << driver().dump();
    EXPECT_EQ(labelTexts("call.date"), std::vector<std::string>{time});
    auto calls = std::dynamic_pointer_cast<CallsViewController>(mainScreen()->contentViewController());
    ASSERT_TRUE(calls);
    calls->tableView()->delegate()->accessoryButtonTapped(*calls->tableView(), {0, 0});
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<CallInfoViewController>(visibleDetail()) != nullptr; }));
    driver().settle();
    auto line = driver().find<ThreeColumnCell>("callInfo.call.0");
    ASSERT_TRUE(line) << driver().dump();
    EXPECT_EQ(line->leftLabel()->text(), time);

    // A voicemail left at 15:30.
    history->newVoicemail(*service->connection(), {"vm1", numberOf(*senderApp), std::nullopt, 2, javaTime(at1530), "https://127.0.0.1:9/vm/vm1.mp3", true, 0,
                                                   std::nullopt});
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().tap("Calls") && driver().exists("calls.voicemails"); }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().tap("calls.voicemails"); })) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return labelTexts("voicemail.time").size() == 1u; })) << driver().dump();
    EXPECT_EQ(labelTexts("voicemail.time"), std::vector<std::string>{time});

    // A text: the conversation list and the conversation.
    auto endpoint = senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app()), nullptr, false);
    ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, "Lunch?", nullptr));
    ASSERT_TRUE(driver().tap("navigation.back")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().tap("Messages"); })) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Lunch?"); })) << driver().dump();
    EXPECT_EQ(labelText("row.time"), time);
    ASSERT_TRUE(driver().tap("Lunch?")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("chat.header") && driver().exists("bubble.time"); }))
        << driver().dump();
    EXPECT_EQ(labelText("chat.header"), "Today " + time);
    EXPECT_EQ(labelTexts("bubble.time"), std::vector<std::string>{time});
}

INSTANTIATE_TEST_SUITE_P(PhoneClocks, AppTimeOfDayTest,
                         ::testing::Values(PhoneClock{"TwelveHourInBritain", "en_GB", HourCycle::twelveHour, "3:30\u202Fpm"},
                                           PhoneClock{"TwentyFourHourInTheUS", "en_US", HourCycle::twentyFourHour, "15:30"}),
                         [](const ::testing::TestParamInfo<PhoneClock>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
