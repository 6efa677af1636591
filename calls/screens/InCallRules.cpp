/*
 * Turns plain values about a call into what the in-call screen shows, keeping no state between
 * calls. For the speaker button, readAudioRouteTests() takes a snapshot, audioRouteMode() reduces
 * it to a number and routeLook() maps that number to an image and a caption key. For the network
 * warning, codecClass() supplies the class that picks the loss thresholds in evaluateWarning(),
 * whose result warningText() puts into words. In each decision the order of the tests is part of
 * the rule.
 */
#include "calls/screens/InCallRules.h"

#include <cmath>
#include <cstdio>

#include "calls/RTPCall.h"
#include "media/audio/AudioManager.h"
#include "media/rtp/RTPAudioCodec.h"

namespace qv::InCallRules {

AudioRouteTests readAudioRouteTests(AudioManager& manager) {
    AudioRouteTests tests;
    tests.speakerRouteOverrideOn = manager.speakerRouteOverrideOn();
    tests.headsetInputAvailable = manager.headsetInputAvailable();
    tests.headsetOutputAvailable = manager.headsetOutputAvailable();
    tests.bluetoothInputAvailable = manager.bluetoothInputAvailable();
    tests.bluetoothOutputAvailable = manager.bluetoothOutputAvailable();
    tests.airpodsProOutputAvailable = manager.airpodsProOutputAvailable();
    tests.airpodsOutputAvailable = manager.airpodsOutputAvailable();
    tests.buildInSpeakerAvailable = manager.buildInSpeakerAvailable();
    tests.otherInputAvailable = manager.otherInputAvailable();
    tests.audioInputCount = static_cast<int>(manager.audioInputCount());
    return tests;
}

// A headset or Bluetooth route counts when both its input and its output are available; with one
// direction missing, the search goes on to the next test. audioInputCount plays no part here.
int audioRouteMode(const AudioRouteTests& t) {
    if (t.speakerRouteOverrideOn) return 1;
    if (t.headsetInputAvailable && t.headsetOutputAvailable) return 3;
    const bool bluetooth = t.bluetoothInputAvailable && t.bluetoothOutputAvailable;
    // The AirPods tests come before plain Bluetooth, which would otherwise claim them with mode 2.
    if (bluetooth && t.airpodsProOutputAvailable) return 5;
    if (bluetooth && t.airpodsOutputAvailable) return 4;
    if (bluetooth) return 2;
    if (t.buildInSpeakerAvailable) return 0;
    if (t.otherInputAvailable) return 6;
    return 0;
}

RouteLook routeLook(int mode) {
    switch (mode) {
        case 0: return {"speaker", "in-speaker"};
        case 1: return {"speaker_on", "speaker"};
        case 2: return {"headsetBtCall", "bt-audio"};
        case 3: return {"headsetCall", "headset"};
        case 4: return {"airpodsCall", "airpods"};
        case 5: return {"airpodsProCall", "airpods"};
        case 6: return {"route", "audio"};
        default: return {"speaker", "speaker"};
    }
}

std::string callTimeText(int64_t state, double callStartTime, double now) {
    if (state == RTPCallState::initiateAcknowledged) return "Waiting for Answer";
    if (state != RTPCallState::established) return {};
    const double elapsed = now - callStartTime;
    // Whole seconds; a start in the future (a clock set back) shows 00:00.
    const unsigned total = elapsed > 0 ? static_cast<unsigned>(std::floor(elapsed)) : 0U;
    char text[32];
    if (total < 3600) {
        std::snprintf(text, sizeof text, "%02u:%02u", total / 60, total % 60);
    } else {
        // For 3661 seconds this gives 3661 / 3600 = 1, 61 % 60 = 1 and 3661 % 60 = 1, so
        // "1:01:01".
        std::snprintf(text, sizeof text, "%u:%02u:%02u", total / 3600, total / 60 % 60, total % 60);
    }
    return text;
}

Status statusFor(int64_t state) {
    switch (state) {
        case RTPCallState::terminated: return {false, "Terminated"};
        case RTPCallState::incoming: return {false, "Ringing"};
        case RTPCallState::answering: return {false, "Answering"};
        case RTPCallState::initiateSent: return {false, "Routing Call..."};
        case RTPCallState::initiateAcknowledged: return {false, "Waiting for Answer"};
        case RTPCallState::outboundReachability:
        case RTPCallState::inboundReachability: return {false, "Detecting Network Configuration"};
        // The key is empty here as it is for an unknown state, so a caller has to look at
        // keepsTime to tell the two apart.
        case RTPCallState::established: return {true, {}};
        default: return {false, {}};
    }
}

int codecClass(const RTPAudioCodec* codec) {
    if (!codec) return 2;
    // The name is compared exactly and before the redundant flag, so a PCMU codec stays in class 1
    // whatever that flag says.
    if (codec->name == "PCMU" || codec->name == "PCMA") return 1;
    return codec->redundant ? 3 : 2;
}

Warning evaluateWarning(const WarningInputs& in) {
    if (!in.established) return Warning::hidden;
    // The first seconds of a call say nothing about its network.
    if (in.now < in.callStartTime + 5.0) return Warning::unchanged;
    if (in.hasIce) {
        if (in.discovering) return Warning::hidden;
        // Both directions missing must be tested first, or the next line would report it as
        // missing incoming voice alone.
        if (!in.hasWritableCandidate && !in.hasReadCandidate) return Warning::noVoiceChannels;
        if (!in.hasReadCandidate) return Warning::noIncomingVoice;
        if (!in.hasWritableCandidate) return Warning::noOutgoingVoice;
    }
    // The limits are exclusive: for class 2 a loss of 0.1 is still average and 0.045 shows
    // nothing.
    double poorAbove = 0.1, averageAbove = 0.045;
    if (in.codecClass == 1) poorAbove = 0.055, averageAbove = 0.02;
    if (in.codecClass == 3) poorAbove = 0.3, averageAbove = 0.2;
    // Placed after the candidate tests, so a pause in loss reporting hides the loss and
    // failed-send warnings but not a missing candidate.
    if (in.now < in.doNotCalculateLossLabelUntil) return Warning::hidden;
    if (in.latestPacketLoss > poorAbove) return Warning::poor;
    if (in.latestPacketLoss > averageAbove) return Warning::average;
    // Failed sends count only once the loss is within limits, and it takes 101 of them.
    return in.sentPacketsFailedCount > 100 ? Warning::noVoiceChannels : Warning::hidden;
}

// `unchanged` gives the same empty text as `hidden`, so a caller must handle it before using the
// text, or it would clear a warning meant to stay.
std::string warningText(Warning warning) {
    switch (warning) {
        case Warning::noVoiceChannels: return "Network Error: No voice channels";
        case Warning::noIncomingVoice: return "Network Error: No incoming voice";
        case Warning::noOutgoingVoice: return "Network Error: No outgoing voice";
        case Warning::poor: return "Network quality is poor";
        case Warning::average: return "Network quality is average";
        default: return {};
    }
}

}  // namespace qv::InCallRules
