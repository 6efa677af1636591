/*
 * Plays logins from a queue of scripted answers: `logIn` takes the front one, updates the current
 * session under the lock and posts the outcome to `queue_`. The outcome carries neither token nor
 * profile; these are read from the current session afterwards. One mutex guards all the state that
 * changes.
 */
#include "account/HeadlessFacebookLogin.h"

#include "foundation/StringHelpers.h"

namespace qv {

HeadlessFacebookLogin::HeadlessFacebookLogin(platform::Queue& queue, std::string appID) : queue_(queue), appID_(std::move(appID)) {}

void HeadlessFacebookLogin::script(Answer answer) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(answer));
}

int HeadlessFacebookLogin::loginCount() const {
    std::lock_guard lock(mutex_);
    return logins_;
}

bool HeadlessFacebookLogin::isConfigured() const {
    std::lock_guard lock(mutex_);
    return configured_;
}

std::vector<std::string> HeadlessFacebookLogin::handledURLs() const {
    std::lock_guard lock(mutex_);
    return handled_;
}

void HeadlessFacebookLogin::configure() {
    std::lock_guard lock(mutex_);
    configured_ = true;
}

void HeadlessFacebookLogin::logIn(const std::vector<std::string>&, std::function<void(Outcome)> completion) {
    // Stays the outcome when nothing is scripted.
    Outcome outcome = Outcome::cancelled;
    {
        std::lock_guard lock(mutex_);
        ++logins_;
        if (!scripted_.empty()) {
            const Answer answer = std::move(scripted_.front());
            scripted_.pop_front();
            if (const auto* session = std::get_if<Session>(&answer)) {
                // Token and profile are replaced together, so a part missing from the new session
                // doesn't linger from the old one. A refusal leaves the session as it was.
                current_ = *session;
                outcome = Outcome::success;
            } else {
                outcome = std::get<Refusal>(answer) == Refusal::failed ? Outcome::failure : Outcome::cancelled;
            }
        }
    }
    // Posted once the lock is released, and the completion runs without it, so it may call back
    // into this object.
    queue_.async([completion = std::move(completion), outcome] {
        if (completion) completion(outcome);
    });
}

void HeadlessFacebookLogin::logOut() {
    std::lock_guard lock(mutex_);
    current_ = {};
}

std::optional<std::string> HeadlessFacebookLogin::currentAuthenticationToken() const {
    std::lock_guard lock(mutex_);
    return current_.token;
}

std::optional<FacebookLoginSdk::Profile> HeadlessFacebookLogin::currentProfile() const {
    std::lock_guard lock(mutex_);
    return current_.profile;
}

bool HeadlessFacebookLogin::handleURL(const std::string& url) {
    std::lock_guard lock(mutex_);
    handled_.push_back(url);
    // Without the empty check the bare prefix "fb" would pass as the app's scheme.
    return !appID_.empty() && hasURLScheme(url, kSchemePrefix + appID_);
}

}  // namespace qv
