/*
 * Maps a quick action's type to a navigation and an analytics reason, then schedules the
 * navigation and logs the reason without waiting for it. An unknown type is answered before either
 * happens.
 */
#include "shell/ShortcutActionsHelper.h"

namespace qv {

void ShortcutActionsHelper::handeShortcutWith(platform::Runtime& runtime, const Links& links, std::string_view type,
                                              std::function<void(bool)> handler) {
    std::function<void()> navigate;
    const char* reason = nullptr;
    if (type == "shortcut.newmessage") {
        reason = "new_message";
        navigate = [chat = links.changeDetailToChatForEndpoint] {
            if (chat) chat(nullptr, std::nullopt, false, false, false);
        };
    } else if (type == "shortcut.voicemails") {
        reason = "check_voicemails";
        navigate = links.changeDetailToVoicemails;
    } else if (type == "shortcut.missedcalls") {
        reason = "missed_calls";
        navigate = links.changeMasterToCalls;
    } else {
        if (handler) handler(false);
        return;
    }
    // The callbacks are captured by copy because `links` is a reference that may be gone when the
    // timer fires.
    runtime.clock.runAfter(platform::seconds(kNavigationDelay), [deferred = links.performDeferred, navigate, handler] {
        auto work = [navigate, handler] {
            // A missing navigation link is skipped, yet the handler still gets true.
            if (navigate) navigate();
            if (handler) handler(true);
        };
        // With no deferring link the work runs directly in the timer's callback.
        if (deferred) return deferred(work);
        work();
    });
    if (links.trackEvent) links.trackEvent("app_open_static", platform::Value::Map{{"reason", platform::Value(std::string(reason))}});
}

}  // namespace qv
