#pragma once

#include <optional>
#include <set>
#include <string>

#include "tools/LocalService.h"

namespace qv {

// Plays the block list the service keeps for the user: fetch, clear, add and remove, each an
// IQ request, answered from and applied to `script.entries`. Service loop only.
class LocalBlockList : public LocalService::Feature {
public:
    struct Script {
        std::set<std::string> entries;
        // Refuse every request with an error.
        bool refuse = false;
        // Name this sender in the answers (a peer, to see the app refuse them).
        std::optional<std::string> answerFrom;
        // Leave every request unanswered (the app's own time-outs run).
        bool silent = false;
    };

    LocalBlockList() = default;
    explicit LocalBlockList(Script script) : script(std::move(script)) {}

    std::optional<LocalService::IqReply> answerIq(LocalService::Connection& connection, int8_t stream,
                                                  const ZRStanza& request) override;

    Script script;
    int requests = 0;
};

}  // namespace qv
