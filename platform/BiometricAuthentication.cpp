#include "platform/BiometricAuthentication.h"

#include <utility>

namespace qv::platform {

void BiometricAuthentication::evaluatePolicy(const std::string& reason, std::function<void(BiometricOutcome)> reply) {
    if (!canEvaluatePolicy()) return answer(std::move(reply), BiometricOutcome::notAvailable);
    // One prompt at a time: a second request cancels the one that is up, as the system does.
    if (pending_) answer(std::exchange(pending_, nullptr), BiometricOutcome::cancelled);
    prompts_.push_back(reason);
    if (userAnswer) return answer(std::move(reply), *userAnswer);
    pending_ = std::move(reply);
}

bool BiometricAuthentication::userResponds(BiometricOutcome outcome) {
    if (!pending_) return false;
    answer(std::exchange(pending_, nullptr), outcome);
    return true;
}

void BiometricAuthentication::answer(std::function<void(BiometricOutcome)> reply, BiometricOutcome outcome) {
    queue_.async([reply = std::move(reply), outcome] {
        if (reply) reply(outcome);
    });
}

}  // namespace qv::platform
