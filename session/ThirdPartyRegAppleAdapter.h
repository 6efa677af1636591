#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/AppleIdProvider.h"
#include "platform/Clock.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"

namespace qv {

// The result of a sign-in with an outside account.
struct ThirdPartyRegInfo {
    enum class TokenType { auth, access };
    std::string firstName;
    std::string lastName;
    std::string birthday;
    std::string provider;
    std::string userID;  // the Apple user id for an Apple sign-in
    std::string email;
    std::optional<std::string> token;
    TokenType tokenType = TokenType::auth;
};

// Why a sign-in with an outside account failed.
enum class ThirdPartyRegError {
    generic,
    userCancelled,
    loginFailed,
    missingEmail,
    missingUserID,
    missingToken,
    timedOut,
    signInFailed,
};

using ThirdPartyRegResult = std::variant<ThirdPartyRegInfo, ThirdPartyRegError>;

// The sign-in with Apple, as far as the session needs it: it renews the Apple user id the
// account was created with, remembered in the standard defaults under "thirdparty.apple.userid".
// Main queue only.
class ThirdPartyRegAppleAdapter {
public:
    static constexpr const char* kStoredUserIdKey = "thirdparty.apple.userid";
    static constexpr platform::Clock::Duration kFreshResultAge = std::chrono::seconds(20);
    using Completion = std::function<void(const ThirdPartyRegResult&)>;

    ThirdPartyRegAppleAdapter(platform::Runtime& runtime, platform::UserDefaults& standardDefaults,
                              platform::AppleIdProvider& provider = platform::AppleIdProvider::shared())
        : runtime_(runtime), defaults_(standardDefaults), provider_(provider) {}

    // Forgets the stored Apple user id and keeps `completion` (replacing an earlier one). A
    // sign-in result younger than 20 seconds is given at once; otherwise a sign-in starts, and its
    // outcome reaches the completion on the main queue. A new Apple user id is stored.
    void authenticate(Completion completion);

    // The stored Apple user id; none when missing or empty.
    static std::optional<std::string> storedUserId(platform::UserDefaults& standardDefaults);

private:
    void finish(const ThirdPartyRegResult& result);

    platform::Runtime& runtime_;
    platform::UserDefaults& defaults_;
    platform::AppleIdProvider& provider_;
    Completion completion_;
    std::optional<ThirdPartyRegInfo> lastResult_;
    platform::Clock::TimePoint lastResultTime_{};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
