/*
 * Answers gdpr-set on whichever stream it arrives, with an error when scripted to refuse. A
 * consent is counted only if it was not refused and its text is exactly "true"; other text still
 * gets an empty result.
 */
#include "tools/LocalConsent.h"

#include "session/ZRStanza.h"

namespace qv {

std::optional<LocalService::IqReply> LocalConsent::answerIq(LocalService::Connection&, int8_t, const ZRStanza& request) {
    if (request.name() != "gdpr-set") return std::nullopt;
    if (script.refuse) return LocalService::IqReply{LocalService::IqReply::Kind::error, ""};
    if (request.text() == "true") ++consents;
    return LocalService::IqReply{LocalService::IqReply::Kind::result, ""};
}

void LocalConsent::loggedIn(LocalService::Connection& connection) {
    if (script.askAtLogin) ask(connection);
}

void LocalConsent::ask(LocalService::Connection& connection) { connection.sendStanza(0, "<gdpr-notification/>"); }

}  // namespace qv
