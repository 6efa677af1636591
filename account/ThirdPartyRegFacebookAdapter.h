#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Runtime.h"
#include "session/ThirdPartyRegInfo.h"

namespace qv {

// The Facebook login SDK as the adapter uses it (a scripted stand-in in tests and the headless
// program).
class FacebookLoginSdk {
public:
    struct Profile {
        std::string userID;
        std::optional<std::string> email;
        std::optional<std::string> firstName;
        std::optional<std::string> lastName;
        // "MM/dd/yyyy" as the profile gives it.
        std::optional<std::string> birthday;
    };
    enum class Outcome { success, failure, cancelled };

    virtual ~FacebookLoginSdk() = default;
    virtual void configure() = 0;
    virtual void logIn(const std::vector<std::string>& permissions, std::function<void(Outcome)> completion) = 0;
    virtual void logOut() = 0;
    virtual std::optional<std::string> currentAuthenticationToken() const = 0;
    virtual std::optional<Profile> currentProfile() const = 0;
    virtual bool handleURL(const std::string& url) = 0;
};

// Facebook sign-in: a fresh login with the permissions "user_birthday", "email",
// "public_profile", "user_age_range", then the record from the current profile and token, or a
// typed failure. A login that yields no user id or no token fails. Main queue.
class ThirdPartyRegFacebookAdapter {
public:
    using Completion = std::function<void(const ThirdPartyRegResult&)>;

    ThirdPartyRegFacebookAdapter(platform::Runtime& runtime, FacebookLoginSdk& sdk,
                                 std::function<void(const std::string& event)> trackEvent = {})
        : runtime_(runtime), sdk_(sdk), trackEvent_(std::move(trackEvent)) {}

    void authenticate(Completion completion);
    void authenticateReusingSession(Completion completion);
    void signOut() { sdk_.logOut(); }
    bool handleWithFbSignInURL(const std::string& url);

    static const std::vector<std::string>& permissions();

private:
    void configureSDKIfNeeded();
    void makeResultFromCurrentSession();
    void deliver(const ThirdPartyRegResult& result) {
        if (pendingCompletion_) pendingCompletion_(result);
    }

    platform::Runtime& runtime_;
    FacebookLoginSdk& sdk_;
    std::function<void(const std::string&)> trackEvent_;
    Completion pendingCompletion_;
    bool configured_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
