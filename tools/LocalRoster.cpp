/*
 * Records the numbers the app asks about and looks them up in the scripted users. Matches go out
 * in a separate request, queued before the empty result that answerIq returns is sent.
 */
#include "tools/LocalRoster.h"

#include "session/ZRStanza.h"

namespace qv {

std::optional<LocalService::IqReply> LocalRoster::answerIq(LocalService::Connection& connection, int8_t,
                                                           const ZRStanza& request) {
    // Giving nothing leaves the request to the next feature or the scripted replies.
    if (request.name() != "did-check" || request.namespaceUri() != namespaces_.numberChecks()) return std::nullopt;
    std::vector<std::string> users;
    for (const auto& did : request.children()) {
        // Entries without text are skipped and not recorded; a number asked twice is recorded and
        // reported twice.
        if (did->name() != "did" || !did->text()) continue;
        asked.push_back(*did->text());
        if (script.users.contains(*did->text())) users.push_back(*did->text());
    }
    // With no match, the app gets only the empty result.
    if (!users.empty()) pushNumberReport(connection, users);
    return LocalService::IqReply{};
}

std::string LocalRoster::pushNumberReport(LocalService::Connection& connection, const std::vector<std::string>& numbers) {
    // The counter spans connections, so ids run svc-check-1, svc-check-2 and on without repeating.
    std::string id = "svc-check-" + std::to_string(++nextRequest_);
    auto iq = ZRStanza::initWithName("iq");
    iq->addAttributeNamed("type", std::string("set"));
    iq->addAttributeNamed("id", id);
    if (script.reportFrom) iq->addAttributeNamed("from", *script.reportFrom);
    auto check = ZRStanza::initWithNameNamespaceUri("did-check", namespaces_.numberChecks());
    for (const auto& number : numbers) {
        auto did = ZRStanza::initWithName("did");
        did->addAttributeNamed("n", number);
        did->addAttributeNamed("type", std::string("app"));
        check->addChild(std::move(did));
    }
    iq->addChild(std::move(check));
    connection.sendStanza(0, iq->description());
    return id;
}

}  // namespace qv
