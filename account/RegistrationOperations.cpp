/*
 * Builds and sends the device attestation request, in two stages because the token arrives through
 * a callback. The texts and the reply handler are gathered first and captured by value, and the
 * send then runs on the main queue.
 */
#include "account/RegistrationOperations.h"

#include "foundation/XmlEscaping.h"
#include "platform/Crypto.h"
#include "session/ZRUUID.h"

namespace qv {

std::shared_ptr<VerifyClientIntegrityOperation> VerifyClientIntegrityOperation::verifyWithCompletion(
    RegistrationOperationParts parts, Device device, Completion completion) {
    auto operation = std::make_shared<VerifyClientIntegrityOperation>(std::move(parts), std::move(device), std::move(completion));
    operation->enqueue();
    return operation;
}

void VerifyClientIntegrityOperation::sendRequest(XmppRegistrationStanzaHandler& handler) {
    // Held weakly so that a pending token does not keep the handler alive. If it is gone by then,
    // nothing is sent and the watchdog completes the operation.
    std::weak_ptr<XmppRegistrationStanzaHandler> weakHandler =
        std::static_pointer_cast<XmppRegistrationStanzaHandler>(handler.shared_from_this());
    auto reply = replyHandler();
    // Absent values count as empty texts.
    const std::string clientID =
        device_.fullClientID ? xmlEscapedString(std::string_view("ios-" + *device_.fullClientID)) : std::string();
    const std::string os = device_.osVersion ? xmlEscapedString(std::string_view("iOS " + *device_.osVersion)) : std::string();
    auto send = [weakHandler, reply, clientID, os](const std::string& token) {
        auto handler = weakHandler.lock();
        if (!handler) return;
        handler->verifyClientIntegrityWithToken(token, clientID, os, ZRUUID::init().serialize().value_or(""), reply);
    };
    if (!device_.deviceCheck.isSupported()) return send("");
    platform::Queue& main = parts().runtime.mainQueue;
    // The callback may run off the main queue, so the send hops back to it. The queue is captured
    // by reference and must outlive the callback.
    device_.deviceCheck.generateToken([&main, send](std::optional<Bytes> token) {
        const std::string text = token ? platform::Crypto::base64Encode(*token) : std::string();
        main.async([send, text] { send(text); });
    });
}

}  // namespace qv
