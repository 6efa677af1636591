/*
 * Tests the session's state changes, scripted failures, notices, route menu and text output. Each
 * test that needs a session builds its own on a fresh test runtime's notification centre, so no
 * state passes between tests through the shared session. Results are read back in three ways:
 * through the getters, through the exact lines of calls(), and through observers that count or
 * collect notices.
 */
#include <gtest/gtest.h>

#include "platform/audio/AudioSession.h"
#include "platform/testing/TestRuntime.h"

namespace qv::platform {
namespace {

// Makes a change that works, then one scripted to fail, and checks that the getters still show the
// first. The log must hold both attempts in order.
TEST(AudioSession, AppliesChangesAndScriptedFailuresLeaveTheStateAsItWas) {
    testing::TestRuntime rt;
    AudioSession session(rt.center);
    EXPECT_TRUE(session.setCategory(AudioSessionCategory::playAndRecord, AudioSessionMode::defaultMode, 4));
    session.setFailing(AudioSession::Operation::setCategory, true);
    EXPECT_FALSE(session.setCategory(AudioSessionCategory::ambient, AudioSessionMode::defaultMode, 0));
    EXPECT_EQ(session.category(), AudioSessionCategory::playAndRecord);
    EXPECT_EQ(session.categoryOptions(), 4u);
    // Only setCategory is scripted to fail, so other operations still work.
    EXPECT_TRUE(session.setActive(true, false));
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.calls(), (std::vector<std::string>{"setCategory:PlayAndRecord:Default:4",
                                                         "setCategory:Ambient:Default:0:failed", "setActive:1"}));
}

// Checks what observers receive. The counts are read straight after the calls, so the test relies
// on notices being delivered before the posting call returns.
TEST(AudioSession, PostsRouteChangesAndInterruptions) {
    testing::TestRuntime rt;
    AudioSession session(rt.center);
    int routes = 0;
    std::vector<int64_t> types;
    auto routeToken = rt.center.addObserver(kAudioSessionRouteChangeNotification, nullptr, nullptr, [&](const Notification&) { ++routes; });
    auto interruptionToken = rt.center.addObserver(kAudioSessionInterruptionNotification, nullptr, nullptr, [&](const Notification& n) {
        const Value* type = n.userInfo.find(kAudioSessionInterruptionTypeKey);
        // -1 stands for a notice without a type, which keeps it apart from the real values 0 and
        // 1.
        types.push_back(type && type->asInteger() ? *type->asInteger() : -1);
    });
    // The notice is posted by default, which gives the one route change expected below.
    session.setCurrentOutputs({{kAudioSessionPortBuiltInSpeaker, "Speaker"}});
    session.postInterruption(kAudioSessionInterruptionBegan);
    session.postInterruption(std::nullopt);
    EXPECT_EQ(routes, 1);
    EXPECT_EQ(types, (std::vector<int64_t>{1, -1}));
    EXPECT_EQ(session.currentOutputs().front().type, kAudioSessionPortBuiltInSpeaker);
}

// The system's route menu: what it offers for a set of inputs, and what picking one does.
TEST(AudioSession, OffersARouteForEachInputAndMovesTheOutputToThePickedOne) {
    const AudioSessionPort mic{kAudioSessionPortBuiltInMic, "iPhone Microphone"};
    const AudioSessionPort wired{kAudioSessionPortHeadsetMic, "Headset Microphone"};
    const AudioSessionPort pods{kAudioSessionPortBluetoothHFP, "Ann's AirPods Pro"};
    struct Case {
        std::optional<std::vector<AudioSessionPort>> inputs;
        std::vector<std::string> names;
    };
    // No list at all and a list with just the built-in microphone must give the same two routes.
    // The last case also fixes the order: extra routes follow the order of the inputs.
    const Case cases[] = {
        {std::nullopt, {"Receiver", "Speaker"}},
        {std::vector<AudioSessionPort>{mic}, {"Receiver", "Speaker"}},
        {std::vector<AudioSessionPort>{mic, wired}, {"Receiver", "Speaker", "Headphones"}},
        {std::vector<AudioSessionPort>{mic, pods}, {"Receiver", "Speaker", "Ann's AirPods Pro"}},
        {std::vector<AudioSessionPort>{mic, wired, pods}, {"Receiver", "Speaker", "Headphones", "Ann's AirPods Pro"}},
    };
    for (const Case& c : cases) {
        // A new session for each case starts again from the receiver with no override, so earlier
        // picks cannot affect the result.
        testing::TestRuntime rt;
        AudioSession session(rt.center);
        session.setAvailableInputs(c.inputs);
        const auto routes = session.availableRoutes();
        std::vector<std::string> names;
        for (const auto& route : routes) names.push_back(route.name);
        EXPECT_EQ(names, c.names);

        // Each route on offer can be picked: it becomes the output, the speaker by the override.
        int notices = 0;
        auto token = rt.center.addObserver(kAudioSessionRouteChangeNotification, nullptr, nullptr, [&](const Notification&) { ++notices; });
        // Picks run in menu order, so in the cases with an extra input a route follows the
        // speaker, which shows that the override is cleared again and not merely set.
        for (const auto& route : routes) {
            ASSERT_TRUE(session.chooseRoute(route)) << route.name;
            ASSERT_EQ(session.currentOutputs().size(), 1u);
            EXPECT_EQ(session.currentOutputs().front().name, route.name);
            EXPECT_EQ(session.outputOverride(), route.type == kAudioSessionPortBuiltInSpeaker ? AudioSessionPortOverride::speaker
                                                                                                : AudioSessionPortOverride::none)
                << route.name;
        }
        // One notice for each pick: two for the shortest menu, four for the longest.
        EXPECT_EQ(notices, static_cast<int>(routes.size()));
    }
}

// Uses the default inputs, so just the receiver and the speaker are on offer. A refused pick must
// leave the output and the override alone and post nothing, yet still be logged.
TEST(AudioSession, RefusesARouteTheMenuDoesNotOffer) {
    testing::TestRuntime rt;
    AudioSession session(rt.center);
    int notices = 0;
    auto token = rt.center.addObserver(kAudioSessionRouteChangeNotification, nullptr, nullptr, [&](const Notification&) { ++notices; });
    // Headphones without a wired headset, or a device by another name, are not there to pick.
    EXPECT_FALSE(session.chooseRoute({kAudioSessionPortHeadphones, "Headphones"}));
    // The type is on offer but the name is not, so this fails on the name alone.
    EXPECT_FALSE(session.chooseRoute({kAudioSessionPortBuiltInSpeaker, "Loud"}));
    EXPECT_EQ(session.currentOutputs().front().type, kAudioSessionPortBuiltInReceiver);
    EXPECT_EQ(session.outputOverride(), AudioSessionPortOverride::none);
    EXPECT_EQ(notices, 0);
    // The log carries the route's type and not its name, hence "Speaker" for the second pick.
    EXPECT_EQ(session.calls(), (std::vector<std::string>{"route:Headphones:failed", "route:Speaker:failed"}));
}

// Checks the exact text, including the empty set and the order of names.
TEST(AudioSession, DescribesItsValues) {
    EXPECT_EQ(describeCategory(AudioSessionCategory::soloAmbient), "SoloAmbient");
    EXPECT_EQ(describeMode(AudioSessionMode::voiceChat), "VoiceChat");
    struct Case { uint32_t options; const char* text; };
    // 5 is 0x4 + 0x1 and 0x62 is 0x40 + 0x20 + 0x2. 0x11 gives two names because the combined
    // option includes the mixing bit.
    for (const Case c : {Case{0, "[]"}, Case{5, "[AllowBT|MixOthers]"}, Case{8, "[DefaultToSpeaker]"},
                         Case{0x11, "[MixOthers|interruptSpokenAndMixOthers]"}, Case{0x62, "[AllowAirPlay|AllowA2DP|DuckOthers]"}}) {
        EXPECT_EQ(describeCategoryOptions(c.options), c.text) << c.options;
    }
}

}  // namespace
}  // namespace qv::platform
