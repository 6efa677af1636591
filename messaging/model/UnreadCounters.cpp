#include "messaging/model/UnreadCounters.h"

#include <limits>
#include <memory>

#include "foundation/ManagedObjectContextCounts.h"
#include "messaging/model/MessagingContext.h"
#include "messaging/model/RecentDisplay.h"

namespace qv {

void UnreadCounters::updateThreadUnreadCountFor(MessagingContext& context, const std::string& channel, int64_t delta) {
    CoreDataHelper* store = &context.store();
    store->performInBackground([store, channel, delta](platform::store::ManagedObjectContext& background) {
        auto row = RecentDisplay::rowFor(background, channel);
        if (!row.ok()) return store->postDbFatalErrorNotificationWithError(row.error());
        if (!row.value()) return;
        auto old = row.value()->unreadCount();
        int64_t count = 0;
        constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
        if (old && *old >= 0 && delta != std::numeric_limits<int64_t>::min()) {
            if (delta < 0) count = *old < -delta ? 0 : *old + delta;
            else count = *old > kMax - delta ? kMax : *old + delta;
        }
        row.value()->setUnreadCount(count);
        store->saveContext(background);
    });
}

void UnreadCounters::resetThreadUnreadCountFor(MessagingContext& context, const std::string& channel) {
    updateThreadUnreadCountFor(context, channel, std::numeric_limits<int64_t>::min());
}

void UnreadCounters::updateTotalUnreadCount(MessagingContext& context) {
    std::weak_ptr<MessagingContext> weak = context.weak_from_this();
    context.timers().debounce(kDebounceName, kDebounceSeconds, [weak] {
        auto self = MessagingContext::alive(weak);
        if (!self) return;
        // The background context counts what the main context holds too, saved or not: the count
        // waits for the save that puts it in the store file, so that a message the store cannot
        // keep (a full disk) raises no badge. Once the store keeps again the count runs.
        self->store().whenSaved([weak] {
            auto self = MessagingContext::alive(weak);
            if (!self) return;
            CoreDataHelper* store = &self->store();
            platform::Runtime* runtime = &self->runtime();
            store->performInBackground([store, runtime](platform::store::ManagedObjectContext& background) {
                auto count = totalUnreadCount(background);
                if (!count.ok()) return store->postDbFatalErrorNotificationWithError(count.error());
                // A message taken in after the save, on a store that has failed since, is not kept.
                if (store->isFailing()) return;
                // Observers update badges and screens: tell them on the main queue.
                runtime->mainQueue.async([runtime, total = count.value()] {
                    runtime->notificationCenter.post(kTotalUnreadNotification, std::make_shared<int64_t>(total));
                });
            });
        });
        self->store().requestSave();
    });
}

}  // namespace qv
