#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "apps/quenvora/HeadlessApp.h"
#include "apps/quenvora/LinkAudit.h"
#include "platform/BiometricAuthentication.h"
#include "platform/ui/Application.h"

namespace qv {

class PinCodeHelper;
class VCPresentationManager;

// The passcode lock of the app: the one controller, made during start-up, following the
// application's notifications and the preferences; the lockout after wrong passcodes; the entry
// screen it queues above everything at the passcode priority, made once and shown again and
// again; and the blur it puts over the root while the app is away. Where the device has biometry
// the screen is unlocked by it too. Main queue only.
class PasscodeCoordinator {
public:
    struct Parts {
        HeadlessApp::Parts& appParts;
        HeadlessApp& app;
        platform::ui::Application& application;
        // Where the entry screen's links are named when it is made.
        LinkAudit& linkAudit;
        std::shared_ptr<VCPresentationManager> presentation;
        // The device's biometry.
        platform::BiometryType biometry = platform::BiometryType::none;
        // The app's root screen the cover goes over; none before the window exists or once the
        // app is going.
        std::function<std::shared_ptr<platform::ui::ViewController>()> rootViewController{};
    };

    explicit PasscodeCoordinator(Parts parts);
    ~PasscodeCoordinator();
    PasscodeCoordinator(const PasscodeCoordinator&) = delete;
    PasscodeCoordinator& operator=(const PasscodeCoordinator&) = delete;

    // The passcode lock's controller.
    PinCodeHelper& pinCodeHelper();
    // The biometric check stand-in (tests play the user's finger or face with it).
    platform::BiometricAuthentication& biometrics();
    // Whether the device's biometry can unlock the app, and its name for the settings.
    std::pair<bool, std::string> passcodeBiometry() const;

private:
    struct PinLock;
    void buildPinLock();

    Parts parts_;
    std::shared_ptr<PinLock> pinLock_;
};

}  // namespace qv
