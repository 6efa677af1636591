/*
 * Keeps the voicemail settings in the script itself, so a change the app makes shows up in its
 * next read. The notification flag goes through IQ replies, the greeting through plain stanzas on
 * stream 0 in both directions.
 */
#include "tools/LocalVoicemailSettings.h"

namespace qv {

std::optional<LocalService::IqReply> LocalVoicemailSettings::answerIq(LocalService::Connection&, int8_t, const ZRStanza& request) {
    using Kind = LocalService::IqReply::Kind;
    if (request.name() == "vm-get-notification") {
        return LocalService::IqReply{Kind::result,
                                     ZRStanza::initWithNameStringValue("vm-get-notification", script.emailNotifications ? "true" : "false")
                                         ->description()};
    }
    if (request.name() != "vm-set-notification") return std::nullopt;
    // A refusal leaves the stored flag as it was.
    if (script.refuseNotificationChanges) return LocalService::IqReply{Kind::error, ""};
    // Only the exact text "true" turns notices on; anything else, or no text, turns them off.
    script.emailNotifications = request.text() && *request.text() == "true";
    return LocalService::IqReply{Kind::result, ""};
}

void LocalVoicemailSettings::received(LocalService::Connection& connection, int8_t stream, const ZRStanza& stanza) {
    if (stream != 0) return;
    if (stanza.name() == "vm-get-custom-greeting") {
        auto answer = ZRStanza::initWithName("vm-get-custom-greeting-result");
        answer->addChild(ZRStanza::initWithNameStringValue("result", script.greetingBase64));
        connection.sendStanza(0, answer->description());
        return;
    }
    if (stanza.name() != "vm-set-custom-greeting") return;
    // Counts every upload, including those that fail or get no answer.
    ++greetingUploads;
    const std::string text = stanza.text().value_or("");
    GreetingAnswer answer = script.greetingAnswer;
    // The size check overrides the scripted answer, even silence. The limit is 2097152 characters,
    // about 1.5 MiB of audio; exactly that many still pass.
    if (text.size() > kMaxGreetingBase64) answer = GreetingAnswer::failure;
    if (answer == GreetingAnswer::silence) return;
    // Stored on success only; an empty text brings back the default greeting.
    if (answer == GreetingAnswer::success) script.greetingBase64 = text;
    auto result = ZRStanza::initWithName("vm-set-custom-greeting-result");
    result->addChild(ZRStanza::initWithName(answer == GreetingAnswer::success ? "result" : "error"));
    connection.sendStanza(0, result->description());
}

}  // namespace qv
