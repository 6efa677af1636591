#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tools/LocalProfile.h"
#include "tools/LocalService.h"

namespace qv {

// Plays call forwarding: the state query and the change, which it writes into the profile's
// "call-fwd" ("vm", the number, or nothing for off) and confirms by pushing the profile again.
// Service loop only.
class LocalCallForwarding : public LocalService::Feature {
public:
    struct Script {
        // Refuse changes with this error text (empty: an "error" without text).
        std::optional<std::string> refuseWith;
    };

    explicit LocalCallForwarding(std::shared_ptr<LocalProfile> profile, Script script = {})
        : profile_(std::move(profile)), script(std::move(script)) {}

    std::optional<LocalService::IqReply> answerIq(LocalService::Connection& connection, int8_t stream,
                                                  const ZRStanza& request) override;

private:
    std::shared_ptr<LocalProfile> profile_;

public:
    Script script;
    int changes = 0;
};

}  // namespace qv
