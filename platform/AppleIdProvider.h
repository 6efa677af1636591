#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/Queue.h"

namespace qv::platform {

// Stand-in for the platform's sign-in with Apple: each request is answered with the next
// outcome scripted (by a test, or by the program's set-up), on the given queue; with nothing
// scripted, a headless process has no one to sign in and the request is cancelled. Thread-safe.
class AppleIdProvider {
public:
    struct Credential {
        std::string user;  // the Apple user id
        std::optional<std::string> email{};
        std::optional<std::string> givenName{};
        std::optional<std::string> familyName{};
        std::optional<std::string> identityToken{};
    };
    enum class Failure { canceled = 1001, failed = 1004 };
    using Outcome = std::variant<Credential, Failure>;
    using Completion = std::function<void(const Outcome&)>;

    static AppleIdProvider& shared();

    void script(Outcome outcome);
    // Answers on `queue`, never inside the call.
    void performRequest(Queue& queue, Completion completion);
    int requestCount() const;

private:
    mutable std::mutex mutex_;
    std::deque<Outcome> scripted_;
    int requests_ = 0;
};

}  // namespace qv::platform
