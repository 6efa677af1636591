#include "calls/activity/DynamicIslandHelper.h"

#include <gtest/gtest.h>

#include <thread>

#include "calls/RTPCall.h"
#include "calls/activity/CallActivityIntents.h"
#include "calls/testing/CallRig.h"
#include "platform/Crypto.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::CallRig;
using testing::FakeEndpoint;

std::string jingle(const std::string& action, const std::string& sid, const std::string& inside = {}, const std::string& extra = {}) {
    return "<jin:jingle xmlns:jin=\"urn:xmpp:jingle:1\" action=\"" + action + "\" sid=\"" + sid + "\"" + extra + ">" + inside +
           "</jin:jingle>";
}

std::string codecs() {
    return "<jin:content name=\"audio\"><rtp:description media=\"audio\" xmlns:rtp=\"urn:xmpp:jingle:apps:rtp:1\">"
           "<rtp:payload-type id=\"96\" name=\"opus\" clockrate=\"8000\"/></rtp:description></jin:content>";
}

// The relay's reply to a call's relay query, with the call's SRTP keys.
std::string relayReply() {
    return "<query xmlns=\"https://www.vormelian.com/app/relay\">username=me\npassword=pw\nrelay.ip=127.0.0.1\nrelay.udp_port=9\n"
           "srtp.master_keys=" + platform::Crypto::base64Encode(Bytes(30, 0x42)) + "\n</query>";
}

// The helper on a call rig's clock, with a centre whose file lives in the rig's folder.
struct ActivityRig : CallRig {
    std::filesystem::path file = folder.path() / "LiveActivities.json";
    std::unique_ptr<LiveActivityCenter> activities = std::make_unique<LiveActivityCenter>(file);
    std::vector<std::string> managed;  // what was handed to the call manager
    std::vector<std::optional<Bytes>> avatars;
    int64_t mode = 0;
    std::shared_ptr<DynamicIslandHelper> helper;

    void make() {
        DynamicIslandHelper::Links links{rt.runtime, *activities};
        links.handleCallEnded = [this](const std::shared_ptr<RTPCall>& call) { managed.push_back("end " + call->callID()); };
        links.showInCallScreen = [this](const std::shared_ptr<RTPCall>& call) { managed.push_back("show " + call->callID()); };
        links.notificationContentMode = [this] { return mode; };
        links.avatarPng = [](const RTPCall&) { return std::optional<Bytes>(Bytes{0x89, 'P', 'N', 'G'}); };
        links.writeAvatar = [this](const std::optional<Bytes>& png) { avatars.push_back(png); };
        helper = DynamicIslandHelper::create(std::move(links));
    }
    // Lets the centre's tasks run and their answers reach the main queue.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            activities->drain();
            rt.advanceBy(1ms);
        }
    }
    std::shared_ptr<RTPCall> ring(const std::string& sid) {
        request(jingle("session-initiate", sid, codecs(), " initiator=\"+15551230000@svc.test\""));
        for (const auto& call : handler->allCalls()) {
            if (call->callID() == sid) return call;
        }
        return nullptr;
    }
    std::vector<LiveActivityCenter::Activity> running() { return activities->activities(); }
};

TEST(DynamicIslandHelper, ARingingCallShowsOfferedThenFollowsAnswerHoldAndEnd) {
    ActivityRig rig;
    rig.make();
    auto call = rig.ring("R1");
    ASSERT_TRUE(call);
    rig.settle();
    auto running = rig.running();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].attributes, (CallAttributes{"+15551230000", "", false, true}));
    EXPECT_EQ(running[0].content, (CallAttributes::ContentState{false, false, 0, true}));
    EXPECT_EQ(rig.avatars, (std::vector<std::optional<Bytes>>{Bytes{0x89, 'P', 'N', 'G'}}));

    // Announced again with the same call: nothing new is requested.
    rig.rt.center.post(RTPCallStanzaHandler::kCallIncoming, call);
    rig.settle();
    EXPECT_EQ(rig.running().size(), 1u);

    // Answered: no longer offered, established from its start time.
    call->answer();
    rig.request(jingle("session-accept", "R1", codecs()));
    rig.settle();
    ASSERT_EQ(call->state(), RTPCallState::established);
    // Voice runs once the relay has given the call's keys: hold needs it.
    ASSERT_TRUE(rig.answerTo("<query", "result", relayReply()));
    rig.settle();
    ASSERT_TRUE(rig.voice->voiceActive());
    running = rig.running();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_FALSE(running[0].content.isOffered);
    EXPECT_TRUE(running[0].content.isEstablished);
    EXPECT_EQ(running[0].content.tmStart, call->callStartTime());

    // The activity's hold button, pressed off the main queue, twice.
    for (bool held : {true, false}) {
        std::thread([&] { ToggleCallOnHoldStateIntent::perform(rig.rt.center); }).join();
        rig.settle();
        EXPECT_EQ(call->onHold(), held);
        EXPECT_EQ(rig.running().at(0).content.isOnHold, held);
    }
    AcceptCallIntent::perform(rig.rt.center);
    DropCallIntent::perform(rig.rt.center);
    rig.settle();
    EXPECT_EQ(rig.managed, (std::vector<std::string>{"show R1", "end R1"}));

    // Any end lets the current call go and ends its activity; the buttons then do nothing.
    rig.rt.center.post(RTPCallStanzaHandler::kCallTerminated, std::make_shared<std::string>("another"));
    rig.settle();
    EXPECT_TRUE(rig.running().empty());
    EXPECT_FALSE(rig.helper->activity());
    DropCallIntent::perform(rig.rt.center);
    rig.settle();
    EXPECT_EQ(rig.managed.size(), 2u);
}

TEST(DynamicIslandHelper, AnOutgoingCallIsNotIncomingAndHasNoStartTimeYet) {
    ActivityRig rig;
    rig.make();
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567", "Ann Lee"));
    ASSERT_TRUE(call);
    rig.rt.center.post(RTPCallStanzaHandler::kCallOutgoing, call);
    rig.settle();
    auto running = rig.running();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].attributes, (CallAttributes{"Ann Lee", "", false, false}));
    EXPECT_EQ(running[0].content, (CallAttributes::ContentState{false, false, 0, false}));
}

TEST(DynamicIslandHelper, TheAnonymousModeShowsNoNameAndNoPhoto) {
    ActivityRig rig;
    rig.mode = 2;
    rig.make();
    ASSERT_TRUE(rig.ring("R2"));
    rig.settle();
    auto running = rig.running();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].attributes.caller, "Anonymous");
    EXPECT_EQ(rig.avatars, (std::vector<std::optional<Bytes>>{std::nullopt}));
}

TEST(DynamicIslandHelper, DisabledAtCreationOrRefusedThereIsNoActivity) {
    {
        ActivityRig rig;
        rig.activities->setActivitiesEnabled(false);
        rig.make();
        rig.activities->setActivitiesEnabled(true);  // enabled later: still inert
        auto call = rig.ring("R3");
        rig.settle();
        EXPECT_TRUE(rig.running().empty());
        AcceptCallIntent::perform(rig.rt.center);
        rig.settle();
        EXPECT_TRUE(rig.managed.empty());
        ASSERT_TRUE(call);
    }
    {
        ActivityRig rig;
        rig.make();
        rig.activities->setRequestsFail(true);
        auto call = rig.ring("R4");
        rig.settle();
        EXPECT_TRUE(rig.running().empty());
        EXPECT_FALSE(rig.helper->activity());
        // The buttons still act on the call.
        AcceptCallIntent::perform(rig.rt.center);
        rig.settle();
        EXPECT_EQ(rig.managed, std::vector<std::string>{"show " + call->callID()});
    }
}

TEST(DynamicIslandHelper, ActivitiesLeftByAKilledRunEndAtTheNextLaunchAndTerminationEndsItsOwn) {
    ActivityRig rig;
    rig.make();
    ASSERT_TRUE(rig.ring("R5"));
    rig.settle();
    ASSERT_EQ(rig.running().size(), 1u);
    // The process is killed: its helper and centre go without ending anything.
    rig.helper.reset();
    rig.activities = std::make_unique<LiveActivityCenter>(rig.file);
    ASSERT_EQ(rig.running().size(), 1u);

    rig.make();
    rig.rt.center.post(DynamicIslandHelper::kDidFinishLaunchingNotification);
    rig.settle();
    EXPECT_TRUE(rig.running().empty());

    // A call under way when the app terminates: its activity ends before the main thread goes on.
    ASSERT_TRUE(rig.ring("R6"));
    rig.settle();
    ASSERT_EQ(rig.running().size(), 1u);
    rig.rt.center.post(DynamicIslandHelper::kWillTerminateNotification);
    rig.rt.advanceBy(1ms);
    EXPECT_TRUE(rig.running().empty());
    EXPECT_FALSE(rig.helper->activity());
}

}  // namespace
}  // namespace qv
