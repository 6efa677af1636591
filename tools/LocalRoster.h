#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "session/ServiceNamespaces.h"
#include "tools/LocalService.h"

namespace qv {

// Plays the service's number checks: the app asks about numbers with a "did-check" request
// ("set"); the service accepts it and then names, in a "did-check" request of its own, the
// numbers among them that belong to its users. Service loop only.
class LocalRoster : public LocalService::Feature {
public:
    struct Script {
        // The numbers of the service's users (normalised).
        std::set<std::string> users;
        // Name this sender in the reports (a peer, to see the app refuse them).
        std::optional<std::string> reportFrom;
    };

    LocalRoster() = default;
    explicit LocalRoster(Script script, ServiceNamespaces namespaces = {})
        : script(std::move(script)), namespaces_(std::move(namespaces)) {}

    std::optional<LocalService::IqReply> answerIq(LocalService::Connection& connection, int8_t stream,
                                                  const ZRStanza& request) override;

    // Sends a report naming `numbers` as users' numbers; gives the request's id.
    std::string pushNumberReport(LocalService::Connection& connection, const std::vector<std::string>& numbers);

    Script script;
    // The numbers the app asked about, in order.
    std::vector<std::string> asked;

private:
    ServiceNamespaces namespaces_;
    int nextRequest_ = 0;
};

}  // namespace qv
