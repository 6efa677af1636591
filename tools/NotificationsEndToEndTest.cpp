// The app launched through its delegate, as the program runs it, with the local service reaching
// it over loopback: its session over TLS and its notification side channel over UDP. The I/O is
// real and every wait on it is bounded; timers run on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "apps/quenvora/AppDelegate.h"
#include "apps/quenvora/HeadlessApp.h"
#include "contacts/AddressBook.h"
#include "messaging/model/MessageTransfer.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "shell/App.h"
#include "shell/AppBadgeHelper.h"
#include "shell/FlowManager.h"
#include "shell/LocalNotificationManager.h"
#include "tools/LocalCallHistory.h"
#include "tools/LocalNotificationTap.h"
#include "tools/LocalRemotePush.h"
#include "tools/LocalService.h"
#include "tools/LoopbackDatagram.h"
#include "tools/testing/DelegateAppFixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class NotificationsEndToEndTest : public testing::DelegateAppFixture {
protected:
    // The account archives outlive each test.
    NotificationsEndToEndTest() : DelegateAppFixture("notifications-e2e", suiteArchives) {}

    static void SetUpTestSuite() {
        DelegateAppFixture::SetUpTestSuite();
        suiteArchives = {std::make_shared<XmppAccountArchive>(), std::make_shared<XmppAccountArchive>()};
    }

    // The phone's app with the user's contacts allowed and its side channel on a port the system picks.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DelegateAppFixture::SetUp());
        phoneOptions.app.contactsAccess = AddressBook::Authorization::authorized;
        phoneOptions.notificationPort = 0;
    }

    const platform::NotificationRequest* delivered(const std::string& identifier) {
        return delegate->notificationCenter().deliveredNotification(identifier);
    }

    static inline std::vector<std::shared_ptr<XmppAccountArchive>> suiteArchives;
};

TEST_F(NotificationsEndToEndTest, ANewInstallGetsTheRegistrationScreensAndASignedInAccountTheNormalOnes) {
    launchPhone();
    ASSERT_TRUE(waitFor([&] { return phone.logged("the window shows the registration screens:"); }));
    EXPECT_EQ(delegate->flowManager().screenMode(), FlowManager::ScreenMode::registration);
    EXPECT_TRUE(std::dynamic_pointer_cast<platform::ui::NavigationController>(delegate->shell().rootViewController()));
    // The start screen: the carousel and the sign-up button.
    EXPECT_TRUE(phone.logged("\"Free phone number\""));
    EXPECT_TRUE(phone.logged("#start.signUp"));
    ASSERT_TRUE(waitFor([&] { return ready(delegate->app()); }));
    // The session stays up whatever the screens show.
    EXPECT_EQ(delegate->flowManager().screenMode(), FlowManager::ScreenMode::registration);

    // Launched again, signed in: the normal screens, then the permission requests, which the
    // user allows.
    delegate.reset();
    phone.log.clear();
    launchPhone();
    EXPECT_EQ(delegate->flowManager().screenMode(), FlowManager::ScreenMode::normal);
    EXPECT_TRUE(std::dynamic_pointer_cast<platform::ui::SplitViewController>(delegate->shell().rootViewController()));
    ASSERT_TRUE(waitFor([&] {
        return phone.logged("the window shows the normal screens:") &&
               delegate->notifications().authStatus() == LocalNotificationAuthStatus::authorized;
    }));
    EXPECT_TRUE(phone.logged("TabBar#master.tabbar"));
    EXPECT_EQ(delegate->notificationCenter().remoteRegistrations(), 1);
}

TEST_F(NotificationsEndToEndTest, TheServicePushesToTheRunningAppAndATapIsHandled) {
    // Signed in (a first launch made the account), the user away at the lock screen.
    ASSERT_NO_FATAL_FAILURE(signInPhoneAndSender());
    application->setApplicationState(platform::ui::Application::State::Inactive);
    const std::string from = numberOf(*senderApp);
    const std::string to = numberOf(delegate->app());
    const uint16_t port = delegate->notificationPort();

    // A text comes in over the session: its notification and the badge.
    auto endpoint = senderApp->hub()->findOrCreateEndpointForString(to, nullptr, false);
    ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, "See you at noon", nullptr));
    // Told of once the store keeps it (the coalesced save, half a second of the phone's clock).
    ASSERT_TRUE(waitFor([&] {
        if (delivered(LocalNotificationManager::kMessageRequest)) return true;
        rt.advanceBy(20ms);
        return delivered(LocalNotificationManager::kMessageRequest) != nullptr;
    }));
    // The unread total is recounted once a burst of changes is over.
    rt.advanceBy(1s);
    ASSERT_TRUE(waitFor([&] { return application->applicationIconBadgeNumber() == 1; }));
    const auto& message = *delivered(LocalNotificationManager::kMessageRequest);
    EXPECT_FALSE(message.remote);
    EXPECT_EQ(message.content.body, "See you at noon");
    EXPECT_EQ(message.content.targetContentIdentifier, "ms");
    EXPECT_EQ(delegate->badge().totalBadges(), 1);
    EXPECT_TRUE(phone.logged("notification \"new.message\""));

    // The same text as the service pushes it; junk on the channel first changes nothing.
    ASSERT_TRUE(sendLoopbackDatagram(port, "push ../../etc\n{}"));
    ASSERT_TRUE(sendLoopbackDatagram(port, "tap"));
    ASSERT_TRUE(sendLocalRemotePush(port, "msg-1", messagePushPayload(from, "See you at noon")));
    ASSERT_TRUE(waitFor([&] { return delivered("msg-1"); }));
    EXPECT_TRUE(delivered("msg-1")->remote);
    EXPECT_EQ(delivered("msg-1")->content.body, "See you at noon");
    EXPECT_EQ(delegate->notificationCenter().deliveredNotifications().size(), 2u);

    // The user answers it with "Reply": the chat opens a second later.
    ASSERT_TRUE(sendLocalNotificationTap(port, "msg-1", "replyMessage"));
    ASSERT_TRUE(waitFor([&] { return phone.logged("the user tapped replyMessage on \"msg-1\""); }));
    EXPECT_FALSE(delivered("msg-1"));
    EXPECT_FALSE(phone.logged("opens the chat"));
    rt.advanceBy(1s);
    ASSERT_TRUE(waitFor([&] { return phone.logged("opens the chat with " + from); }));
    const auto events = analytics.events();
    const auto launch = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.name == "notification_action_launch"; });
    ASSERT_NE(launch, events.end());
    ASSERT_TRUE(launch->parameters);
    EXPECT_EQ(*launch->parameters, (platform::Value::Map{{"inbound_message", "reply"}}));

    // A tap on nothing delivered is told and dropped.
    ASSERT_TRUE(sendLocalNotificationTap(port, "msg-1", "callBack"));
    ASSERT_TRUE(waitFor([&] { return phone.logged("no notification to tap: callBack on \"msg-1\""); }));

    // The service's call log has a call the user missed: its notification and the badge.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    history->boxOf(*service->connection()).calls.push_back({"call-1", from, false, true, false, true, 0, now.count(), std::nullopt});
    history->notifyCallLog(*service->connection());
    ASSERT_TRUE(waitFor([&] {
        return delivered(LocalNotificationManager::kMissedCallRequest) && application->applicationIconBadgeNumber() == 2;
    }));
    EXPECT_EQ(delivered(LocalNotificationManager::kMissedCallRequest)->content.title, "Missed Call");
    EXPECT_EQ(delegate->badge().missedCalls(), 1);
    EXPECT_TRUE(phone.logged("the badge shows 2"));
}

TEST_F(NotificationsEndToEndTest, TheExtensionProgramRewritesAPushedTextFromTheAppsContainer) {
    // The app keeps the user's address book, which names the sender, and the badge total.
    phoneOptions.extension = QV_PUSHLET_PATH;
    launchPhone();
    VCardContact bea;
    bea.fields[VCardContact::firstName] = "Bea";
    bea.fields[VCardContact::lastName] = "Brown";
    bea.phones.push_back({AddressBook::Label::mobile, "+1 212-555-0122"});
    ASSERT_TRUE(delegate->app().addressBook()->add(bea));
    const int64_t total = delegate->badge().totalBadges();
    const uint16_t port = delegate->notificationPort();

    // The real program rewrites the push before it is shown; the wait is on the real clock.
    ASSERT_TRUE(sendLocalRemotePush(port, "msg-7", messagePushPayload("+12125550122", "Lunch at noon?")));
    const std::string report = "notification \"msg-7\": Bea Brown - Lunch at noon?, badge " + std::to_string(total + 1);
    ASSERT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] { return phone.logged(report); }, 30s));
    ASSERT_TRUE(delivered("msg-7"));
    const auto& shown = delivered("msg-7")->content;
    EXPECT_EQ(shown.title, "Bea Brown");
    EXPECT_EQ(shown.body, "Lunch at noon?");
    EXPECT_EQ(shown.badge, total + 1);
    EXPECT_EQ(shown.threadIdentifier, "+12125550122");
    EXPECT_EQ(shown.categoryIdentifier, "incomingMessage");
    EXPECT_EQ(delegate->badge().totalBadges(), total + 1);

    // A push the extension may not change is shown as it came, at once.
    ASSERT_TRUE(sendLocalRemotePush(port, "missed-1", missedCallPushPayload("+12125550122")));
    ASSERT_TRUE(waitFor([&] { return delivered("missed-1") != nullptr; }));
    EXPECT_TRUE(phone.logged("notification \"missed-1\": You have missed a call from +12125550122"));
    EXPECT_EQ(delegate->badge().totalBadges(), total + 1);
}

}  // namespace
}  // namespace qv
