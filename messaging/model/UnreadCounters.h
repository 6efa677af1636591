#pragma once

#include <cstdint>
#include <string>

namespace qv {

class MessagingContext;

// The unread counts: each conversation row's own count, changed by deltas on the background
// context, and the total, recounted once after a burst of changes and announced on the main
// queue as "unred.msg.count.upd" with the count (an integer) as object.
class UnreadCounters {
public:
    static constexpr const char* kTotalUnreadNotification = "unred.msg.count.upd";
    static constexpr const char* kDebounceName = "total.unread.counter";
    static constexpr double kDebounceSeconds = 0.4;

    // The row's count plus `delta`, never below 0 (a row without a count becomes 0); nothing for
    // a channel without a row.
    static void updateThreadUnreadCountFor(MessagingContext& context, const std::string& channel, int64_t delta);
    static void resetThreadUnreadCountFor(MessagingContext& context, const std::string& channel);
    // Recounts the total 0.4 s after the last call of a burst, once the store file holds what the
    // main context held then (after the next successful save; none while the store cannot keep).
    static void updateTotalUnreadCount(MessagingContext& context);
};

}  // namespace qv
