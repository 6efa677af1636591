/*
 * Answers share-link requests on stream 0 in its own namespace and gives nullopt for others. The
 * campaign is recorded before the link is looked at, so refused requests are kept too, a missing
 * campaign as an empty string.
 */
#include "tools/LocalReferrals.h"

#include "session/ZRStanza.h"

namespace qv {

std::optional<LocalService::IqReply> LocalReferrals::answerIq(LocalService::Connection&, int8_t stream, const ZRStanza& request) {
    if (stream != 0 || request.name() != "generate-share-link" || request.namespaceUri() != namespace_) return std::nullopt;
    const std::string* campaign = request.attributes().find("campaign");
    campaigns.push_back(campaign ? *campaign : std::string());
    if (!script.link) return LocalService::IqReply{LocalService::IqReply::Kind::error, ""};
    return LocalService::IqReply{LocalService::IqReply::Kind::result, ZRStanza::initWithNameStringValue("link", *script.link)->description()};
}

}  // namespace qv
