/*
 * Checks the in-call rules with tables of cases, each run through the function under test and
 * compared with a literal result. The cases concentrate on boundaries and on the order of the
 * tests, since moving a condition or turning > into >= changes the outcome there. Route and
 * warning cases start from a complete set of inputs and alter a few fields, so each row shows what
 * makes it differ. Their descriptions are streamed into the assertions to name the row that fails.
 */
#include "calls/screens/InCallRules.h"

#include <gtest/gtest.h>

#include "calls/RTPCall.h"
#include "media/rtp/RTPAudioCodec.h"

namespace qv {
namespace {

using namespace InCallRules;

TEST(InCallRules, TheRouteModeIsTheFirstConditionThatHoldsInTheButtonsOrder) {
    AudioRouteTests none;
    // Filled by position in the order the fields are declared, so a field inserted or moved in
    // AudioRouteTests shifts these values.
    AudioRouteTests all{true, true, true, true, true, true, true, true, true, 2};
    // Takes the tests by value and clears the flags named by member pointers, so `all` stays
    // intact for the next row.
    auto without = [](AudioRouteTests t, std::initializer_list<bool AudioRouteTests::*> off) {
        for (auto member : off) t.*member = false;
        return t;
    };
    using T = AudioRouteTests;
    struct Case {
        const char* what;
        AudioRouteTests tests;
        int mode;
        const char* image;
        const char* caption;
    };
    // Starting from everything available, the rows switch off the winning condition to reveal the
    // next one. With the override and the headset output off, for instance, the headset test fails
    // although its input remains, and AirPods Pro wins with mode 5. In the row without Bluetooth
    // input both AirPods flags are still set, yet the mode falls through to 0.
    const Case cases[] = {
        {"speaker override wins over everything", all, 1, "speaker_on", "speaker"},
        {"wired headset", without(all, {&T::speakerRouteOverrideOn}), 3, "headsetCall", "headset"},
        {"headset needs both directions", without(all, {&T::speakerRouteOverrideOn, &T::headsetOutputAvailable}), 5, "airpodsProCall",
         "airpods"},
        {"AirPods", without(all, {&T::speakerRouteOverrideOn, &T::headsetInputAvailable, &T::airpodsProOutputAvailable}), 4, "airpodsCall",
         "airpods"},
        {"other Bluetooth",
         without(all, {&T::speakerRouteOverrideOn, &T::headsetInputAvailable, &T::airpodsProOutputAvailable, &T::airpodsOutputAvailable}),
         2, "headsetBtCall", "bt-audio"},
        {"Bluetooth needs both directions",
         without(all, {&T::speakerRouteOverrideOn, &T::headsetInputAvailable, &T::bluetoothInputAvailable}), 0, "speaker", "in-speaker"},
        {"another input without the receiver",
         T{.otherInputAvailable = true}, 6, "route", "audio"},
        {"nothing known", none, 0, "speaker", "in-speaker"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audioRouteMode(c.tests), c.mode) << c.what;
        EXPECT_EQ(routeLook(c.mode).image, c.image) << c.what;
        EXPECT_EQ(routeLook(c.mode).captionKey, c.caption) << c.what;
    }
    // 9 is no route mode and takes the default look, which shares its image with mode 0 but has
    // the caption "speaker" instead of "in-speaker".
    EXPECT_EQ(routeLook(9).image, "speaker");
    EXPECT_EQ(routeLook(9).captionKey, "speaker");
}

TEST(InCallRules, TheTimeLabelCountsWholeSecondsOfAnEstablishedCall) {
    struct Case {
        int64_t state;
        double elapsed;
        const char* text;
    };
    // 65.9 drops its fraction and becomes 65, one minute and five seconds. 3599 and 3600 stand on
    // either side of the change of format, and 36061 is 10 hours, 1 minute and 1 second, showing
    // that minutes restart at each hour.
    const Case cases[] = {
        {RTPCallState::established, 0, "00:00"},
        {RTPCallState::established, 65.9, "01:05"},
        {RTPCallState::established, 3599, "59:59"},
        {RTPCallState::established, 3600, "1:00:00"},
        {RTPCallState::established, 36061, "10:01:01"},
        {RTPCallState::established, -30, "00:00"},  // a start later than now
        {RTPCallState::initiateAcknowledged, 12, "Waiting for Answer"},
        {RTPCallState::initiateSent, 12, ""},
        {RTPCallState::terminated, 12, ""},
    };
    // A large start time makes the subtraction work on realistic magnitudes; a double still
    // resolves far less than a microsecond here, so 65.9 stays clearly below 66.
    const double start = 800'000'000;
    for (const Case& c : cases) EXPECT_EQ(callTimeText(c.state, start, start + c.elapsed), c.text) << c.state << " " << c.elapsed;
}

TEST(InCallRules, EachStateHasItsStatusText) {
    struct Case {
        int64_t state;
        const char* key;
    };
    // 0 and 57 stand for states without a text of their own and expect an empty key.
    const Case cases[] = {
        {RTPCallState::terminated, "Terminated"},
        {0, ""},
        {RTPCallState::incoming, "Ringing"},
        {RTPCallState::answering, "Answering"},
        {RTPCallState::initiateSent, "Routing Call..."},
        {RTPCallState::initiateAcknowledged, "Waiting for Answer"},
        {RTPCallState::outboundReachability, "Detecting Network Configuration"},
        {RTPCallState::inboundReachability, "Detecting Network Configuration"},
        {57, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusFor(c.state).key, c.key) << c.state;
        EXPECT_FALSE(statusFor(c.state).keepsTime) << c.state;
    }
    // Kept out of the table because the loop expects keepsTime to be false for each of its rows.
    EXPECT_TRUE(statusFor(RTPCallState::established).keepsTime);
}

TEST(InCallRules, CodecsFallIntoThreeClasses) {
    RTPAudioCodec pcmu;
    pcmu.name = "PCMU";
    RTPAudioCodec pcma;
    pcma.name = "PCMA";
    RTPAudioCodec opus;
    // Leaves the redundant flag at its default, which has to be false for this codec to land in
    // class 2.
    opus.name = "opus";
    RTPAudioCodec redundant;
    redundant.name = "3x-opus";
    // This flag, not the "3x-" in the name, puts the codec in class 3.
    redundant.redundant = true;
    EXPECT_EQ(codecClass(&pcmu), 1);
    EXPECT_EQ(codecClass(&pcma), 1);
    EXPECT_EQ(codecClass(&opus), 2);
    EXPECT_EQ(codecClass(&redundant), 3);
    EXPECT_EQ(codecClass(nullptr), 2);
}

TEST(InCallRules, TheWarningFollowsGraceCandidatesThresholdsAndFailedSends) {
    const double start = 1000;
    // A call that shows no warning once 5 seconds have passed: no ICE, codec class 2, no loss, no
    // suppression and no failed sends. Each row adds just the trouble it is about.
    auto at = [&](double elapsed) {
        WarningInputs in;
        in.established = true;
        in.callStartTime = start;
        in.now = start + elapsed;
        return in;
    };
    // Changes a copy and returns it, so a row can be written as one expression. The change sees
    // `now` already set and can place the end of a suppression relative to it.
    auto with = [](WarningInputs in, auto change) {
        change(in);
        return in;
    };
    struct Case {
        const char* what;
        WarningInputs in;
        Warning warning;
    };
    // Rows at a limit use the same literal as the rule, so the values compare equal and show that
    // the limit itself belongs to the milder result. A loss of 0.25 appears for classes 2 and 3 to
    // show that the class decides between poor and average. At 9 seconds `now` is 1009: a
    // suppression until 1009.1 hides the loss, while one ending at 1009 no longer does.
    const Case cases[] = {
        {"not established", with(at(60), [](auto& in) { in.established = false; }), Warning::hidden},
        {"first 5 s change nothing", with(at(4.9), [](auto& in) { in.latestPacketLoss = 0.9; }), Warning::unchanged},
        {"at 5 s PCMU at exactly 0.055 is average", with(at(5), [](auto& in) { in.codecClass = 1, in.latestPacketLoss = 0.055; }),
         Warning::average},
        {"PCMU above 0.055 is poor", with(at(5), [](auto& in) { in.codecClass = 1, in.latestPacketLoss = 0.0551; }), Warning::poor},
        {"PCMU at exactly 0.02 is fine", with(at(9), [](auto& in) { in.codecClass = 1, in.latestPacketLoss = 0.02; }), Warning::hidden},
        {"Opus 0.25 is poor", with(at(9), [](auto& in) { in.codecClass = 2, in.latestPacketLoss = 0.25; }), Warning::poor},
        {"Opus at exactly 0.1 is average", with(at(9), [](auto& in) { in.codecClass = 2, in.latestPacketLoss = 0.1; }), Warning::average},
        {"Opus at exactly 0.045 is fine", with(at(9), [](auto& in) { in.codecClass = 2, in.latestPacketLoss = 0.045; }), Warning::hidden},
        {"redundant Opus 0.25 is average", with(at(9), [](auto& in) { in.codecClass = 3, in.latestPacketLoss = 0.25; }), Warning::average},
        {"redundant Opus at exactly 0.3 is average", with(at(9), [](auto& in) { in.codecClass = 3, in.latestPacketLoss = 0.3; }),
         Warning::average},
        {"redundant Opus above 0.3 is poor", with(at(9), [](auto& in) { in.codecClass = 3, in.latestPacketLoss = 0.31; }), Warning::poor},
        {"discovering hides", with(at(9), [](auto& in) { in.hasIce = in.discovering = true, in.latestPacketLoss = 0.9; }), Warning::hidden},
        {"no candidate either way", with(at(9), [](auto& in) { in.hasIce = true; }), Warning::noVoiceChannels},
        {"nothing read", with(at(9), [](auto& in) { in.hasIce = in.hasWritableCandidate = true; }), Warning::noIncomingVoice},
        {"nothing writable", with(at(9), [](auto& in) { in.hasIce = in.hasReadCandidate = true; }), Warning::noOutgoingVoice},
        {"candidate errors show even while suppressed",
         with(at(9), [](auto& in) { in.hasIce = true, in.doNotCalculateLossLabelUntil = in.now + 3; }), Warning::noVoiceChannels},
        {"a route change suppresses a poor warning",
         with(at(9), [](auto& in) { in.latestPacketLoss = 0.9, in.doNotCalculateLossLabelUntil = in.now + 0.1; }), Warning::hidden},
        {"suppression ends on time",
         with(at(9), [](auto& in) { in.latestPacketLoss = 0.9, in.doNotCalculateLossLabelUntil = in.now; }), Warning::poor},
        {"good network, 101 failed sends", with(at(9), [](auto& in) { in.sentPacketsFailedCount = 101; }), Warning::noVoiceChannels},
        {"good network, 100 failed sends", with(at(9), [](auto& in) { in.sentPacketsFailedCount = 100; }), Warning::hidden},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluateWarning(c.in), c.warning) << c.what;
    // `noVoiceChannels` and `unchanged` are not covered by these text checks.
    EXPECT_EQ(warningText(Warning::poor), "Network quality is poor");
    EXPECT_EQ(warningText(Warning::average), "Network quality is average");
    EXPECT_EQ(warningText(Warning::noOutgoingVoice), "Network Error: No outgoing voice");
    EXPECT_EQ(warningText(Warning::noIncomingVoice), "Network Error: No incoming voice");
    EXPECT_EQ(warningText(Warning::hidden), "");
}

}  // namespace
}  // namespace qv
