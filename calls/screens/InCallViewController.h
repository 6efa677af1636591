#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calls/CallScreens.h"
#include "calls/screens/InCallRules.h"
#include "foundation/views/BannerAdHolderVCProtocol.h"
#include "foundation/views/PresentationFlags.h"
#include "platform/Clock.h"
#include "platform/KeyValueObserving.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/RoutePickerView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class RTPCall;
class SwipeToActionView;
class ZRContactProtocol;
class ZREndpointProtocol;

// The full-screen view of the user's one call: the ringing layout of an incoming call (photo,
// name, number or location, accept, decline and the block-caller swipe), and the call layout
// (name, location, status or elapsed time, connection line, network warning, the button panel
// of mute, keypad, route and hold, or the touch-tone keypad). It follows the call through its
// properties and the call notifications and acts only through `Links`; the call manager decides
// what comes after the call. Main queue only; property changes from the call's networking thread
// are handed to the main queue.
class InCallViewController : public platform::ui::ViewController, public InCallScreen, public BannerAdHolderVCProtocol,
                            public PresentationFlags {
public:
    // What the screen reaches outside itself. Every member may be left empty.
    struct Links {
        std::function<void(const std::shared_ptr<RTPCall>&)> acceptCall;  // the call manager's
        std::function<void(const std::shared_ptr<RTPCall>&)> endCall;     // the call manager's
        std::function<void(const std::shared_ptr<InCallViewController>&)> dismiss;
        std::function<void(int event)> trackAppEvent;          // the service's event tracker
        std::function<void(const std::string& event)> logEvent;  // analytics
        // The audio manager's route tests, read on its serial queue when `enqueueAudio` is given
        // (the queue's `enqueue`); without it the route is read at once on the main queue.
        std::function<InCallRules::AudioRouteTests()> audioRoute;
        std::function<void(std::function<void()>)> enqueueAudio;
        // Makes the system's route button (over the audio session), kept hidden in the screen;
        // the route button opens its menu when there are several inputs.
        std::function<std::shared_ptr<platform::ui::RoutePickerView>()> makeRoutePicker;
        std::function<void()> requestSpeakerphone;
        std::function<void()> releaseSpeakerphone;
        std::function<void(const std::string& sound, bool vibrate)> loopSound;
        // The preference that vibrates the ring of an incoming call in the foreground.
        std::function<bool()> vibrateInForeground;
        std::function<void()> stopSound;
        // The caller-id look-up; the answer (none on failure) comes on the main queue.
        std::function<void(const std::string& number, std::function<void(std::optional<std::string>)>)> resolvePhone;
        std::function<bool()> blockListFull;
        std::function<void(const std::shared_ptr<ZREndpointProtocol>&)> block;
        std::function<bool()> isApplicationActive;
        // The connection line's text when the call is not encrypted and has no Wi-Fi address.
        std::function<std::string()> networkTypeString;
        // Asks for the microphone once a call is established; the answer goes to
        // `microphoneAccessAnswered` on the main queue.
        std::function<void()> requestMicrophoneAccess;
        std::function<void()> openAppSettingsPage;
        // The account's profile shows regular ads; the banner's height at the in-call placement.
        std::function<bool()> hasRegularAds;
        std::function<double()> bannerHeight;
        // The passcode lock preference: a locked app shows the call full screen.
        std::function<bool()> usePinLock;
        std::function<bool()> showSRTPUI;
        // The endpoint for a number or address, looked up afresh (contacts rebuilt on
        // "ContactsUpdated" leave old endpoints without their contact); none: the call's own.
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string&)> findOrCreateEndpoint;
    };

    // Tracker app events.
    static constexpr int kIncomingAppEvent = 6;
    static constexpr int kOutgoingAppEvent = 5;
    static constexpr int kLiveAppEvent = 7;
    static constexpr double kBlockDelaySeconds = 1.0;
    static constexpr double kSessionLossSeconds = 15.0;
    static constexpr double kCommandOverlaySeconds = 2.0;

    explicit InCallViewController(Links links);
    // Waits until a blur in progress has been handed to the main queue (tests).
    void waitForBlur() { blurQueue_.sync([] {}); }
    ~InCallViewController() override;

    // InCallScreen.
    void setCall(const std::shared_ptr<RTPCall>& call, int mode, const std::optional<std::string>& ringtone) override;
    std::shared_ptr<RTPCall> call() const override { return call_; }
    void switchToActiveCall() override;
    void endCall() override;

    void prepareForCall();

    // The banner: placement 4 ("in-call"), shown only on an answered call when the profile has
    // regular ads.
    static constexpr int64_t kBannerAdPlacement = 4;
    std::shared_ptr<platform::ui::View> adBannerHolderView() override;
    std::shared_ptr<platform::ui::ViewController> selfAsVC() override { return self(); }
    int64_t bannerAdPlacement() const override { return kBannerAdPlacement; }
    bool displaysAd() const;
    bool isModalPresentable() const override { return !(links_.usePinLock && links_.usePinLock()); }
    // Shown as a sheet: only on a pad, and only when presentable.
    bool isModalActive() const;
    std::string adSlotName() const;
    // The microphone permission's answer once the call was established: refused shows the
    // no-microphone notice, whose tap opens the app's settings.
    void microphoneAccessAnswered(bool granted);
    int screenMode() const { return screenMode_; }
    int currentSpeakerDisplayMode() const { return currentSpeakerDisplayMode_; }
    const std::string& additionalNumber() const { return additionalNumber_; }
    // The status texts shown under the name for the current call, in order, each change once (tests).
    const std::vector<std::string>& shownStatuses() const { return shownStatuses_; }
    // The session's logged-in state changed.
    void sessionLoggedChanged(bool logged);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& coordinator) override;
    // A route evaluation is queued on the audio queue and not yet drawn.
    bool isAudioRequestInProgress() const { return isAudioRequestInProgress_; }
    bool isRoutePickerEnabled() const { return isRoutePickerEnabled_; }

private:
    std::shared_ptr<InCallViewController> self();
    std::weak_ptr<InCallViewController> weakSelf() { return self(); }
    void setActiveCall(const std::shared_ptr<RTPCall>& call);
    void setScreenMode(int mode, const std::optional<std::string>& ringtone);
    void updateView();
    void configureScreenForActiveCall();
    void trackOnce(int event);
    void onStateUpdated();
    void onMutedUpdated();
    void onOnHoldUpdated();
    void updateCallTime();
    void onCallEstablished();
    void startMonitorQos();
    void stopMonitorQos();
    void recalculateWarning();
    void suppressWarning();
    void styleSpeakerButton();
    void applyRoute(const InCallRules::AudioRouteTests& tests);
    void fitButtonWidths();
    void updateSecureInfo();
    void reloadContactData();
    void updateCallLocation();
    void updateBlockCaller();
    void loopSound(const std::string& name, bool vibrate);
    void stopSound();
    void releaseSpeakerIfNeeded();
    void startCallTimer();
    void stopCallTimer();
    void removeNotifications();
    void showDialpad();
    void showButtons();
    void onNumberButton(int tag);
    void onAccept();
    void onEndCall();
    void onMute();
    void onHold();
    void onSpeaker();
    void onBlockCaller();
    void onRemoteCommand(int64_t command);
    void showCommandOverlay(const std::string& title, const std::string& icon);
    void startRingAnimation();
    void updateBgImage();
    double now() const;

    std::shared_ptr<platform::ui::Button> makeRoundButton(const std::string& identifier, const std::string& image);
    std::shared_ptr<platform::ui::View> makePanelButton(const std::string& identifier, std::shared_ptr<platform::ui::Button>& button,
                                                        std::shared_ptr<platform::ui::Label>& caption);

    Links links_;
    std::shared_ptr<RTPCall> call_;
    int screenMode_ = 0;
    int previousScreenMode_ = 0;
    std::optional<std::string> requestedRingtone_;
    std::string playingSound_;
    bool requestedSpeaker_ = false;
    int currentSpeakerDisplayMode_ = -1;
    bool isRoutePickerEnabled_ = false;
    bool isAudioRequestInProgress_ = false;
    // A route change came while an evaluation was on its way.
    bool reevaluateRoute_ = false;
    platform::TimerHandle rotationTimer_;
    platform::ObserverToken foregroundObserver_;
    // The widths of the round buttons, the keypad's keys and what lines up with them (their
    // heights follow): narrower on a short screen, where the discs stay round.
    struct SizedButton {
        platform::ui::ConstraintRef width;
        std::shared_ptr<platform::ui::View> view;
    };
    std::vector<SizedButton> buttonWidthConstraints_;
    // The gaps above the caller's details and the warning, and the photo's size: tighter on a
    // short screen, so that the details and the warning stay clear of the buttons and the keypad.
    platform::ui::ConstraintRef contactTopConstraint_, warningTopConstraint_, photoWidthConstraint_, photoHeightConstraint_;
    platform::TimerHandle callTimer_;
    bool monitoringQos_ = false;
    double latestPacketLoss_ = 0;
    double doNotCalculateLossLabelUntil_ = 0;
    std::string additionalNumber_;
    std::vector<std::string> shownStatuses_;
    std::shared_ptr<ZRContactProtocol> displayedContact_;
    std::string displayedName_;
    bool contactShown_ = false;
    std::optional<std::string> phoneLocation_;
    bool locationUpdateIsInProgress_ = false;
    platform::TimerHandle xmppChannelLossTimer_;
    bool lossTimerArmed_ = false;
    platform::TimerHandle blockTimer_;
    // Tracker events already queued for the shown call: each counts once per call.
    std::set<int> trackedEvents_;

    std::vector<platform::PropertyObservationToken> propertyObservations_;
    std::vector<platform::ObserverToken> callObservers_;
    platform::ObserverToken qosObserver_;
    platform::ObserverToken routeObserver_;
    platform::ObserverToken remoteCommandObserver_;
    platform::ObserverToken contactsObserver_;
    platform::ObserverToken blockListObserver_;
    std::shared_ptr<platform::ui::View> commandOverlay_;
    platform::TimerHandle commandOverlayTimer_;

    // Views.
    std::shared_ptr<platform::ui::ImageView> imageBackground_, imageContact_, imageContactIncoming_;
    std::shared_ptr<platform::ui::ImageView> ringCircle0_, ringCircle1_;
    std::shared_ptr<platform::ui::Label> labelContactName_, labelLocation_, labelTime_, labelSecureInfo_, warningLabel_;
    std::shared_ptr<platform::ui::Label> labelContactNameIncoming_, labelPhoneNumberIncoming_, labelDecline_, labelAccept_;
    std::shared_ptr<platform::ui::Label> labelMute_, labelKeypad_, labelSpeak_, labelHold_;
    std::shared_ptr<platform::ui::Button> buttonMute_, buttonKeypad_, buttonSpeaker_, buttonHold_, buttonEnd_, buttonAccept_, buttonDecline_;
    // Beside the end button while the keypad is up, with an empty twin on the other side that
    // keeps the end button in the middle.
    std::shared_ptr<platform::ui::Button> buttonHide_;
    std::shared_ptr<platform::ui::View> hideTwin_;
    std::shared_ptr<platform::ui::StackView> contactInfo_;
    std::shared_ptr<platform::ui::View> inCallContent_, viewButtons_, viewDialpad_, incomingView_;
    std::shared_ptr<SwipeToActionView> blockCallerView_;
    std::shared_ptr<platform::ui::Button> noMicAccessAlertView_;
    std::shared_ptr<platform::ui::RoutePickerView> audioRouterPickerView_;
    std::weak_ptr<platform::ui::View> weakAdBannerHolderView_;
    // The blurred backdrop: its source and the size it was made for, and the queue that blurs.
    platform::ui::PictureRef backgroundOriginalImage_;
    platform::ui::Size blurredSize_;
    platform::SerialQueue blurQueue_{"incall.blur"};
    platform::ui::ConstraintRef adBannerHolderHeightConstraint_;
};

}  // namespace qv
