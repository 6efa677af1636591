#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Queue.h"

namespace qv::platform {

// Stand-in for the platform's sign-in with Apple: each request is answered with the next
// outcome scripted (by a test, or by the program's set-up), on the given queue; with nothing
// scripted, a headless process has no one to sign in and the request is cancelled. The state of
// an Apple user id's credential is scripted the same way: not found until a state is given, or
// an error. Thread-safe.
class AppleIdProvider {
public:
    struct Credential {
        std::string user;  // the Apple user id
        std::optional<std::string> email{};
        std::optional<std::string> givenName{};
        std::optional<std::string> familyName{};
        std::optional<std::string> identityToken{};
        // A short-lived code the service exchanges with Apple; raw bytes, as the platform gives it.
        std::optional<std::vector<std::uint8_t>> authorizationCode{};
    };
    enum class Failure { canceled = 1001, failed = 1004 };
    enum class CredentialState { revoked = 0, authorized = 1, notFound = 2, transferred = 3 };
    // The state of a user id's credential, or none for an error of the query.
    using StateCompletion = std::function<void(std::optional<CredentialState>)>;
    using Outcome = std::variant<Credential, Failure>;
    using Completion = std::function<void(const Outcome&)>;

    static AppleIdProvider& shared();

    void script(Outcome outcome);
    // Answers on `queue`, never inside the call.
    void performRequest(Queue& queue, Completion completion);
    int requestCount() const;

    // What `getCredentialState` answers for `user` from now on; none scripts an error.
    void scriptCredentialState(const std::string& user, std::optional<CredentialState> state);
    // Answers on `queue`, never inside the call.
    void getCredentialState(const std::string& user, Queue& queue, StateCompletion completion);

private:
    mutable std::mutex mutex_;
    std::deque<Outcome> scripted_;
    std::map<std::string, std::optional<CredentialState>> states_;
    int requests_ = 0;
};

}  // namespace qv::platform
