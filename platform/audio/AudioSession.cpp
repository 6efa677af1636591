/*
 * Keeps the audio session's state in memory and logs the operations asked of it. A setter that can
 * fail takes the mutex, passes through record(), which logs the call and says whether it is
 * scripted to fail, and only then stores the new value, so a failed call leaves the state alone.
 * Route changes and interruptions go out through the notification centre with the mutex free. The
 * text functions at the end turn categories, modes and option bits into the words used in logs.
 */
#include "platform/audio/AudioSession.h"

#include <algorithm>

#include "platform/Runtime.h"

namespace qv::platform {

AudioSession::AudioSession(NotificationCenter& center) : center_(center) {}

// Built on the first call, which the language runs once even when several threads arrive together,
// and then kept for the life of the process.
AudioSession& AudioSession::shared() {
    static AudioSession session(Runtime::shared().notificationCenter);
    return session;
}

// Logs the call and returns whether it may take effect. The caller must already hold mutex_, since
// this touches failing_ and calls_ without locking. A scripted failure is logged too, with
// ":failed" at the end.
bool AudioSession::record(Operation operation, std::string call) {
    const bool fails = std::find(failing_.begin(), failing_.end(), operation) != failing_.end();
    calls_.push_back(std::move(call) + (fails ? ":failed" : ""));
    return !fails;
}

bool AudioSession::setCategory(AudioSessionCategory category, AudioSessionMode mode, uint32_t options) {
    std::lock_guard lock(mutex_);
    if (!record(Operation::setCategory, "setCategory:" + describeCategory(category) + ":" + describeMode(mode) + ":" +
                                            std::to_string(options))) {
        return false;
    }
    category_ = category;
    mode_ = mode;
    options_ = options;
    return true;
}

AudioSessionCategory AudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}
AudioSessionMode AudioSession::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}
uint32_t AudioSession::categoryOptions() const {
    std::lock_guard lock(mutex_);
    return options_;
}

bool AudioSession::setActive(bool active, bool notifyOthers) {
    std::lock_guard lock(mutex_);
    if (!record(Operation::setActive, std::string("setActive:") + (active ? "1" : "0") + (notifyOthers ? ":notify" : ""))) {
        return false;
    }
    active_ = active;
    return true;
}
bool AudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

bool AudioSession::overrideOutputAudioPort(AudioSessionPortOverride port) {
    std::lock_guard lock(mutex_);
    const bool speaker = port == AudioSessionPortOverride::speaker;
    if (!record(Operation::overridePort, speaker ? "override:speaker" : "override:none")) return false;
    override_ = port;
    return true;
}
AudioSessionPortOverride AudioSession::outputOverride() const {
    std::lock_guard lock(mutex_);
    return override_;
}

bool AudioSession::setPreferredSampleRate(double rate) {
    std::lock_guard lock(mutex_);
    // The cast keeps the log short: 44100.0 is logged as "44100", where std::to_string of a double
    // would give "44100.000000". The stored rate keeps its fraction.
    if (!record(Operation::setPreferredSampleRate, "preferredSampleRate:" + std::to_string(static_cast<int64_t>(rate)))) {
        return false;
    }
    preferredRate_ = rate;
    return true;
}
double AudioSession::preferredSampleRate() const {
    std::lock_guard lock(mutex_);
    return preferredRate_;
}
bool AudioSession::setPreferredIOBufferDuration(double seconds) {
    std::lock_guard lock(mutex_);
    // The log entry leaves the duration out; preferredIOBufferDuration() gives the value.
    if (!record(Operation::setPreferredIOBufferDuration, "preferredIOBufferDuration")) return false;
    preferredDuration_ = seconds;
    return true;
}
double AudioSession::preferredIOBufferDuration() const {
    std::lock_guard lock(mutex_);
    return preferredDuration_;
}
double AudioSession::sampleRate() const {
    std::lock_guard lock(mutex_);
    return hardwareRate_;
}

std::vector<AudioSessionPort> AudioSession::currentOutputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}
std::optional<std::vector<AudioSessionPort>> AudioSession::availableInputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

// Builds the list afresh from inputs_ on each call. With a built-in microphone and a wired headset
// it gives Receiver, Speaker, Headphones; the built-in microphone adds nothing, as the first two
// entries already cover the device itself.
std::vector<AudioSessionPort> AudioSession::availableRoutes() const {
    std::lock_guard lock(mutex_);
    std::vector<AudioSessionPort> routes{{kAudioSessionPortBuiltInReceiver, "Receiver"}, {kAudioSessionPortBuiltInSpeaker, "Speaker"}};
    if (!inputs_) return routes;
    for (const auto& input : *inputs_) {
        if (input.type == kAudioSessionPortBuiltInMic) continue;
        // A headset is listed among the inputs by its microphone, but the route on offer is its
        // output side, so both type and name are replaced.
        if (input.type == kAudioSessionPortHeadsetMic) {
            routes.push_back({kAudioSessionPortHeadphones, "Headphones"});
        } else {
            routes.push_back(input);  // a Bluetooth hands-free device speaks and listens as one port
        }
    }
    return routes;
}

bool AudioSession::chooseRoute(const AudioSessionPort& route) {
    // Fetched before the lock below, because availableRoutes() locks the same mutex and std::mutex
    // cannot be locked twice by one thread.
    const auto routes = availableRoutes();
    // Type and name must both match, so a speaker under another name is turned down.
    const bool offered = std::any_of(routes.begin(), routes.end(),
                                     [&](const auto& port) { return port.type == route.type && port.name == route.name; });
    {
        std::lock_guard lock(mutex_);
        // Logged before the early return, so refused picks show in calls() as well.
        calls_.push_back("route:" + route.type + (offered ? "" : ":failed"));
        if (!offered) return false;
        const bool speaker = route.type == kAudioSessionPortBuiltInSpeaker;
        override_ = speaker ? AudioSessionPortOverride::speaker : AudioSessionPortOverride::none;
        outputs_ = {route};
    }
    // The inner block has released the mutex by now, so an observer can call back into the session
    // without deadlock.
    postRouteChange();
    return true;
}

void AudioSession::requestRecordPermission(const std::function<void(bool)>& answer) {
    bool granted = false;
    {
        std::lock_guard lock(mutex_);
        granted = permission_;
        ++permissionRequests_;
    }
    // Called outside the lock, so the answer may use the session. A request with an empty function
    // is still counted.
    if (answer) answer(granted);
}

int AudioSession::recordPermissionRequests() const {
    std::lock_guard lock(mutex_);
    return permissionRequests_;
}

void AudioSession::setFailing(Operation operation, bool fails) {
    std::lock_guard lock(mutex_);
    // Removing first keeps at most one entry per operation, so a single call with false clears the
    // failure however often it was set.
    std::erase(failing_, operation);
    if (fails) failing_.push_back(operation);
}

// Replaces the outputs only; unlike chooseRoute(), it leaves the output override as it was and
// logs nothing.
void AudioSession::setCurrentOutputs(std::vector<AudioSessionPort> outputs, bool postNotice) {
    {
        std::lock_guard lock(mutex_);
        outputs_ = std::move(outputs);
    }
    if (postNotice) postRouteChange();
}

void AudioSession::setAvailableInputs(std::optional<std::vector<AudioSessionPort>> inputs) {
    std::lock_guard lock(mutex_);
    inputs_ = std::move(inputs);
}
void AudioSession::setHardwareSampleRate(double rate) {
    std::lock_guard lock(mutex_);
    hardwareRate_ = rate;
}
bool AudioSession::recordPermissionGranted() const {
    std::lock_guard lock(mutex_);
    return permission_;
}

void AudioSession::setRecordPermission(bool granted) {
    std::lock_guard lock(mutex_);
    permission_ = granted;
}

void AudioSession::postInterruption(std::optional<int64_t> type) {
    Value::Map info;
    // Without a type the key is left out altogether, so observers must cope with a notice that has
    // no type.
    if (type) info[kAudioSessionInterruptionTypeKey] = Value(*type);
    center_.post(kAudioSessionInterruptionNotification, nullptr, Value(std::move(info)));
}

// Must be called with mutex_ free, as observers may call the session.
void AudioSession::postRouteChange() { center_.post(kAudioSessionRouteChangeNotification); }

std::vector<std::string> AudioSession::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}
void AudioSession::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void AudioSession::recordPlayback(Playback playback) {
    std::lock_guard lock(mutex_);
    playbacks_.push_back(std::move(playback));
}

std::vector<AudioSession::Playback> AudioSession::playbacks() const {
    std::lock_guard lock(mutex_);
    return playbacks_;
}

// Replays the log and keeps the last start of each player that has not ended, paused or stopped
// since. If player 1 starts A, player 2 starts B and player 1 starts C, the result is B, C. The
// pointers into playbacks_ hold because the lock is kept until the names are copied.
std::vector<std::string> AudioSession::soundsPlaying() const {
    std::lock_guard lock(mutex_);
    std::vector<const Playback*> playing;  // one per player, in start order
    for (const auto& playback : playbacks_) {
        auto same = std::find_if(playing.begin(), playing.end(), [&](const Playback* p) { return p->player == playback.player; });
        // Any event removes the player's earlier entry, so a player that starts again moves to the
        // end of the order.
        if (same != playing.end()) playing.erase(same);
        if (playback.event == Playback::Event::start) playing.push_back(&playback);
    }
    std::vector<std::string> sounds;
    for (const Playback* playback : playing) sounds.push_back(playback->sound);
    return sounds;
}

std::string describeCategory(AudioSessionCategory category) {
    switch (category) {
        case AudioSessionCategory::ambient: return "Ambient";
        case AudioSessionCategory::soloAmbient: return "SoloAmbient";
        case AudioSessionCategory::playAndRecord: return "PlayAndRecord";
        case AudioSessionCategory::playback: return "Playback";
        case AudioSessionCategory::record: return "Record";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Other";
}

std::string describeMode(AudioSessionMode mode) {
    switch (mode) {
        case AudioSessionMode::defaultMode: return "Default";
        case AudioSessionMode::voiceChat: return "VoiceChat";
        case AudioSessionMode::spokenAudio: return "SpokenAudio";
    }
    return "Other";
}

std::string describeCategoryOptions(uint32_t options) {
    struct Name { uint32_t bit; const char* name; };
    // The table's order, not the bits' order, sets the order of the text: options 5 (0x4 and 0x1)
    // give "[AllowBT|MixOthers]". Bits named neither here nor below are left out.
    constexpr Name kNames[] = {{kAudioSessionOptionDefaultToSpeaker, "DefaultToSpeaker"},
                               {kAudioSessionOptionAllowBluetooth, "AllowBT"},
                               {kAudioSessionOptionMixWithOthers, "MixOthers"},
                               {kAudioSessionOptionAllowAirPlay, "AllowAirPlay"},
                               {kAudioSessionOptionAllowBluetoothA2DP, "AllowA2DP"},
                               {kAudioSessionOptionDuckOthers, "DuckOthers"}};
    std::string text = "[";
    auto add = [&](const char* name) {
        // A size above 1 means a name already follows the opening bracket.
        if (text.size() > 1) text += "|";
        text += name;
    };
    for (const auto& n : kNames) {
        if (options & n.bit) add(n.name);
    }
    // This option is two bits, 0x10 and 0x1, so both are compared; a plain non-zero test would
    // also match 0x1 alone. As it contains 0x1, MixOthers is printed beside it.
    if ((options & kAudioSessionOptionInterruptSpokenAudioAndMixWithOthers) == kAudioSessionOptionInterruptSpokenAudioAndMixWithOthers) {
        add("interruptSpokenAndMixOthers");
    }
    return text + "]";
}

}  // namespace qv::platform
