#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/RegistrationFlow.h"
#include "account/RegistrationInfo.h"
#include "account/RegistrationOperations.h"
#include "foundation/AlertPresenting.h"
#include "platform/Runtime.h"
#include "session/ThirdPartyRegInfo.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace qv {

// What the registration screens need of the app around them; one shared value for the whole
// registration stack, handed to each screen the storyboard makes.
struct RegistrationScreenParts {
    platform::Runtime& runtime;
    RegistrationOperationParts operations;
    // The error handling and the last step; `showQvrnPlus` is the screen's own segue.
    RegistrationFlow::Parts flow;
    // The presentation queue's alerts.
    std::shared_ptr<AlertPresenter> alerts;
    // The device attestation's inputs.
    VerifyClientIntegrityOperation::Device device;
    // Service settings the screens read.
    std::function<bool()> signUpIntegrityCheckingEnabled = [] { return true; };
    std::function<std::string()> termsOfServiceURL = [] { return std::string(); };
    std::function<std::string()> privacyPolicyURL = [] { return std::string(); };
    std::function<std::string()> regInboundTos = [] { return std::string(); };
    std::function<std::string()> regOutboundTos = [] { return std::string(); };
    // The app-group flag of the age notice's events (logged once per installation).
    std::function<bool()> ageConfirmationEventLogged = [] { return false; };
    std::function<void(bool)> setAgeConfirmationEventLogged = [](bool) {};
    // The file of a bundle resource by name and extension; none when the bundle lacks it.
    std::function<std::optional<std::string>(const std::string& name, const std::string& extension)> pathForResource =
        [](const std::string&, const std::string&) { return std::optional<std::string>(); };
    // Provider accounts: a sign-in (or one reusing the provider's session) and a sign-out.
    std::function<void(ThirdPartyRegistrationProvider, bool reusingSession, std::function<void(const ThirdPartyRegResult&)>)>
        providerSignIn = [](ThirdPartyRegistrationProvider, bool, std::function<void(const ThirdPartyRegResult&)> done) {
            done(ThirdPartyRegError::generic);
        };
    std::function<void(ThirdPartyRegistrationProvider)> providerSignOut = [](ThirdPartyRegistrationProvider) {};
    // An action sheet of the presentation queue: `completion` gets the chosen button's index, or
    // -1 for the cancel button. Anchored at `source` on pads.
    std::function<void(const std::string& title, const std::vector<std::string>& buttons, const std::string& cancel,
                       std::shared_ptr<platform::ui::View> source, std::function<void(int index)> completion)>
        showSheet = [](const std::string&, const std::vector<std::string>&, const std::string&,
                       std::shared_ptr<platform::ui::View>, std::function<void(int)>) {};
    // The string table: the English text is the key.
    std::function<std::string(const std::string& english)> localized = [](const std::string& english) { return english; };
    // The location permission request; its completion runs whatever the answer.
    std::function<void(std::function<void()>)> requestLocationPermission = [](std::function<void()> done) { done(); };
    // The service's tracker: one of its fixed app events (10: the emergency-calling notice accepted).
    std::function<void(int type)> trackAppEvent = [](int) {};
    // The emergency-calling notice's page ("doc.911") and the in-app browser, whose completion
    // runs when it is closed.
    std::function<std::string()> nineOneOneDisclaimerURL = [] { return std::string(); };
    std::function<void(const std::string& url, std::function<void()> closed)> showModalBrowser =
        [](const std::string&, std::function<void()> closed) { closed(); };
    // The onboarding deck to show next (1: the deck for new users).
    std::function<void(int64_t)> setOnboardingSpecialDeck = [](int64_t) {};
    // The display form of a number (the app's phone-number formatter), with a leading "+"
    // replaced by the international trunk prefix when asked.
    std::function<std::string(const std::string& number, bool replacePlusWithIntlTrunkPrefix)> formatNumber =
        [](const std::string& number, bool) { return number; };
    // The device's region, for reading phone numbers typed without a country code.
    std::string region = "US";
    // Runs work on a background queue of the lowest quality of service.
    std::function<void(std::function<void()>)> runInBackground = [](std::function<void()> work) { work(); };
};

// The base of every registration screen: the shared flow state in `info`, handed to the next
// registration screen by every storyboard segue; the registration background behind the screen's
// views and a see-through navigation bar; the error handling of unhandled reply statuses and the
// last step of every successful path. Main queue only.
class RegistrationViewController : public platform::ui::ViewController {
public:
    explicit RegistrationViewController(std::shared_ptr<const RegistrationScreenParts> parts);

    const std::shared_ptr<RegistrationInfo>& info() const { return flow_.info(); }
    void setInfo(std::shared_ptr<RegistrationInfo> info) { flow_.setInfo(std::move(info)); }

    void viewDidLoad() override;
    void prepareForSegue(const std::string& identifier, const std::shared_ptr<platform::ui::ViewController>& destination) override;

    // A status no step of the screen handles (none: no reply). `failed` is the request whose
    // answer it was, re-run by a retry alert.
    // `didHandle` runs once an error alert (not a retry alert) is closed.
    void processServerErrorWithStatus(const std::optional<std::string>& status,
                                      std::shared_ptr<StreamReadyHUDStanzaOperation> failed = nullptr,
                                      std::function<void(const std::string&)> didHandle = {});
    void finishRegistration(const std::string& status);
    void removeNavBarBackground();

    const std::shared_ptr<platform::ui::ImageView>& backgroundView() const { return background_; }

protected:
    const RegistrationScreenParts& parts() const { return *parts_; }
    platform::Runtime& runtime() const { return parts_->runtime; }
    void trackEvent(const std::string& event, const platform::Value::Map& info = {}) const;
    // A text status of a reply; none without a reply or a status.
    static std::optional<std::string> statusOf(const std::shared_ptr<ZRStanza>& reply);
    // Runs `work` with this screen, if it still exists, on the main queue `delay` later.
    void afterDelay(platform::Clock::Duration delay, std::function<void(RegistrationViewController&)> work);
    template <class Screen>
    std::weak_ptr<Screen> weakSelf() {
        return std::static_pointer_cast<Screen>(shared_from_this());
    }

private:
    std::shared_ptr<const RegistrationScreenParts> parts_;
    RegistrationFlow flow_;
    std::shared_ptr<platform::ui::ImageView> background_;
};

// The registration stack: portrait only, with a thin white line along the bottom of its bar.
class RegistrationNavigationController : public platform::ui::NavigationController {
public:
    using NavigationController::NavigationController;
    void viewDidLoad() override;
};

}  // namespace qv
