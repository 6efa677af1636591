#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::platform {

// A person as the system's intents (a call or message asked of the assistant) name them: a
// display name and the handle that reaches them. A plain value.
struct IntentPersonHandle {
    enum class Type { Unknown = 0, EmailAddress = 1, PhoneNumber = 2 };
    std::optional<std::string> value;
    Type type = Type::Unknown;
};

class Image;

struct IntentPerson {
    std::optional<IntentPersonHandle> personHandle;
    std::optional<std::string> displayName;
    // The person's picture, and the address book's identifier of the contact when there is one.
    std::shared_ptr<const Image> image{};
    std::optional<std::string> contactIdentifier{};
    // The candidates the assistant matched for a spoken name, and whether this is the user's
    // own card.
    std::vector<IntentPerson> siriMatches{};
    bool isMe = false;
};

}  // namespace qv::platform
