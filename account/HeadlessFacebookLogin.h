#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "account/ThirdPartyRegFacebookAdapter.h"
#include "platform/Queue.h"

namespace qv {

// The Facebook login SDK of a headless program. Each login is answered with the next answer
// scripted (by a test, or by the program's set-up), on the queue given, never inside the call;
// with nothing scripted there is no one to log in and the login is cancelled. A login's session
// (its token and profile) stays current until log-out. The login's callback URLs are those of
// the app's scheme, "fb" and the Facebook app identifier; every URL handed over is kept.
// Thread-safe.
class HeadlessFacebookLogin : public FacebookLoginSdk {
public:
    // What a successful login leaves: either part may be missing, as a real login can leave the
    // token out or withhold the e-mail.
    struct Session {
        std::optional<std::string> token;
        std::optional<Profile> profile;
    };
    enum class Refusal { failed, cancelled };
    using Answer = std::variant<Session, Refusal>;
    static constexpr const char* kSchemePrefix = "fb";

    // `appID` is the app's Facebook app identifier; without one no URL is the login's own.
    HeadlessFacebookLogin(platform::Queue& queue, std::string appID);

    // What the next login answers (answers queue up in order).
    void script(Answer answer);
    int loginCount() const;
    bool isConfigured() const;
    // The URLs handed over, in order, whether they were the login's own or not.
    std::vector<std::string> handledURLs() const;
    const std::string& appID() const { return appID_; }

    void configure() override;
    void logIn(const std::vector<std::string>& permissions, std::function<void(Outcome)> completion) override;
    void logOut() override;
    std::optional<std::string> currentAuthenticationToken() const override;
    std::optional<Profile> currentProfile() const override;
    // True for a URL of the app's callback scheme (letter case aside).
    bool handleURL(const std::string& url) override;

private:
    platform::Queue& queue_;
    const std::string appID_;
    mutable std::mutex mutex_;
    std::deque<Answer> scripted_;
    Session current_;
    std::vector<std::string> handled_;
    int logins_ = 0;
    bool configured_ = false;
};

}  // namespace qv
