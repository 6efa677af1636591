#pragma once

#include <optional>
#include <string>
#include <vector>

#include "session/ServiceNamespaces.h"
#include "tools/LocalService.h"

namespace qv {

// Plays the share links of invitation campaigns ("generate-share-link"): answers the scripted link,
// or an error when there is none. The campaigns asked for are kept. Service loop only.
class LocalReferrals : public LocalService::Feature {
public:
    struct Script {
        std::optional<std::string> link = "https://links.vormelian.example/r/ann";
    };

    explicit LocalReferrals(ServiceNamespaces namespaces) : namespace_(namespaces.referrals()) {}

    std::optional<LocalService::IqReply> answerIq(LocalService::Connection& connection, int8_t stream,
                                                  const ZRStanza& request) override;

    Script script;
    std::vector<std::string> campaigns;

private:
    std::string namespace_;
};

}  // namespace qv
