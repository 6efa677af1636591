/*
 * Turns a voice assistant activity into delayed navigation. The intent's type selects the call or
 * message path, and both resolve the first contact or recipient to a number at once, then leave
 * endpoint lookup and navigation to a delayed closure. Nothing is kept between requests. Unset
 * hooks in the links are skipped, so a request can end without navigating.
 */
#include "shell/IntentsHelper.h"

namespace qv {

namespace {

using platform::IntentPerson;
using platform::IntentPersonHandle;

std::optional<std::string> phoneHandle(const IntentPerson& person) {
    if (!person.personHandle || person.personHandle->type != IntentPersonHandle::Type::PhoneNumber) return std::nullopt;
    const auto& value = person.personHandle->value;
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// The hook is copied out because the closure runs after the caller's reference to the links may
// have ended. Without a hook, the work runs directly when the delay expires.
void later(platform::Runtime& runtime, const IntentsHelper::Links& links, std::function<void()> work) {
    auto deferred = links.performDeferred;
    runtime.clock.runAfter(platform::seconds(IntentsHelper::kNavigationDelay), [deferred, work = std::move(work)] {
        if (deferred) return deferred(work);
        work();
    });
}

void startCall(platform::Runtime& runtime, const IntentsHelper::Links& links, const platform::StartCallIntent& intent) {
    if (links.trackEvent) links.trackEvent("siri_initiate_call", {});
    // The event is already logged here, so requests without contacts are counted too.
    if (intent.contacts.empty()) return;
    auto number = IntentsHelper::phoneNumberForPerson(links, intent.contacts.front());
    if (!number) return;
    later(runtime, links, [links, number = *number] {
        auto endpoint = links.findOrCreateEndpoint ? links.findOrCreateEndpoint(number) : nullptr;
        if (endpoint && links.showCallScreenForEndpoint) links.showCallScreenForEndpoint(endpoint);
    });
}

void sendMessage(platform::Runtime& runtime, const IntentsHelper::Links& links, const platform::SendMessageIntent& intent) {
    if (links.trackEvent) links.trackEvent("siri_send_message", {});
    if (!intent.content || intent.recipients.empty()) return;
    auto number = IntentsHelper::phoneNumberForPerson(links, intent.recipients.front());
    if (!number) return;
    // Captures copies of the links, number and body, since the intent may be gone when this runs.
    later(runtime, links, [links, number = *number, body = *intent.content] {
        auto endpoint = links.findOrCreateEndpoint ? links.findOrCreateEndpoint(number) : nullptr;
        if (endpoint && links.changeDetailToChatForEndpoint) links.changeDetailToChatForEndpoint(endpoint, body, false, false, true);
    });
}

}  // namespace

std::optional<std::string> IntentsHelper::phoneNumberForPerson(const Links& links, const IntentPerson& person) {
    if (auto own = phoneHandle(person)) return own;
    std::optional<std::string> result;
    for (const auto& candidate : person.siriMatches) {
        if (candidate.isMe) continue;
        auto number = phoneHandle(candidate);
        if (!number) continue;
        // Stored before the status check, so it doubles as the fallback. With candidates A (not a
        // user), B (a user) and C, A is replaced by B and the loop stops; if none is a user, C
        // remains. An unknown status counts as no.
        result = number;
        auto status = links.serviceUserStatus ? links.serviceUserStatus(*number) : std::nullopt;
        if (status && *status) break;
    }
    return result;
}

bool IntentsHelper::validateWithActivity(platform::Runtime& runtime, const Links& links, const platform::UserActivity& activity) {
    if (!activity.interaction) return false;
    if (const auto* call = std::get_if<platform::StartCallIntent>(&activity.interaction->intent)) {
        startCall(runtime, links, *call);
        return true;
    }
    if (const auto* message = std::get_if<platform::SendMessageIntent>(&activity.interaction->intent)) {
        sendMessage(runtime, links, *message);
        return true;
    }
    return false;
}

}  // namespace qv
