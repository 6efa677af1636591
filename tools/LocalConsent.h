#pragma once

#include "tools/LocalService.h"

namespace qv {

// Plays consent: takes the user's consent ("gdpr-set") and asks the app to request it
// ("gdpr-notification"). Service loop only.
class LocalConsent : public LocalService::Feature {
public:
    struct Script {
        bool refuse = false;
        bool askAtLogin = false;
    };

    LocalConsent() = default;
    explicit LocalConsent(Script script) : script(script) {}

    std::optional<LocalService::IqReply> answerIq(LocalService::Connection& connection, int8_t stream,
                                                  const ZRStanza& request) override;
    void loggedIn(LocalService::Connection& connection) override;
    void ask(LocalService::Connection& connection);

    Script script;
    int consents = 0;
};

}  // namespace qv
