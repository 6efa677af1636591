#pragma once

#include <optional>

#include "session/ZRStanza.h"
#include "tools/LocalService.h"

namespace qv {

// Plays the user's profile: after every login it pushes "sip-vCard" on the main stream with the
// scripted attributes, and pushes again on command. Service loop only.
class LocalProfile : public LocalService::Feature {
public:
    struct Script {
        // The profile's attributes; none pushes nothing at login.
        std::optional<ZRStanza::Attributes> attributes = ZRStanza::Attributes{
            {"did", "+15550001234"}, {"qvrnguid", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}, {"fn", "Local"},
            {"ln", "User"}};
    };

    LocalProfile() = default;
    explicit LocalProfile(Script script) : script(std::move(script)) {}

    void loggedIn(LocalService::Connection& connection) override;
    // Sends the scripted profile (an empty one without attributes).
    void push(LocalService::Connection& connection);

    Script script;
    int pushes = 0;
};

}  // namespace qv
