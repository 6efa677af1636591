#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/IntentPerson.h"

namespace qv::platform {

// What the voice assistant hands the app: a user activity whose interaction carries the intent
// the user spoke (a call or a message to a person). Plain values; the headless app and tests
// make them as the assistant would.
struct StartCallIntent {
    std::vector<IntentPerson> contacts;
};

struct SendMessageIntent {
    std::optional<std::string> content;
    std::vector<IntentPerson> recipients;
};

// Any intent the app does not handle.
struct OtherIntent {
    std::string name;
};

struct Interaction {
    std::variant<std::monostate, StartCallIntent, SendMessageIntent, OtherIntent> intent;
};

struct UserActivity {
    std::string activityType;
    std::optional<Interaction> interaction;
};

}  // namespace qv::platform
