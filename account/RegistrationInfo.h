#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace qv {

enum class RegistrationFlowType : int { unknown = 0, signIn = 1, signUp = 2, signUpRedirectedToSignIn = 3, newNumber = 4 };
enum class RegistrationVerificationDestinationType : int { none = 0, sms = 1, email = 2 };
// A provider account's type is its provider number plus 3.
enum class VerificationEndpointType : int { none = 0, phone = 1, email = 2, facebook = 3, google = 4, apple = 5 };

// The name of a flow in the event "reg_finished".
const char* registrationFlowEventName(RegistrationFlowType flow);
// The cases of a raw value; none outside the listed values.
std::optional<RegistrationFlowType> registrationFlowTypeFromRaw(int raw);
std::optional<VerificationEndpointType> verificationEndpointTypeFromRaw(int raw);

// The state of one sign-up, shared by the steps of the registration stack (each step holds the
// same object): the path, what was entered, what the service answered and the error counters.
// Main queue only.
struct RegistrationInfo {
    RegistrationFlowType flow = RegistrationFlowType::unknown;
    RegistrationVerificationDestinationType destination = RegistrationVerificationDestinationType::none;
    std::optional<std::string> verificationEndpointString;
    int64_t verificationCodeTTL = 0;
    VerificationEndpointType endpointType = VerificationEndpointType::none;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> unverifiedEmail;
    std::optional<std::string> ageString;
    std::optional<std::string> selectedAreaCode;
    std::optional<std::vector<std::string>> proposedPhoneNumbers;
    std::optional<std::string> selectedNewNumber;
    std::optional<platform::Clock::WallTime> accepted911DisclaimerTimestamp;
    int64_t minorErrorCount = 0;
    int64_t majorErrorCount = 0;
    bool contactedSupportForMinorError = false;
    std::optional<std::string> sessionData;
    std::string fabricPrefix = "reg_missing_";

    void updateVerificationWithNewEndpointString(std::optional<std::string> endpoint, VerificationEndpointType type) {
        verificationEndpointString = std::move(endpoint);
        endpointType = type;
    }
    void updatePersonalInfoWithFirstName(std::optional<std::string> first, std::optional<std::string> last,
                                         std::optional<std::string> email, std::optional<std::string> age) {
        firstName = std::move(first);
        lastName = std::move(last);
        unverifiedEmail = std::move(email);
        ageString = std::move(age);
    }
    // "Facebook", "Google", "Apple"; "Illegal" for any other endpoint.
    std::string thirdPartyProviderName() const;
    bool isThirdPartyProviderEndpointType() const {
        return endpointType == VerificationEndpointType::facebook || endpointType == VerificationEndpointType::google ||
               endpointType == VerificationEndpointType::apple;
    }
};

}  // namespace qv
