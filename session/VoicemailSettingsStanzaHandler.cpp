/*
 * Sends the voicemail requests and turns the service's answers about greetings into notifications.
 * The notification flag travels by IQ, and the replies go to the caller's callbacks; greetings
 * travel as plain stanzas, and their answers come back through handleStanza. Upload and result
 * share one timer: setCustomGreeting starts it, and the first of result and timeout ends the wait
 * and posts the report.
 */
#include "session/VoicemailSettingsStanzaHandler.h"

#include "platform/Crypto.h"

namespace qv {

std::optional<Bytes> base64DecodeIgnoringUnknownCharacters(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        const bool known = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                           c == '/' || c == '=';
        // Padding is kept along with the alphabet, so "UklG\nRiBh dWRpbw==" reaches the decoder as
        // "UklGRiBhdWRpbw==", while "***" reaches it as an empty text.
        if (known) kept += c;
    }
    return platform::Crypto::base64Decode(kept);
}

void VoicemailSettingsStanzaHandler::setVoicemailNotification(bool enabled, XmppIqSuccessBlock success,
                                                              XmppIqFailureBlock failure) {
    auto* iq = iqHandler();
    if (!iq) {
        // Without an IQ handler nothing is sent, and the caller learns it at once through a
        // failure with no stanza. Both callbacks may be empty, hence the check before the call.
        if (failure) failure(nullptr);
        return;
    }
    auto body = ZRStanza::initWithNameNamespaceUri("vm-set-notification", namespaces_.voicemail());
    body->setText(enabled ? "true" : "false");
    iq->writeIqWithTypeBodyStanza("set", *body, std::move(success), std::move(failure));
}

void VoicemailSettingsStanzaHandler::getVoicemailNotification(XmppIqSuccessBlock success, XmppIqFailureBlock failure) {
    auto* iq = iqHandler();
    if (!iq) {
        if (failure) failure(nullptr);
        return;
    }
    auto body = ZRStanza::initWithNameNamespaceUri("vm-get-notification", namespaces_.voicemail());
    iq->writeIqWithTypeBodyStanza("get", *body, std::move(success), std::move(failure));
}

platform::Clock::Duration VoicemailSettingsStanzaHandler::greetingResultTimeout(std::size_t base64Length) {
    // The division drops the remainder: 32,764 characters still wait 3 seconds, 32,768 wait 4, and
    // 430,080 wait 3 + 13 = 16.
    return kGreetingResultTimeout + std::chrono::seconds(base64Length / kGreetingBytesPerExtraSecond);
}

void VoicemailSettingsStanzaHandler::setCustomGreeting(const std::optional<Bytes>& audio) {
    const std::string encoded = audio ? platform::Crypto::base64Encode(*audio) : std::string();
    auto element = ZRStanza::initWithNameStringValue("vm-set-custom-greeting", encoded);
    auto weak = weakSelf<VoicemailSettingsStanzaHandler>();
    auto& center = runtime_.notificationCenter;
    // The timer is set before the stanza is written, so a result finds it active however soon it
    // comes. The callback holds the handler weakly and does nothing once the handler is gone.
    sendGreetingTimer_ = runtime_.clock.schedule(greetingResultTimeout(encoded.size()), [weak, &center] {
        if (!weak.lock()) return;
        center.post(kSetFailureNotification);
    });
    writeStanza(*element);
}

void VoicemailSettingsStanzaHandler::getCustomGreeting() { writeStanza(*ZRStanza::initWithName("vm-get-custom-greeting")); }

void VoicemailSettingsStanzaHandler::handleStanza(const std::shared_ptr<ZRStanza>& stanza) {
    if (!stanza) return;
    auto first = stanza->firstChild();
    const bool isResult = first && first->name() == "result";
    if (stanza->name() == "vm-set-custom-greeting-result") {
        // Only an upload still waiting hears its result: one that timed out was reported already.
        if (!sendGreetingTimer_.isActive()) return;
        // Cancelled before posting, so that an observer that starts the next upload from the
        // notification does not have its new timer cancelled here.
        sendGreetingTimer_.cancel();
        runtime_.notificationCenter.post(isResult ? kSetSuccessNotification : kSetFailureNotification);
    } else if (stanza->name() == "vm-get-custom-greeting-result") {
        // An error or an answer without a child announces nothing, unlike the upload's result,
        // where both count as a failure.
        if (!isResult) return;
        std::optional<Bytes> audio;
        if (const auto& text = first->text(); text && !text->empty()) audio = base64DecodeIgnoringUnknownCharacters(*text);
        // Empty text, text that does not decode and text that decodes to no bytes all end in the
        // same notification without an object.
        if (audio && !audio->empty()) {
            runtime_.notificationCenter.post(kNewGreetingNotification, std::make_shared<platform::Value>(std::move(*audio)));
        } else {
            runtime_.notificationCenter.post(kNewGreetingNotification);
        }
    }
}

}  // namespace qv
