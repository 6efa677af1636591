#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session/ZRStanza.h"
#include "tools/LocalService.h"

namespace qv {

// Plays the supplemental queries (on any stream; the app uses -6): caller-id look-ups, upload
// signatures and the install-or-upgrade reports, which it records. Service loop only.
class LocalSupplemental : public LocalService::Feature {
public:
    struct Signature {
        std::string status = "ok";
        std::string signature = "c2lnbmVk";
        std::string postURL = "https://attachments.service.test/upload";
        std::string date = "Mon, 15 Dec 2025 10:00:00 GMT";
        std::string fileName = "picture.jpg";
        std::map<std::string, std::string> headers;
        std::optional<std::string> error;  // an "error" child, for a refusal
    };
    struct Script {
        // Caller locations by the number asked; an unknown number gets a reply without one.
        std::map<std::string, std::string> callerLocations;
        Signature signature;
    };

    LocalSupplemental() = default;
    explicit LocalSupplemental(Script script) : script(std::move(script)) {}

    std::optional<LocalService::IqReply> answerIq(LocalService::Connection& connection, int8_t stream,
                                                  const ZRStanza& request) override;
    void received(LocalService::Connection& connection, int8_t stream, const ZRStanza& stanza) override;

    Script script;
    // What the app sent.
    std::vector<std::shared_ptr<ZRStanza>> installReports;
    std::vector<std::string> callerIdQueries;
    std::vector<std::shared_ptr<ZRStanza>> signatureRequests;
};

}  // namespace qv
