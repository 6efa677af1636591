#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Runtime.h"
#include "platform/UserActivity.h"
#include "platform/Value.h"

namespace qv {

class ZREndpointProtocol;

// The voice assistant's call and message requests: picks a number for the person asked for
// (their own phone handle, else the first matched candidate who uses the service, else the last
// matched candidate with a number, never the user's own card), logs the request, and 1 s later,
// after a transient call screen is dismissed, places the call or opens the conversation and
// sends the message. Main queue only.
class IntentsHelper {
public:
    static constexpr double kNavigationDelay = 1.0;

    struct Links {
        // Whether the number belongs to a service user; none when the number has no status (only
        // North American numbers have one). A stale status is asked about again by the lookup.
        std::function<std::optional<bool>(const std::string& number)> serviceUserStatus{};
        // Dismisses an unknown or post-call top screen, then runs the work.
        std::function<void(std::function<void()> work)> performDeferred{};
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string& number)> findOrCreateEndpoint{};
        std::function<void(const std::shared_ptr<ZREndpointProtocol>&)> showCallScreenForEndpoint{};
        std::function<void(const std::shared_ptr<ZREndpointProtocol>&, const std::optional<std::string>& body, bool replaceNavStack,
                           bool attachImage, bool sendImmidiate)>
            changeDetailToChatForEndpoint{};
        // To the analytics SDK.
        std::function<void(std::string_view event, platform::Value::Map info)> trackEvent{};
    };

    // True when the activity carries a call or message request (handled, whether or not a number
    // is found); false otherwise.
    static bool validateWithActivity(platform::Runtime& runtime, const Links& links, const platform::UserActivity& activity);
    static std::optional<std::string> phoneNumberForPerson(const Links& links, const platform::IntentPerson& person);
};

}  // namespace qv
