#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/ServiceNamespaces.h"
#include "session/ZRStanza.h"
#include "tools/LocalService.h"

namespace qv {

// Plays the closing of an account ("close-account" in the registration namespace): answers "ok",
// or refuses when scripted to. Every request it takes is kept in `requests`. Service loop only.
class LocalCloseAccount : public LocalService::Feature {
public:
    struct Script {
        bool refuse = false;
    };

    explicit LocalCloseAccount(ServiceNamespaces namespaces) : namespace_(namespaces.account()) {}

    std::optional<LocalService::IqReply> answerIq(LocalService::Connection& connection, int8_t stream,
                                                  const ZRStanza& request) override;

    Script script;
    std::vector<std::shared_ptr<ZRStanza>> requests;

private:
    std::string namespace_;
};

}  // namespace qv
