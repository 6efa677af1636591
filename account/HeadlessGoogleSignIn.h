#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "account/ThirdPartyRegGoogleAdapter.h"
#include "platform/Queue.h"

namespace qv {

// The Google sign-in SDK of a headless program. Each interactive sign-in is answered with the
// next answer scripted (by a test, or by the program's set-up), on the queue given, never inside
// the call; with nothing scripted there is no one to sign in and the sign-in is cancelled (code
// -5). A user signed in stays the current user until sign-out. The sign-in's callback URLs are
// those of the client's scheme, "com.googleusercontent.apps." and the OAuth client identifier;
// every URL handed over is kept. Thread-safe.
class HeadlessGoogleSignIn : public GoogleSignInSdk {
public:
    // The user who signs in, or the sign-in's error.
    using Answer = std::variant<User, Error>;
    static constexpr int kCancelledCode = -5;
    static constexpr const char* kSchemePrefix = "com.googleusercontent.apps.";

    // `clientID` is the app's OAuth client identifier; without one no URL is the sign-in's own.
    HeadlessGoogleSignIn(platform::Queue& queue, std::string clientID);

    // What the next sign-in answers (answers queue up in order).
    void script(Answer answer);
    int signInCount() const;
    // The URLs handed over, in order, whether they were the sign-in's own or not.
    std::vector<std::string> handledURLs() const;
    const std::string& clientID() const { return clientID_; }

    void signIn(const std::vector<std::string>& additionalScopes, Completion completion) override;
    std::optional<User> currentUser() const override;
    void signOut() override;
    // True for a URL of the client's callback scheme (letter case aside).
    bool handleURL(const std::string& url) override;

private:
    platform::Queue& queue_;
    const std::string clientID_;
    mutable std::mutex mutex_;
    std::deque<Answer> scripted_;
    std::optional<User> current_;
    std::vector<std::string> handled_;
    int signIns_ = 0;
};

}  // namespace qv
