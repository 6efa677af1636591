#pragma once

#include <functional>
#include <string>

#include "account/XmppRegistrationStanzaHandler.h"
#include "platform/NotificationCenter.h"

namespace qv {

// The burn of the user's number once it is confirmed (paid or free): "revoke-number", then on
// success the mark that the number was burned and "number.did.burn.notification" naming the
// number given up, so that group chats move the user's member rows. Main queue only.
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
        std::function<void()> setPhoneNumberPreviouslyBurned = [] {};
        // The burn steps of the service's tracker ("burn_starting", "burn_failed").
        std::function<void(const std::string& action)> trackStep = [](const std::string&) {};
    };

    // Runs the request; `done` gets success, or failure with the text to show (the answer's, or
    // `kFailedMessage` when it has none). With no known number the notification carries no
    // number: the confirmation's placeholder is never handed on as one.
    static void burn(Parts parts, std::function<void(bool success, const std::string& message)> done);
};

}  // namespace qv
