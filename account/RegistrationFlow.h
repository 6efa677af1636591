#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/RegistrationErrors.h"
#include "account/RegistrationInfo.h"
#include "account/StreamReadyHUDStanzaOperation.h"
#include "foundation/AlertPresenting.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"

namespace qv {

// What every registration step shares beyond the flow state: turning an unhandled status into
// an error alert (counted against the minor and major limits) or a retry alert, and the last
// step of every successful path, `finishRegistration`. The registration screens hold one and
// hand its `info` from screen to screen; a test drives a whole sign-up through it. Main queue.
class RegistrationFlow {
public:
    // How a wait for the logged-in session ended.
    enum class WaitLoginState : int { logged = 0, timedOut = 1, notReachable = 2 };

    struct Parts {
        platform::Queue& mainQueue;
        platform::OperationQueue& queue;
        RegistrationErrorTable& errors;
        std::shared_ptr<ErrorDialogPresenter> errorDialogs;
        RegErrorInfoAlertOperation::Parts retryAlerts;
        std::function<int64_t()> minorErrorThreshold;
        std::function<int64_t()> majorErrorThreshold;
        // The standard user defaults, where the Apple user id is kept.
        platform::UserDefaults& standardDefaults;
        // The analytics SDK.
        std::function<void(const std::string& event, const platform::Value::Map& info)> trackEvent{};
        std::function<void(const std::string& status)> setLastRegistrationStatus{};
        // The flow manager: registration over, the mode switch, the wait for the login (8 s,
        // every 0.5 s) and the paid-plan offer.
        std::function<void()> registrationFinished{};
        std::function<void()> switchBetweenRegistrationAndNormal{};
        std::function<void(double timeout, double interval, std::function<void(WaitLoginState)>)> waitTillLogged{};
        std::function<bool()> shouldShowQvrnPlusUpsellScreen{};
        std::function<bool()> isVormelianPlusActive{};
        std::function<void()> showQvrnPlus{};
    };

    static constexpr const char* kAppleUserIdKey = "thirdparty.apple.userid";

    explicit RegistrationFlow(Parts parts, std::shared_ptr<RegistrationInfo> info = nullptr)
        : parts_(std::move(parts)), info_(info ? std::move(info) : std::make_shared<RegistrationInfo>()) {}

    const std::shared_ptr<RegistrationInfo>& info() const { return info_; }
    void setInfo(std::shared_ptr<RegistrationInfo> info) { info_ = std::move(info); }

    // Shows the error of a status no step handles (none is "network_timeout"). `failed` is the
    // request whose answer it was: the retry alert runs a fresh copy of it. `didHandle` runs
    // with the status once an error alert (not a retry alert) is closed.
    void processServerErrorWithStatus(const std::optional<std::string>& status,
                                      std::shared_ptr<StreamReadyHUDStanzaOperation> failed = nullptr,
                                      std::function<void(const std::string&)> didHandle = {});

    // The last step of every successful path.
    void finishRegistration(const std::string& status);
    bool shouldShowQvrnPlus() const;

private:
    Parts parts_;
    std::shared_ptr<RegistrationInfo> info_;
};

}  // namespace qv
