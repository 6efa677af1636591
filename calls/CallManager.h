#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/CallScreens.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/Value.h"
#include "platform/calls/CallKit.h"
#include "platform/calls/RemoteCommandCenter.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

class CallKitProviderDelegate;
class RTPCall;
class RTPCallEngine;
class RTPCallStanzaHandler;
class RemoteEventsHelper;

// The one coordinator of the user's call: turns a dial request into an outbound call, decides
// for every incoming call whether the platform's call screen (CallKit) or the app's own screen
// rings, reports calls a VoIP push announced to CallKit before any signalling exists, repeats
// the user's answer or hang-up until the call moves on, declines a ringing call after 30 s,
// presents and dismisses the in-call screen, asks for the post-call screen, and stops the
// connection when the app is in the background with no call.
//
// It learns of calls through the "rtp.call.*" notifications and through the push handler, the
// CallKit delegate and the screens. An incoming call that comes while a call is on the screen is
// declined at once; so is a ringing call no screen shows when another one starts to ring. A call's `end` posts "rtp.call.terminated" before it
// returns, so every operation that ends a call leaves the manager consistent first.
// Main queue only. Holds the in-call screen, its timers, the provider, its delegate, the
// controller and the calls it names strongly; observers and timers hold it weakly.
class CallManager : public std::enable_shared_from_this<CallManager> {
public:
    enum class State : int64_t { idle = 0, inCall = 1 };
    enum class NextCallActionState { none, accept, decline };

    static constexpr double kAutoDeclineSeconds = 30.0;
    static constexpr double kReportWaitTick = 0.3;
    static constexpr double kReportWaitLimit = 10.0;
    static constexpr double kPendingActionDelay = 0.1;
    static constexpr double kPostCallDelay = 0.5;
    static constexpr int kInCallScreenPriority = 3;
    static constexpr const char* kEndCallSound = "end-call";
    static constexpr const char* kRemoteCommandNotification = "RemoteCommandNotification";
    static constexpr const char* kNoCreditsNotification = "No credits received";
    static constexpr const char* kContactsUpdatedNotification = "ContactsUpdated";
    static constexpr const char* kWillTerminateNotification = "UIApplicationWillTerminateNotification";
    static constexpr const char* kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
    // The tracker's fixed app event of an auto-declined call.
    static constexpr int kAutoDeclineAppEvent = 8;

    // What the manager uses of the rest of the app.
    struct Links {
        platform::Runtime& runtime;
        platform::CallKitSystem& callKit;
        std::shared_ptr<RTPCallEngine> engine{};
        std::shared_ptr<CallScreens> screens{};
        // The session.
        std::function<bool()> isLogged{};
        std::function<std::shared_ptr<RTPCallStanzaHandler>()> callHandler{};
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string&)> findOrCreateEndpoint{};
        // Tells the connection the app is in the background (when it is), then stops it.
        std::function<void(bool background)> stopConnection{};
        // The "reason" of "call_attempt_outbound" for a contact's endpoint ("native_contact",
        // "non_native_contact_permission_granted" or "..._denied"); none: not logged.
        std::function<std::optional<std::string>(const ZREndpointProtocol&)> outboundAttemptReason{};
        // The contact's own ring tone, when it has one.
        std::function<std::optional<std::string>(const ZREndpointProtocol&)> contactRingTone{};
        // Preferences.
        std::function<bool()> useCallKit{};
        std::function<std::string()> ringtone{};
        std::function<int64_t()> notificationContentMode{};
        std::function<void()> incrementCallCount{};
        // The service's resend interval of the user's answer or hang-up, seconds.
        std::function<double()> resendInterval{};
        // The application.
        std::function<bool()> isActive{};
        std::function<bool()> isBackgrounded{};
        std::function<void(std::function<void(bool)>)> requestRecordPermission{};
        std::function<void(const std::string& sound)> playSound{};
        std::function<void(const std::string& event, const platform::Value& info)> logEvent{};
        std::function<void(int)> trackAppEvent{};
        // The audio session as CallKit hands it over.
        std::function<void()> prepareForCallKitAudio{};
        std::function<void(bool active)> callKitAudioSession{};
        // The caller of a push and of a call compare as normalised numbers.
        std::function<std::string(const std::string&)> normalizeNumber{};
        // The PNG of the app image "callkiticon", when it has one.
        std::optional<Bytes> callKitIcon{};
        // The headset and lock-screen commands; none: no remote commands.
        platform::RemoteCommandCenter* remoteCommands = nullptr;
    };

    static std::shared_ptr<CallManager> create(Links links);
    // The app's manager (none before the app made it).
    static std::shared_ptr<CallManager> instance();
    static void setInstance(std::shared_ptr<CallManager> manager);

    explicit CallManager(Links links);
    ~CallManager();
    CallManager(const CallManager&) = delete;
    CallManager& operator=(const CallManager&) = delete;

    State state() const { return state_; }
    void setState(State state) { state_ = state; }
    void acceptIncomingCall(const std::shared_ptr<RTPCall>& call) { showInCallScreen(call); }
    void endCall(const std::shared_ptr<RTPCall>& call) { handleCallEnded(call); }

    void makeCall(const std::shared_ptr<ZREndpointProtocol>& endpoint);
    void reportIncomingCall(const std::optional<std::string>& caller);
    void reportPlaceholderIncomingCall();
    void handleCallEnded(const std::shared_ptr<RTPCall>& call);
    void showInCallScreen(const std::shared_ptr<RTPCall>& call);
    void stopNetworkIfIdle();
    void resetIncomingCall();

    const std::optional<std::string>& reportedCallUUID() const { return reportedCallUUID_; }
    const std::shared_ptr<RTPCall>& incomingCall() const { return incomingCall_; }
    const std::optional<std::string>& lastInitiator() const { return lastInitiator_; }
    NextCallActionState nextCallAction() const { return nextCallAction_; }
    void setNextCallAction(NextCallActionState action) { nextCallAction_ = action; }
    const std::shared_ptr<RTPCall>& userCall() const { return userCall_; }
    const std::shared_ptr<InCallScreen>& callViewController() const { return callViewController_; }
    bool isNoCreditsReported() const { return isNoCreditsReported_; }
    const std::shared_ptr<platform::CXProvider>& callProvider() const { return callProvider_; }
    bool hasBackgroundTask() const { return backgroundTask_; }
    void endBackgroundTask() { backgroundTask_ = false; }
    // The ring tone changed: the provider is built again.
    void ringtoneChanged();

    // Removes "+", "-", " ", "(" and ")".
    static std::string stripPhoneNumberFormatting(std::string_view text);
    platform::CXCallUpdate callUpdate(const std::shared_ptr<RTPCall>& call);

    const Links& links() const { return links_; }

private:
    void configureCallKitIfNeeded();
    void updateProviderRingtone();
    void updateRingtone(const ZREndpointProtocol& endpoint);
    std::string ringtone(const std::shared_ptr<RTPCall>& call);
    void registerObservers();
    void onIncomingCall(const platform::Notification& note);
    void handleNewIncomingCall(const std::shared_ptr<RTPCall>& call);
    void reportIncomingCallToCallKit(const std::shared_ptr<RTPCall>& call);
    void showIncomingCallScreen(const std::shared_ptr<RTPCall>& call);
    void presentInCallScreen(const std::shared_ptr<RTPCall>& call);
    std::shared_ptr<InCallScreen> inCallScreen();
    void answerUserCall();
    void endUserCall();
    void finishUserAction();
    // Repeats `step` once the resend interval has passed (the user's answer or hang-up).
    void resendUserAction(void (CallManager::*step)());
    void startAutoDeclineTimer(const std::shared_ptr<RTPCall>& call);
    void onCallTerminated(const platform::Notification& note);
    void showPostCallScreenIfNeeded(const std::shared_ptr<RTPCall>& call);
    void refreshReportedCall();
    void didReportIncomingCall(const std::optional<std::string>& error, bool isFirstReport, const std::string& uuid);
    void endEstablishedCalls();
    void onDidEnterBackground();
    void beginBackgroundTaskIfNeeded();
    void logOutboundCallAttempt(const ZREndpointProtocol& endpoint);
    platform::Clock::Duration seconds(double value) const;
    std::string localized(const std::string& text) const { return text; }

    Links links_;
    State state_ = State::idle;
    std::vector<platform::ObserverToken> observers_;
    std::shared_ptr<InCallScreen> callViewController_;
    platform::TimerHandle autoCallDeclineTimer_;
    std::weak_ptr<RTPCall> autoDeclineCall_;  // the call `autoCallDeclineTimer_` ends
    std::shared_ptr<RTPCall> userCall_;
    platform::TimerHandle userActionPendingTimer_;
    platform::TimerHandle reportWaitTimer_;
    bool backgroundTask_ = false;
    NextCallActionState nextCallAction_ = NextCallActionState::none;
    std::shared_ptr<platform::CXCallController> callController_;
    std::shared_ptr<platform::CXProvider> callProvider_;
    std::shared_ptr<CallKitProviderDelegate> callProviderDelegate_;
    std::optional<std::string> reportedCallUUID_;
    std::shared_ptr<RTPCall> incomingCall_;
    std::optional<std::string> lastInitiator_;
    bool callKitConfigured_ = false;
    bool isNoCreditsReported_ = false;
    std::optional<double> resendInterval_;
    std::shared_ptr<RemoteEventsHelper> remoteEventsHelper_;
};

}  // namespace qv
