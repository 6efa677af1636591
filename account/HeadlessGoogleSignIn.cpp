/*
 * Plays Google sign-ins from a queue of scripted answers: `signIn` takes the front one, remembers
 * a user as the current one and posts the answer to `queue_`. The posted task owns its copy of the
 * answer, so a later sign-in or sign-out doesn't change what the completion gets. One mutex guards
 * all the state that changes.
 */
#include "account/HeadlessGoogleSignIn.h"

#include "foundation/StringHelpers.h"

namespace qv {

HeadlessGoogleSignIn::HeadlessGoogleSignIn(platform::Queue& queue, std::string clientID)
    : queue_(queue), clientID_(std::move(clientID)) {}

void HeadlessGoogleSignIn::script(Answer answer) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(answer));
}

int HeadlessGoogleSignIn::signInCount() const {
    std::lock_guard lock(mutex_);
    return signIns_;
}

std::vector<std::string> HeadlessGoogleSignIn::handledURLs() const {
    std::lock_guard lock(mutex_);
    return handled_;
}

void HeadlessGoogleSignIn::signIn(const std::vector<std::string>&, Completion completion) {
    // Remains the answer when nothing is scripted.
    Answer answer = Error{kCancelledCode};
    {
        std::lock_guard lock(mutex_);
        ++signIns_;
        if (!scripted_.empty()) {
            answer = std::move(scripted_.front());
            scripted_.pop_front();
        }
        // An error leaves the user of an earlier sign-in in place.
        if (const auto* user = std::get_if<User>(&answer)) current_ = *user;
    }
    queue_.async([completion = std::move(completion), answer = std::move(answer)] {
        if (!completion) return;
        // The completion gets either a user or an error, with the other argument empty.
        if (const auto* user = std::get_if<User>(&answer)) return completion(*user, std::nullopt);
        completion(std::nullopt, std::get<Error>(answer));
    });
}

std::optional<GoogleSignInSdk::User> HeadlessGoogleSignIn::currentUser() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void HeadlessGoogleSignIn::signOut() {
    std::lock_guard lock(mutex_);
    current_.reset();
}

bool HeadlessGoogleSignIn::handleURL(const std::string& url) {
    std::lock_guard lock(mutex_);
    handled_.push_back(url);
    // Without the empty check the bare prefix would pass as the client's scheme.
    return !clientID_.empty() && hasURLScheme(url, kSchemePrefix + clientID_);
}

}  // namespace qv
