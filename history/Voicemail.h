#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "session/ZRStanza.h"

namespace qv {

// The transcript part of a voicemail: what the service has, where the text is, and the user's
// verdict on it. A plain value.
struct VMTranscription {
    enum class State : int { none = 0, full = 1, empty = 2, failed = 3 };
    enum class UsefulSetting { unknown, useful, notUseful };

    // The case of a raw value 0-3; none for anything else.
    static std::optional<State> stateFromRawValue(int64_t raw);

    // Only for `full`: the audio address with ".mp3" replaced by ".txt" in its path.
    std::optional<std::string> textRemoteURL;
    State state = State::none;
    UsefulSetting usefulSetting = UsefulSetting::unknown;
    float confidence = 1.0f;
    bool lowConfidence = false;

    bool operator==(const VMTranscription&) const = default;
};

// One voicemail as the service lists it ("vm" in "vm-list"). A plain value, never stored: the
// list is asked for again whenever it is needed.
struct Voicemail {
    std::string messageID;
    std::string fromPhoneString;
    std::optional<std::string> fromName;
    int64_t duration = 0;  // seconds
    platform::Clock::WallTime timestamp{};
    bool isNew = false;  // not yet listened to
    std::string audioRemoteURL;
    bool hdAudio = false;
    VMTranscription transcription;

    // Reads one "vm" element: none when "id", "from", "length" (a whole decimal number),
    // "timestamp" (whole decimal milliseconds) or "resource-url" (an absolute http(s) address)
    // is missing or malformed. Booleans count only as exactly "true".
    static std::optional<Voicemail> initWithStanza(const ZRStanza& element);

    // The transcript address of an audio address: ".mp3" replaced by ".txt" in the path only
    // (scheme, host, port and query stay); none when the address has no path.
    static std::optional<std::string> transcriptURLFor(const std::string& audioURL);

    bool operator==(const Voicemail&) const = default;
};

}  // namespace qv
