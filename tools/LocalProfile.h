#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/ZRStanza.h"
#include "tools/LocalPurchases.h"
#include "tools/LocalService.h"

namespace qv {

// Plays the user's profile: after every login it pushes "sip-vCard" on the main stream with the
// scripted attributes and subscription entries, and pushes again on command. Service loop only.
class LocalProfile : public LocalService::Feature {
public:
    struct Script {
        // The profile's attributes; none pushes nothing at login.
        std::optional<ZRStanza::Attributes> attributes = ZRStanza::Attributes{
            {"did", "+15550001234"}, {"qvrnguid", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}, {"fn", "Local"},
            {"ln", "User"}};
        // The profile's subscription entries ("subs"); none leaves the child out.
        struct Subscription {
            std::string id;
            std::string group;
            bool purchasable = true;
        };
        std::vector<Subscription> subscriptions{};
        // When set, an entry whose product the account holds there is pushed as bought.
        std::shared_ptr<const LocalPurchases> purchases{};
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
