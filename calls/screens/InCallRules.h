#pragma once

#include <cstdint>
#include <string>

namespace qv {

class AudioManager;
class RTPAudioCodec;

// The in-call screen's decisions that depend only on their inputs: the audio route shown on the
// speaker button, the time label, the status texts and the network warning. Any thread.
namespace InCallRules {

// What the audio manager reports of the current route, read in one go.
struct AudioRouteTests {
    bool speakerRouteOverrideOn = false;
    bool headsetInputAvailable = false;
    bool headsetOutputAvailable = false;
    bool bluetoothInputAvailable = false;
    bool bluetoothOutputAvailable = false;
    bool airpodsProOutputAvailable = false;
    bool airpodsOutputAvailable = false;
    bool buildInSpeakerAvailable = false;
    bool otherInputAvailable = false;
    int audioInputCount = 1;
};

// Reads every route test of the audio manager (on its queue, or on the main queue).
AudioRouteTests readAudioRouteTests(AudioManager& manager);

// The route mode: the first condition that holds, in the button's order of preference.
int audioRouteMode(const AudioRouteTests& tests);

// The speaker button's image and caption key for a route mode.
struct RouteLook {
    std::string image;
    std::string captionKey;
};
RouteLook routeLook(int mode);

// The time label: the elapsed time of an established call ("%02u:%02u" below an hour,
// "%u:%02u:%02u" from then on; a start later than now counts as 0), "Waiting for Answer" while
// the callee's phone rings, empty otherwise.
std::string callTimeText(int64_t state, double callStartTime, double now);

// The status key shown for a call state; `empty` when none; nothing when the label keeps the
// time (established).
struct Status {
    bool keepsTime = false;
    std::string key;
};
Status statusFor(int64_t state);

// 1 PCMU or PCMA, 3 redundant Opus, 2 any other codec; 2 without a codec.
int codecClass(const RTPAudioCodec* codec);

enum class Warning { unchanged, hidden, noVoiceChannels, noIncomingVoice, noOutgoingVoice, poor, average };

struct WarningInputs {
    bool established = false;
    double now = 0;
    double callStartTime = 0;
    bool hasIce = false;
    bool discovering = false;
    bool hasWritableCandidate = false;
    bool hasReadCandidate = false;
    int codecClass = 2;
    double latestPacketLoss = 0;
    double doNotCalculateLossLabelUntil = 0;
    int64_t sentPacketsFailedCount = 0;
};

Warning evaluateWarning(const WarningInputs& in);
// The warning's text key (empty for hidden and unchanged).
std::string warningText(Warning warning);

}  // namespace InCallRules
}  // namespace qv
