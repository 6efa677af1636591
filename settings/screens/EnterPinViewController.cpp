/*
 * Draws a passcode entry screen and checks what is typed into it. Input goes to a one-pixel,
 * transparent text field whose delegate method counts characters, colours four dots and, at four
 * characters, compares them with the stored passcode. A match reports to the lock-out object and
 * dismisses the screen; a mismatch asks that object for a row of timeouts and messages, which
 * drives several timers that disable and later restore the controls. The state shared between
 * these steps is the dot array, the flag for a rejected entry, and the lock timer with its fire
 * date. The view must be loaded before a wrong attempt is shown, because that path touches the
 * outlets directly.
 */
#include "settings/screens/EnterPinViewController.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include "foundation/StringHelpers.h"
#include "foundation/StringTable.h"
#include "foundation/cells/ViewAnimations.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/HapticHelper.h"
#include "foundation/views/KeyboardAvoidance.h"
#include "platform/Image.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Text.h"

namespace qv {

namespace ui = platform::ui;
using namespace std::chrono_literals;

namespace {

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

// Lock timeouts are fractional seconds, such as the 0.5 used by restoreLockout, so they pass
// through a double duration before being cast to the clock's own unit.
platform::Clock::Duration secondsOf(double seconds) {
    return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds));
}

// A round dot of `side` pixels: a ring when `filled` is false.
struct Rgb {
    // Colour channels without alpha; dot writes full opacity for the pixels it paints.
    uint8_t r, g, b;
};

// Tests each pixel's distance from the centre against an outer and an inner radius. For side 16
// the centre is 7.5 and the outer radius 8; a ring has inner radius 6, so its line is two pixels
// wide, while a filled dot has inner radius 0. The corner pixel lies about 10.6 from the centre
// and stays transparent, as the buffer starts zeroed.
std::shared_ptr<const platform::Image> dot(uint32_t side, Rgb color, bool filled) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(side) * side * 4, 0);
    const double centre = (static_cast<double>(side) - 1) / 2.0;
    const double outer = side / 2.0;
    const double inner = filled ? 0 : outer - 2;
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            const double d = std::hypot(static_cast<double>(x) - centre, static_cast<double>(y) - centre);
            if (d > outer || d < inner) continue;
            // Four bytes per pixel, row by row. The index is widened to size_t before multiplying
            // so that it is not computed in 32 bits.
            uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * side + x) * 4;
            p[0] = color.r;
            p[1] = color.g;
            p[2] = color.b;
            p[3] = 255;
        }
    }
    return std::make_shared<platform::Image>(*platform::Image::make(side, side, std::move(pixels)));
}

// Creates a view and hangs it under its parent with autoresizing translation turned off. Without
// that, the constraints generated from its frame would conflict with those loadView activates.
template <typename V>
std::shared_ptr<V> addTo(const std::shared_ptr<ui::View>& parent) {
    auto view = std::make_shared<V>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(view);
    return view;
}

// Where each code point of a UTF-8 text starts.
std::vector<std::size_t> codePointStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte begins a code point.
        // "é1" is C3 A9 31 and gives the starts 0 and 2.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    return starts;
}

}  // namespace

// Tries ever longer prefixes, cutting only where a code point starts or at the end of the text, so
// a UTF-8 sequence is not split. For "12345" the cut at 4 counts four characters and is kept; the
// cut at 5 counts five and ends the loop, giving "1234". An empty text has no starts and gives an
// empty string.
std::string passcodeCharacters(std::string_view text) {
    // The longest prefix that still has at most four characters; a character's marks and
    // modifiers stay with it.
    std::size_t end = 0;
    const auto starts = codePointStarts(text);
    for (std::size_t i = 1; i <= starts.size(); ++i) {
        const std::size_t cut = i < starts.size() ? starts[i] : text.size();
        // The loop stops above four, not at four, because a code point after the fourth character
        // may be a mark that joins it without raising the count.
        if (characterCount(text.substr(0, cut)) > kPasscodeLength) break;
        end = cut;
    }
    return std::string(text.substr(0, end));
}

std::size_t passcodeCharacterCount(std::string_view text) { return characterCount(text); }

// Safe to call repeatedly: call_once lets one run complete, and concurrent callers wait for it.
// Both the constructor and pictureForPinState call it, so the names exist before either needs
// them.
void installPasscodePictures() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto& catalog = ui::Bundle::main().assets();
        auto add = [&catalog](const char* name, std::shared_ptr<const platform::Image> bitmap, ui::RenderingMode mode) {
            // A picture already in the catalogue under this name wins over the drawn one.
            if (catalog.pictureNamed(name)) return;
            ui::AssetCatalog::PictureEntry entry;
            // The size has to be read before the bitmap is moved into the entry below.
            entry.size = {static_cast<double>(bitmap->width()), static_cast<double>(bitmap->height())};
            entry.renderingMode = mode;
            entry.bitmap = std::move(bitmap);
            catalog.addPicture(name, entry);
        };
        add("pin_empty", dot(16, {0x8E, 0x8E, 0x93}, false), ui::RenderingMode::AlwaysOriginal);
        add("pin_entered", dot(16, {0x1E, 0x6F, 0xE8}, true), ui::RenderingMode::AlwaysOriginal);
        add("pin_error", dot(16, {0xE5, 0x39, 0x35}, true), ui::RenderingMode::AlwaysOriginal);
        // Template pictures take their colour from the view's tint, which is how showWrongAttempt
        // turns the lock red. The dots above are original pictures and keep the colours drawn
        // here.
        add("ic_locked_30x30", dot(30, {0x1E, 0x6F, 0xE8}, false), ui::RenderingMode::AlwaysTemplate);
        add("ic_unlocked_30x30", dot(30, {0x1E, 0x6F, 0xE8}, false), ui::RenderingMode::AlwaysTemplate);
        add("ic_lock_filled_30x30", dot(30, {0xE5, 0x39, 0x35}, true), ui::RenderingMode::AlwaysTemplate);
        add("ic_faceid", dot(30, {0x1E, 0x6F, 0xE8}, false), ui::RenderingMode::AlwaysTemplate);
    });
}

ui::PictureRef pictureForPinState(PinState state) {
    installPasscodePictures();
    switch (state) {
        case PinState::entered: return ui::Picture::named("pin_entered");
        case PinState::error: return ui::Picture::named("pin_error");
        case PinState::empty: break;
    }
    // Reached for the empty state and also for a value outside the enumeration, so a picture is
    // returned in every case.
    return ui::Picture::named("pin_empty");
}

// Splits whole seconds into hours, minutes and seconds and skips the parts that are zero: 3605
// seconds gives 1, 0 and 5, hence "About 1 hour, 5 seconds remaining". Fractions are cut off, and
// a negative time counts as zero, which reads "0 seconds".
std::string EnterPinViewController::remainingText(platform::Clock::Duration left) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left).count();
    if (seconds < 0) seconds = 0;
    const long long parts[] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
    const char* units[] = {"hour", "minute", "second"};
    std::string text;
    for (int i = 0; i < 3; ++i) {
        if (parts[i] == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(parts[i]) + " " + units[i] + (parts[i] == 1 ? "" : "s");
    }
    if (text.empty()) text = "0 seconds";
    return "About " + text + " remaining";
}

// The runtime is kept by reference and must outlive the screen. No view exists yet; the outlets
// stay null until loadView runs.
EnterPinViewController::EnterPinViewController(platform::Runtime& runtime, std::shared_ptr<PinLockout> lockout, Links links)
    : runtime_(runtime), lockout_(std::move(lockout)), links_(std::move(links)) {
    installPasscodePictures();
    pinsState_.fill(PinState::empty);
}

void EnterPinViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    scrollView_ = addTo<ui::ScrollView>(root);
    scrollView_->setAccessibilityIdentifier("pin.scroll");
    imageLock_ = addTo<ui::ImageView>(scrollView_);
    imageLock_->setAccessibilityIdentifier("pin.lock");
    labelInfo_ = addTo<ui::Label>(scrollView_);
    labelInfo_->setText(localized("Enter your passcode"));
    labelInfo_->setTextAlignment(ui::TextAlignment::Center);
    pinsView_ = addTo<ui::View>(scrollView_);
    pinsView_->setAccessibilityIdentifier("pin.dots");
    for (std::size_t i = 0; i < imgPins_.size(); ++i) {
        imgPins_[i] = addTo<ui::ImageView>(pinsView_);
        imgPins_[i]->setAccessibilityIdentifier("pin.dot." + std::to_string(i));
    }
    labelWrongPin_ = addTo<ui::Label>(scrollView_);
    labelWrongPin_->setAccessibilityIdentifier("pin.wrong");
    labelWrongPin_->setTextAlignment(ui::TextAlignment::Center);
    labelWrongPin_->setNumberOfLines(0);
    labelWrongPin_->setTextColor(UIColor::qvrnRed());
    pinTextField_ = addTo<ui::TextField>(scrollView_);
    pinTextField_->setAccessibilityIdentifier("pin.entry");
    pinTextField_->setKeyboardType(ui::KeyboardType::NumberPad);
    pinTextField_->setSecureTextEntry(true);
    // The field is one point in size and its text is clear, so it serves purely as the keyboard's
    // target.
    pinTextField_->setTextColor(ui::Color::clear());  // the dots show what is typed
    authWithBioButton_ = addTo<ui::Button>(scrollView_);
    authWithBioButton_->setAccessibilityIdentifier("pin.biometrics");

    // The views form a vertical chain, each hanging from the bottom of the one above: lock,
    // information, dots, wrong-passcode label, entry field, biometric button. A view inserted
    // between two of them needs both neighbouring constraints changed.
    std::vector<ui::ConstraintRef> constraints = {
        scrollView_->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor()),
        scrollView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        scrollView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        scrollView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        imageLock_->topAnchor().constraintEqualTo(scrollView_->topAnchor(), 60),
        imageLock_->centerXAnchor().constraintEqualTo(scrollView_->centerXAnchor()),
        imageLock_->widthAnchor().constraintEqualToConstant(30),
        imageLock_->heightAnchor().constraintEqualToConstant(30),
        labelInfo_->topAnchor().constraintEqualTo(imageLock_->bottomAnchor(), 20),
        labelInfo_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
        labelInfo_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24),
        pinsView_->topAnchor().constraintEqualTo(labelInfo_->bottomAnchor(), 24),
        pinsView_->centerXAnchor().constraintEqualTo(scrollView_->centerXAnchor()),
        pinsView_->widthAnchor().constraintEqualToConstant(4 * 16 + 3 * 24),
        pinsView_->heightAnchor().constraintEqualToConstant(16),
        labelWrongPin_->topAnchor().constraintEqualTo(pinsView_->bottomAnchor(), 24),
        labelWrongPin_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
        labelWrongPin_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24),
        pinTextField_->topAnchor().constraintEqualTo(labelWrongPin_->bottomAnchor(), 8),
        pinTextField_->centerXAnchor().constraintEqualTo(scrollView_->centerXAnchor()),
        pinTextField_->widthAnchor().constraintEqualToConstant(1),
        pinTextField_->heightAnchor().constraintEqualToConstant(1),
        authWithBioButton_->topAnchor().constraintEqualTo(pinTextField_->bottomAnchor(), 24),
        authWithBioButton_->centerXAnchor().constraintEqualTo(scrollView_->centerXAnchor()),
        authWithBioButton_->widthAnchor().constraintEqualToConstant(44),
        authWithBioButton_->heightAnchor().constraintEqualToConstant(44),
        authWithBioButton_->bottomAnchor().constraintLessThanOrEqualTo(scrollView_->bottomAnchor(), -8),
    };
    for (std::size_t i = 0; i < imgPins_.size(); ++i) {
        constraints.push_back(imgPins_[i]->topAnchor().constraintEqualTo(pinsView_->topAnchor()));
        constraints.push_back(imgPins_[i]->widthAnchor().constraintEqualToConstant(16));
        constraints.push_back(imgPins_[i]->heightAnchor().constraintEqualToConstant(16));
        // The step of 40 is a 16-point dot plus a 24-point gap. The dots start at 0, 40, 80 and
        // 120, so the last ends at 136, the width given to pinsView_ above.
        constraints.push_back(imgPins_[i]->leadingAnchor().constraintEqualTo(pinsView_->leadingAnchor(), static_cast<double>(i) * 40));
    }
    // Activation has to follow the addTo calls, since constraints between two views need a common
    // ancestor.
    ui::LayoutConstraint::activate(constraints);
    setView(root);
}

// Connects gestures, button, field delegate and application notifications to the screen. The
// screen must already be owned by a shared_ptr here, otherwise weak_from_this yields nothing and
// the handlers do nothing.
void EnterPinViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The callbacks hold the screen weakly because the screen owns the views and observer tokens
    // that lead back to them; a strong capture would form a cycle. Once the screen is gone, lock
    // gives null and the handler returns.
    auto self = [weak] { return std::static_pointer_cast<EnterPinViewController>(weak.lock()); };
    view()->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([self](ui::GestureRecognizer&) {
        if (auto screen = self()) screen->onTapGesture();
    }));
    authWithBioButton_->addAction(ui::ControlEventTouchUpInside, [self](ui::Control&) {
        if (auto screen = self()) screen->onBioAuthTap();
    });
    pinTextField_->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self()));
    UIScrollView::avoidKeyboardFor(scrollView_, authWithBioButton_, 8);
    appObservers_[0] = runtime_.notificationCenter.addObserver("UIApplicationWillResignActiveNotification", nullptr,
                                                               [self](const platform::Notification&) {
                                                                   if (auto screen = self()) screen->saveLockFireDate();
                                                               });
    appObservers_[1] = runtime_.notificationCenter.addObserver("UIApplicationDidBecomeActiveNotification", nullptr,
                                                               [self](const platform::Notification&) {
                                                                   if (auto screen = self()) screen->fireLockTimerIfDue();
                                                               });
    // Shows any dot states set before the view existed, which updatePinImages could not draw then.
    // restoreLockout comes afterwards, so a running lock has the last word on the dots.
    updatePinImages();
    restoreLockout();
}

// Needs the capability flag and both callbacks to say yes. Each std::function is tested before its
// call, because calling an empty one throws.
bool EnterPinViewController::biometricsInUse() const {
    return links_.canUseBiometrics && links_.biometricsAllowed && links_.biometricsAllowed() && links_.usePinBiometrics &&
           links_.usePinBiometrics();
}

// The same screen is presented repeatedly, so each appearance clears what the last one left. A
// wrong-attempt count of -1 means there is no lock-out to preserve; with any other count the
// button, dots and labels are left untouched.
void EnterPinViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (lockout_->wrongAttempts() != -1) return;  // the lock-out display stays as it is
    const bool bio = biometricsInUse();
    authWithBioButton_->setHidden(!bio);
    if (bio) authWithBioButton_->setImage(ui::Picture::named(links_.biometryIcon), ui::ControlStateNormal);
    resetScreen();
}

// Puts the display back to an empty entry. Timers are not touched here.
void EnterPinViewController::resetScreen() {
    if (!isViewLoaded()) return;
    labelWrongPin_->setHidden(true);
    wrongPin_ = false;
    setPinsState(PinState::empty);
    pinTextField_->setText("");
    imageLock_->setImage(ui::Picture::named("ic_locked_30x30"));
}

// With biometrics in use the keyboard stays down until a tap, a failed biometric attempt or the
// end of a lock raises it. The delegate is told in both cases.
void EnterPinViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (!biometricsInUse()) raiseKeyboard();
    if (auto delegate = links_.delegate.lock()) delegate->passcodeScreenDidAppear();
}

// Cancels just the timer that clears the error dots; the lock timer keeps running while the screen
// is away.
void EnterPinViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    view()->endEditing();
    textTimer_.cancel();
}

void EnterPinViewController::raiseKeyboard() {
    if (pinTextField_->canBecomeFirstResponder()) pinTextField_->becomeFirstResponder();
}

// Gives all four dots one state. A partly typed passcode needs mixed states, so textField writes
// pinsState_ itself and then calls updatePinImages.
void EnterPinViewController::setPinsState(PinState state) {
    pinsState_.fill(state);
    updatePinImages();
}

void EnterPinViewController::updatePinImages() {
    // The state may be set before the view is loaded; it is kept in pinsState_ and drawn by
    // viewDidLoad.
    if (!isViewLoaded()) return;
    for (std::size_t i = 0; i < imgPins_.size(); ++i) imgPins_[i]->setImage(pictureForPinState(pinsState_[i]));
}

// Called before the field changes, so the resulting text is worked out from the range and
// replacement. Every path returns true, which lets the field apply the edit itself.
bool EnterPinViewController::textField(const std::shared_ptr<ui::TextField>& field, ui::TextRange range, std::string_view replacement) {
    std::string text = ui::replacingCharactersInRange(field->text(), range, replacement);
    HapticHelper::heavyTap();
    // A pending clear from a rejected entry would otherwise blank the dots for the characters
    // typed now.
    textTimer_.cancel();
    // A rejected passcode is still in the field, so the next edit starts over with the replacement
    // alone. After a wrong "1234", typing "5" gives the text "5" and one entered dot, not "12345";
    // a deletion gives an empty text and empty dots.
    if (wrongPin_) {
        field->setText("");
        wrongPin_ = false;
        text = std::string(replacement);
    }
    labelWrongPin_->setHidden(true);
    const std::size_t count = passcodeCharacterCount(text);
    if (count == 0) {
        setPinsState(PinState::empty);
        return true;
    }
    if (count < kPasscodeLength) {
        for (std::size_t i = 0; i < kPasscodeLength; ++i) pinsState_[i] = i < count ? PinState::entered : PinState::empty;
        updatePinImages();
        return true;
    }
    // Four characters or more (a paste): the first four are the passcode typed, as the settings
    // screens store it.
    setPinsState(PinState::entered);
    const auto typed = passcodeCharacters(text);
    // With no callback or no stored passcode the optional is empty, and the entry counts as wrong.
    const auto stored = links_.pinCode ? links_.pinCode() : std::nullopt;
    if (stored && *stored == typed) {
        unlockSucceeded();
    } else {
        registerWrongAttempt(true);
    }
    return true;
}

// Rebuilds the lock display from the saved count after a restart. The remaining time is raised to
// at least half a second, so a lock that has already run out still passes through the timer and
// ends with the after-timeout message.
void EnterPinViewController::restoreLockout() {
    if (lockout_->wrongAttempts() == -1) return;
    const auto& row = PinLockout::stateForCount(lockout_->wrongAttempts());
    const double left = std::max(0.5, std::chrono::duration<double>(lockout_->remaining()).count());
    // A longer lock hides the dots at once instead of after the 400 ms delay in lockControls.
    if (left > 1 && !row.isFinal) pinsView_->setHidden(true);
    showWrongAttempt({left, row.message, row.messageAfterTimeout, row.isFinal, std::nullopt});
}

// A typed mismatch passes true and a biometric failure false. The lock-out object may return no
// row, and then nothing on the screen changes.
void EnterPinViewController::registerWrongAttempt(bool increment) {
    auto row = lockout_->registerWrongAttempt(increment);
    if (row) showWrongAttempt(*row);
}

// Shared by fresh and restored attempts: shows the error, disables the controls, then either
// starts the timer that ends the lock or, for a final row, leaves the screen locked with no timer.
void EnterPinViewController::showWrongAttempt(const PinLockout::WrongAttempState& row) {
    setPinsState(PinState::error);
    labelWrongPin_->setText(row.message);
    labelWrongPin_->setHidden(false);
    wrongPin_ = true;
    UIView::shake(*pinsView_);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    textTimer_ = runtime_.clock.schedule(500ms, [weak] {
        auto screen = std::static_pointer_cast<EnterPinViewController>(weak.lock());
        if (!screen) return;
        screen->setPinsState(PinState::empty);
        screen->authWithBioButton_->setTintColor(UIColor::qvrnBlue());
    });
    lockControls(row);
    lockRow_ = row;
    if (!row.isFinal) {
        // The fire date is stored beside the timer because tick computes the countdown from it and
        // fireLockTimerIfDue compares the clock with it.
        lockFireDate_ = runtime_.clock.now() + secondsOf(row.lockTimeout);
        // The row is captured by copy, as the reference passed in may be gone when the timer
        // fires.
        lockTimer_ = runtime_.clock.scheduleAt(lockFireDate_, [weak, row] {
            if (auto screen = std::static_pointer_cast<EnterPinViewController>(weak.lock())) screen->lockTimerFired(row);
        });
        return;
    }
    // With the lock timer inactive, saveLockFireDate and fireLockTimerIfDue do nothing, so neither
    // notification ends a final lock.
    lockTimer_.cancel();
    // Must come before the setText below, since the label is created on first use.
    addTimerLabel();
    pinsView_->setHidden(true);
    pinTextField_->setEnabled(false);
    labelInfo_->setHidden(true);
    timerLabel_->setText(localized("The app is locked"));
    imageLock_->setImage(ui::Picture::named("ic_lock_filled_30x30"));
    imageLock_->setTintColor(UIColor::qvrnRed());
    UIView::shake(*imageLock_);
}

// What is blocked depends on the timeout. At 0.5 seconds just the biometric button is disabled and
// typing can go on; at 3 seconds the dots and information label are hidden and the field is
// disabled as well; at 60 seconds a countdown is added.
void EnterPinViewController::lockControls(const PinLockout::WrongAttempState& row) {
    authWithBioButton_->setEnabled(false);
    if (row.lockTimeout > 0.9) {
        std::weak_ptr<ui::View> dots = pinsView_;
        // The delay leaves the dots visible while the shake started by showWrongAttempt plays.
        hideDots_ = runtime_.clock.schedule(400ms, [dots] {
            if (auto view = dots.lock()) view->setHidden(true);
        });
        pinTextField_->setEnabled(false);
        labelInfo_->setHidden(true);
    }
    // A final row gets no countdown; showWrongAttempt puts a fixed text in the same label.
    if (row.lockTimeout > 4 && !row.isFinal) {
        addTimerLabel();
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        tickTimer_ = runtime_.clock.scheduleRepeating(1s, [weak] {
            if (auto screen = std::static_pointer_cast<EnterPinViewController>(weak.lock())) screen->tick();
        });
    }
}

// Places the countdown over the dots, which are hidden during a lock. The label is kept after tick
// removes it and is reused later; its constraints are made again because removal from the
// superview drops them.
void EnterPinViewController::addTimerLabel() {
    if (!timerLabel_) {
        timerLabel_ = std::make_shared<ui::Label>();
        timerLabel_->setAccessibilityIdentifier("pin.countdown");
        timerLabel_->setTextAlignment(ui::TextAlignment::Center);
        timerLabel_->setFont(ui::Font::system(13, ui::FontWeight::Light));
        timerLabel_->setTextColor(ui::Color::secondaryLabel());
        timerLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    if (timerLabel_->superview()) return;
    scrollView_->addSubview(timerLabel_);
    ui::LayoutConstraint::activate({
        timerLabel_->centerXAnchor().constraintEqualTo(pinsView_->centerXAnchor()),
        timerLabel_->centerYAnchor().constraintEqualTo(pinsView_->centerYAnchor()),
        timerLabel_->leadingAnchor().constraintEqualTo(labelWrongPin_->leadingAnchor()),
        timerLabel_->trailingAnchor().constraintEqualTo(labelWrongPin_->trailingAnchor()),
    });
}

// Runs each second during a longer lock. Once the lock timer is inactive it stops itself and takes
// the label away.
void EnterPinViewController::tick() {
    if (!lockTimer_.isActive()) {
        tickTimer_.cancel();
        if (timerLabel_) timerLabel_->removeFromSuperview();
        return;
    }
    const auto left = lockFireDate_ - runtime_.clock.now();
    // Blank for the last second: 61.2 seconds left reads "About 1 minute, 1 second remaining",
    // while exactly one second or less shows nothing.
    timerLabel_->setText(left > 1s ? remainingText(left) : std::string());
}

// Ends a timed lock, called by the timer or by fireLockTimerIfDue. wrongPin_ stays true, so the
// next key still starts a new entry.
void EnterPinViewController::lockTimerFired(const PinLockout::WrongAttempState& row) {
    unlockControls();
    labelWrongPin_->setText(row.messageAfterTimeout);
    // Has to precede tick, which removes the countdown only when it finds the lock timer inactive.
    // It also prevents a second firing when the call came from fireLockTimerIfDue.
    lockTimer_.cancel();
    if (tickTimer_.isActive()) tick();
}

void EnterPinViewController::unlockControls() {
    // A hide still pending would make the dots vanish again after they are shown below.
    hideDots_.cancel();
    pinTextField_->setEnabled(true);
    pinsView_->setHidden(false);
    authWithBioButton_->setEnabled(true);
    labelInfo_->setHidden(false);
    // Comes after the field is enabled, because raiseKeyboard first asks whether the field can
    // take focus.
    raiseKeyboard();
}

void EnterPinViewController::saveLockFireDate() {
    if (lockTimer_.isActive()) lockout_->saveLockFireDate();
}

// Covers a lock that ran out while the app was inactive: if the timer is still pending but its
// date has passed, the lock ends now. Before that date the timer is left to fire by itself.
void EnterPinViewController::fireLockTimerIfDue() {
    if (!lockTimer_.isActive() || runtime_.clock.now() < lockFireDate_ || !lockRow_) return;
    lockTimerFired(*lockRow_);
}

// Also called after a biometric success, when nothing was typed, hence the dots are filled here
// too.
void EnterPinViewController::unlockSucceeded() {
    setPinsState(PinState::entered);
    imageLock_->setImage(ui::Picture::named("ic_unlocked_30x30"));
    lockout_->unlockSucceeded();
    auto self = shared_from_this();
    // Captures a copy of the weak delegate and not the screen, so it can run after the screen has
    // gone. Without a dismiss link it runs immediately.
    auto done = [delegate = links_.delegate] {
        if (auto owner = delegate.lock()) owner->passcodeDidDismiss();
    };
    if (links_.dismiss) {
        links_.dismiss(self, done);
    } else {
        done();
    }
}

// registerWrongAttempt comes first because it may write the row's message into the same label,
// which the text below then replaces. The button stays hidden until viewWillAppear next decides
// about it.
void EnterPinViewController::biometricsFailed() {
    registerWrongAttempt(false);
    labelWrongPin_->setText(localized("Failed to authenticate, please use passcode"));
    labelWrongPin_->setHidden(false);
    authWithBioButton_->setHidden(true);
    raiseKeyboard();
}

void EnterPinViewController::onTapGesture() { raiseKeyboard(); }

// Asks the delegate to start the prompt; the outcome comes back through unlockSucceeded or
// biometricsFailed. If the delegate is gone, the tap has no effect.
void EnterPinViewController::onBioAuthTap() {
    if (auto delegate = links_.delegate.lock()) delegate->authenticateWithBiometrics();
}

}  // namespace qv
