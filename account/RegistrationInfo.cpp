/*
 * Maps the registration enums to event names, checks raw integers before they become enum values,
 * and names a sign-up's third-party provider.
 */
#include "account/RegistrationInfo.h"

namespace qv {

const char* registrationFlowEventName(RegistrationFlowType flow) {
    switch (flow) {
        case RegistrationFlowType::signIn: return "sign_in";
        case RegistrationFlowType::signUp: return "sign_up";
        case RegistrationFlowType::signUpRedirectedToSignIn: return "sign_up_redirected_to_sign_in";
        case RegistrationFlowType::newNumber: return "new_number";
        case RegistrationFlowType::unknown: break;
    }
    // Reached by unknown and by a value outside the enum, such as a cast 7.
    return "unknown";
}

std::optional<RegistrationFlowType> registrationFlowTypeFromRaw(int raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<RegistrationFlowType>(raw);
}

std::optional<VerificationEndpointType> verificationEndpointTypeFromRaw(int raw) {
    // The bounds mirror the enum's first and last values and must move with them: 5 gives apple, 6
    // gives none.
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<VerificationEndpointType>(raw);
}

std::string RegistrationInfo::thirdPartyProviderName() const {
    switch (endpointType) {
        case VerificationEndpointType::facebook: return "Facebook";
        case VerificationEndpointType::google: return "Google";
        case VerificationEndpointType::apple: return "Apple";
        default: return "Illegal";
    }
}

}  // namespace qv
