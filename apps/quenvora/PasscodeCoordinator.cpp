/*
 * Wires the app's passcode lock together from a wrong-attempt lockout, a biometric check, an entry
 * screen and a PinCodeHelper that reaches the rest of the app through closures. The constructor
 * builds it all, with the controller last because it takes the finished closures. Control then
 * runs in a loop: the controller asks for the screen to be presented, and the screen reports back
 * through PinLock, which forwards to the controller. PinLock holds the shared state, and the
 * closures that need it capture it weakly, so they fall back to a default or do nothing once it is
 * gone.
 */
#include "apps/quenvora/PasscodeCoordinator.h"

#include "foundation/StringTable.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "platform/ui/VisualEffectView.h"
#include "settings/PinCodeHelper.h"
#include "settings/PinLockout.h"
#include "settings/screens/EnterPinViewController.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

namespace {
// The presentation queue's priority of the passcode screen.
constexpr int kPasscodePriority = 2;
}  // namespace

// Owns the controller; the entry screen and the controller's parts reach it weakly, so it goes
// with the coordinator.
struct PasscodeCoordinator::PinLock : EnterPinDelegate {
    // The forwards check the controller because it is assigned at the very end of buildPinLock; a
    // call before that is dropped.
    void passcodeScreenDidAppear() override {
        if (controller) controller->passcodeScreenDidAppear();
    }
    void authenticateWithBiometrics() override {
        if (controller) controller->authenticateWithBiometrics();
    }
    void passcodeDidDismiss() override {
        if (controller) controller->passcodeDidDismiss();
    }

    std::shared_ptr<PinCodeHelper> controller;
    std::shared_ptr<PinLockout> lockout;
    // Null until the passcode is first presented, then kept for later presentations. Closures that
    // update the screen must therefore accept that there is none yet.
    std::shared_ptr<EnterPinViewController> screen;
    // Set only while the blur is up; removeCoverView clears it, so null means there is nothing to
    // take down.
    std::shared_ptr<ui::View> cover;
    // The device's biometry, read once at start-up: whether it can check the owner, and how the
    // screens name and draw it.
    std::unique_ptr<platform::BiometricAuthentication> biometrics;
    bool canUseBiometrics = false;
    std::string biometryName;
    std::string biometryIcon;
};

// The parts move into the member before the body runs, and buildPinLock reads them from there, not
// from the moved-from argument.
PasscodeCoordinator::PasscodeCoordinator(Parts parts) : parts_(std::move(parts)) { buildPinLock(); }

PasscodeCoordinator::~PasscodeCoordinator() = default;

PinCodeHelper& PasscodeCoordinator::pinCodeHelper() { return *pinLock_->controller; }

platform::BiometricAuthentication& PasscodeCoordinator::biometrics() { return *pinLock_->biometrics; }

// The flag tells whether the check can be evaluated, while the name follows from the kind of
// biometry alone. Callers should decide by the flag, not by whether the name is empty. Both are
// start-up values.
std::pair<bool, std::string> PasscodeCoordinator::passcodeBiometry() const {
    if (!pinLock_) return {false, std::string()};
    return {pinLock_->canUseBiometrics, pinLock_->biometryName};
}

// PinLock has to exist before the weak handle to it is taken, and the biometric readings must be
// stored before the controller's parts copy them at the end.
void PasscodeCoordinator::buildPinLock() {
    auto& runtime = parts_.appParts.runtime;
    // Several closures keep references to the state, the runtime and the application. The
    // coordinator does not own these, so they have to outlive the controller.
    auto& state = parts_.app.state();
    pinLock_ = std::make_shared<PinLock>();
    pinLock_->biometrics = std::make_unique<platform::BiometricAuthentication>(runtime.mainQueue, parts_.biometry);
    pinLock_->canUseBiometrics = pinLock_->biometrics->canEvaluatePolicy();
    pinLock_->biometryName = StringTable::main().localizedString(PinCodeHelper::biometryName(parts_.biometry));
    pinLock_->biometryIcon = PinCodeHelper::biometryIcon(parts_.biometry);
    pinLock_->lockout = std::make_shared<PinLockout>(runtime.clock, parts_.app.container().appUserDefaults(),
                                                     [&analytics = parts_.appParts.analytics](const std::string& event) {
                                                         analytics.logEvent(event, std::nullopt);
                                                     });
    // PinLock owns the controller, which owns these closures. A strong capture here would close
    // that ring and neither would ever be freed.
    std::weak_ptr<PinLock> lock = pinLock_;
    std::weak_ptr<VCPresentationManager> presentation = parts_.presentation;
    auto& application = parts_.application;

    // The preference closures read the state at each call, so a changed setting counts from the
    // next question without rebuilding the controller.
    auto usePinLock = [&state] { return state.usePinLock(); };
    auto usePinBiometrics = [&state] { return state.usePinBiometrics(); };
    auto askPinInterval = [&state] { return state.askPinInterval(); };
    auto appResignActiveTimestamp = [&state] { return state.appResignActiveTimestamp(); };
    auto setAppResignActiveTimestamp = [&state](double seconds) { state.setAppResignActiveTimestamp(seconds); };
    // Answers -1 once the lock is gone, which cannot be mistaken for a true count of zero.
    auto wrongAttempts = [lock]() -> int64_t {
        auto pin = lock.lock();
        return pin ? pin->lockout->wrongAttempts() : -1;
    };
    auto isApplicationActive = [&application] { return application.applicationState() == ui::Application::State::Active; };
    // Returns true only if a cover was really added; a missing lock, root or view gives false and
    // changes nothing. PinLock remembers a single cover, so remove one before adding another.
    auto addCoverView = [rootViewController = parts_.rootViewController, lock] {
        auto pin = lock.lock();
        auto root = rootViewController ? rootViewController() : nullptr;
        auto view = root ? root->view() : nullptr;
        if (!pin || !view) return false;
        auto cover = std::make_shared<ui::VisualEffectView>(ui::VisualEffect::blur(ui::BlurStyle::Regular));
        cover->setAccessibilityIdentifier("pin.cover");
        view->addSubview(cover);
        // Pinning works against the superview, so the cover must already have been added to the
        // root's view.
        UIView::pinToSuperview(*cover);
        pin->cover = std::move(cover);
        return true;
    };
    // Can be called repeatedly: after the first removal the stored cover is null and later calls
    // return early.
    auto removeCoverView = [lock] {
        auto pin = lock.lock();
        if (!pin || !pin->cover) return;
        pin->cover->removeFromSuperview();
        pin->cover.reset();
    };
    auto presentPasscodeScreen = [&runtime, &state, &audit = parts_.linkAudit, lock, presentation] {
        auto pin = lock.lock();
        auto queue = presentation.lock();
        if (!pin || !queue) return;
        // Built on the first call only, while the queueing below happens at every call. The screen
        // therefore keeps its first copies of canUseBiometrics and the icon, but asks for the
        // passcode and the biometrics preference afresh through its links.
        if (!pin->screen) {
            EnterPinViewController::Links links;
            links.delegate = lock;
            links.pinCode = [&state] { return state.pinCode(); };
            links.usePinBiometrics = [&state] { return state.usePinBiometrics(); };
            links.canUseBiometrics = pin->canUseBiometrics;
            links.biometryIcon = pin->biometryIcon;
            links.biometricsAllowed = [lock] {
                auto owner = lock.lock();
                return owner && owner->controller && owner->controller->biometricsAllowed();
            };
            // Passes done on to the manager, or runs it at once if the manager is gone, so whoever
            // waits on the dismissal is not left hanging.
            links.dismiss = [presentation](const std::shared_ptr<ui::ViewController>& screen, std::function<void()> done) {
                if (auto manager = presentation.lock()) return manager->dismissPresentedViewController(screen, std::move(done));
                done();
            };
            // Has to come before the links are moved into the screen, since afterwards the members
            // it names would be moved-from.
            audit.check("EnterPinViewController", {QV_LINK(links, pinCode), QV_LINK(links, usePinBiometrics),
                                                   QV_LINK(links, biometricsAllowed), QV_LINK(links, dismiss)});
            pin->screen = std::make_shared<EnterPinViewController>(runtime, pin->lockout, std::move(links));
            // Covers the whole screen and cannot be swiped away: only the passcode removes it.
            pin->screen->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
            pin->screen->setModalInPresentation(true);
        }
        queue->showAgnosticModalViewController(pin->screen, kPasscodePriority);
    };
    // Touches a screen that already exists and never makes one, so a success before the first
    // presentation has nothing to draw.
    auto showBiometricSuccess = [lock] {
        auto pin = lock.lock();
        if (!pin || !pin->screen) return;
        pin->screen->setPinsState(PinState::entered);
        pin->screen->updatePinImages();
        if (pin->screen->imageLock()) pin->screen->imageLock()->setImage(ui::Picture::named("ic_unlocked_30x30"));
    };
    auto unlockSucceeded = [lock] {
        auto pin = lock.lock();
        if (pin && pin->screen) pin->screen->unlockSucceeded();
    };
    auto biometricsFailed = [lock] {
        auto pin = lock.lock();
        if (pin && pin->screen) pin->screen->biometricsFailed();
    };
    // The check's reason is shown by the system's prompt in the user's language.
    auto evaluateBiometrics = [lock](const std::string& reason, std::function<void(bool)> reply) {
        auto pin = lock.lock();
        // The reply is still given when the lock is gone, as a refusal, so the asker gets its
        // answer.
        if (!pin) return reply(false);
        // Reduces the outcome to yes or no: success gives true, and any other outcome counts as
        // false.
        pin->biometrics->evaluatePolicy(StringTable::main().localizedString(reason), [reply = std::move(reply)](platform::BiometricOutcome outcome) {
            reply(outcome == platform::BiometricOutcome::success);
        });
    };
    // Designated initializers must follow the order in which the fields are declared, so a new
    // part goes in at its declared place.
    PinCodeHelper::Parts parts{.runtime = runtime,
                               .usePinLock = std::move(usePinLock),
                               .usePinBiometrics = std::move(usePinBiometrics),
                               .askPinInterval = std::move(askPinInterval),
                               .appResignActiveTimestamp = std::move(appResignActiveTimestamp),
                               .setAppResignActiveTimestamp = std::move(setAppResignActiveTimestamp),
                               .wrongAttempts = std::move(wrongAttempts),
                               .isApplicationActive = std::move(isApplicationActive),
                               .addCoverView = std::move(addCoverView),
                               .removeCoverView = std::move(removeCoverView),
                               .presentPasscodeScreen = std::move(presentPasscodeScreen),
                               .canUseBiometrics = pinLock_->canUseBiometrics,
                               .evaluateBiometrics = std::move(evaluateBiometrics),
                               .showBiometricSuccess = std::move(showBiometricSuccess),
                               .unlockSucceeded = std::move(unlockSucceeded),
                               .biometricsFailed = std::move(biometricsFailed)};
    // Until this assignment the screen's biometricsAllowed link answers false.
    pinLock_->controller = PinCodeHelper::make(std::move(parts));
}

}  // namespace qv
