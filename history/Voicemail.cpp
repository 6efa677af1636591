/*
 * Builds a Voicemail from the attributes of one element, or nothing when a required attribute is
 * missing or malformed. The required ones are all checked before the value is created, so no
 * half-filled voicemail gets out; the optional ones after them fall back to defaults instead. The
 * transcript's address is not read from the element but derived from the audio address. No state
 * is kept between calls.
 */
#include "history/Voicemail.h"

#include <charconv>

#include "foundation/DateExtensions.h"
#include "session/GroupMemberInfo.h"
#include "session/ServerSettings.h"

namespace qv {

namespace {

// A C-locale float that must take the whole text; no leading blanks.
std::optional<float> wholeFloat(std::string_view text) {
    if (text.empty() || text.front() == ' ' || text.front() == '\t' || text.front() == '\n') return std::nullopt;
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so "0.9x" would give 0.9; comparing
    // the end with that of the text rejects it.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The comparison is exact: "True", "1" and a missing attribute all count as false.
bool isTrue(const ZRStanza& element, std::string_view name) {
    const std::string* value = element.attributes().find(name);
    return value && *value == "true";
}

}  // namespace

std::optional<VMTranscription::State> VMTranscription::stateFromRawValue(int64_t raw) {
    // Checked before the cast, so State never holds a value without a name. The upper bound must
    // move along when a case is added.
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<State>(raw);
}

std::optional<std::string> Voicemail::transcriptURLFor(const std::string& audioURL) {
    const auto scheme = audioURL.find("://");
    if (scheme == std::string::npos) return std::nullopt;
    // Starts after the three characters of "://", whose own slashes would otherwise be taken for
    // the path.
    const auto pathStart = audioURL.find('/', scheme + 3);
    if (pathStart == std::string::npos) return std::nullopt;
    auto pathEnd = audioURL.find_first_of("?#", pathStart);
    if (pathEnd == std::string::npos) pathEnd = audioURL.size();
    std::string path = audioURL.substr(pathStart, pathEnd - pathStart);
    // Both extensions have four characters, so moving on by 4 skips what was just written. A path
    // "/a/1.mp3" becomes "/a/1.txt", while a ".mp3" in the query stays. The match is
    // case-sensitive, and a path without it is returned unchanged.
    for (auto at = path.find(".mp3"); at != std::string::npos; at = path.find(".mp3", at + 4)) path.replace(at, 4, ".txt");
    return audioURL.substr(0, pathStart) + path + audioURL.substr(pathEnd);
}

std::optional<Voicemail> Voicemail::initWithStanza(const ZRStanza& element) {
    const auto& attributes = element.attributes();
    const std::string* id = attributes.find("id");
    const std::string* from = attributes.find("from");
    if (!id || !from) return std::nullopt;
    const std::string* length = attributes.find("length");
    // A missing length and an unreadable one end up the same here, as no value; the timestamp
    // below works alike.
    const auto duration = length ? parseDecimalInteger(*length) : std::nullopt;
    if (!duration) return std::nullopt;
    const std::string* stamp = attributes.find("timestamp");
    const auto milliseconds = stamp ? parseDecimalInteger(*stamp) : std::nullopt;
    if (!milliseconds) return std::nullopt;
    const std::string* url = attributes.find("resource-url");
    if (!url || !server_settings_values::isURL(*url)) return std::nullopt;

    Voicemail voicemail;
    voicemail.messageID = *id;
    voicemail.fromPhoneString = *from;
    voicemail.duration = *duration;
    voicemail.audioRemoteURL = *url;
    voicemail.hdAudio = isTrue(element, "hd");
    voicemail.isNew = isTrue(element, "unread");

    auto& transcription = voicemail.transcription;
    const std::string* type = attributes.find("transcriptionType");
    const auto raw = type ? parseDecimalInteger(*type) : std::nullopt;
    // A missing, non-numeric or out-of-range type counts as no transcript and does not cost the
    // voicemail.
    transcription.state = raw ? VMTranscription::stateFromRawValue(*raw).value_or(VMTranscription::State::none)
                              : VMTranscription::State::none;
    if (transcription.state == VMTranscription::State::full) transcription.textRemoteURL = transcriptURLFor(*url);
    const std::string* useful = attributes.find("useful");
    // Three outcomes: any text other than these two leaves the setting unknown, so no verdict is
    // kept apart from a negative one.
    if (useful && *useful == "true") {
        transcription.usefulSetting = VMTranscription::UsefulSetting::useful;
    } else if (useful && *useful == "false") {
        transcription.usefulSetting = VMTranscription::UsefulSetting::notUseful;
    }
    const std::string* confidence = attributes.find("transcriptionConfidence");
    // Both a missing and a malformed confidence give 1.
    transcription.confidence = wholeFloat(confidence ? *confidence : "1").value_or(1.0f);
    transcription.lowConfidence = isTrue(element, "transcriptionLowConfidence");
    if (const std::string* name = attributes.find("remote-name")) voicemail.fromName = *name;
    voicemail.timestamp = dateWithJavaTime(*milliseconds);
    return voicemail;
}

}  // namespace qv
