#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/CallManager.h"
#include "calls/RTPCallEngine.h"
#include "calls/RTPCallStanzaHandler.h"
#include "calls/VoipPushHelper.h"
#include "media/audio/AudioManager.h"
#include "media/audio/SoundPlayer.h"
#include "platform/audio/AudioSession.h"
#include "platform/calls/CallKit.h"
#include "platform/calls/PushKit.h"
#include "platform/calls/RemoteCommandCenter.h"
#include "platform/calls/VoipPushSideChannel.h"
#include "platform/SerialQueue.h"

namespace qv {

class AppGroupContainer;
class ApplicationState;
class DynamicIslandHelper;
class LiveActivityCenter;
class ChatUniverse;
class CommKitElementalStream;
class IceRelayGeography;
class RTPJingleHandlerProtocol;
class RTPEndpointFactoryProtocol;
class RTPManager;
class ServerSettings;
class VormelianState;

// The app's calls, headless: the voice engine on the sound card or a file device, the calls'
// engine, the call manager with the platform's call screen (CallKit) and VoIP pushes as our
// stand-ins; the call screens are the app's, handed over once it has made them
// (`setScreens`), and exist only in the log without them. It gives the session hub the call
// handler of each main world and joins the hub's handlers to the calls' engine. The one audio
// manager of the app, on the app's audio session and its own "audiomanager.queue", is the voice
// engine's audio controller and serves every other user of the session (the in-call screen's
// route button, the voicemail player); the touch tones a call sends play their key tones through
// the app's sound players, and are logged. Main queue.
class HeadlessCalls {
public:
    struct Options {
        // The microphone's clip (a mono 16-bit WAV file) and where the speaker's sound goes; no
        // clip: the sound card, or silence when there is none.
        std::optional<std::filesystem::path> microphoneWav;
        std::optional<std::filesystem::path> speakerWav;
        // Gather and signal on 127.0.0.1 (the local service on this machine).
        bool loopback = false;
        // The loopback port VoIP pushes arrive on (0: one the system picks); none: pushes only
        // from the process itself.
        std::optional<uint16_t> pushPort;
        // The notification permission's status (0 undetermined).
        int64_t notificationAuthorization = 2;
        // A user's script: dial this number once logged in, hang up that many seconds after
        // the call was established, answer a ringing call after that many seconds.
        std::optional<std::string> dial;
        // When set, the user dials only once this says so (a cue from whoever runs the app).
        std::function<bool()> dialWhen;
        std::optional<double> hangUpAfter;
        std::optional<double> answerAfter;
    };

    struct Parts {
        platform::Runtime& runtime;
        VormelianState& state;
        ServerSettings& serverSettings;
        ApplicationState& applicationState;
        IceRelayGeography& geography;
        std::string serviceDomain{};
        RTPCallNamespaces namespaces{};
        std::function<void(const std::string&)> log{};
        // The app-group container: the live activities' file and the avatar entry the
        // activity's views read; none, no live activity.
        AppGroupContainer* container = nullptr;
        // The named timers the key tones' players use (the process's when none).
        NamedTimers* timers = nullptr;
    };

    HeadlessCalls(Parts parts, Options options);
    ~HeadlessCalls();

    // The hub's hooks.
    std::shared_ptr<RTPCallStanzaHandler> makeCallHandler(const std::shared_ptr<CommKitElementalStream>& stream);
    void joinMediaEngine(const std::shared_ptr<RTPCallStanzaHandler>& calls, const std::shared_ptr<RTPJingleHandlerProtocol>& relay,
                         const std::shared_ptr<RTPEndpointFactoryProtocol>& endpoints);
    // The hub the call manager reaches the session through; after it was made.
    void attach(const std::shared_ptr<ChatUniverse>& hub);

    // The app's call screens: the in-call screen, its alerts and the post-call screens.
    void setScreens(std::shared_ptr<CallScreens> screens);

    CallManager& manager() { return *manager_; }
    platform::AudioSession& audioSession() { return audioSession_; }
    // The app's audio manager; the voice engine holds it weakly.
    const std::shared_ptr<AudioManager>& audioManager() const { return audioManager_; }
    // What the microphone gives a recording at `rate`: the clip the calls hear, brought to that
    // rate; empty (silence) without one.
    std::vector<int16_t> microphoneClipAt(uint32_t rate) const;
    RTPCallEngine& engine() { return *engine_; }
    RTPManager& voice() { return *voice_; }
    platform::CallKitSystem& callKit() { return callKit_; }
    platform::PushKitSystem& pushKit() { return pushKit_; }
    platform::RemoteCommandCenter& remoteCommands() { return remoteCommands_; }
    // The live activities; none without a container.
    LiveActivityCenter* liveActivities() { return activities_.get(); }
    // The port VoIP pushes arrive on; 0 without one.
    uint16_t pushPort() const;

private:
    class Screens;

    Parts parts_;
    Options options_;
    platform::AudioSession audioSession_;
    std::shared_ptr<platform::SerialQueue> audioQueue_;
    // Where the key tones of sent touch tones play: the app's sound players on the audio manager
    // below, set once it is made; the manager reaches it weakly.
    std::shared_ptr<std::optional<SoundPlayer::Environment>> keyTones_ = std::make_shared<std::optional<SoundPlayer::Environment>>();
    std::shared_ptr<AudioManager> audioManager_;
    std::vector<int16_t> microphoneClip_;  // at `microphoneRate_`
    uint32_t microphoneRate_ = 0;
    std::shared_ptr<RTPManager> voice_;
    ZRObjectLibrarian librarian_;
    std::shared_ptr<RTPCallEngine> engine_;
    platform::CallKitSystem callKit_;
    platform::PushKitSystem pushKit_;
    platform::RemoteCommandCenter remoteCommands_;
    std::shared_ptr<Screens> screens_;
    std::shared_ptr<CallManager> manager_;
    std::shared_ptr<VoipPushHelper> pushHelper_;
    std::unique_ptr<LiveActivityCenter> activities_;
    std::shared_ptr<DynamicIslandHelper> dynamicIslandHelper_;
    std::unique_ptr<platform::VoipPushSideChannel> sideChannel_;
    std::weak_ptr<ChatUniverse> hub_;
    void makeLiveActivity();
    // The user's script.
    void followUserScript();
    std::vector<platform::ObserverToken> observers_;
    platform::TimerHandle dialTimer_;
    platform::TimerHandle userTimer_;
};

}  // namespace qv
