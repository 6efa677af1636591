/*
 * Turns an Apple sign-in into registration info, and separately fetches a new authorization code
 * for the stored user. `authenticate` keeps its completion in a member, and outcomes reach it
 * through `finish`. A successful sign-in leaves the e-mail in the keychain, when there is one, the
 * result in memory for a quick repeat, and the user id in the defaults, where
 * `reauthorizationCode` later finds it. That second path carries its completion inside its
 * callbacks, so it doesn't disturb a pending sign-in.
 */
#include "session/ThirdPartyRegAppleAdapter.h"

#include <nlohmann/json.hpp>

#include "foundation/TextConversions.h"
#include "platform/Crypto.h"

namespace qv {

std::optional<std::string> ThirdPartyRegAppleAdapter::storedUserId(platform::UserDefaults& standardDefaults) {
    auto stored = standardDefaults.stringForKey(kStoredUserIdKey);
    if (!stored || stored->empty()) return std::nullopt;
    return stored;
}

void ThirdPartyRegAppleAdapter::authenticate(Completion completion) {
    // Dropped before the request, so a cancelled or failed sign-in leaves no user id stored.
    defaults_.removeObjectForKey(kStoredUserIdKey);
    completion_ = std::move(completion);
    // A result 19 seconds old is repeated without asking Apple; at exactly 20 seconds a new
    // request starts.
    if (lastResult_ && runtime_.clock.now() - lastResultTime_ < kFreshResultAge) return finish(*lastResult_);
    provider_.performRequest(runtime_.mainQueue, [this, alive = std::weak_ptr<bool>(alive_)](
                                                     const platform::AppleIdProvider::Outcome& outcome) {
        if (!alive.lock()) return;
        if (const auto* failure = std::get_if<platform::AppleIdProvider::Failure>(&outcome)) {
            return finish(*failure == platform::AppleIdProvider::Failure::canceled ? ThirdPartyRegError::userCancelled
                                                                                    : ThirdPartyRegError::signInFailed);
        }
        const auto& credential = std::get<platform::AppleIdProvider::Credential>(outcome);
        // Checked first because the keychain account is built from the user id; an empty one would
        // give different people the same item.
        if (credential.user.empty()) return finish(ThirdPartyRegError::missingUserID);
        // The e-mail: the credential's, else the identity token's, else the one kept for this
        // Apple user id.
        std::optional<std::string> email = credential.email;
        if (!email || email->empty()) email = emailOfIdentityToken(credential.identityToken);
        const std::string account = keychainAccountFor(credential.user);
        if ((!email || email->empty()) && keychain_) email = keychain_->stringForAccount(account);
        if (!email || email->empty()) {
            defaults_.removeObjectForKey(kStoredUserIdKey);
            return finish(ThirdPartyRegError::missingEmail);
        }
        // Written on each success because Apple puts the e-mail in the credential only when a
        // person first authorizes the app; later sign-ins can fall back on this item.
        if (keychain_) keychain_->setString(email, account);
        ThirdPartyRegInfo info;
        info.firstName = credential.givenName.value_or("");
        info.lastName = credential.familyName.value_or("");
        info.birthday = ThirdPartyRegInfo::birthdayFrom(std::nullopt, 16, runtime_.clock.wallNow());
        info.provider = ThirdPartyRegistrationProvider::apple;
        info.tokenType = ThirdPartyRegInfo::TokenType::access;
        info.userID = credential.user;
        info.email = *email;
        // The service exchanges the authorization code with Apple (the identity token only
        // lends its e-mail): none when the code is absent or not UTF-8 text.
        if (credential.authorizationCode) {
            std::string code(credential.authorizationCode->begin(), credential.authorizationCode->end());
            if (isValidUtf8(code)) info.token = std::move(code);
        }
        // Only a success is kept. It is recorded, with the user id, before `finish`, so a
        // completion that looks at either already sees the new state.
        lastResult_ = info;
        lastResultTime_ = runtime_.clock.now();
        defaults_.setObject(platform::Value(info.userID), kStoredUserIdKey);
        finish(info);
    });
}

std::optional<std::string> ThirdPartyRegAppleAdapter::emailOfIdentityToken(const std::optional<std::string>& token) {
    if (!token) return std::nullopt;
    const auto first = token->find('.');
    if (first == std::string::npos) return std::nullopt;
    const auto second = token->find('.', first + 1);
    // With a single dot the payload runs to the end of the token: "a.b" gives "b", which is then
    // refused as too short to encode even one byte.
    std::string payload = token->substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (payload.size() < 2) return std::nullopt;
    // Base64url without padding: back to the standard alphabet, padding restored.
    for (char& c : payload) {
        // Characters of the standard alphabet are refused, not passed through, as a base64url
        // payload can't contain them. After the loop, a payload of 6 characters gets two "=" to
        // reach 8.
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
        else if (c == '+' || c == '/' || c == '=') return std::nullopt;
    }
    while (payload.size() % 4 != 0) payload.push_back('=');
    const auto bytes = platform::Crypto::base64Decode(payload);
    if (!bytes) return std::nullopt;
    // The last argument turns exceptions off: malformed JSON gives a discarded value, tested on
    // the next line, instead of a throw.
    const auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    // `contains` has to come first, because indexing a const JSON object with a missing key is
    // undefined behaviour.
    auto isText = [&](const char* key) { return json.contains(key) && json[key].is_string(); };
    auto isNumber = [&](const char* key) { return json.contains(key) && json[key].is_number(); };
    if (!isText("iss") || !isText("aud") || !isText("sub") || !isText("email")) return std::nullopt;
    if (!isNumber("auth_time") || !isNumber("iat") || !isNumber("exp")) return std::nullopt;
    // These two may be missing, but one present with another type, such as a JSON `true`, rejects
    // the whole token.
    for (const char* optional : {"is_private_email", "email_verified"})
        if (json.contains(optional) && !json[optional].is_string()) return std::nullopt;
    return json["email"].get<std::string>();
}

void ThirdPartyRegAppleAdapter::reauthorizationCode(std::function<void(const Reauthorization&)> completion) {
    using Status = Reauthorization::Status;
    // Wraps the completion so that the paths below needn't test for an empty one.
    auto answer = [completion = std::move(completion)](Status status, std::string code = {}) {
        if (completion) completion(Reauthorization{status, std::move(code)});
    };
    const auto user = storedUserId(defaults_);
    if (!user) {
        // Posted even though the outcome is already known, so the completion doesn't run inside
        // the caller's own call.
        runtime_.mainQueue.async([answer] { answer(Status::notAppleAccount); });
        return;
    }
    provider_.getCredentialState(*user, runtime_.mainQueue, [this, answer, alive = std::weak_ptr<bool>(alive_)](
                                                                 std::optional<platform::AppleIdProvider::CredentialState> state) {
        // A failed query gives an empty optional, which compares unequal to `authorized` and so
        // fails too. The sign-in request is made only after this check, so a revoked user isn't
        // prompted. If the adapter is gone the caller still gets an answer, whereas `authenticate`
        // stays silent.
        if (!alive.lock() || state != platform::AppleIdProvider::CredentialState::authorized) return answer(Status::failed);
        // Doesn't capture `this`, so it needs no `alive` check and answers even after the adapter
        // is destroyed.
        provider_.performRequest(runtime_.mainQueue, [answer](const platform::AppleIdProvider::Outcome& outcome) {
            const auto* credential = std::get_if<platform::AppleIdProvider::Credential>(&outcome);
            if (!credential || !credential->authorizationCode) return answer(Status::failed);
            std::string code(credential->authorizationCode->begin(), credential->authorizationCode->end());
            // An unreadable code is a failure here, while `authenticate` merely leaves the token
            // out: the code is all this caller asked for.
            if (!isValidUtf8(code)) return answer(Status::failed);
            answer(Status::code, std::move(code));
        });
    });
}

void ThirdPartyRegAppleAdapter::finish(const ThirdPartyRegResult& result) {
    // Taken out and cleared before the call, so a completion may call `authenticate` again without
    // its new completion being wiped. The explicit null is needed because a moved-from
    // `std::function` has an unspecified state. A further outcome then finds nothing to call.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(result);
}

}  // namespace qv
