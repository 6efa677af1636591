#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Picture.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "settings/PinLockout.h"

namespace qv {

// One passcode dot.
enum class PinState : int { empty = 0, entered = 1, error = 2 };

// The passcode's length, and the passcode part of a typed or pasted text: its first four
// user-perceived characters (all of it when shorter). Both passcode screens take exactly this,
// so a pasted longer text is stored and compared alike.
inline constexpr std::size_t kPasscodeLength = 4;
std::string passcodeCharacters(std::string_view text);
std::size_t passcodeCharacterCount(std::string_view text);

// The dot pictures ("pin_empty", "pin_entered", "pin_error") and the lock pictures, added to the
// app's catalogue once.
void installPasscodePictures();
ui::PictureRef pictureForPinState(PinState state);

// What the passcode screen tells the lock controller.
class EnterPinDelegate {
public:
    virtual ~EnterPinDelegate() = default;
    virtual void passcodeScreenDidAppear() = 0;
    virtual void authenticateWithBiometrics() = 0;
    virtual void passcodeDidDismiss() = 0;
};

// The screen that unlocks the app: four dots for the typed passcode, the lock picture, an
// information label, the wrong-passcode label and the biometric button. Wrong passcodes lock the
// entry for growing times (the lock-out), up to a final lock nothing in the app ends; the count and
// the running lock outlive a restart (PinLockout). Made once by the lock controller and presented
// again and again. Main queue only. Holds its delegate weakly.
class EnterPinViewController : public ui::ViewController, public ui::TextFieldDelegate {
public:
    struct Links {
        std::weak_ptr<EnterPinDelegate> delegate{};
        // The stored passcode (none when none is stored) and the preferences' biometric switch.
        std::function<std::optional<std::string>()> pinCode{};
        std::function<bool()> usePinBiometrics{};
        // The lock controller's process-wide values.
        bool canUseBiometrics = false;
        std::function<bool()> biometricsAllowed{};
        std::string biometryIcon = "ic_faceid";
        // The presentation queue's dismissal of this screen; `done` runs when it has gone.
        std::function<void(const std::shared_ptr<ui::ViewController>&, std::function<void()> done)> dismiss{};
    };

    EnterPinViewController(platform::Runtime& runtime, std::shared_ptr<PinLockout> lockout, Links links);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // After the biometric prompt (the lock controller), and at the end of a correct passcode.
    void unlockSucceeded();
    void biometricsFailed();
    void onTapGesture();
    void onBioAuthTap();

    // The dots: set by the lock controller on a biometric success.
    const std::array<PinState, kPasscodeLength>& pinsState() const { return pinsState_; }
    void setPinsState(PinState state);
    void updatePinImages();

    bool textField(const std::shared_ptr<ui::TextField>& field, ui::TextRange range, std::string_view replacement) override;

    // The application's notifications.
    void saveLockFireDate();
    void fireLockTimerIfDue();

    // Outlets, for the lock controller and for tests.
    std::shared_ptr<ui::TextField> pinTextField() const { return pinTextField_; }
    std::shared_ptr<ui::Label> labelWrongPin() const { return labelWrongPin_; }
    std::shared_ptr<ui::Label> labelInfo() const { return labelInfo_; }
    std::shared_ptr<ui::ImageView> imageLock() const { return imageLock_; }
    std::shared_ptr<ui::View> pinsView() const { return pinsView_; }
    std::shared_ptr<ui::Button> authWithBioButton() const { return authWithBioButton_; }
    std::shared_ptr<ui::Label> timerLabel() const { return timerLabel_; }
    bool isLockTimerRunning() const { return lockTimer_.isActive(); }
    bool wrongPin() const { return wrongPin_; }

    // The countdown's text for a time left, e.g. "About 1 minute, 5 seconds remaining".
    static std::string remainingText(platform::Clock::Duration left);

private:
    bool biometricsInUse() const;
    void resetScreen();
    void restoreLockout();
    void registerWrongAttempt(bool increment);
    void showWrongAttempt(const PinLockout::WrongAttempState& row);
    void lockControls(const PinLockout::WrongAttempState& row);
    void unlockControls();
    void lockTimerFired(const PinLockout::WrongAttempState& row);
    void addTimerLabel();
    void tick();
    void raiseKeyboard();

    platform::Runtime& runtime_;
    std::shared_ptr<PinLockout> lockout_;
    Links links_;

    std::shared_ptr<ui::TextField> pinTextField_;
    std::shared_ptr<ui::Label> labelWrongPin_;
    std::shared_ptr<ui::Label> labelInfo_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::ImageView> imageLock_;
    std::shared_ptr<ui::View> pinsView_;
    std::array<std::shared_ptr<ui::ImageView>, kPasscodeLength> imgPins_;
    std::shared_ptr<ui::Button> authWithBioButton_;
    std::shared_ptr<ui::Label> timerLabel_;

    platform::TimerHandle textTimer_;
    platform::TimerHandle lockTimer_;
    platform::Clock::TimePoint lockFireDate_{};
    std::optional<PinLockout::WrongAttempState> lockRow_;
    platform::TimerHandle tickTimer_;
    platform::TimerHandle hideDots_;
    bool wrongPin_ = false;
    std::array<PinState, kPasscodeLength> pinsState_{};
    std::array<platform::ObserverToken, 2> appObservers_;
};

}  // namespace qv
