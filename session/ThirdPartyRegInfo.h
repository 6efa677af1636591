#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Clock.h"

namespace qv {

// The provider of a sign-in with another account; its number goes to the service as
// "provider-id".
enum class ThirdPartyRegistrationProvider : int { facebook = 0, google = 1, apple = 2 };

// Why a provider sign-in failed.
enum class ThirdPartyRegError : int {
    generic = 0,
    userCancelled = 1,
    loginFailed = 2,
    missingEmail = 3,
    missingUserID = 4,
    missingToken = 5,
    timedOut = 6,
    signInFailed = 7
};

// What a provider sign-in yields for the service (a plain value).
struct ThirdPartyRegInfo {
    enum class TokenType { auth, access };

    std::string firstName;
    std::string lastName;
    platform::Clock::WallTime birthday{};
    ThirdPartyRegistrationProvider provider = ThirdPartyRegistrationProvider::facebook;
    std::string userID;
    std::string email;
    std::optional<std::string> token;
    TokenType tokenType = TokenType::access;

    // "auth" / "access"; none for any other text (letter case counts).
    static std::optional<TokenType> tokenTypeFromRaw(std::string_view raw);
    static const char* rawValue(TokenType type) { return type == TokenType::auth ? "auth" : "access"; }

    // The birthday rule: a "MM/dd/yyyy" text is that day at midnight UTC; a whole number is that
    // year with today's month and day; otherwise today's month and day `yearsBack` years ago.
    // "Today" is the Gregorian day of `now` in UTC, so the date does not depend on the device's
    // calendar or zone.
    static platform::Clock::WallTime birthdayFrom(const std::optional<std::string>& text, int yearsBack,
                                                  platform::Clock::WallTime now);

    bool operator==(const ThirdPartyRegInfo&) const = default;
};

// A sign-in's outcome: the record or the reason it failed.
using ThirdPartyRegResult = std::variant<ThirdPartyRegInfo, ThirdPartyRegError>;

}  // namespace qv
