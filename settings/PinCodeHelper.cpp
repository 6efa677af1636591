/*
 * Decides when the passcode screen and the cover view appear, as a state machine driven by app
 * notifications. A normal run goes from inactive to scheduled, active and visible; biometrics may
 * lead on through authenticating to success or failure, and dismissal returns to inactive. An
 * accepted call moves it to postponed, from where the end of the post-call screen starts it again.
 * The host app supplies the screens, settings and biometric check through the parts, and delayed
 * callbacks hold the helper weakly.
 */
#include "settings/PinCodeHelper.h"

#include <chrono>

namespace qv {

std::string PinCodeHelper::biometryName(platform::BiometryType type) {
    switch (type) {
        case platform::BiometryType::touchID: return "TouchID";
        case platform::BiometryType::faceID: return "FaceID";
        case platform::BiometryType::none: break;
    }
    return "Unknown";
}

std::string PinCodeHelper::biometryIcon(platform::BiometryType type) {
    switch (type) {
        case platform::BiometryType::touchID: return "ic_touchid_40x40";
        case platform::BiometryType::faceID: return "ic_faceid_40x40";
        case platform::BiometryType::none: break;
    }
    return "";
}

std::shared_ptr<PinCodeHelper> PinCodeHelper::make(Parts parts) {
    auto helper = std::make_shared<PinCodeHelper>(std::move(parts));
    // Needs an owning shared_ptr, because start() calls shared_from_this().
    helper->start();
    return helper;
}

PinCodeHelper::PinCodeHelper(Parts parts) : parts_(std::move(parts)) {}

void PinCodeHelper::start() {
    std::weak_ptr<PinCodeHelper> weak = shared_from_this();
    // The raw pointer is used only to store the tokens while start() runs; the registered
    // callbacks keep the weak one. lockOn() is asked at each notification, so a changed setting
    // counts from the next one.
    auto observe = [this, weak](const char* name, std::function<void(PinCodeHelper&)> effect) {
        observers_.push_back(parts_.runtime.notificationCenter.addObserver(
            name, nullptr, [weak, effect = std::move(effect)](const platform::Notification&) {
                auto self = weak.lock();
                if (self && self->lockOn()) effect(*self);
            }));
    };
    observe(kWillResignActiveNotification, [](PinCodeHelper& self) {
        if (self.parts_.setAppResignActiveTimestamp) self.parts_.setAppResignActiveTimestamp(self.nowSeconds());
        // A system biometric prompt can itself make the app resign active, so no cover is put up
        // while authenticating.
        if (self.state_ != State::authenticating) self.addCoverView();
    });
    observe(kWillTerminateNotification, [](PinCodeHelper& self) {
        if (self.parts_.setAppResignActiveTimestamp) {
            // Backdated so that the minimum delay in shouldAskPasscode has already run out at the
            // next launch; the configured interval still counts.
            self.parts_.setAppResignActiveTimestamp(self.nowSeconds() - kAppearanceMinDelay);
        }
    });
    observe(kDidFinishLaunchingNotification, [](PinCodeHelper& self) { self.transition(State::scheduled); });
    observe(kDidBecomeActiveNotification, [](PinCodeHelper& self) { self.transition(State::scheduled); });
    // Postpones from whatever state it is in. Becoming active then schedules nothing, since
    // scheduling is accepted only from inactive.
    observe("pushAcceptCallNotification", [](PinCodeHelper& self) {
        self.biometricsAllowed_ = false;
        self.state_ = State::postponed;
    });
    observe("didDismissPostcallScreenNotification", [](PinCodeHelper& self) {
        if (self.state_ != State::postponed) return;
        // Set directly because transition(State::inactive) would also allow biometrics again and
        // take the cover off.
        self.state_ = State::inactive;
        self.transition(State::scheduled);
    });
    observe("rtp.call.terminated", [](PinCodeHelper& self) { self.biometricsAllowed_ = true; });
    observe("iap.didstart.notification", [](PinCodeHelper& self) { self.appearanceDisabled_ = true; });
    observe("iap.didend.notification", [](PinCodeHelper& self) { self.appearanceEnded(); });
    observe("location.permission.begin", [](PinCodeHelper& self) { self.appearanceDisabled_ = true; });
    observe("location.permission.end", [](PinCodeHelper& self) { self.appearanceEnded(); });
}

void PinCodeHelper::appearanceEnded() {
    if (!appearanceDisabled_) return;
    std::weak_ptr<PinCodeHelper> weak = shared_from_this();
    // The flag stays set until the app is active again, so an activation handled before then does
    // not bring up the passcode. A wait of 0 means no time limit.
    whenAppActive(0, [weak](bool) {
        if (auto self = weak.lock()) self->appearanceDisabled_ = false;
    });
}

double PinCodeHelper::nowSeconds() const {
    return std::chrono::duration<double>(parts_.runtime.clock.wallNow().time_since_epoch()).count();
}

bool PinCodeHelper::shouldAskPasscode() const {
    const double now = nowSeconds();
    const double resigned = parts_.appResignActiveTimestamp ? parts_.appResignActiveTimestamp() : 0;
    const double interval = parts_.askPinInterval ? static_cast<double>(parts_.askPinInterval()) : 0;
    // Both tests are strict. With a resign time of 1000 and an interval of 60, the first fails at
    // 1060 and passes at 1061, where the 61 seconds away must also exceed kAppearanceMinDelay.
    return resigned + interval < now && now - resigned > kAppearanceMinDelay;
}

bool PinCodeHelper::biometricsPossible() const {
    return parts_.canUseBiometrics && biometricsAllowed_ && parts_.usePinBiometrics && parts_.usePinBiometrics();
}

// Most targets are accepted from a single state and otherwise ignored, so late or repeated
// notifications do no harm to the sequence. Postponed and inactive are accepted from any state.
void PinCodeHelper::transition(State to) {
    switch (to) {
        case State::scheduled:
            if (state_ != State::inactive) return;
            // When no passcode is due, the cover put up on resigning comes off and the state stays
            // inactive.
            if (appearanceDisabled_ || !shouldAskPasscode()) return removeCoverView();
            state_ = State::scheduled;
            return schedulePresentation();
        case State::active:
            if (state_ == State::scheduled) state_ = State::active;
            return;
        case State::visible: {
            if (state_ != State::active) return;
            state_ = State::visible;
            const int64_t wrong = parts_.wrongAttempts ? parts_.wrongAttempts() : -1;
            // Biometrics start by themselves only when the count is -1, which a missing getter
            // also gives. Any other count, 0 included, leaves the user with the passcode.
            if (!biometricsPossible() || wrong != -1) return;
            std::weak_ptr<PinCodeHelper> weak = shared_from_this();
            return whenAppActive(1.0, [weak](bool active) {
                auto self = weak.lock();
                if (self && active) self->authenticateWithBiometrics();
            });
        }
        case State::authenticating:
            if (state_ == State::visible) state_ = State::authenticating;
            return;
        case State::authSuccess:
        case State::authFailed:
            if (state_ == State::authenticating) state_ = to;
            return;
        case State::postponed: state_ = State::postponed; return;
        case State::inactive:
            state_ = State::inactive;
            biometricsAllowed_ = true;
            return removeCoverView();
    }
}

void PinCodeHelper::schedulePresentation() {
    // The cover goes up first so that the content is hidden during the 100 ms before the passcode
    // screen.
    addCoverView();
    std::weak_ptr<PinCodeHelper> weak = shared_from_this();
    presentation_ = parts_.runtime.clock.schedule(std::chrono::milliseconds(100), [weak] {
        auto self = weak.lock();
        // An accepted call may have postponed the passcode during the delay; the screen must then
        // not appear.
        if (!self || self->state_ != State::scheduled) return;
        self->state_ = State::active;
        if (self->parts_.presentPasscodeScreen) self->parts_.presentPasscodeScreen();
    });
}

void PinCodeHelper::addCoverView() {
    if (hasCover_ || appearanceDisabled_ || !parts_.addCoverView) return;
    // Keeps the supplier's answer, so a cover that could not be added is tried again on the next
    // call.
    hasCover_ = parts_.addCoverView();
}

void PinCodeHelper::removeCoverView() {
    if (!hasCover_) return;
    hasCover_ = false;
    if (parts_.removeCoverView) parts_.removeCoverView();
}

// Runs the action at once if the app is active, otherwise checks every 0.1 s. The action gets true
// when the app became active and false on a timeout; it does not run if the helper is gone. Each
// wait has its own id, so several can run side by side.
void PinCodeHelper::whenAppActive(double maxWait, std::function<void(bool)> action) {
    if (parts_.isApplicationActive && parts_.isApplicationActive()) return action(true);
    const int id = nextWait_++;
    auto waited = std::make_shared<int>(0);  // ticks of 0.1 s
    std::weak_ptr<PinCodeHelper> weak = shared_from_this();
    waits_[id] = parts_.runtime.clock.scheduleRepeating(
        std::chrono::milliseconds(100), [weak, id, waited, maxWait, action] {
            auto self = weak.lock();
            if (!self) return;
            ++*waited;
            // With a limit of 1.0, tick 10 is still within it and tick 11 (1.1 s) times out. The
            // small margin keeps rounding from ending the wait a tick early.
            const bool timedOut = maxWait != 0 && *waited * 0.1 > maxWait + 1e-9;
            const bool isActive = self->parts_.isApplicationActive && self->parts_.isApplicationActive();
            if (!timedOut && !isActive) return;
            self->waits_.erase(id);  // a repeating timer may be stopped from its own task
            action(!timedOut);
        });
}

void PinCodeHelper::passcodeScreenDidAppear() {
    // The cover is taken off only now that the passcode screen hides the content.
    removeCoverView();
    transition(State::visible);
}

void PinCodeHelper::authenticateWithBiometrics() {
    if (state_ != State::visible || !biometricsPossible() || !parts_.isApplicationActive ||
        !parts_.isApplicationActive() || !parts_.evaluateBiometrics) {
        return;
    }
    // Set before the prompt starts, so that a resign notification it causes finds this state.
    state_ = State::authenticating;
    std::weak_ptr<PinCodeHelper> weak = shared_from_this();
    auto& mainQueue = parts_.runtime.mainQueue;
    parts_.evaluateBiometrics("Unlock the app", [weak, &mainQueue](bool success) {
        // Moves the reply to the main queue, whichever thread it arrives on, before the state is
        // touched.
        mainQueue.async([weak, success] {
            if (auto self = weak.lock()) self->biometricsFinished(success);
        });
    });
}

void PinCodeHelper::biometricsFinished(bool success) {
    if (!success) {
        transition(State::authFailed);
        if (parts_.biometricsFailed) parts_.biometricsFailed();
        return;
    }
    if (parts_.showBiometricSuccess) parts_.showBiometricSuccess();
    std::weak_ptr<PinCodeHelper> weak = shared_from_this();
    // Waits for the app to become active but goes on after the time limit too, since the flag is
    // ignored.
    whenAppActive(3.0, [weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->transition(State::authSuccess);
        if (self->parts_.unlockSucceeded) self->parts_.unlockSucceeded();
    });
}

void PinCodeHelper::passcodeDidDismiss() {
    state_ = State::inactive;
    biometricsAllowed_ = true;
    removeCoverView();
    if (auto handler = std::move(onPasscodeDidDismiss_)) {
        // Cleared before the call, so the handler runs once and may register a new one without
        // losing it.
        onPasscodeDidDismiss_ = nullptr;
        handler();
    }
}

}  // namespace qv
