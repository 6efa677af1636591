#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

namespace qv::platform {

enum class AudioSessionCategory { ambient = 0, soloAmbient = 1, playback = 2, record = 3, playAndRecord = 4 };
enum class AudioSessionMode { defaultMode = 0, voiceChat = 1, spokenAudio = 2 };
enum class AudioSessionPortOverride { none = 0, speaker = 1 };

// Category option bits.
inline constexpr uint32_t kAudioSessionOptionMixWithOthers = 0x1;
inline constexpr uint32_t kAudioSessionOptionDuckOthers = 0x2;
inline constexpr uint32_t kAudioSessionOptionAllowBluetooth = 0x4;
inline constexpr uint32_t kAudioSessionOptionDefaultToSpeaker = 0x8;
inline constexpr uint32_t kAudioSessionOptionInterruptSpokenAudioAndMixWithOthers = 0x11;
inline constexpr uint32_t kAudioSessionOptionAllowBluetoothA2DP = 0x20;
inline constexpr uint32_t kAudioSessionOptionAllowAirPlay = 0x40;

// Port types of routes and inputs.
inline constexpr const char* kAudioSessionPortBuiltInSpeaker = "Speaker";
inline constexpr const char* kAudioSessionPortBuiltInReceiver = "Receiver";
inline constexpr const char* kAudioSessionPortHeadphones = "Headphones";
inline constexpr const char* kAudioSessionPortBluetoothHFP = "BluetoothHFP";
inline constexpr const char* kAudioSessionPortBluetoothA2DP = "BluetoothA2DPOutput";
inline constexpr const char* kAudioSessionPortBuiltInMic = "MicrophoneBuiltIn";
inline constexpr const char* kAudioSessionPortHeadsetMic = "MicrophoneWired";

// Notices the session posts on the notification centre, from the thread that caused them.
inline constexpr const char* kAudioSessionRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
inline constexpr const char* kAudioSessionInterruptionNotification = "AVAudioSessionInterruptionNotification";
inline constexpr const char* kAudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
inline constexpr int64_t kAudioSessionInterruptionEnded = 0;
inline constexpr int64_t kAudioSessionInterruptionBegan = 1;

struct AudioSessionPort {
    std::string type;
    std::string name;
};

// The process's audio session: category, mode and options, activation, the output override,
// preferred rate and buffer duration, the current route and the available inputs. A stateful
// stand-in with no sound of its own: tests script its route, its hardware rate, the record
// permission and failures of its operations, and read back every change in `calls()`.
// Any thread: one mutex guards the state; notices are posted after it is released.
class AudioSession {
public:
    enum class Operation { setCategory, setActive, overridePort, setPreferredSampleRate, setPreferredIOBufferDuration };

    explicit AudioSession(NotificationCenter& center);

    // The process's session, posting on the shared runtime's centre.
    static AudioSession& shared();

    bool setCategory(AudioSessionCategory category, AudioSessionMode mode, uint32_t options);
    AudioSessionCategory category() const;
    AudioSessionMode mode() const;
    uint32_t categoryOptions() const;

    // `notifyOthers` applies to deactivation (other apps may resume their audio).
    bool setActive(bool active, bool notifyOthers);
    bool isActive() const;

    bool overrideOutputAudioPort(AudioSessionPortOverride port);
    AudioSessionPortOverride outputOverride() const;

    bool setPreferredSampleRate(double rate);
    double preferredSampleRate() const;
    bool setPreferredIOBufferDuration(double seconds);
    double preferredIOBufferDuration() const;
    // The hardware rate now in use.
    double sampleRate() const;

    std::vector<AudioSessionPort> currentOutputs() const;
    // None when the platform gives no list.
    std::optional<std::vector<AudioSessionPort>> availableInputs() const;

    // The routes the system's route menu offers: the receiver and the speaker, then one output
    // for each input beside the built-in microphone (a wired headset's headphones, a Bluetooth
    // device by its name, any other port as it is).
    std::vector<AudioSessionPort> availableRoutes() const;
    // What the system does when the user picks a route in its menu: the speaker overrides the
    // output, any other route clears the override and becomes the current output; the
    // route-change notice follows. False, and nothing changes, for a route not on offer.
    bool chooseRoute(const AudioSessionPort& route);

    // Asks for the microphone; `answer` is called on the calling thread with the scripted grant.
    // Each request is counted, as the system's prompt would be asked for.
    void requestRecordPermission(const std::function<void(bool)>& answer);
    int recordPermissionRequests() const;
    // Whether the microphone is granted (the scripted grant).
    bool recordPermissionGranted() const;

    // Scripting, for tests and the headless program.
    void setFailing(Operation operation, bool fails);
    // Sets the outputs; `postNotice` also posts the route-change notice.
    void setCurrentOutputs(std::vector<AudioSessionPort> outputs, bool postNotice = true);
    void setAvailableInputs(std::optional<std::vector<AudioSessionPort>> inputs);
    void setHardwareSampleRate(double rate);
    void setRecordPermission(bool granted);
    // Posts an interruption notice with the given type (or none).
    void postInterruption(std::optional<int64_t> type);
    void postRouteChange();
    // Every successful or failed operation, in order ("setActive:1:notify" style), for tests.
    std::vector<std::string> calls() const;
    void clearCalls();

    // What the session's output was asked to play by the audio players that play through it
    // (`AudioPlayer::playThrough`): each sound started (with its extra loops, -1 until stopped),
    // paused, stopped or played to its end, in order, at the clock's time. Headless, this record
    // is the sound a person would have heard.
    struct Playback {
        enum class Event { start, pause, stop, end };
        Event event = Event::start;
        std::string sound;
        int64_t loops = 0;
        Clock::TimePoint at{};
        uint64_t player = 0;  // which player, numbered in the process
    };
    void recordPlayback(Playback playback);
    std::vector<Playback> playbacks() const;
    // The sounds playing now: started and not paused, stopped or ended since, in start order
    // (a sound played by two players at once shows twice).
    std::vector<std::string> soundsPlaying() const;

private:
    bool record(Operation operation, std::string call);

    NotificationCenter& center_;
    mutable std::mutex mutex_;
    AudioSessionCategory category_ = AudioSessionCategory::soloAmbient;
    AudioSessionMode mode_ = AudioSessionMode::defaultMode;
    uint32_t options_ = 0;
    bool active_ = false;
    AudioSessionPortOverride override_ = AudioSessionPortOverride::none;
    double preferredRate_ = 0;
    double preferredDuration_ = 0;
    double hardwareRate_ = 48000;
    bool permission_ = true;
    int permissionRequests_ = 0;
    std::vector<AudioSessionPort> outputs_{{kAudioSessionPortBuiltInReceiver, "Receiver"}};
    std::optional<std::vector<AudioSessionPort>> inputs_{{{kAudioSessionPortBuiltInMic, "iPhone Microphone"}}};
    std::vector<Operation> failing_;
    std::vector<std::string> calls_;
    std::vector<Playback> playbacks_;
};

// Debug descriptions of session values.
std::string describeCategory(AudioSessionCategory category);
std::string describeMode(AudioSessionMode mode);
std::string describeCategoryOptions(uint32_t options);

}  // namespace qv::platform
