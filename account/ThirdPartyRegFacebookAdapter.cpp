/*
 * Turns a Facebook login into a registration record or a typed error. A fresh sign-in sets the SDK
 * up on first use, stores the completion, logs out and logs in again; reusing a session skips the
 * login when a token is already there. A successful login and a reused session both end in
 * makeResultFromCurrentSession, which reads token and profile back from the SDK and hands the
 * outcome to the stored completion.
 */
#include "account/ThirdPartyRegFacebookAdapter.h"

namespace qv {

const std::vector<std::string>& ThirdPartyRegFacebookAdapter::permissions() {
    static const std::vector<std::string> list{"user_birthday", "email", "public_profile", "user_age_range"};
    return list;
}

void ThirdPartyRegFacebookAdapter::configureSDKIfNeeded() {
    if (configured_) return;
    sdk_.configure();
    configured_ = true;
}

bool ThirdPartyRegFacebookAdapter::handleWithFbSignInURL(const std::string& url) {
    // A URL may arrive before the first sign-in, so the setup is ensured here too.
    configureSDKIfNeeded();
    return sdk_.handleURL(url);
}

void ThirdPartyRegFacebookAdapter::authenticate(Completion completion) {
    configureSDKIfNeeded();
    // Stored before logIn, because the SDK may call back before logIn returns.
    pendingCompletion_ = std::move(completion);
    sdk_.logOut();
    // alive_ goes away with the adapter, so a login that ends later finds this pointer expired and
    // does not touch `this`.
    std::weak_ptr<bool> alive = alive_;
    sdk_.logIn(permissions(), [this, alive](FacebookLoginSdk::Outcome outcome) {
        if (!alive.lock()) return;
        switch (outcome) {
            case FacebookLoginSdk::Outcome::success: return makeResultFromCurrentSession();
            case FacebookLoginSdk::Outcome::failure: return deliver(ThirdPartyRegError::generic);
            case FacebookLoginSdk::Outcome::cancelled: return deliver(ThirdPartyRegError::userCancelled);
        }
    });
}

void ThirdPartyRegFacebookAdapter::authenticateReusingSession(Completion completion) {
    if (!sdk_.currentAuthenticationToken()) return authenticate(std::move(completion));
    pendingCompletion_ = std::move(completion);
    makeResultFromCurrentSession();
}

void ThirdPartyRegFacebookAdapter::makeResultFromCurrentSession() {
    const auto token = sdk_.currentAuthenticationToken();
    // The checks run token, email, user id, and the first gap decides the error.
    if (!token || token->empty()) {
        if (trackEvent_) trackEvent_("reg_fb_no_authtoken");
        return deliver(ThirdPartyRegError::missingToken);
    }
    const auto profile = sdk_.currentProfile();
    if (!profile || !profile->email || profile->email->empty()) return deliver(ThirdPartyRegError::missingEmail);
    // A sign-in the service cannot tie to a person is no sign-in.
    if (profile->userID.empty()) return deliver(ThirdPartyRegError::missingUserID);
    ThirdPartyRegInfo info;
    info.firstName = profile->firstName.value_or("");
    info.lastName = profile->lastName.value_or("");
    const auto now = runtime_.clock.wallNow();
    // "05/23/1990" becomes 23 May 1990; a profile without a birthday gets the date sixteen years
    // before now.
    info.birthday = profile->birthday ? ThirdPartyRegInfo::birthdayFrom(profile->birthday, 16, now)
                                      : ThirdPartyRegInfo::birthdayFrom(std::nullopt, 16, now);
    info.provider = ThirdPartyRegistrationProvider::facebook;
    info.userID = profile->userID;
    info.email = *profile->email;
    info.token = token;
    info.tokenType = ThirdPartyRegInfo::TokenType::auth;
    deliver(info);
}

}  // namespace qv
