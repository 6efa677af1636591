#pragma once

#include <memory>

#include "account/RegistrationErrors.h"
#include "account/screens/RegistrationViewController.h"
#include "apps/quenvora/HeadlessApp.h"
#include "platform/DeviceCheck.h"
#include "platform/SerialQueue.h"

namespace qv {

// What the registration screens take from the app's long-lived objects: the requests on the main
// world's registration handler and the one-at-a-time queue, the error table and limits of the
// service's settings, the settings the screens read, the preferences (last status, age notice
// flag, onboarding deck), the device attestation, the phone-number formatter, the string table
// and a background queue. The app adds what its shell gives (flow manager, presentation queue,
// browser, location request, provider sign-in); a test adds its own. It owns the error table, the
// device check and the background queue the parts refer to, so it outlives every screen made
// with them. Main queue only.
class AppRegistrationParts {
public:
    AppRegistrationParts(HeadlessApp& app, CUtilDeviceProfile& device, platform::AnalyticsSdk& analytics);

    // Parts whose alerts and error dialogs go to `alerts` and `errorDialogs`.
    std::shared_ptr<RegistrationScreenParts> make(std::shared_ptr<AlertPresenter> alerts,
                                                  std::shared_ptr<ErrorDialogPresenter> errorDialogs);

    platform::DeviceCheck& deviceCheck() { return deviceCheck_; }

private:
    HeadlessApp& app_;
    CUtilDeviceProfile& device_;
    platform::AnalyticsSdk& analytics_;
    RegistrationErrorTable errors_;
    platform::DeviceCheck deviceCheck_;
    // The start screen's videos are made here, off the main queue.
    platform::SerialQueue background_{"registration.background"};
};

}  // namespace qv
