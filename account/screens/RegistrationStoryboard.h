#pragma once

#include <memory>

#include "account/screens/RegistrationViewController.h"
#include "platform/ui/Storyboard.h"

namespace qv {

// The registration storyboard: its screens, each made with the shared parts, and the segues
// between them. The shell registers it in the main bundle; its initial screen is the start screen
// inside a `RegistrationNavigationController`; the number choice can also start a stack. Main
// queue only.
struct RegistrationStoryboard {
    static constexpr const char* kName = "Registration";
    // The number choice as a stack's first screen (an account without a number).
    static constexpr const char* kNewNumberScene = "newVormelianNumber";

    static std::shared_ptr<platform::ui::StoryboardDescription> make(std::shared_ptr<const RegistrationScreenParts> parts);
};

}  // namespace qv
