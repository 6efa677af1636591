#include "session/ThirdPartyRegAppleAdapter.h"

namespace qv {

std::optional<std::string> ThirdPartyRegAppleAdapter::storedUserId(platform::UserDefaults& standardDefaults) {
    auto stored = standardDefaults.stringForKey(kStoredUserIdKey);
    if (!stored || stored->empty()) return std::nullopt;
    return stored;
}

void ThirdPartyRegAppleAdapter::authenticate(Completion completion) {
    defaults_.removeObjectForKey(kStoredUserIdKey);
    completion_ = std::move(completion);
    if (lastResult_ && runtime_.clock.now() - lastResultTime_ < kFreshResultAge) return finish(*lastResult_);
    provider_.performRequest(runtime_.mainQueue, [this, alive = std::weak_ptr<bool>(alive_)](
                                                     const platform::AppleIdProvider::Outcome& outcome) {
        if (!alive.lock()) return;
        if (const auto* failure = std::get_if<platform::AppleIdProvider::Failure>(&outcome)) {
            return finish(*failure == platform::AppleIdProvider::Failure::canceled ? ThirdPartyRegError::userCancelled
                                                                                    : ThirdPartyRegError::signInFailed);
        }
        const auto& credential = std::get<platform::AppleIdProvider::Credential>(outcome);
        if (credential.user.empty()) return finish(ThirdPartyRegError::missingUserID);
        ThirdPartyRegInfo info;
        info.firstName = credential.givenName.value_or("");
        info.lastName = credential.familyName.value_or("");
        info.provider = "apple";
        info.userID = credential.user;
        info.email = credential.email.value_or("");
        info.token = credential.identityToken;
        lastResult_ = info;
        lastResultTime_ = runtime_.clock.now();
        defaults_.setObject(platform::Value(info.userID), kStoredUserIdKey);
        finish(info);
    });
}

void ThirdPartyRegAppleAdapter::finish(const ThirdPartyRegResult& result) {
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(result);
}

}  // namespace qv
