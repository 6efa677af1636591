#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Runtime.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "settings/screens/EnterPinViewController.h"

namespace qv {

class VCPresentationManager;
class VormelianState;

// What the passcode screen is for.
enum class ScreenMode : int { enable = 0, disable = 1, change = 2 };

// Sets a first passcode (typed twice), turns the lock off (the active passcode), or replaces the
// passcode (the old one, then the new one twice). A mismatch repeats the step; leaving the screen
// changes nothing stored. Entries are taken by their first four characters. Main queue only.
class SettingsPasscodeChangeViewController : public ui::ViewController, public ui::TextFieldDelegate {
public:
    SettingsPasscodeChangeViewController(platform::Runtime& runtime, VormelianState& state,
                                         std::weak_ptr<VCPresentationManager> presentation);

    ScreenMode mode() const { return mode_; }
    void setMode(ScreenMode mode) { mode_ = mode; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    bool textField(const std::shared_ptr<ui::TextField>& field, ui::TextRange range, std::string_view replacement) override;

    std::shared_ptr<ui::TextField> pinTextField() const { return pinTextField_; }
    std::shared_ptr<ui::Label> labelPin() const { return labelPin_; }
    std::shared_ptr<ui::Label> passcodeNoteMatchLabel() const { return passcodeNoteMatchLabel_; }
    const std::array<PinState, kPasscodeLength>& pinsState() const { return pinsState_; }

private:
    void acceptNewPasscode(const std::string& text);
    void checkActivePasscode(const std::string& text);
    void checkOldPasscode(const std::string& text);
    void showMismatch();
    void showPinActiveAlert();
    void setPins(std::size_t entered, PinState rest = PinState::empty);
    void emptyDotsLater();
    void popLater();

    platform::Runtime& runtime_;
    VormelianState& state_;
    std::weak_ptr<VCPresentationManager> presentation_;

    std::shared_ptr<ui::TextField> pinTextField_;
    std::shared_ptr<ui::Label> passcodeNoteMatchLabel_;
    std::shared_ptr<ui::Label> labelPin_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::View> pinsView_;
    std::array<std::shared_ptr<ui::ImageView>, kPasscodeLength> imgPins_;

    ScreenMode mode_ = ScreenMode::enable;
    bool passwordReenterRequired_ = true;
    std::optional<std::string> previousPasscode_;
    std::array<PinState, kPasscodeLength> pinsState_{};
    bool needToCleanUpScreen_ = false;
    platform::TimerHandle dotsTimer_;
};

}  // namespace qv
