/*
 * Answers two kinds of supplemental query from the script and records what the app sent. Queries
 * arrive through answerIq, where the "type" attribute picks the branch and a declined one gives
 * nullopt; install reports arrive through received and get no answer. Requests come by reference,
 * so the stanzas kept for later inspection are new ones built from them.
 */
#include "tools/LocalSupplemental.h"

namespace qv {

std::optional<LocalService::IqReply> LocalSupplemental::answerIq(LocalService::Connection&, int8_t,
                                                                 const ZRStanza& request) {
    using Kind = LocalService::IqReply::Kind;
    const std::string* type = request.attributes().find("type");
    if (request.name() != "supplemental-query" || !type) return std::nullopt;
    // Both branches fill this reply, which repeats the request's own namespace.
    auto reply = ZRStanza::initWithNameNamespaceUri("supplemental-query", request.namespaceUri());
    if (*type == "caller-id") {
        // A query without text is recorded and looked up as "".
        const std::string number = request.text().value_or(std::string());
        callerIdQueries.push_back(number);
        // An unknown number still gets a result, just with no caller-location child.
        if (auto found = script.callerLocations.find(number); found != script.callerLocations.end()) {
            reply->addChild(ZRStanza::initWithNameStringValue("caller-location", found->second));
        }
        return LocalService::IqReply{Kind::result, reply->description()};
    }
    if (*type == "attachment-signature-v2") {
        // The record keeps the name and children only; the request's attributes, "type" among
        // them, are not copied.
        auto copy = ZRStanza::initWithName(request.name());
        for (const auto& child : request.children()) copy->addChild(child);
        signatureRequests.push_back(copy);
        const Signature& signature = script.signature;
        reply->addChild(ZRStanza::initWithNameStringValue("status", signature.status));
        if (signature.error) reply->addChild(ZRStanza::initWithNameStringValue("error", *signature.error));
        // The upload details go out only for the exact status "ok". With status "denied" and error
        // "quota" the reply holds just those two children, and it is still an IQ result, not an IQ
        // error.
        if (signature.status == "ok") {
            reply->addChild(ZRStanza::initWithNameStringValue("signature", signature.signature));
            reply->addChild(ZRStanza::initWithNameStringValue("post-url", signature.postURL));
            reply->addChild(ZRStanza::initWithNameStringValue("date", signature.date));
            reply->addChild(ZRStanza::initWithNameStringValue("file-name", signature.fileName));
            // No headers means no element at all, not an empty one. Otherwise they go out sorted
            // by name, as the map orders them.
            if (!signature.headers.empty()) {
                auto headers = ZRStanza::initWithName("headers");
                for (const auto& [name, value] : signature.headers) {
                    headers->addChild(ZRStanza::initWithNameStringValue(name, value));
                }
                reply->addChild(std::move(headers));
            }
        }
        return LocalService::IqReply{Kind::result, reply->description()};
    }
    return std::nullopt;
}

void LocalSupplemental::received(LocalService::Connection&, int8_t, const ZRStanza& stanza) {
    if (stanza.name() != "install-or-upgrade") return;
    auto copy = ZRStanza::initWithNameNamespaceUri(stanza.name(), stanza.namespaceUri());
    // Name, namespace and attributes make up the record; children and text of the report are left
    // out.
    copy->setAttributes(stanza.attributes());
    installReports.push_back(std::move(copy));
}

}  // namespace qv
