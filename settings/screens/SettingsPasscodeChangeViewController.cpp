/*
 * Runs passcode entry in three modes over one invisible text field whose content is shown as four
 * dots. Each edit arrives in textField, which paints the dots and, once four characters are there,
 * hands the entry to the handler of the current mode. The handlers share passwordReenterRequired_
 * and previousPasscode_, which together tell the step the user is at, and write to the state only
 * when the last step has matched. A mismatch leaves both unchanged, so the same step is asked
 * again. The mode must be set before the view loads, because viewDidLoad picks the instruction and
 * the reference passcode from it.
 */
#include "settings/screens/SettingsPasscodeChangeViewController.h"

#include <chrono>
#include <vector>

#include "foundation/StringTable.h"
#include "foundation/cells/ViewAnimations.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/HapticHelper.h"
#include "foundation/views/KeyboardAvoidance.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "session/VormelianState.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;
using namespace std::chrono_literals;

namespace {

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

// Makes a view and hangs it under a parent that must exist already. Autoresizing constraints are
// switched off because they would conflict with the ones loadView activates.
template <typename V>
std::shared_ptr<V> addTo(const std::shared_ptr<ui::View>& parent) {
    auto view = std::make_shared<V>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(view);
    return view;
}

}  // namespace

SettingsPasscodeChangeViewController::SettingsPasscodeChangeViewController(platform::Runtime& runtime, VormelianState& state,
                                                                           std::weak_ptr<VCPresentationManager> presentation)
    : runtime_(runtime), state_(state), presentation_(std::move(presentation)) {
    installPasscodePictures();
    pinsState_.fill(PinState::empty);
    setTitle(localized("Passcode"));
}

void SettingsPasscodeChangeViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    scrollView_ = addTo<ui::ScrollView>(root);
    labelPin_ = addTo<ui::Label>(scrollView_);
    labelPin_->setAccessibilityIdentifier("passcode.instruction");
    labelPin_->setTextAlignment(ui::TextAlignment::Center);
    pinsView_ = addTo<ui::View>(scrollView_);
    pinsView_->setAccessibilityIdentifier("passcode.dots");
    for (std::size_t i = 0; i < imgPins_.size(); ++i) {
        imgPins_[i] = addTo<ui::ImageView>(pinsView_);
        imgPins_[i]->setAccessibilityIdentifier("passcode.dot." + std::to_string(i));
    }
    passcodeNoteMatchLabel_ = addTo<ui::Label>(scrollView_);
    passcodeNoteMatchLabel_->setAccessibilityIdentifier("passcode.mismatch");
    passcodeNoteMatchLabel_->setText(localized("Passcodes did not match. Try again."));
    passcodeNoteMatchLabel_->setTextAlignment(ui::TextAlignment::Center);
    passcodeNoteMatchLabel_->setNumberOfLines(0);
    passcodeNoteMatchLabel_->setTextColor(UIColor::qvrnRed());
    // Only showMismatch reveals the note; the first edit after it hides the note again.
    passcodeNoteMatchLabel_->setHidden(true);
    pinTextField_ = addTo<ui::TextField>(scrollView_);
    pinTextField_->setAccessibilityIdentifier("passcode.entry");
    pinTextField_->setKeyboardType(ui::KeyboardType::NumberPad);
    pinTextField_->setSecureTextEntry(true);
    pinTextField_->setTextColor(ui::Color::clear());  // the dots show what is typed

    std::vector<ui::ConstraintRef> constraints = {
        scrollView_->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor()),
        scrollView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        scrollView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        scrollView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        labelPin_->topAnchor().constraintEqualTo(scrollView_->topAnchor(), 60),
        labelPin_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
        labelPin_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24),
        pinsView_->topAnchor().constraintEqualTo(labelPin_->bottomAnchor(), 24),
        pinsView_->centerXAnchor().constraintEqualTo(scrollView_->centerXAnchor()),
        pinsView_->widthAnchor().constraintEqualToConstant(4 * 16 + 3 * 24),
        pinsView_->heightAnchor().constraintEqualToConstant(16),
        passcodeNoteMatchLabel_->topAnchor().constraintEqualTo(pinsView_->bottomAnchor(), 24),
        passcodeNoteMatchLabel_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
        passcodeNoteMatchLabel_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24),
        passcodeNoteMatchLabel_->bottomAnchor().constraintLessThanOrEqualTo(scrollView_->bottomAnchor(), -8),
        // The entry shows nothing (the dots do), and lies between the dots and the note: above
        // what the keyboard keeps in sight, so it is never under the keys.
        pinTextField_->topAnchor().constraintEqualTo(pinsView_->bottomAnchor(), 8),
        pinTextField_->centerXAnchor().constraintEqualTo(scrollView_->centerXAnchor()),
        pinTextField_->widthAnchor().constraintEqualToConstant(1),
        pinTextField_->heightAnchor().constraintEqualToConstant(1),
    };
    // Each dot is 16 wide with a gap of 24, so the dots start at 0, 40, 80 and 120. The last one
    // ends at 136, which is the width given to pinsView_.
    for (std::size_t i = 0; i < imgPins_.size(); ++i) {
        constraints.push_back(imgPins_[i]->topAnchor().constraintEqualTo(pinsView_->topAnchor()));
        constraints.push_back(imgPins_[i]->widthAnchor().constraintEqualToConstant(16));
        constraints.push_back(imgPins_[i]->heightAnchor().constraintEqualToConstant(16));
        constraints.push_back(imgPins_[i]->leadingAnchor().constraintEqualTo(pinsView_->leadingAnchor(), static_cast<double>(i) * 40));
    }
    // Activated only now that each view hangs under root: a constraint between views with no
    // common ancestor cannot be activated.
    ui::LayoutConstraint::activate(constraints);
    setView(root);
}

void SettingsPasscodeChangeViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setPins(0);
    switch (mode_) {
        case ScreenMode::enable: labelPin_->setText(localized("Enter the passcode")); break;
        case ScreenMode::disable: labelPin_->setText(localized("Enter the active passcode")); break;
        case ScreenMode::change:
            labelPin_->setText(localized("Enter the old passcode"));
            // The old passcode is the reference for the first step. checkOldPasscode clears it
            // after a match, and that moves the screen on to the new passcode.
            previousPasscode_ = state_.pinCode();
            break;
    }
    UIScrollView::avoidKeyboardFor(scrollView_, passcodeNoteMatchLabel_, 8);
    // shared_from_this needs a shared_ptr that already owns the screen, so the delegate cannot be
    // set in the constructor.
    pinTextField_->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(
        std::static_pointer_cast<SettingsPasscodeChangeViewController>(shared_from_this())));
}

void SettingsPasscodeChangeViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    pinTextField_->becomeFirstResponder();
}

void SettingsPasscodeChangeViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    pinTextField_->resignFirstResponder();
}

// Marks the first dots as entered and gives the rest one common state: setPins(2) leaves two
// filled and two empty, setPins(0, PinState::error) turns all four to error. The states are kept
// even without a loaded view; the pictures need the image views that loadView makes.
void SettingsPasscodeChangeViewController::setPins(std::size_t entered, PinState rest) {
    for (std::size_t i = 0; i < kPasscodeLength; ++i) pinsState_[i] = i < entered ? PinState::entered : rest;
    if (!isViewLoaded()) return;
    for (std::size_t i = 0; i < kPasscodeLength; ++i) imgPins_[i]->setImage(pictureForPinState(pinsState_[i]));
}

// Leaves the finished entry or the error in sight for 200 ms before the dots empty. The weak
// pointer lets the screen go away while the timer is pending; the callback then does nothing.
void SettingsPasscodeChangeViewController::emptyDotsLater() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    dotsTimer_ = runtime_.clock.schedule(200ms, [weak] {
        if (auto screen = std::static_pointer_cast<SettingsPasscodeChangeViewController>(weak.lock())) screen->setPins(0);
    });
}

void SettingsPasscodeChangeViewController::popLater() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    runtime_.clock.runAfter(100ms, [weak] {
        auto screen = weak.lock();
        auto navigation = screen ? screen->navigationController() : nullptr;
        // After the user has gone back within the 100 ms, or another screen has come on top, a pop
        // would take away the wrong screen.
        if (navigation && navigation->topViewController() == screen) navigation->popViewController(true);
    });
}

// The field asks before it applies an edit, so the resulting text is computed here instead of read
// from the field. The answer is true in each case, and the field then makes the edit itself.
bool SettingsPasscodeChangeViewController::textField(const std::shared_ptr<ui::TextField>& field, ui::TextRange range,
                                                     std::string_view replacement) {
    std::string text = ui::replacingCharactersInRange(field->text(), range, replacement);
    HapticHelper::heavyTap();
    // The first edit after a complete entry starts a new one. With "1234" in the field and "5"
    // typed, the computed "12345" is dropped, the field is emptied and the entry goes on as "5"
    // with one dot. A deletion has an empty replacement and so leaves no dots.
    if (needToCleanUpScreen_) {
        needToCleanUpScreen_ = false;
        field->setText("");
        passcodeNoteMatchLabel_->setHidden(true);
        text = std::string(replacement);
    }
    const std::size_t count = passcodeCharacterCount(text);
    if (count < kPasscodeLength) {
        setPins(count);
        return true;
    }
    // A complete entry; a longer paste is taken by its first four characters, as the unlock
    // screen compares them.
    needToCleanUpScreen_ = true;
    // The dots are filled before the handler runs, because a mismatch repaints them as errors and
    // must come last.
    setPins(kPasscodeLength);
    const std::string passcode = passcodeCharacters(text);
    switch (mode_) {
        case ScreenMode::enable: acceptNewPasscode(passcode); break;
        case ScreenMode::disable: checkActivePasscode(passcode); break;
        case ScreenMode::change: checkOldPasscode(passcode); break;
    }
    return true;
}

// Takes a new passcode in two calls: the first keeps the entry as reference and asks for it again,
// the second compares. The change mode ends up here too, after the old passcode has matched.
void SettingsPasscodeChangeViewController::acceptNewPasscode(const std::string& text) {
    if (passwordReenterRequired_) {
        labelPin_->setText(localized("Re-enter the passcode"));
        emptyDotsLater();
        previousPasscode_ = text;
        passwordReenterRequired_ = false;
        return;
    }
    // After a mismatch the first entry stays the reference and only the confirmation repeats:
    // 1234, 1243, 1234 stores 1234.
    if (previousPasscode_ && *previousPasscode_ == text) {
        // The passcode is stored before the lock goes on, so the lock is not on without a code
        // that opens it.
        state_.setPinCode(text);
        state_.setUsePinLock(true);
        view()->endEditing();
        showPinActiveAlert();
        return;
    }
    showMismatch();
}

void SettingsPasscodeChangeViewController::checkActivePasscode(const std::string& text) {
    const auto& stored = state_.pinCode();
    // Without a stored passcode nothing can match, and the entry counts as a mismatch.
    if (stored && *stored == text) {
        // The lock goes off before its passcode is removed, the reverse of the order used when
        // enabling.
        state_.setUsePinLock(false);
        state_.setUsePinBiometrics(false);
        state_.setPinCode(std::nullopt);
        popLater();
        return;
    }
    showMismatch();
}

void SettingsPasscodeChangeViewController::checkOldPasscode(const std::string& text) {
    // Both fields together mark the step. Starting from 1234, the flag is true and the reference
    // is 1234: the old passcode is due. After the match the reference is empty, and 5678 goes to
    // acceptNewPasscode, which keeps it and clears the flag. The next 5678 skips this branch as
    // the flag is false, and is compared as the confirmation.
    if (passwordReenterRequired_ && previousPasscode_) {
        if (*previousPasscode_ == text) {
            previousPasscode_.reset();
            emptyDotsLater();
            labelPin_->setText(localized("Enter the new passcode"));
        } else {
            showMismatch();
        }
        return;
    }
    acceptNewPasscode(text);
}

// The dots return to empty after the delay, but the note stays until the user types again.
void SettingsPasscodeChangeViewController::showMismatch() {
    passcodeNoteMatchLabel_->setHidden(false);
    setPins(0, PinState::error);
    UIView::shake(*pinsView_);
    emptyDotsLater();
}

void SettingsPasscodeChangeViewController::showPinActiveAlert() {
    auto presentation = presentation_.lock();
    // With no presenter left the alert is skipped and the screen still closes; the passcode is
    // already stored by then.
    if (!presentation) return popLater();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    presentation->showAlertWithTitle(
        localized("PIN is Active"),
        localized("Please remember your Privacy Mode PIN. For your protection, too many failed attempts will result in this install being "
                  "locked out.\nIf you forget your Privacy Mode PIN or do not have use the correct PIN in ten (10) consecutive tries, you "
                  "will need to reinstall the app. Vormelian Support cannot unlock your Privacy Mode for you."),
        {}, localized("I understand"), 1, [weak](int64_t, bool) {
            if (auto screen = std::static_pointer_cast<SettingsPasscodeChangeViewController>(weak.lock())) screen->popLater();
        });
}

}  // namespace qv
