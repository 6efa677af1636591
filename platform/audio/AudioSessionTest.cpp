#include <gtest/gtest.h>

#include "platform/audio/AudioSession.h"
#include "platform/testing/TestRuntime.h"

namespace qv::platform {
namespace {

TEST(AudioSession, AppliesChangesAndScriptedFailuresLeaveTheStateAsItWas) {
    testing::TestRuntime rt;
    AudioSession session(rt.center);
    EXPECT_TRUE(session.setCategory(AudioSessionCategory::playAndRecord, AudioSessionMode::defaultMode, 4));
    session.setFailing(AudioSession::Operation::setCategory, true);
    EXPECT_FALSE(session.setCategory(AudioSessionCategory::ambient, AudioSessionMode::defaultMode, 0));
    EXPECT_EQ(session.category(), AudioSessionCategory::playAndRecord);
    EXPECT_EQ(session.categoryOptions(), 4u);
    EXPECT_TRUE(session.setActive(true, false));
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.calls(), (std::vector<std::string>{"setCategory:PlayAndRecord:Default:4",
                                                         "setCategory:Ambient:Default:0:failed", "setActive:1"}));
}

TEST(AudioSession, PostsRouteChangesAndInterruptions) {
    testing::TestRuntime rt;
    AudioSession session(rt.center);
    int routes = 0;
    std::vector<int64_t> types;
    auto routeToken = rt.center.addObserver(kAudioSessionRouteChangeNotification, nullptr, nullptr, [&](const Notification&) { ++routes; });
    auto interruptionToken = rt.center.addObserver(kAudioSessionInterruptionNotification, nullptr, nullptr, [&](const Notification& n) {
        const Value* type = n.userInfo.find(kAudioSessionInterruptionTypeKey);
        types.push_back(type && type->asInteger() ? *type->asInteger() : -1);
    });
    session.setCurrentOutputs({{kAudioSessionPortBuiltInSpeaker, "Speaker"}});
    session.postInterruption(kAudioSessionInterruptionBegan);
    session.postInterruption(std::nullopt);
    EXPECT_EQ(routes, 1);
    EXPECT_EQ(types, (std::vector<int64_t>{1, -1}));
    EXPECT_EQ(session.currentOutputs().front().type, kAudioSessionPortBuiltInSpeaker);
}

TEST(AudioSession, DescribesItsValues) {
    EXPECT_EQ(describeCategory(AudioSessionCategory::soloAmbient), "SoloAmbient");
    EXPECT_EQ(describeMode(AudioSessionMode::voiceChat), "VoiceChat");
    struct Case { uint32_t options; const char* text; };
    for (const Case c : {Case{0, "[]"}, Case{5, "[AllowBT|MixOthers]"}, Case{8, "[DefaultToSpeaker]"},
                         Case{0x11, "[MixOthers|interruptSpokenAndMixOthers]"}, Case{0x62, "[AllowAirPlay|AllowA2DP|DuckOthers]"}}) {
        EXPECT_EQ(describeCategoryOptions(c.options), c.text) << c.options;
    }
}

}  // namespace
}  // namespace qv::platform
