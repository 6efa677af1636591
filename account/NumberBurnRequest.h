#pragma once

#include <functional>
#include <string>

#include "account/XmppRegistrationStanzaHandler.h"
#include "platform/NotificationCenter.h"

namespace qv {

// The burn of the user's number once it is confirmed (paid or free): "revoke-number", then on
// success "number.did.burn.notification" naming the number given up, so that group chats move the
// user's member rows. The mark that the user gave the number up is set before the request goes
// out and taken back when it fails: the service may push the numberless profile before it answers,
// and that profile must already find the mark, or the user would be told the number expired.
// Main queue only.
class NumberBurnRequest {
public:
    static constexpr const char* kDidBurnNotification = "number.did.burn.notification";
    static constexpr const char* kPreviousNumberKey = "number.did.burn.preivious.number";
    static constexpr const char* kFailedMessage = "Failed to burn the number, please try again later or contact support.";

    struct Parts {
        platform::NotificationCenter& center;
        // `AccountHelper::resetNumberWithCompletion` with the app's hub.
        std::function<void(XmppRegistrationStanzaHandler::RevokeCompletion)> resetNumber;
        // The user's number as the confirmation shows it; empty when the profile has none.
        std::function<std::string()> myPhoneNumber;
        // The mark read when the numberless profile arrives (and cleared by that reading).
        std::function<void(bool burned)> setPhoneNumberPreviouslyBurned = [](bool) {};
        // The burn steps of the service's tracker ("burn_starting", "burn_failed").
        std::function<void(const std::string& action)> trackStep = [](const std::string&) {};
    };

    // Runs the request; `done` gets success, or failure with the text to show (the answer's, or
    // `kFailedMessage` when it has none). With no known number the notification carries no
    // number: the confirmation's placeholder is never handed on as one.
    static void burn(Parts parts, std::function<void(bool success, const std::string& message)> done);
};

}  // namespace qv
