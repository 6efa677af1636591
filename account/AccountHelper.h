#pragma once

#include "account/XmppRegistrationStanzaHandler.h"
#include "platform/Queue.h"

namespace qv {

class ChatUniverse;

// The one account operation used outside registration.
class AccountHelper {
public:
    static constexpr const char* kAccountMissingMessage = "Vormelian account is missing.";

    // Burns the current number ("revoke-number"): the service's answer, success with an empty
    // message or failure with the registration handler's message. Without an account (or a
    // registration handler) a failure with `kAccountMissingMessage`, on the main queue, later.
    // An empty completion is allowed. Main queue only.
    static void resetNumberWithCompletion(ChatUniverse* hub, platform::Queue& mainQueue,
                                          XmppRegistrationStanzaHandler::RevokeCompletion completion);
};

}  // namespace qv
