/*
 * Builds the call stack from the bottom up: audio session and manager, voice engine, calls'
 * engine, then the call manager and its push helper, joined by callbacks in their link structures.
 * The session is reached through the weak `hub_`, locked at each use, so the callbacks cope with a
 * hub not yet attached or already gone. Stanza handlers made for a stream take effect once
 * `joinMediaEngine` gives them to the engine. Screen requests pass through a forwarding object,
 * which lets the call manager exist before the app's screens do. Teardown runs in a fixed order,
 * starting with pushes and ending with audio.
 */
#include "apps/quenvora/HeadlessCalls.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "calls/activity/DynamicIslandHelper.h"
#include "foundation/AppGroupContainer.h"
#include "foundation/ApplicationState.h"
#include "foundation/StringTable.h"
#include "platform/ui/Picture.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "media/audio/SoundPlayer.h"
#include "media/ice/RTPJingleInfoStanzaHandler.h"
#include "media/rtp/RTPManager.h"
#include "media/rtp/RTPQoSStats.h"
#include "platform/audio/AlsaAudioDevice.h"
#include "platform/audio/FileAudioDevice.h"
#include "platform/audio/Resampler.h"
#include "platform/calls/VoipPushSideChannel.h"
#include "session/ChatUniverse.h"
#include "session/CommKitMultiplexor.h"
#include "session/ServerSettings.h"
#include "session/VormelianState.h"

namespace qv {

// Hands the call manager's requests to the app's call screens once the app has made them;
// without them (the calls alone, as the end-to-end tests run them) the in-call screen and what
// would be shown exist only in the log.
class HeadlessCalls::Screens : public CallScreens {
public:
    // The in-call screen used while no target is set. Its type also serves as a mark: `showModal`
    // and `dismiss` recognise it by cast and keep it from a target that did not make it.
    class LoggedScreen : public InCallScreen {
    public:
        explicit LoggedScreen(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
        void setCall(const std::shared_ptr<RTPCall>& call, int mode, const std::optional<std::string>& ringtone) override {
            // The screen shares ownership of the call until `endCall` drops it or another call
            // replaces it.
            call_ = call;
            // Mode 1 is logged as ringing with the ringtone's name, or empty brackets when none is
            // given; other modes read as showing the call. The call must not be null when there is
            // a log, as its address is read here.
            if (log_) log_(std::string("calls: in-call screen ") + (mode == 1 ? "rings (" + ringtone.value_or("") + ")" : "shows the call") +
                           " for " + call->fromString());
        }
        std::shared_ptr<RTPCall> call() const override { return call_; }
        void switchToActiveCall() override {}
        void endCall() override { call_.reset(); }

    private:
        std::function<void(const std::string&)> log_;
        std::shared_ptr<RTPCall> call_;
    };

    Screens(platform::Queue& main, std::function<void(const std::string&)> log) : main_(main), log_(std::move(log)) {}
    // May be set at any time after construction, and null brings back the log-only behaviour.
    // Screens already handed out are not converted, so a logged one can still come back after a
    // target is set.
    void setTarget(std::shared_ptr<CallScreens> target) { target_ = std::move(target); }

    std::shared_ptr<InCallScreen> instantiateInCallScreen() override {
        return target_ ? target_->instantiateInCallScreen() : std::make_shared<LoggedScreen>(log_);
    }
    void showModal(const std::shared_ptr<InCallScreen>& screen, int priority) override {
        // Without a target, or for a logged screen, there is nothing to present and the request
        // ends here.
        if (target_ && !std::dynamic_pointer_cast<LoggedScreen>(screen)) target_->showModal(screen, priority);
    }
    void dismiss(const std::shared_ptr<InCallScreen>& screen, std::function<void()> completion) override {
        if (target_ && !std::dynamic_pointer_cast<LoggedScreen>(screen)) return target_->dismiss(screen, std::move(completion));
        // Queued rather than called, so the caller's `dismiss` returns before its completion runs.
        main_.async(std::move(completion));
    }
    void dismissUnknownOrPostCallTopViewControllerIfPresented(std::function<void()> completion) override {
        if (target_) return target_->dismissUnknownOrPostCallTopViewControllerIfPresented(std::move(completion));
        // With no screen to take down the completion runs at once, inside this call, unlike in
        // `dismiss`. It must hold a function, since calling an empty one throws.
        completion();
    }
    void showEmergencyServiceAlert(std::function<void()> completion) override {
        if (target_) return target_->showEmergencyServiceAlert(std::move(completion));
        say("emergency calls are not available");
        main_.async(std::move(completion));
    }
    void showMicAccessAlert() override {
        if (target_) return target_->showMicAccessAlert();
        say("Microphone access required");
    }
    void showAlert(const std::string& title, const std::string& message) override {
        if (target_) return target_->showAlert(title, message);
        say(title + ": " + message);
    }
    void showPostCallScreenForCall(const std::shared_ptr<RTPCall>& call) override {
        char text[240];
        // Loss figures are held as fractions, so 0.025 is printed as 2.5%. The text is cut at 239
        // characters plus the terminator, so a long address shortens the line instead of
        // overrunning the buffer.
        std::snprintf(text, sizeof text, "calls: call with %s ended after %.1f s; packet loss average %.1f%%, median %.1f%%, latest %.1f%%",
                      call->fromString().c_str(), call->duration(), loss[0] * 100, loss[1] * 100, loss[2] * 100);
        if (log_) log_(text);
        // The summary above is logged with or without a target, whereas the other requests are
        // logged only when no target takes them.
        if (target_) target_->showPostCallScreenForCall(call);
    }
    // The last loss figures of the voice engine (average, median, latest).
    double loss[3] = {0, 0, 0};

private:
    void say(const std::string& text) {
        if (log_) log_("calls: " + text);
    }
    platform::Queue& main_;
    std::function<void(const std::string&)> log_;
    std::shared_ptr<CallScreens> target_;
};

// Initialisation follows the order of declaration in the class: the session and queue must precede
// the audio manager that takes them, and `keyTones_` must exist before the touch-tone callback
// takes a weak pointer to it. That callback captures the log by value and the main queue by
// reference, not this object.
HeadlessCalls::HeadlessCalls(Parts parts, Options options)
    : parts_(std::move(parts)),
      options_(std::move(options)),
      audioSession_(parts_.runtime.notificationCenter),
      audioQueue_(std::make_shared<platform::SerialQueue>(AudioManager::kQueueName)),
      audioManager_(AudioManager::create({parts_.runtime, audioSession_, audioQueue_, nullptr,
                                          [&main = parts_.runtime.mainQueue, log = parts_.log,
                                           tones = std::weak_ptr<std::optional<SoundPlayer::Environment>>(keyTones_)](uint8_t code) {
                                              // The engine sends touch tones from the networking thread;
                                              // the local key tone plays from the main queue.
                                              main.async([log, code, tones] {
                                                  // Two things can be missing: the holder, once the
                                                  // destructor has reset it, and the environment
                                                  // inside it, until the constructor's body fills it.
                                                  // The tone is still logged in both cases.
                                                  if (auto env = tones.lock(); env && *env) SoundPlayer::playWithDtmfDigit(**env, code);
                                                  if (log) log("calls: touch tone " + std::to_string(code));
                                              });
                                          }})),
      callKit_(parts_.runtime.mainQueue) {
    // Filled only now because the environment needs the finished audio manager, while the
    // manager's callback needed the holder beforehand. The shared holder breaks that circle.
    keyTones_->emplace(SoundPlayer::environmentWith(parts_.runtime, audioManager_, parts_.applicationState,
                                                    parts_.timers ? *parts_.timers : NamedTimers::shared()));
    platform::VoiceProcessingIOFactory units;
    // The presence of a microphone path picks the file device, even if the clip then fails to
    // load; in that case `microphoneClip_` stays empty and its rate 0. The speaker path is read
    // only in this branch.
    if (options_.microphoneWav) {
        platform::FileAudioDevice::Config config;
        if (platform::FileAudioDevice::loadCapture(config, options_.microphoneWav->string())) {
            microphoneClip_ = config.capture;
            microphoneRate_ = config.captureRate;
        }
        // A clip shorter than the call starts again instead of running out.
        config.loopCapture = true;
        if (options_.speakerWav) config.renderPath = options_.speakerWav->string();
        // The configuration is captured by value, so each unit the factory makes starts from the
        // same clip and paths after this block has ended.
        units = [config]() -> std::unique_ptr<platform::VoiceProcessingIO> {
            return std::make_unique<platform::FileAudioDevice>(config);
        };
    } else {
        units = platform::defaultVoiceProcessingIOFactory(platform::FileAudioDevice::Config{});
    }
    voice_ = RTPManager::create({parts_.runtime, audioSession_, units}, audioManager_);
    // The service's intervals already known (the saved configuration); later ones the settings
    // hand to this engine as they come.
    const auto& settings = parts_.serverSettings;
    // An interval of 0 or less counts as not given and leaves the engine's own value in place; the
    // same holds for the two below.
    if (settings.rtpKeepAliveInterval() > 0) voice_->setKeepAliveInterval(settings.rtpKeepAliveInterval());
    if (settings.rtpRetryInterval() > 0) voice_->setRetryInterval(settings.rtpRetryInterval());
    if (settings.rtpCancelInterval() > 0) voice_->setCancelInterval(settings.rtpCancelInterval());

    RTPCallEngine::Parts engineParts{parts_.runtime, voice_, librarian_, parts_.serviceDomain, parts_.namespaces};
    engineParts.geography = &parts_.geography;
    if (options_.loopback) {
        const LocalAddress loopback(*SocketAddress::addressWithIp("127.0.0.1", 0), "lo");
        engineParts.interfaces = [loopback](const std::optional<SocketAddress>&) {
            return std::optional<std::vector<LocalAddress>>(std::vector<LocalAddress>{loopback});
        };
        engineParts.interfaceForAddress = [loopback](const SocketAddress&) { return std::optional<LocalAddress>(loopback); };
    }
    engine_ = RTPCallEngine::create(std::move(engineParts));

    // The call manager is given this forwarder, not the app's screens, so `setScreens` can change
    // the target later without touching the manager.
    screens_ = std::make_shared<Screens>(parts_.runtime.mainQueue, parts_.log);
    CallManager::Links links{parts_.runtime, callKit_, engine_, screens_};
    // No hub or no multiplexor counts as not logged in.
    links.isLogged = [this] {
        auto hub = hub_.lock();
        return hub && hub->multiplexor() && hub->multiplexor()->logged();
    };
    // Asked of the engine at each use, so the manager follows the handler set by the latest
    // `joinMediaEngine` and gets null before the first.
    links.callHandler = [this] { return engine_->callStanzaHandler(); };
    links.findOrCreateEndpoint = [this](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
        auto hub = hub_.lock();
        return hub ? hub->findOrCreateEndpointForString(text) : nullptr;
    };
    links.stopConnection = [this](bool background) {
        auto hub = hub_.lock();
        if (!hub || !hub->multiplexor()) return;
        // The app state has to be set before `stop`, while the multiplexor is still running.
        if (background) hub->multiplexor()->setAppState(2);
        hub->multiplexor()->stop();
    };
    // The settings are captured by reference and read at each request, so a change of subscription
    // or ringtone counts from the next request on. The objects behind `Parts` must therefore
    // outlive the call manager.
    links.useCallKit = [&state = parts_.state] { return state.paidSubActive(); };
    links.ringtone = [&state = parts_.state] { return state.ringtone(); };
    links.notificationContentMode = [&state = parts_.state] { return state.notificationContentMode(); };
    links.incrementCallCount = [&state = parts_.state] { state.incrementCallCount(); };
    links.resendInterval = [&settings = parts_.serverSettings] { return static_cast<double>(settings.userCallActionResendInterval()); };
    links.isActive = [&app = parts_.applicationState] { return app.isActive(); };
    links.isBackgrounded = [&app = parts_.applicationState] { return app.isBackgrounded(); };
    // Just the event's name reaches the log; its properties are dropped.
    links.logEvent = [log = parts_.log](const std::string& event, const platform::Value&) {
        if (log) log("calls: event " + event);
    };
    links.normalizeNumber = [](const std::string& text) { return CUtilPhoneNumberFormatter::sharedFormatter().normalizeNumber(text); };
    links.remoteCommands = &remoteCommands_;
    manager_ = CallManager::create(std::move(links));
    // Both the container and its URL are checked because `makeLiveActivity` dereferences them
    // unchecked. Without them `activities_` stays null, which `liveActivities` passes on.
    if (parts_.container && parts_.container->containerURL()) makeLiveActivity();

    // Has to come after the manager is made, since the push helper is given `manager_` by value
    // here.
    VoipPushHelper::Links pushLinks{pushKit_, manager_};
    pushLinks.setPushToken = [&state = parts_.state](std::optional<std::string> token) { state.setPushToken(std::move(token)); };
    pushLinks.useCallKit = [&state = parts_.state] { return state.paidSubActive(); };
    pushLinks.proxyHost = [domain = parts_.serviceDomain](const std::string& code) { return proxyHost(code, domain); };
    pushLinks.connectToHost = [this](const std::string& host) {
        auto hub = hub_.lock();
        if (hub && hub->multiplexor()) hub->multiplexor()->connectToHostString(host);
    };
    pushLinks.logEvent = [log = parts_.log](const std::string& event) {
        if (log) log("calls: event " + event);
    };
    pushHelper_ = VoipPushHelper::startIfNotificationsDetermined(options_.notificationAuthorization, std::move(pushLinks));
    // The observer shares ownership of the forwarder and does not capture this object. The keys
    // stand in the order of `loss`: index 0 average, 1 median, 2 latest, as the post-call line
    // prints them. A key absent from a notification leaves its earlier figure, while a value that
    // is not a number becomes 0.
    observers_.push_back(parts_.runtime.notificationCenter.addObserver(
        RTPQoSStats::kUpdatedNotification, nullptr, [screens = screens_](const platform::Notification& note) {
            const char* keys[] = {"averagePacketLoss", "medianPacketLoss", "latestPacketLoss"};
            for (int i = 0; i < 3; ++i) {
                if (const auto* value = note.userInfo.find(keys[i])) screens->loss[i] = value->realOr(0);
            }
        }));
    followUserScript();
    // A port of 0 is still a set option and opens the channel; `pushPort` then tells which port it
    // got. Failure to open is logged and not fatal: pushes can still come from the process itself,
    // and `pushPort` returns 0.
    if (options_.pushPort) {
        sideChannel_ = platform::VoipPushSideChannel::open(parts_.runtime.mainQueue, pushKit_, *options_.pushPort);
        if (!sideChannel_ && parts_.log) parts_.log("calls: the VoIP push port cannot be opened");
    }
}

void HeadlessCalls::makeLiveActivity() {
    // Made before the helper, whose links refer to it. The declaration order in the class also
    // makes the helper's pointer go first at destruction.
    activities_ = std::make_unique<LiveActivityCenter>(*parts_.container->containerURL() / "LiveActivities.json");
    DynamicIslandHelper::Links links{parts_.runtime, *activities_};
    links.handleCallEnded = [this](const std::shared_ptr<RTPCall>& call) { manager_->endCall(call); };
    // Showing the call from the activity takes the same path as answering it.
    links.showInCallScreen = [this](const std::shared_ptr<RTPCall>& call) { manager_->acceptIncomingCall(call); };
    links.notificationContentMode = [&state = parts_.state] { return state.notificationContentMode(); };
    // A missing endpoint, contact, photo or bitmap ends the chain with no picture instead of an
    // error.
    links.avatarPng = [](const RTPCall& call) -> std::optional<Bytes> {
        auto contact = call.endpoint() ? call.endpoint()->contact() : nullptr;
        auto photo = contact ? contact->smallRoundedPhoto() : nullptr;
        return photo && photo->bitmap() ? photo->bitmap()->pngData() : std::nullopt;
    };
    // No picture removes the entry, so one stored for an earlier caller does not stay for the
    // activity's views to read.
    links.writeAvatar = [container = parts_.container](const std::optional<Bytes>& png) {
        auto& suite = container->appUserDefaults();
        if (png) {
            suite.setObject(platform::Value(*png), DynamicIslandHelper::kAvatarKey);
        } else {
            suite.removeObjectForKey(DynamicIslandHelper::kAvatarKey);
        }
        suite.synchronize();
    };
    links.anonymousCaller = StringTable::main().localizedString("Anonymous");
    dynamicIslandHelper_ = DynamicIslandHelper::create(std::move(links));
}

// Push sources go first, so no new call arrives during teardown. The calls are destroyed next,
// while the engine and the manager are still there; the handler is null if none was ever joined.
HeadlessCalls::~HeadlessCalls() {
    sideChannel_.reset();
    pushHelper_.reset();
    if (auto handler = engine_->callStanzaHandler()) handler->destroyAllCalls();
    // A step on the audio manager's queue may hold the manager: it ends here, while the session
    // it reaches is still alive, and the manager with it. A sound still playing through the
    // manager (a tone preview whose screen outlives the app) is stopped first, so that its stop
    // does not come later and reach the session after it has gone.
    SoundPlayer::stopAllThrough(*audioManager_);
    // Let go before the manager because the environment was built from it. A touch tone still
    // waiting on the main queue then finds no environment and is just logged.
    keyTones_.reset();
    audioManager_.reset();
    // The queue is serial, so the empty step returns only after those queued before it have
    // finished. Running this destructor on that same queue would wait for itself.
    audioQueue_->sync([] {});
}

// The new handler knows the engine, but the engine does not use it until `joinMediaEngine` is
// called with it.
std::shared_ptr<RTPCallStanzaHandler> HeadlessCalls::makeCallHandler(const std::shared_ptr<CommKitElementalStream>& stream) {
    return QVRNStanzaHandler::initWithStream<RTPCallStanzaHandler>(stream, engine_);
}

void HeadlessCalls::joinMediaEngine(const std::shared_ptr<RTPCallStanzaHandler>& calls,
                                    const std::shared_ptr<RTPJingleHandlerProtocol>& relay,
                                    const std::shared_ptr<RTPEndpointFactoryProtocol>& endpoints) {
    engine_->setCallStanzaHandler(calls);
    // A relay handler of any other type, or a null one, becomes null here and is set as such,
    // replacing the one from an earlier session.
    engine_->setJingleStanzaHandler(std::dynamic_pointer_cast<RTPJingleInfoStanzaHandler>(relay));
    engine_->setEndpointFactory(endpoints);
}

std::vector<int16_t> HeadlessCalls::microphoneClipAt(uint32_t rate) const {
    // The empty check comes first because the stored rate is 0 without a clip and must not reach
    // the resampler. As an example, one second recorded at 16000 and asked for at 48000 goes from
    // 16000 samples to about 48000.
    if (microphoneClip_.empty() || microphoneRate_ == rate) return microphoneClip_;
    return platform::Resampler::convert(microphoneClip_, microphoneRate_, rate);
}

uint16_t HeadlessCalls::pushPort() const { return sideChannel_ ? sideChannel_->port() : 0; }

// Until this is called, the links see no hub: the login check answers false, endpoint lookups give
// null, and requests to stop or connect do nothing.
void HeadlessCalls::attach(const std::shared_ptr<ChatUniverse>& hub) { hub_ = hub; }

void HeadlessCalls::setScreens(std::shared_ptr<CallScreens> screens) { screens_->setTarget(std::move(screens)); }

// The three options are independent. Answering and hanging up keep their timer in the same
// `userTimer_`: with 2 and 10, a call ringing at second 0 is answered at 2, and if it is
// established at 3 the hang-up is set for 13.
void HeadlessCalls::followUserScript() {
    auto& center = parts_.runtime.notificationCenter;
    auto& clock = parts_.runtime.clock;
    auto after = [](double value) {
        // Goes through seconds as a double so that fractions count: 2.5 means two and a half
        // seconds, cut down to whole clock ticks.
        return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(value));
    };
    if (options_.dial) {
        // Dials once the session is logged in and the account has its number (and the cue, if
        // any, came), asking every second.
        dialTimer_ = clock.scheduleRepeating(after(1.0), [this] {
            // Each early return leaves the repeating timer in place, so the conditions are tried
            // afresh a second later, with no limit on the number of tries.
            if (options_.dialWhen && !options_.dialWhen()) return;
            auto hub = hub_.lock();
            if (!hub || !hub->multiplexor() || !hub->multiplexor()->logged() || !engine_->callStanzaHandler()) return;
            auto profile = hub->account() ? hub->account()->vCardInfo() : nullptr;
            if (!profile || profile->phoneNumber().empty()) return;
            // The handle is given up before dialling, to end the repetition so that the number is
            // dialled once.
            dialTimer_ = {};
            if (parts_.log) parts_.log("calls: dialling " + *options_.dial);
            manager_->makeCall(hub->findOrCreateEndpointForString(*options_.dial));
        });
    }
    if (options_.hangUpAfter) {
        observers_.push_back(center.addObserver(RTPCallStanzaHandler::kCallEstablished, nullptr, [this, after](const platform::Notification& note) {
            auto call = note.objectAs<RTPCall>();
            if (!call) return;
            if (parts_.log) parts_.log("calls: call with " + call->fromString() + " established");
            // The timer holds the call weakly, so waiting does not keep a finished call alive; if
            // it has gone by then, there is nothing to hang up.
            std::weak_ptr<RTPCall> weak = call;
            userTimer_ = parts_.runtime.clock.schedule(after(*options_.hangUpAfter), [this, weak] {
                if (auto ending = weak.lock()) manager_->endCall(ending);
            });
        }));
    }
    if (options_.answerAfter) {
        observers_.push_back(center.addObserver(RTPCallStanzaHandler::kCallIncoming, nullptr, [this, after](const platform::Notification& note) {
            std::weak_ptr<RTPCall> weak = note.objectAs<RTPCall>();
            userTimer_ = parts_.runtime.clock.schedule(after(*options_.answerAfter), [this, weak] {
                auto call = weak.lock();
                // During the delay the caller may have given up, or the call may have been
                // answered another way. Only one that still exists and is still incoming is
                // accepted.
                if (!call || call->state() != RTPCallState::incoming) return;
                if (parts_.log) parts_.log("calls: answering " + call->fromString());
                manager_->acceptIncomingCall(call);
            });
        }));
    }
}

}  // namespace qv
