/*
 * Takes close-account requests on stream 0 only, keeps a copy of each, and answers with a result
 * even when refusing: a refusal differs only in its status text.
 */
#include "tools/LocalCloseAccount.h"

namespace qv {

std::optional<LocalService::IqReply> LocalCloseAccount::answerIq(LocalService::Connection&, int8_t stream, const ZRStanza& request) {
    if (stream != 0 || request.name() != "close-account" || request.namespaceUri() != namespace_) return std::nullopt;
    requests.push_back(ZRStanza::fromArchive(request.archive()));
    return LocalService::IqReply{LocalService::IqReply::Kind::result,
                                 script.refuse ? "<status>refused</status>" : "<status>ok</status>"};
}

}  // namespace qv
