// What arrives from outside without going through the message store, in the launched app against
// the local service: pushes (read by the app's side channel and rewritten by the notification
// extension's own program) and a call offer the app has no codec for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "calls/RTPCallStanzaHandler.h"
#include "calls/screens/InCallViewController.h"
#include "foundation/StoredKey.h"
#include "platform/audio/AudioSession.h"
#include "platform/testing/RunLoopWait.h"
#include "session/ChatUniverse.h"
#include "session/CommKitElementalStream.h"
#include "session/XmppStreamIqHandler.h"
#include "shell/App.h"
#include "shell/AppBadgeHelper.h"
#include "tools/LocalCalls.h"
#include "tools/LocalRemotePush.h"
#include "tools/LoopbackDatagram.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

// A text's push as the service sends it, with the badge increment `badge` (JSON).
std::string textPush(const std::string& badge) {
    return R"({"aps":{"alert":{"loc-key":"MSG_FROM","loc-args":["+12125550122","Lunch?"],"body":"Lunch?"},"badge":)" + badge +
           R"(,"sound":"default","mutable-content":1},"t":"ms","f":"+12125550122"})";
}

class PushesAndOffersTest : public testing::LaunchedAppFixture {
protected:
    PushesAndOffersTest() : LaunchedAppFixture("pushes-offers") {}

    // Signed in, with the side channel open and the extension's own program rewriting pushes.
    void signInWithPushes() {
        phoneOptions.notificationPort = 0;
        phoneOptions.extension = QV_PUSHLET_PATH;
        ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    }
    const platform::NotificationRequest* delivered(const std::string& identifier) {
        return delegate->notificationCenter().deliveredNotification(identifier);
    }
    // Sends a push and waits, on the real clock, for the notification the extension hands back.
    const platform::NotificationRequest* push(const std::string& identifier, const std::string& payload) {
        EXPECT_TRUE(sendLocalRemotePush(delegate->notificationPort(), identifier, payload));
        platform::testing::runLoopUntil(rt.loop, [&] { return delivered(identifier) != nullptr; }, 30s);
        return delivered(identifier);
    }
};

// A push whose increment is the largest a payload may name runs neither the shared total nor the
// badge past the bound; a later push keeps them there, and once the app writes its own total back
// the pushes count from it again.
TEST_F(PushesAndOffersTest, OnePushCannotInflateTheSharedBadgeTotal) {
    ASSERT_NO_FATAL_FAILURE(signInWithPushes());
    auto* huge = push("huge", textPush("2147483647"));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->content.badge, kMaxBadgeTotal);
    EXPECT_EQ(delegate->badge().totalBadges(), kMaxBadgeTotal);
    auto* next = push("next", textPush("1"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->content.badge, kMaxBadgeTotal);
    EXPECT_EQ(delegate->badge().totalBadges(), kMaxBadgeTotal);

    // The app leaves the front: it writes the true total, from which the next push counts.
    application->setApplicationState(ui::Application::State::Inactive);
    rt.advanceBy(1s);
    const int64_t own = delegate->badge().totalBadges();
    EXPECT_LT(own, 10);
    auto* after = push("after", textPush("1"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->content.badge, own + 1);
    EXPECT_EQ(delegate->badge().totalBadges(), own + 1);
}

// Each push the app cannot read is refused with its reason in the app's log, and the push after
// it is shown as ever.
TEST_F(PushesAndOffersTest, AMalformedPushIsLoggedWithItsReasonAndCostsOnlyItself) {
    ASSERT_NO_FATAL_FAILURE(signInWithPushes());
    std::string nested;
    for (int i = 0; i < 40; ++i) nested += "{\"a\":";
    nested += "1" + std::string(40, '}');
    struct Case { const char* name; std::string datagram; std::string logged; };
    const Case cases[] = {
        {"truncated", "push cut-1\n" + textPush("1").substr(0, 40), "push \"cut-1\": its payload is not JSON: cut short"},
        {"empty", "push empty-1\n", "push \"empty-1\": its payload is empty"},
        {"not JSON", "push text-1\nLunch at noon?", "push \"text-1\": its payload is not JSON at byte"},
        {"invalid UTF-8", "push utf-1\n{\"t\":\"ms\",\"f\":\"\xC3\x28\"}", "push \"utf-1\": its payload is not UTF-8"},
        {"deeply nested", "push deep-1\n" + nested, "push \"deep-1\": its payload is nested deeper than 32 levels"},
        {"no push at all", "", "an empty datagram"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sendLoopbackDatagram(delegate->notificationPort(), c.datagram));
        EXPECT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] { return phone.logged("the side channel refused " + c.logged); }, 10s))
            << ::testing::PrintToString(phone.log);
    }
    auto* shown = push("good-1", textPush("1"));
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->content.title.empty());
    EXPECT_EQ(shown->content.body, "Lunch?");
}

// A push whose fields are of the wrong kind is never shown blank: it is titled by its kind, or as
// unknown when even that cannot be read.
TEST_F(PushesAndOffersTest, APushWithWronglyTypedFieldsIsNeverShownBlank) {
    ASSERT_NO_FATAL_FAILURE(signInWithPushes());
    struct Case { const char* identifier; std::string payload; std::string title; };
    const Case cases[] = {
        {"typed-1",
         R"({"aps":{"alert":{"loc-key":"MSG_FROM","loc-args":[5,true],"body":7,"title":[]},"badge":"1","mutable-content":1},"t":"ms","f":3})",
         "New Message"},
        {"typed-2", R"({"aps":{"alert":{"body":{"x":1}},"mutable-content":1},"t":5,"g_id":[]})", "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        auto* shown = push(c.identifier, c.payload);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->content.title, c.title);
    }
}

// The sender's app offers a call naming no codec the phone has: the phone declines it at once as
// its user's decline would, without ringing, without a call screen or a CallKit report, whether
// it is active or not (where CallKit would take a call); the next call with a usable offer rings
// as ever.
TEST_F(PushesAndOffersTest, AnOfferWithNoUsableCodecIsDeclinedWithoutRinging) {
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    int announced = 0;
    auto observer = phone.center->addObserver(RTPCallStanzaHandler::kCallIncoming, nullptr, [&](const platform::Notification&) { ++announced; });
    auto inCallScreen = [&] {
        auto root = delegate->shell().rootViewController();
        return root ? std::dynamic_pointer_cast<InCallViewController>(root->presentedViewController()) : nullptr;
    };
    auto& speaker = delegate->app().calls().audioSession();
    const std::string phoneAddress = numberOf(delegate->app()) + "@" +
                                     senderApp->hub()->multiplexor()->mainStream()->jid()->domain();
    struct Case { const char* sid; std::string payloadTypes; ui::Application::State state; };
    const Case cases[] = {
        {"nocodec-1", R"(<rtp:payload-type id="18" name="G729" clockrate="8000"/>)", ui::Application::State::Active},
        {"nocodec-2", R"(<rtp:payload-type id="101" name="telephone-event" clockrate="8000"/>)", ui::Application::State::Inactive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sid);
        application->setApplicationState(c.state);
        const std::size_t sounds = speaker.playbacks().size();
        const std::string offer = std::string(R"(<jin:jingle xmlns:jin="urn:xmpp:jingle:1" action="session-initiate" sid=")") + c.sid +
                                  R"(" initiator=""><jin:content name="audio"><rtp:description media="audio" )"
                                  R"(xmlns:rtp="urn:xmpp:jingle:apps:rtp:1">)" +
                                  c.payloadTypes + "</rtp:description></jin:content></jin:jingle>";
        senderApp->hub()->multiplexor()->mainStream()->iqHandler()->writeIqWithType("set", phoneAddress, offer, nullptr, nullptr);
        const LocalCalls::Call* routed = nullptr;
        ASSERT_TRUE(waitWhileTimePasses([&] {
            for (const auto& call : callService->calls()) {
                if (call.sid == c.sid && call.endedAt != 0) routed = &call;
            }
            return routed != nullptr;
        }));
        EXPECT_EQ(routed->kinds, (std::vector<std::string>{"session-initiate", "session-terminate"}));
        rt.advanceBy(2s);
        EXPECT_EQ(announced, 0);
        EXPECT_FALSE(inCallScreen());
        EXPECT_EQ(speaker.playbacks().size(), sounds) << ::testing::PrintToString(speaker.soundsPlaying());
        EXPECT_TRUE(delegate->app().calls().callKit().reportOrder().empty());
        EXPECT_TRUE(delegate->app().calls().engine().callStanzaHandler()->allCalls().empty());
    }

    application->setApplicationState(ui::Application::State::Active);
    senderApp->calls().manager().makeCall(senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app())));
    ASSERT_TRUE(waitWhileTimePasses([&] { return inCallScreen() && inCallScreen()->screenMode() == 1; }));
    EXPECT_EQ(announced, 1);
    ASSERT_TRUE(driver().tap("call.decline")) << driver().lastError();
    EXPECT_TRUE(waitWhileTimePasses([&] { return !inCallScreen(); }));
}

}  // namespace
}  // namespace qv
