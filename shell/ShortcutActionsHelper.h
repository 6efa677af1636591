#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Runtime.h"
#include "platform/Value.h"

namespace qv {

class ZREndpointProtocol;

// The home-screen quick actions: new message, voicemails, missed calls. Each logs "app_open_static"
// with its reason at once and navigates 1 s later, after a transient call-related screen is
// dismissed, so that it also works when the action launched the app. Main queue only.
class ShortcutActionsHelper {
public:
    static constexpr double kNavigationDelay = 1.0;

    struct Links {
        // Dismisses an unknown or post-call top screen, then runs the work.
        std::function<void(std::function<void()> work)> performDeferred{};
        std::function<void(const std::shared_ptr<ZREndpointProtocol>&, const std::optional<std::string>& body, bool replaceNavStack,
                           bool attachImage, bool sendImmidiate)>
            changeDetailToChatForEndpoint{};
        std::function<void()> changeDetailToVoicemails{};
        std::function<void()> changeMasterToCalls{};
        // To the analytics SDK.
        std::function<void(std::string_view event, platform::Value::Map info)> trackEvent{};
    };

    // Routes the quick action of `type`: `handler` gets true after the navigation, or false at
    // once for an unknown type (which logs nothing).
    static void handeShortcutWith(platform::Runtime& runtime, const Links& links, std::string_view type, std::function<void(bool)> handler);
};

}  // namespace qv
