// Texts across a cut session and across a time away, in the launched app: a text sent while the
// session is cut ends failed with Retry, and the partner gets it once; texts that waited at the
// service while the app was away are stored, counted and logged at login, without the toasts and
// notifications of live ones. The app is launched through its delegate against the local service
// on loopback, signed in, and driven by taps.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "apps/quenvora/AppDelegate.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "foundation/views/ToasterView.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/screens/ChatViewController.h"
#include "platform/ui/Window.h"
#include "session/ChatUniverse.h"
#include "shell/App.h"
#include "shell/FlowManager.h"
#include "shell/LocalNotificationManager.h"
#include "tools/LocalMessaging.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

class MessageDeliveryTest : public testing::LaunchedAppFixture {
protected:
    MessageDeliveryTest() : LaunchedAppFixture("message-delivery") {}

    static std::shared_ptr<Message> find(MessagingContext& context, const std::string& text) {
        for (const auto& message : Message::messages(context).value_or(std::vector<std::shared_ptr<Message>>{})) {
            if (message->bodyText() == text) return message;
        }
        return nullptr;
    }
    static std::size_t count(MessagingContext& context, const std::string& text) {
        std::size_t n = 0;
        for (const auto& message : Message::messages(context).value_or(std::vector<std::shared_ptr<Message>>{})) {
            if (message->bodyText() == text) ++n;
        }
        return n;
    }
    // The service's connection of the phone's account.
    std::shared_ptr<LocalService::Connection> phoneConnection() { return connectionOf(delegate->app().hub()->account()->accountUsername()); }
    std::shared_ptr<LocalService::Connection> connectionOf(const std::string& username) {
        for (const auto& connection : service->connections()) {
            if (connection->isOpen() && connection->login() && connection->login()->username == username) return connection;
        }
        return nullptr;
    }
    bool shows(const std::string& identifier) {
        auto view = driver().find(identifier);
        return view && !view->isHidden();
    }
    std::vector<std::string> toastBodies() const {
        std::vector<std::string> bodies;
        for (const auto& view : delegate->shell().mainWindow()->subviews()) {
            if (auto toast = std::dynamic_pointer_cast<ToasterView>(view)) bodies.push_back(toast->bodyLabel()->text().value_or(""));
        }
        return bodies;
    }
};

// Typed and sent while the service no longer reads the session: the bubble waits, marked as
// sending; once the session is found gone and back, it is marked failed and its menu's Retry
// sends it, and the partner has it once.
TEST_F(MessageDeliveryTest, ATextSentWhileTheSessionIsCutFailsAndItsRetryReachesThePartnerOnce) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    ASSERT_TRUE(waitFor([&] { return delegate->app().hub()->multiplexor()->logged(); }));
    auto chat = openConversationWithSender();
    ASSERT_TRUE(chat);
    rt.advanceBy(1s);  // the push ends and the screen has appeared

    auto cut = phoneConnection();
    ASSERT_TRUE(cut);
    cut->stall();
    auto d = driver();
    ASSERT_TRUE(d.typeText("composer", "Are you there?")) << d.lastError();
    rt.advanceBy(1s);  // the keyboard's rise, which the composer follows
    d.settle();
    ASSERT_TRUE(d.tap("composer.send")) << d.lastError();
    std::shared_ptr<Message> sent;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (sent = find(delegate->app().messaging(), "Are you there?")) != nullptr; }));
    EXPECT_EQ(sent->type(), MessageType::SENDING);
    ASSERT_TRUE(waitWhileTimePasses([&] { return shows("bubble.sending"); })) << driver().dump();
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "cut-sending");

    // The session comes back: the app finds the old one gone and logs in again.
    cut->drop();
    ASSERT_TRUE(waitWhileTimePasses([&] { return !delegate->app().hub()->multiplexor()->connected(); }));
    rt.advanceBy(1s);  // the reconnect delay
    ASSERT_TRUE(waitWhileTimePasses([&] { return ready(delegate->app()) && delegate->app().hub()->multiplexor()->logged(); }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return sent->type() == MessageType::ERR && shows("bubble.error.mark"); })) << driver().dump();
    EXPECT_FALSE(shows("bubble.sending"));
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "cut-failed");
    EXPECT_EQ(count(senderApp->messaging(), "Are you there?"), 0u);

    // Retry, from the bubble's menu.
    auto finger = driver();  // the menu stays open on the driver that opened it
    ASSERT_TRUE(finger.openContextMenu("bubble.text")) << finger.lastError();
    ASSERT_TRUE(finger.chooseMenuItem("Retry")) << finger.lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return find(senderApp->messaging(), "Are you there?") != nullptr; }));
    rt.advanceBy(10s);
    EXPECT_EQ(count(senderApp->messaging(), "Are you there?"), 1u);
    std::size_t atService = 0;
    for (const auto& stored : messaging->messages) atService += stored.body == "Are you there?";
    EXPECT_EQ(atService, 1u);
    bool delivered = false;
    for (const auto& message : Message::messages(delegate->app().messaging()).value_or(std::vector<std::shared_ptr<Message>>{})) {
        delivered = delivered || (message->bodyText() == "Are you there?" && message->type() == MessageType::OUT);
    }
    EXPECT_TRUE(delivered);
}

// Texts sent to the phone while it was away come in the catch-up of its next login: stored,
// unread on the badge and told of in the log, but with no toast and no notification.
TEST_F(MessageDeliveryTest, TextsThatWaitedWhileAwayAreCountedAndLoggedAtLoginWithoutToastsOrNotifications) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    const std::string own = numberOf(delegate->app());
    const std::string username = delegate->app().hub()->account()->accountUsername();
    delegate.reset();
    ASSERT_TRUE(waitFor([&] { return connectionOf(username) == nullptr; }));

    auto endpoint = senderApp->hub()->findOrCreateEndpointForString(own, nullptr, false);
    for (const char* text : {"Call me", "When you can"}) {
        ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, text, nullptr));
    }
    ASSERT_TRUE(waitFor([&] { return messaging->messages.size() == 2; }));
    phone.log.clear();

    ASSERT_NO_FATAL_FAILURE(launchPhone());
    ASSERT_TRUE(waitWhileTimePasses([&] {
        return ready(delegate->app()) && find(delegate->app().messaging(), "Call me") && find(delegate->app().messaging(), "When you can");
    }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return application->applicationIconBadgeNumber() == 2; }))
        << application->applicationIconBadgeNumber();
    ASSERT_TRUE(waitWhileTimePasses([&] { return phone.logged("while away: When you can"); }));
    EXPECT_TRUE(phone.logged("received a message from " + numberOf(*senderApp) + " while away: Call me"));
    rt.advanceBy(5s);
    EXPECT_TRUE(toastBodies().empty()) << ::testing::PrintToString(toastBodies());
    EXPECT_FALSE(delegate->notificationCenter().deliveredNotification(LocalNotificationManager::kMessageRequest));

    // A text that comes live after that is toasted as ever.
    ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, "Now?", nullptr));
    ASSERT_TRUE(waitWhileTimePasses([&] { return !toastBodies().empty(); }));
    EXPECT_EQ(toastBodies(), std::vector<std::string>{"Now?"});
}

}  // namespace
}  // namespace qv
