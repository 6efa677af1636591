/*
 * Answers the messaging code's questions from the parts it was given, falling back where an
 * optional one is missing: the current locale's calendar, the main string table, a null or empty
 * result for a look-up. Handler, endpoints and profile are asked for anew on each call, so a
 * change in the session shows at once. Work that runs later holds the context weakly and comes
 * back through `alive`.
 */
#include "messaging/model/MessagingContext.h"

#include <utility>

#include "messaging/model/UnreadCounters.h"
#include "session/XmppBlockSipMessaging.h"
#include "session/XmppVCardInfo.h"

namespace qv {

// `storeLifetime_` reads `parts_`, not the moved-from argument, so `parts_` must stay declared
// before it.
MessagingContext::MessagingContext(Parts parts) : parts_(std::move(parts)), storeLifetime_(parts_.store.lifetime()) {
    if (!parts_.calendar) {
        DateLocale current;
        current.followsLocaleChanges = true;
        parts_.calendar = std::make_shared<const LocalizedCalendar>(current);
    }
}

std::shared_ptr<const LocalizedCalendar> MessagingContext::calendar() const { return parts_.calendar; }

// The weak token tells whether the store exists without touching the reference in `parts_`, which
// dangles once the store is gone. The result keeps only the context alive, so each later callback
// must ask again.
std::shared_ptr<MessagingContext> MessagingContext::alive(const std::weak_ptr<MessagingContext>& weak) {
    auto self = weak.lock();
    return self && !self->storeLifetime_.expired() ? self : nullptr;
}

std::shared_ptr<MessagingContext> MessagingContext::create(Parts parts) {
    auto context = std::make_shared<MessagingContext>(std::move(parts));
    std::weak_ptr<MessagingContext> weak = context;
    // Scheduled here because the constructor has no shared owner yet to take a weak reference
    // from.
    context->launchRecount_ = context->runtime().clock.schedule(
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(kLaunchRecountSeconds)), [weak] {
            if (auto self = alive(weak)) UnreadCounters::updateTotalUnreadCount(*self);
        });
    return context;
}

std::string MessagingContext::localized(std::string_view text) const {
    return (parts_.strings ? *parts_.strings : StringTable::main()).localizedString(text);
}

std::shared_ptr<XmppBlockSipMessaging> MessagingContext::messagingHandler() const {
    return parts_.messagingHandler ? parts_.messagingHandler() : nullptr;
}

std::shared_ptr<ZREndpointProtocol> MessagingContext::endpointFor(const std::string& address) const {
    return parts_.endpointFor ? parts_.endpointFor(address, false) : nullptr;
}

std::shared_ptr<ZREndpointProtocol> MessagingContext::groupEndpointFor(const std::string& groupGuid) const {
    return parts_.endpointFor ? parts_.endpointFor(groupGuid, true) : nullptr;
}

std::string MessagingContext::ownGuid() const {
    auto profile = parts_.profile ? parts_.profile() : nullptr;
    return profile ? profile->guidString() : std::string();
}

std::string MessagingContext::ownPhoneNumber() const {
    auto profile = parts_.profile ? parts_.profile() : nullptr;
    return profile ? profile->phoneNumber() : std::string();
}

// Marking A, then B, then A again answers true, false, false; after `takePendingRows` the next
// mark is true again.
bool MessagingContext::markRowPending(const std::string& channel) {
    const bool first = pendingRows_.empty();
    pendingRows_.insert(channel);
    return first;
}

// Empties the set as it hands it over, so a channel marked during the rebuild starts a new round.
std::set<std::string> MessagingContext::takePendingRows() { return std::exchange(pendingRows_, {}); }

bool MessagingContext::isSystemMessagesFixed() const {
    if (parts_.defaults) return parts_.defaults->boolForKey(kSystemMessagesFixedKey);
    return systemMessagesFixed_;
}

void MessagingContext::setIsSystemMessagesFixed(bool fixed) {
    if (parts_.defaults) {
        parts_.defaults->setBool(fixed, kSystemMessagesFixedKey);
        parts_.defaults->synchronize();
    }
    // Read back only when there are no `defaults`; otherwise the stored preference decides.
    systemMessagesFixed_ = fixed;
}

}  // namespace qv
