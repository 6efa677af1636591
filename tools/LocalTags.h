#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/LocalService.h"

namespace qv {

// Plays the service's use of the device tag store on the tag stream (-4): it stores values
// ("tag-set"), reads them back ("tag-get") and records the app's answers ("tag-result").
// Service loop only.
class LocalTags : public LocalService::Feature {
public:
    static constexpr int8_t kStream = -4;

    struct Result {
        std::string name;
        std::string requestId;
        std::string found;
        std::optional<std::string> value;
    };
    struct Script {
        // Tags set, then read back, after every login (none by default).
        std::vector<std::pair<std::string, std::string>> setAtLogin;
    };

    LocalTags() = default;
    explicit LocalTags(Script script) : script(std::move(script)) {}

    void loggedIn(LocalService::Connection& connection) override;
    void received(LocalService::Connection& connection, int8_t stream, const ZRStanza& stanza) override;

    void set(LocalService::Connection& connection, const std::string& name, const std::string& value);
    // Asks for `name` with a new request id, which it gives back.
    std::string get(LocalService::Connection& connection, const std::string& name);

    Script script;
    std::vector<Result> results;

private:
    int nextRequest_ = 0;
};

}  // namespace qv
