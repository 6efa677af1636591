#include "apps/quenvora/HeadlessCallScreens.h"

#include "apps/quenvora/HeadlessCalls.h"
#include "calls/CallManager.h"
#include "calls/RTPCall.h"
#include "calls/screens/InCallViewController.h"
#include "platform/audio/AudioSession.h"
#include "platform/ui/Application.h"
#include "session/ChatUniverse.h"
#include "session/CommKitMultiplexor.h"
#include "session/ElementalWorlds.h"
#include "session/QBTracker.h"
#include "session/SKReachability.h"
#include "session/VormelianState.h"
#include "session/ZREndpointProtocol.h"
#include "settings/Blacklist.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

HeadlessCallScreens::HeadlessCallScreens(Parts parts) : parts_(std::move(parts)) {}

std::shared_ptr<InCallScreen> HeadlessCallScreens::instantiateInCallScreen() {
    std::weak_ptr<HeadlessCallScreens> weak = weak_from_this();
    auto& calls = parts_.calls;
    InCallViewController::Links links;
    links.acceptCall = [&calls](const std::shared_ptr<RTPCall>& call) { calls.manager().acceptIncomingCall(call); };
    links.endCall = [&calls](const std::shared_ptr<RTPCall>& call) { calls.manager().endCall(call); };
    links.dismiss = [weak](const std::shared_ptr<InCallViewController>& screen) {
        auto self = weak.lock();
        auto presentation = self ? self->parts_.presentation.lock() : nullptr;
        if (presentation) presentation->dismissPresentedViewController(screen, {});
    };
    links.trackAppEvent = [](int event) { QBTracker::trackAppEvent(static_cast<QBAppEventType>(event)); };
    links.logEvent = [weak](const std::string& event) {
        if (auto self = weak.lock()) self->say("calls: event " + event);
    };
    links.audioRoute = [&calls] {
        InCallRules::AudioRouteTests tests;
        auto& session = calls.audioSession();
        for (const auto& output : session.currentOutputs()) {
            if (output.type == platform::kAudioSessionPortBuiltInSpeaker) tests.speakerRouteOverrideOn = true;
            if (output.type == platform::kAudioSessionPortHeadphones) tests.headsetOutputAvailable = true;
            if (output.type == platform::kAudioSessionPortBluetoothA2DP || output.type == platform::kAudioSessionPortBluetoothHFP) tests.bluetoothOutputAvailable = true;
        }
        const auto inputs = session.availableInputs();
        tests.audioInputCount = inputs ? static_cast<int>(inputs->size()) : 1;
        tests.buildInSpeakerAvailable = true;
        return tests;
    };
    links.requestSpeakerphone = [&calls] { calls.audioSession().overrideOutputAudioPort(platform::AudioSessionPortOverride::speaker); };
    links.releaseSpeakerphone = [&calls] { calls.audioSession().overrideOutputAudioPort(platform::AudioSessionPortOverride::none); };
    links.loopSound = [weak](const std::string& sound, bool vibrate) {
        if (auto self = weak.lock()) self->say("calls: sound \"" + sound + "\" loops" + (vibrate ? ", vibrating" : ""));
    };
    links.stopSound = [weak] {
        if (auto self = weak.lock()) self->say("calls: sound stops");
    };
    links.resolvePhone = [hub = parts_.hub, &main = parts_.runtime.mainQueue](const std::string& number,
                                                                              std::function<void(std::optional<std::string>)> done) {
        auto universe = hub.lock();
        auto world = universe ? universe->supplementalWorld() : nullptr;
        auto handler = world ? world->handler() : nullptr;
        if (!handler) return main.async([done] { done(std::nullopt); });
        handler->resolvePhone(
            number, [done](const std::optional<std::string>& location) { done(location); },
            [done](const std::shared_ptr<ZRStanza>&) { done(std::nullopt); });
    };
    links.blockListFull = [weak] {
        auto self = weak.lock();
        auto list = self && self->parts_.blockList ? self->parts_.blockList() : nullptr;
        return list && list->full();
    };
    links.block = [weak](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        auto self = weak.lock();
        auto list = self && self->parts_.blockList ? self->parts_.blockList() : nullptr;
        if (list) list->addWithEndpoints({endpoint});
    };
    links.isApplicationActive = [&application = parts_.application] {
        return application.applicationState() == ui::Application::State::Active;
    };
    links.networkTypeString = [] { return SKReachability::networkTypeString(); };
    links.requestMicrophoneAccess = [&calls, weak] {
        calls.audioSession().requestRecordPermission([weak](bool granted) {
            auto self = weak.lock();
            if (!self) return;
            self->parts_.runtime.mainQueue.async([weak, granted] {
                auto again = weak.lock();
                if (!again) return;
                if (auto screen = again->screen_.lock()) screen->microphoneAccessAnswered(granted);
            });
        });
    };
    links.openAppSettingsPage = [weak] {
        auto self = weak.lock();
        auto presentation = self ? self->parts_.presentation.lock() : nullptr;
        if (presentation) presentation->openAppSettingsPage();
    };
    links.hasRegularAds = parts_.hasRegularAds;
    links.usePinLock = [&state = parts_.state] { return state.usePinLock(); };
    auto screen = std::make_shared<InCallViewController>(std::move(links));
    screen_ = screen;
    return screen;
}

void HeadlessCallScreens::showModal(const std::shared_ptr<InCallScreen>& screen, int priority) {
    auto controller = std::dynamic_pointer_cast<ui::ViewController>(screen);
    auto presentation = parts_.presentation.lock();
    if (controller && presentation) presentation->showAgnosticModalViewController(controller, priority);
}

void HeadlessCallScreens::dismiss(const std::shared_ptr<InCallScreen>& screen, std::function<void()> completion) {
    auto controller = std::dynamic_pointer_cast<ui::ViewController>(screen);
    auto presentation = parts_.presentation.lock();
    if (!controller || !presentation) return parts_.runtime.mainQueue.async(std::move(completion));
    presentation->dismissPresentedViewController(controller, std::move(completion));
}

void HeadlessCallScreens::dismissUnknownOrPostCallTopViewControllerIfPresented(std::function<void()> completion) {
    auto presentation = parts_.presentation.lock();
    if (!presentation) return completion();
    presentation->dismissUnknownOrPostCallTopViewControllerIfPresented(std::move(completion));
}

void HeadlessCallScreens::showEmergencyServiceAlert(std::function<void()> completion) {
    auto presentation = parts_.presentation.lock();
    if (!presentation) return parts_.runtime.mainQueue.async(std::move(completion));
    presentation->showEmergencyServiceAlertWithCompletion(std::move(completion));
}

void HeadlessCallScreens::showMicAccessAlert() {
    if (auto presentation = parts_.presentation.lock()) presentation->showMicAccessAlert();
}

void HeadlessCallScreens::showAlert(const std::string& title, const std::string& message) {
    if (auto presentation = parts_.presentation.lock()) presentation->showAlertWithTitle(title, message, nullptr);
}

void HeadlessCallScreens::showPostCallScreenForCall(const std::shared_ptr<RTPCall>&) {}

}  // namespace qv
