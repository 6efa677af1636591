#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Queue.h"

namespace qv::platform {

// The kind of biometry the device has.
enum class BiometryType { none = 0, touchID = 1, faceID = 2 };

// How one biometric prompt ends.
enum class BiometricOutcome { success = 0, failed = 1, cancelled = 2, notAvailable = 3 };

// The stand-in for the platform's biometric check of the device owner. The app asks whether the
// device can check at all and then asks for one check with a reason the prompt shows; the user's
// side (the finger or face that matches or not, the cancel button) is played by tests and the
// headless app. A device without biometry answers every check with `notAvailable` and shows no
// prompt. Answers come later on the queue it was made with (the main queue). Main queue only.
class BiometricAuthentication {
public:
    explicit BiometricAuthentication(Queue& queue, BiometryType type = BiometryType::none) : queue_(queue), type_(type) {}

    BiometryType biometryType() const { return type_; }
    bool canEvaluatePolicy() const { return type_ != BiometryType::none; }
    // Shows the prompt with `reason`. The reply comes when the user answers it: at once (later on
    // the queue) when `userAnswer` is set, otherwise at `userResponds`.
    void evaluatePolicy(const std::string& reason, std::function<void(BiometricOutcome)> reply);

    // The user's side: the answer every prompt gets by itself (none: the prompt stays up), the
    // answer to the prompt that is up, and the prompts shown so far, by their reasons.
    std::optional<BiometricOutcome> userAnswer;
    bool isPromptShown() const { return static_cast<bool>(pending_); }
    // Answers the prompt that is up; false when none is.
    bool userResponds(BiometricOutcome outcome);
    const std::vector<std::string>& promptsShown() const { return prompts_; }

private:
    void answer(std::function<void(BiometricOutcome)> reply, BiometricOutcome outcome);

    Queue& queue_;
    BiometryType type_;
    std::function<void(BiometricOutcome)> pending_;
    std::vector<std::string> prompts_;
};

}  // namespace qv::platform
