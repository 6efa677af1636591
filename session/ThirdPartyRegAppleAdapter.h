#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/AppleIdProvider.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"
#include "session/ThirdPartyRegInfo.h"

namespace qv {

// The sign-in with Apple, as far as the session needs it: it renews the Apple user id the
// account was created with, remembered in the standard defaults under "thirdparty.apple.userid".
// Main queue only.
class ThirdPartyRegAppleAdapter {
public:
    static constexpr const char* kStoredUserIdKey = "thirdparty.apple.userid";
    static constexpr platform::Clock::Duration kFreshResultAge = std::chrono::seconds(20);
    using Completion = std::function<void(const ThirdPartyRegResult&)>;

    // The keychain account of the e-mail kept for a sign-in whose credential lacks it; one item
    // per Apple user id, so one account's e-mail never stands in for another's.
    static constexpr const char* kKeychainEmail = "apple.registration.email";

    ThirdPartyRegAppleAdapter(platform::Runtime& runtime, platform::UserDefaults& standardDefaults,
                              platform::AppleIdProvider& provider = platform::AppleIdProvider::shared(),
                              platform::Keychain* keychain = nullptr)
        : runtime_(runtime), defaults_(standardDefaults), provider_(provider), keychain_(keychain) {}

    // The "email" claim of an identity token (a JSON Web Token; its signature is not checked
    // here): none unless the payload decodes and holds every required claim with its type.
    static std::optional<std::string> emailOfIdentityToken(const std::optional<std::string>& token);
    static std::string keychainAccountFor(const std::string& userID) { return std::string(kKeychainEmail) + "." + userID; }

    // Forgets the stored Apple user id and keeps `completion` (replacing an earlier one). A
    // sign-in result younger than 20 seconds is given at once; otherwise a sign-in starts, and its
    // outcome reaches the completion on the main queue. A new Apple user id is stored.
    void authenticate(Completion completion);

    // What a fresh authorization of the stored Apple user id gave: no Apple user id is stored
    // (not an Apple account), it failed (the credential is no longer authorized, the query
    // failed, the person cancelled, or no readable code came), or the authorization code.
    struct Reauthorization {
        enum class Status { notAppleAccount = 0, failed = 1, code = 2 };
        Status status = Status::failed;
        std::string code;
    };
    // Asks for a fresh authorization code of the stored Apple user id; the outcome reaches
    // `completion` on the main queue. Touches neither the pending sign-in, the kept result, the
    // stored user id nor the keychain.
    void reauthorizationCode(std::function<void(const Reauthorization&)> completion);

    // The stored Apple user id; none when missing or empty.
    static std::optional<std::string> storedUserId(platform::UserDefaults& standardDefaults);

private:
    void finish(const ThirdPartyRegResult& result);

    platform::Runtime& runtime_;
    platform::UserDefaults& defaults_;
    platform::AppleIdProvider& provider_;
    platform::Keychain* keychain_;
    Completion completion_;
    std::optional<ThirdPartyRegInfo> lastResult_;
    platform::Clock::TimePoint lastResultTime_{};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
