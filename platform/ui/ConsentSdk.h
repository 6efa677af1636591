#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Queue.h"
#include "platform/TrackingAuthorization.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ViewController.h"

namespace qv::platform::ui {

class ConsentSdk;

// The consent platform's form as a screen: a short text and the two choices, "Consent" and
// "Do not consent" (buttons the driver taps by those labels). The same screen serves the first
// consent question and the privacy options the user may reopen later. A choice goes to the
// platform, which closes the screen. Main queue only.
class ConsentFormController : public ViewController {
public:
    enum class Kind { consent = 0, privacyOptions = 1 };
    static constexpr const char* kConsentTitle = "Consent";
    static constexpr const char* kDoNotConsentTitle = "Do not consent";

    ConsentFormController(Kind kind, std::function<void(bool consented)> choose);

    Kind kind() const { return kind_; }
    // What the user does (the buttons call it); a second choice is ignored.
    void choose(bool consented);

    void loadView() override;

private:
    Kind kind_;
    std::function<void(bool)> choose_;
};

// The stand-in for the consent platform the ad side uses (a published consent service for
// regulated regions). It keeps the user's choice itself, as the real one does: in memory for
// the run and, given the system's defaults (`kept`), there across launches. What the device is like is scripted: whether it lies in a region where consent is
// asked (`inRegulatedRegion`), its identifier for the debug settings, whether information
// updates fail or forms fail to load. An information update decides from the region, or from
// the request's debug geography when this device is one of its test devices (or none are
// named): consent is then required until the user chose, a form is available and a
// privacy-options entry is required; elsewhere none of them. Before the first update all is
// unknown. A consent form may bring up the system's tracking prompt after it closed, when
// made with the tracking permission and `asksTrackingAfterForm` is set (the default), as the
// platform's tracking explainer does. Answers come later on the queue it was made with (the
// main queue). Main queue only.
class ConsentSdk : public std::enable_shared_from_this<ConsentSdk> {
public:
    enum class ConsentStatus { unknown = 0, notRequired = 1, required = 2, obtained = 3 };
    enum class FormStatus { unknown = 0, available = 1, unavailable = 2 };
    enum class PrivacyOptionsRequirement { undetermined = 0, required = 1, notRequired = 2 };

    struct RequestParameters {
        bool tagForUnderAgeOfConsent = false;
        bool debugGeographyEEA = false;
        std::vector<std::string> testDeviceIdentifiers{};
    };

    // A loaded form: shown once from a screen; `dismissed` runs after the user chose and it closed.
    class Form {
    public:
        explicit Form(std::weak_ptr<ConsentSdk> sdk) : sdk_(std::move(sdk)) {}
        void present(const std::shared_ptr<ViewController>& from, std::function<void()> dismissed);

    private:
        std::weak_ptr<ConsentSdk> sdk_;
        bool shown_ = false;
    };

    static constexpr const char* kKeptChoiceKey = "consent.choice";

    // `tracking`, when given, is the system's tracking permission the consent form may ask for;
    // `kept`, when given, keeps the user's choice.
    static std::shared_ptr<ConsentSdk> make(Queue& queue, TrackingAuthorizationCenter* tracking = nullptr, UserDefaults* kept = nullptr);

    void requestInfoUpdate(const RequestParameters& parameters, std::function<void(std::optional<std::string> error)> completion);
    ConsentStatus consentStatus() const { return consentStatus_; }
    FormStatus formStatus() const { return formStatus_; }
    PrivacyOptionsRequirement privacyOptionsRequirement() const { return privacyOptions_; }
    // Forgets the stored consent state: the choice and what the last update decided.
    void reset();
    // Gives a form while one is available, else an error.
    void loadForm(std::function<void(std::shared_ptr<Form>, std::optional<std::string> error)> completion);
    // Shows the privacy-options form from `from` while privacy options are required; a choice
    // there replaces the stored one.
    void presentPrivacyOptionsForm(const std::shared_ptr<ViewController>& from);

    // The user's stored choice: true consented, false refused; none before the first choice.
    std::optional<bool> consented() const { return consented_; }

    // The device's side, played by tests and the headless program.
    bool inRegulatedRegion = false;
    std::string deviceIdentifier = "headless-device";
    std::optional<std::string> failUpdatesWith;  // each update fails with this error
    bool failFormLoads = false;
    bool asksTrackingAfterForm = true;
    // What was asked: the updates with their parameters, the forms shown, the resets.
    const std::vector<RequestParameters>& updates() const { return updates_; }
    int formsShown() const { return formsShown_; }
    int resets() const { return resets_; }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    ConsentSdk(ConstructionKey, Queue& queue, TrackingAuthorizationCenter* tracking, UserDefaults* kept);

private:
    void show(ConsentFormController::Kind kind, const std::shared_ptr<ViewController>& from, std::function<void()> dismissed);
    void decide(bool regulated);
    void setConsented(std::optional<bool> consented);

    Queue& queue_;
    TrackingAuthorizationCenter* tracking_;
    UserDefaults* kept_;
    ConsentStatus consentStatus_ = ConsentStatus::unknown;
    FormStatus formStatus_ = FormStatus::unknown;
    PrivacyOptionsRequirement privacyOptions_ = PrivacyOptionsRequirement::undetermined;
    std::optional<bool> consented_;
    std::vector<RequestParameters> updates_;
    int formsShown_ = 0;
    int resets_ = 0;
};

}  // namespace qv::platform::ui
