#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::platform::ui {
class ViewController;
}

namespace qv {

// What the app uses of the consent platform (a published consent service for regulated
// regions) and of the system's tracking permission: stand-ins of our own, shaped by those
// calls. The platform keeps the user's choices itself; the ad libraries read them from there.
// Main queue only; completions may come later on the main queue.
class ConsentPlatform {
public:
    enum class ConsentStatus { unknown = 0, notRequired = 1, required = 2, obtained = 3 };
    enum class FormStatus { unknown = 0, available = 1, unavailable = 2 };
    enum class PrivacyOptionsRequirement { undetermined = 0, required = 1, notRequired = 2 };

    struct RequestParameters {
        bool tagForUnderAgeOfConsent = false;
        // Debug settings: the device counts as in the European Economic Area.
        bool debugGeographyEEA = false;
        std::vector<std::string> testDeviceIdentifiers{};
    };
    // A loaded consent form.
    class Form {
    public:
        virtual ~Form() = default;
        virtual void present(const std::shared_ptr<platform::ui::ViewController>& from, std::function<void()> dismissed) = 0;
    };

    virtual ~ConsentPlatform() = default;
    virtual void requestInfoUpdate(const RequestParameters& parameters,
                                   std::function<void(std::optional<std::string> error)> completion) = 0;
    virtual ConsentStatus consentStatus() const = 0;
    virtual FormStatus formStatus() const = 0;
    virtual PrivacyOptionsRequirement privacyOptionsRequirement() const = 0;
    // Forgets the stored consent state.
    virtual void reset() = 0;
    virtual void loadForm(std::function<void(std::shared_ptr<Form>, std::optional<std::string> error)> completion) = 0;
    virtual void presentPrivacyOptionsForm(const std::shared_ptr<platform::ui::ViewController>& from) = 0;
};

// The system's tracking permission.
class TrackingAuthorization {
public:
    enum class Status { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };
    virtual ~TrackingAuthorization() = default;
    virtual Status status() const = 0;
    // Asks the user; the completion comes once they answered.
    virtual void request(std::function<void(Status)> completion) = 0;
};

}  // namespace qv
