/*
 * Forwards a number reset to the registration handler of the current world, or reports the account
 * as missing when the hub, account, world or handler isn't there.
 */
#include "account/AccountHelper.h"

#include "session/AppWorld.h"
#include "session/ChatUniverse.h"

namespace qv {

void AccountHelper::resetNumberWithCompletion(ChatUniverse* hub, platform::Queue& mainQueue,
                                              XmppRegistrationStanzaHandler::RevokeCompletion completion) {
    std::shared_ptr<XmppRegistrationStanzaHandler> handler;
    // The cast gives null for a handler of another type, which then counts as missing too.
    if (hub && hub->account() && hub->world())
        handler = std::dynamic_pointer_cast<XmppRegistrationStanzaHandler>(hub->world()->registrationHandler());
    if (handler) return handler->sendRevokeNumber(std::move(completion));
    if (!completion) return;
    mainQueue.async([completion = std::move(completion)] { completion(false, kAccountMissingMessage); });
}

}  // namespace qv
