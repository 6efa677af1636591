/*
 * Turns a push payload and the button chosen on its notification into what the app does next. Two
 * tables hold the short codes and action identifiers, and the lookups in both directions read the
 * same table. The payload readers yield a sender, a conversation or a host, or none when the shape
 * is wrong. A response to a message, voicemail or missed call waits, clears the screen and then
 * navigates; an incoming call posts its notification and hands over the host at once, with no
 * navigation.
 */
#include "shell/PushHelper.h"

#include <array>
#include <utility>

#include "foundation/StringTable.h"
#include "platform/Clock.h"
#include "session/ChatUniverse.h"
#include "session/SRVQueryRecord.h"
#include "foundation/views/Navigation.h"

namespace qv {

namespace {

// `none` has no row, so an unknown code decodes to it and codeOf(none) gives an empty text. Codes
// are compared whole, so "m" and "ms" don't clash.
constexpr std::array<std::pair<PushContentType, std::string_view>, 4> kContentCodes{{
    {PushContentType::message, "ms"},
    {PushContentType::voicemail, "vm2"},
    {PushContentType::incomingCall, "i"},
    {PushContentType::missedCall, "m"},
}};

// These names are the identifiers registered with the system and read back from a response, so a
// changed name must change here only. `unknown` has a row too: the text "unknown" decodes to that
// action and not to nullopt.
constexpr std::array<std::pair<NotificationAction, std::string_view>, 7> kActionNames{{
    {NotificationAction::acceptCall, "acceptCall"},
    {NotificationAction::declineCall, "declineCall"},
    {NotificationAction::callBack, "callBack"},
    {NotificationAction::sendMessage, "sendMessage"},
    {NotificationAction::replyMessage, "replyMessage"},
    {NotificationAction::defaultAction, "defaultAction"},
    {NotificationAction::unknown, "unknown"},
}};

// A non-empty text under `key` of a map payload.
std::optional<std::string> nonEmptyText(const platform::Value& payload, std::string_view key) {
    // find gives null for a missing key and asText gives null for another type, so both must be
    // tested before the text is read.
    const platform::Value* value = payload.find(key);
    if (!value || !value->asText() || value->asText()->empty()) return std::nullopt;
    return *value->asText();
}

// Builds the system's description of one button. The identifier comes from rawValue, so that
// notificationActionWithRawValue can turn the tapped button back into the same action.
platform::NotificationActionDescription describe(NotificationAction action, bool icons) {
    using Option = platform::NotificationActionDescription::Option;
    struct Look {
        const char* title;
        unsigned options;
        const char* icon;
        bool localized = true;  // the two cases that are never buttons keep their English title
    };
    // The starting value is the look of `unknown`, whose case below just breaks; every other case
    // replaces the whole struct, and those that name only three fields get localized = true.
    Look look{"Unknown", Option::foreground, nullptr, false};
    switch (action) {
    case NotificationAction::acceptCall: look = {"Accept", Option::foreground, "phone"}; break;
    case NotificationAction::declineCall: look = {"Decline", Option::destructive, "phone.down"}; break;
    case NotificationAction::callBack: look = {"Call Back", Option::foreground, "phone.arrow.up.right"}; break;
    case NotificationAction::sendMessage: look = {"Send Message", Option::foreground, "message"}; break;
    case NotificationAction::replyMessage: look = {"Reply", Option::foreground, "arrow.up.message"}; break;
    case NotificationAction::defaultAction: look = {"Default", Option::foreground, nullptr, false}; break;
    case NotificationAction::unknown: break;
    }
    platform::NotificationActionDescription result;
    result.identifier = std::string(rawValue(action));
    result.title = look.localized ? StringTable::main().localizedString(look.title) : std::string(look.title);
    result.options = look.options;
    // The icon stays unset when the system shows none or the action has none; the null test also
    // keeps a null pointer from being assigned as text.
    if (icons && look.icon) result.systemIcon = look.icon;
    return result;
}

}  // namespace

PushContentType pushContentTypeFromCode(std::string_view code) {
    for (const auto& [type, text] : kContentCodes) {
        if (text == code) return type;
    }
    return PushContentType::none;
}

// Missing, non-text and unknown codes all end as `none`, which handleResponse ignores without
// scheduling anything.
PushContentType pushContentTypeFromPayload(const platform::Value& payload) {
    const platform::Value* value = payload.find("t");
    if (!value || !value->asText()) return PushContentType::none;
    return pushContentTypeFromCode(*value->asText());
}

std::string_view codeOf(PushContentType type) {
    for (const auto& [known, text] : kContentCodes) {
        if (known == type) return text;
    }
    return {};
}

// The view points at a string literal in the table, so it stays valid for the life of the program.
std::string_view rawValue(NotificationAction action) {
    for (const auto& [known, text] : kActionNames) {
        if (known == action) return text;
    }
    return "unknown";
}

std::optional<NotificationAction> notificationActionWithRawValue(std::string_view identifier) {
    for (const auto& [action, text] : kActionNames) {
        if (text == identifier) return action;
    }
    return std::nullopt;
}

std::vector<platform::NotificationCategoryDescription> NotificationCategory::makeAll(bool supportsActionIcons) {
    using A = NotificationAction;
    // The order of rows is the registration order and the order within a row is the button order.
    // An action added here needs a title in describe and a row in kActionNames, or it shows as
    // "Unknown" or can't be told apart when tapped.
    const std::array<std::pair<const char*, std::vector<A>>, 4> table{{
        {"incomingCall", {A::acceptCall, A::declineCall}},
        {"incomingMessage", {A::replyMessage, A::callBack}},
        {"incomingVoicemail", {A::callBack}},
        {"missedCall", {A::callBack, A::sendMessage}},
    }};
    std::vector<platform::NotificationCategoryDescription> categories;
    for (const auto& [identifier, actions] : table) {
        platform::NotificationCategoryDescription category;
        category.identifier = identifier;
        for (A action : actions) category.actions.push_back(describe(action, supportsActionIcons));
        categories.push_back(std::move(category));
    }
    return categories;
}

// --- Payload readers ---

std::optional<std::vector<std::string>> PushHelper::alertLocArgs(const platform::Value& payload) {
    // Each step goes on only if the one before found something. A level that is plain text, such
    // as an "alert" given as a string, has no keys and ends the chain with none.
    const platform::Value* aps = payload.find("aps");
    const platform::Value* alert = aps ? aps->find("alert") : nullptr;
    const platform::Value* args = alert ? alert->find("loc-args") : nullptr;
    if (!args || !args->asArray()) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(args->asArray()->size());
    for (const platform::Value& arg : *args->asArray()) {
        // One argument that isn't text voids the whole list, because skipping it would shift the
        // positions of those after it. An empty array is different: it gives an empty list, not
        // none.
        if (!arg.asText()) return std::nullopt;
        texts.push_back(*arg.asText());
    }
    return texts;
}

std::optional<std::string> PushHelper::senderAddressFromPayload(const platform::Value& payload) {
    // "f" wins whenever it is a non-empty text; an empty or non-text "f" falls through to the
    // first argument. So "f" = "" with loc-args ["+15550000001"] gives "+15550000001".
    if (auto from = nonEmptyText(payload, "f")) return from;
    auto args = alertLocArgs(payload);
    if (args && !args->empty() && !args->front().empty()) return args->front();
    return std::nullopt;
}

std::optional<std::string> PushHelper::proxyHostFromPayload(const platform::Value& payload, std::string_view serviceDomain) {
    const platform::Value* code = payload.find("h");
    if (!code || !code->asText() || code->asText()->empty()) return std::nullopt;
    auto host = proxyHost(*code->asText(), serviceDomain);
    if (!host) return std::nullopt;
    // A view into `host`, which must stay unchanged until the checks are done.
    std::string_view name = *host;
    // Only the part before the first bar is checked against the domain. A code "a|b|c" expands
    // with the domain after the last part, so the name checked is "a", which lies outside the
    // domain, and the code is refused.
    if (auto bar = name.find('|'); bar != std::string_view::npos) name = name.substr(0, bar);
    if (name.empty() || name.front() == '.' || !SRVQueryRecord::isHostWithinDomain(name, serviceDomain)) return std::nullopt;
    return host;
}

std::shared_ptr<ZREndpointProtocol> PushHelper::senderEndpointFromPayload(const platform::Value& payload) const {
    auto address = senderAddressFromPayload(payload);
    // The lookup function may be empty, and calling an empty std::function throws, so it is tested
    // first.
    if (!address || !lookup_.endpoint) return nullptr;
    return lookup_.endpoint(*address);
}

std::shared_ptr<ZREndpointProtocol> PushHelper::conversationEndpointFromPayload(const platform::Value& payload) const {
    // Once "g_id" names a group there is no falling back to the sender: without a group lookup the
    // result is null.
    if (auto group = nonEmptyText(payload, "g_id")) return lookup_.groupEndpoint ? lookup_.groupEndpoint(*group) : nullptr;
    return senderEndpointFromPayload(payload);
}

// --- Responses ---

RegularPushHelper::RegularPushHelper(Parts parts)
    : PushHelper(std::move(parts.lookup)),
      runtime_(parts.runtime),
      navigation_(std::move(parts.navigation)),
      clearScreen_(std::move(parts.clearScreen)),
      connectToHost_(std::move(parts.connectToHost)),
      serviceDomain_(std::move(parts.serviceDomain)),
      trackEvent_(std::move(parts.trackEvent)) {}

// Picks the handler and the analytics name by type, schedules the handler, then logs the choice at
// once, without waiting for the navigation or knowing whether it will happen.
void RegularPushHelper::handleResponse(PushContentType type, const platform::Value& payload, NotificationAction action) {
    using Handler = void (RegularPushHelper::*)(const platform::Value&, NotificationAction);
    Handler handler = nullptr;
    std::string_view kind;
    switch (type) {
    case PushContentType::message: handler = &RegularPushHelper::handleMessageAction; kind = "inbound_message"; break;
    case PushContentType::voicemail: handler = &RegularPushHelper::handleVoicemailAction; kind = "voicemail"; break;
    case PushContentType::missedCall: handler = &RegularPushHelper::handleMissedCallAction; kind = "missed_call"; break;
    // Incoming calls leave here, before the delay and the analytics, as the caller is waiting for
    // an answer.
    case PushContentType::incomingCall: handleIncomingCallAction(payload, action); return;
    case PushContentType::none: return;
    }
    // Needs the helper to be owned by a shared_ptr; otherwise the weak pointer is empty and the
    // deferred handler does nothing. Being weak, it also lets the helper go away during the delay.
    std::weak_ptr<RegularPushHelper> weak = weak_from_this();
    // The payload is captured by value because the caller's reference may be gone when the delay
    // ends.
    performDeferred(kDeferredDelay, [weak, handler, payload, action] {
        if (auto self = weak.lock()) ((*self).*handler)(payload, action);
    });

    std::string_view choice;
    switch (action) {
    case NotificationAction::callBack: choice = "callback"; break;
    case NotificationAction::sendMessage: choice = "sendmessage"; break;
    case NotificationAction::replyMessage: choice = "reply"; break;
    // Other actions, a plain tap among them, are carried out but not logged.
    default: return;
    }
    if (trackEvent_) trackEvent_("notification_action_launch", {{std::string(kind), std::string(choice)}});
}

// The timer's task holds its own copy of clearScreen_ and doesn't touch the helper, so it can run
// after the helper is gone. The lambda is mutable so that the action can be moved out of it.
void RegularPushHelper::performDeferred(double delay, std::function<void()> action) {
    auto clear = clearScreen_;
    runtime_.clock.runAfter(platform::seconds(delay), [clear, action = std::move(action)]() mutable {
        if (clear) {
            // From here clearScreen decides when the action runs; if it drops the task, nothing is
            // navigated.
            clear(std::move(action));
        } else {
            action();
        }
    });
}

void RegularPushHelper::openChat(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    if (auto navigation = navigation_.lock()) navigation->changeDetailToChatForEndpoint(endpoint, std::nullopt, false, false, false);
}

void RegularPushHelper::handleMessageAction(const platform::Value& payload, NotificationAction action) {
    auto navigation = navigation_.lock();
    if (!navigation) return;
    auto conversation = conversationEndpointFromPayload(payload);
    if (!conversation) {
        navigation->changeMasterToMessages();
    } else if (action == NotificationAction::callBack) {
        // In a group the conversation is the group but the call goes to the member who wrote: "f"
        // = "+15550000002" with "g_id" = "g-7" calls +15550000002. Without a sender the group chat
        // opens instead.
        if (auto sender = senderEndpointFromPayload(payload)) {
            navigation->showCallScreenForEndpoint(sender);
        } else {
            openChat(conversation);
        }
    } else {
        openChat(conversation);
    }
    // Runs after each of the branches above; the voicemail and missed-call handlers have no such
    // step.
    navigation->hideMasterViewControllerAfter(0);
}

void RegularPushHelper::handleVoicemailAction(const platform::Value& payload, NotificationAction action) {
    auto navigation = navigation_.lock();
    if (!navigation) return;
    auto conversation = conversationEndpointFromPayload(payload);
    // With no endpoint to call, even a call-back ends at the voicemail list.
    if (conversation && action == NotificationAction::callBack) {
        navigation->showCallScreenForEndpoint(conversation);
    } else {
        navigation->changeDetailToVoicemailsFor(nullptr, std::nullopt);
    }
}

void RegularPushHelper::handleMissedCallAction(const platform::Value& payload, NotificationAction action) {
    auto navigation = navigation_.lock();
    if (!navigation) return;
    auto conversation = conversationEndpointFromPayload(payload);
    if (conversation && action == NotificationAction::callBack) {
        navigation->showCallScreenForEndpoint(conversation);
    } else if (conversation && action == NotificationAction::sendMessage) {
        openChat(conversation);
    } else {
        // Reached by a plain tap, and also by a call-back or send-message whose payload names
        // nobody.
        navigation->changeMasterToCalls();
    }
}

void RegularPushHelper::handleIncomingCallAction(const platform::Value& payload, NotificationAction action) {
    // A tap on the notification itself counts as accepting the call.
    if (action == NotificationAction::acceptCall || action == NotificationAction::defaultAction) {
        runtime_.notificationCenter.post(kPushAcceptCallNotification);
    } else if (action == NotificationAction::declineCall) {
        runtime_.notificationCenter.post(kPushDeclineCallNotification);
    }
    // Runs for whatever action was chosen, a declined call included, and after the notification
    // was posted. A missing or refused host just skips it.
    if (auto host = proxyHostFromPayload(payload, serviceDomain_); host && connectToHost_) connectToHost_(*host);
}

}  // namespace qv
