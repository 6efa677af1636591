#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/BiometricAuthentication.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"

namespace qv {

// The passcode lock's controller: with the lock on, it covers the app when it leaves the
// foreground and, when it comes back after the chosen interval, queues the passcode screen,
// offering biometric unlock once per presentation. An answered call, the purchase sheet and
// the location prompt hold it back. Driven by the application's and the app's notifications;
// everything it touches outside itself comes through `Parts`. Main queue only.
class PinCodeHelper : public std::enable_shared_from_this<PinCodeHelper> {
public:
    enum class State : int {
        inactive = 0,
        scheduled = 1,
        active = 2,
        visible = 3,
        authenticating = 4,
        authSuccess = 5,
        authFailed = 6,
        postponed = 7,
    };

    // The application's notifications it follows (posted by the kit's application).
    static constexpr const char* kWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
    static constexpr const char* kDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
    static constexpr const char* kWillTerminateNotification = "UIApplicationWillTerminateNotification";
    static constexpr const char* kDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
    static constexpr double kAppearanceMinDelay = 2.0;

    struct Parts {
        platform::Runtime& runtime;
        // The preferences.
        std::function<bool()> usePinLock;
        std::function<bool()> usePinBiometrics;
        std::function<int64_t()> askPinInterval;            // seconds
        std::function<double()> appResignActiveTimestamp;  // seconds since 1970; 0: never
        std::function<void(double)> setAppResignActiveTimestamp;
        // The passcode screen's recorded wrong passcodes (-1: none).
        std::function<int64_t()> wrongAttempts;
        std::function<bool()> isApplicationActive;
        // Puts the blur cover over the root view (false when there is no root view) and takes it away.
        std::function<bool()> addCoverView;
        std::function<void()> removeCoverView;
        // Queues the passcode screen at the passcode priority.
        std::function<void()> presentPasscodeScreen;
        // Biometrics: whether the device can evaluate them, and one evaluation with a reason,
        // whose reply may come on any thread.
        bool canUseBiometrics = false;
        std::function<void(const std::string& reason, std::function<void(bool)> reply)> evaluateBiometrics;
        // What the passcode screen does after the prompt.
        std::function<void()> showBiometricSuccess;
        std::function<void()> unlockSucceeded;
        std::function<void()> biometricsFailed;
    };

    // The device's biometry as the screens name it (a key of the string table: "TouchID",
    // "FaceID", else "Unknown") and draw it (the button's image; empty: none).
    static std::string biometryName(platform::BiometryType type);
    static std::string biometryIcon(platform::BiometryType type);

    static std::shared_ptr<PinCodeHelper> make(Parts parts);
    explicit PinCodeHelper(Parts parts);

    State state() const { return state_; }
    bool isActive() const { return state_ != State::inactive; }
    bool appearanceDisabled() const { return appearanceDisabled_; }
    bool biometricsAllowed() const { return biometricsAllowed_; }
    bool hasCover() const { return hasCover_; }

    void setOnPasscodeDidDismissHandler(std::function<void()> handler) { onPasscodeDidDismiss_ = std::move(handler); }
    bool hasOnPasscodeDidDismissHandler() const { return static_cast<bool>(onPasscodeDidDismiss_); }

    // What the passcode screen tells the controller.
    void passcodeScreenDidAppear();
    void authenticateWithBiometrics();
    void passcodeDidDismiss();

    // The guarded change of state; a refused change does nothing.
    void transition(State to);
    bool shouldAskPasscode() const;

private:
    void start();
    bool lockOn() const { return parts_.usePinLock && parts_.usePinLock(); }
    double nowSeconds() const;
    void schedulePresentation();
    void addCoverView();
    void removeCoverView();
    void whenAppActive(double maxWait, std::function<void(bool)> action);
    void biometricsFinished(bool success);
    bool biometricsPossible() const;
    void appearanceEnded();

    Parts parts_;
    State state_ = State::inactive;
    bool appearanceDisabled_ = false;
    bool biometricsAllowed_ = true;
    bool hasCover_ = false;
    std::function<void()> onPasscodeDidDismiss_;
    std::vector<platform::ObserverToken> observers_;
    std::map<int, platform::TimerHandle> waits_;
    int nextWait_ = 0;
    platform::TimerHandle presentation_;
};

}  // namespace qv
