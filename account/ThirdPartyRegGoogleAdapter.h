#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HttpSession.h"
#include "platform/Runtime.h"
#include "session/ThirdPartyRegInfo.h"

namespace qv {

// The Google sign-in SDK as the adapter uses it (a scripted stand-in in tests and the headless
// program): an interactive sign-in with extra scopes, the signed-in user, sign-out and URLs.
class GoogleSignInSdk {
public:
    struct User {
        std::optional<std::string> userID;
        std::optional<std::string> idToken;
        std::string accessToken;
        std::vector<std::string> grantedScopes;
        bool hasProfile = true;
        std::string email;
        std::optional<std::string> givenName;
        std::optional<std::string> familyName;
    };
    // An error code of the sign-in; -5 is a cancellation.
    struct Error {
        int code = 0;
    };
    using Completion = std::function<void(std::optional<User>, std::optional<Error>)>;

    virtual ~GoogleSignInSdk() = default;
    virtual void signIn(const std::vector<std::string>& additionalScopes, Completion completion) = 0;
    virtual std::optional<User> currentUser() const = 0;
    virtual void signOut() = 0;
    virtual bool handleURL(const std::string& url) = 0;
};

// Google sign-in: the SDK's sign-in with the birthday scope, then (when granted and an API key
// is set) the People API birthday, then the record or a typed failure. The access token goes in
// the "Authorization" header, never in the address; only a 2xx answer is read. Main queue; the
// People API answer is read on the HTTP session's queue and the result built on the main queue.
class ThirdPartyRegGoogleAdapter {
public:
    using Completion = std::function<void(const ThirdPartyRegResult&)>;
    static constexpr const char* kBirthdayScope = "https://www.googleapis.com/auth/user.birthday.read";

    struct Parts {
        platform::Runtime& runtime;
        GoogleSignInSdk& sdk;
        platform::HttpSession& http;
        // The People API's base address ("https://people.googleapis.com").
        std::string peopleAPIBase = "https://people.googleapis.com";
        // The API key setting ("google.api.key"); empty: no People API request.
        std::function<std::string()> apiKey;
        // Whether a screen can present the sign-in.
        std::function<bool()> hasPresentingScreen;
    };

    explicit ThirdPartyRegGoogleAdapter(Parts parts) : parts_(std::move(parts)) {}

    void authenticate(Completion completion);
    void authenticateReusingSession(Completion completion);
    void signOut() { parts_.sdk.signOut(); }
    bool handleWithGoogleSignInURL(const std::string& url) { return parts_.sdk.handleURL(url); }

    // The People API reply's first birthday as "M/d/yyyy", or none.
    static std::optional<std::string> readBirthdayResponse(const Bytes& body);

private:
    void handleSignInResult(std::optional<GoogleSignInSdk::User> user, std::optional<GoogleSignInSdk::Error> error);
    void makeResult(const GoogleSignInSdk::User& user, std::optional<platform::Clock::WallTime> birthday);
    void deliver(const ThirdPartyRegResult& result);

    Parts parts_;
    Completion pendingCompletion_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
