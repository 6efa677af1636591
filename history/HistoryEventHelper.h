#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "history/ForwardedSipEvent.h"
#include "history/HistoryEventCall.h"
#include "platform/Runtime.h"
#include "platform/store/ManagedObjectContext.h"

namespace qv {

class HistoryEventHelper;

// One call of a recents row as display texts.
struct MergedHistoryCallRecord {
    std::string direction;
    std::string duration;
    std::string timestamp;
};

// One recents row: the calls of one number on one day that were all missed, or all not.
class MergedHistoryEventCall {
public:
    platform::Value::Date timestamp() const { return timestamp_; }
    bool isMissed() const { return isMissed_; }
    bool isOutgoing() const { return isOutgoing_; }
    int64_t count() const { return count_; }
    const std::string& phone() const { return phone_; }
    const std::optional<std::string>& remoteName() const { return remoteName_; }
    const HistoryEventCall::MergeKey& mergeKey() const { return mergeKey_; }

private:
    friend class HistoryEventHelper;
    platform::Value::Date timestamp_{};
    bool isMissed_ = false;
    bool isOutgoing_ = false;
    int64_t count_ = 0;
    std::string phone_;
    std::optional<std::string> remoteName_;
    HistoryEventCall::MergeKey mergeKey_;
};

// The device's copy of the user's calls and the model of the recents screen. It loads every
// stored call once at `start`, keeps them grouped by day, number and missed flag, builds the
// recents rows from memory, stores each batch of call-log entries
// ("xmpp-sip-call-log-events-received"), posts the missed and unread counts
// ("missedCallsCountUpdated": "missedCalls", "missedUnreadCalls"), alerts the user of the
// newest new missed call, and deletes history on the device and on the service. It posts
// "mrpasscomplete" whenever the rows may have changed. Main queue only.
class HistoryEventHelper : public std::enable_shared_from_this<HistoryEventHelper> {
public:
    static constexpr const char* kRowsChangedNotification = "mrpasscomplete";
    static constexpr const char* kMissedCountNotification = "missedCallsCountUpdated";
    static constexpr const char* kMissedCallsKey = "missedCalls";
    static constexpr const char* kMissedUnreadCallsKey = "missedUnreadCalls";
    static constexpr const char* kContactQuestion = "This will delete all calls from this Contact. Are you sure?";
    static constexpr const char* kCallerQuestion = "This will delete all calls from this Caller. Are you sure?";

    using Row = std::shared_ptr<const MergedHistoryEventCall>;

    // What the store needs of the app around it.
    struct Links {
        // The main context; none: no store.
        std::function<std::shared_ptr<platform::store::ManagedObjectContext>()> context{};
        std::function<void()> requestSave{};
        // Sends "call-delete" for a stored call (the main world's call-log handler).
        std::function<void(const std::string& uid)> deleteCallOnService{};
        std::function<bool()> isAppActive{};
        std::function<bool()> notificationsAuthorized{};
        std::function<void(const ForwardedSipEvent&)> showMissedCallToast{};
        std::function<void(const ForwardedSipEvent&)> showMissedCallNotification{};
        // Deleting a caller's history: whether the session is logged in, the connecting alert,
        // whether the number is a contact of the address book, and the question sheet (its
        // answer: delete or not).
        std::function<bool()> isLogged{};
        std::function<void(std::function<void()> dismissed)> showConnectingAlert{};
        std::function<bool(const std::string& phone)> isContact{};
        std::function<void(const std::string& question, std::function<void(bool confirmed)> answer)> askToDelete{};
        // The platform's short time of a call ("3:05 PM", or "15:05" on a 24-hour phone); empty:
        // the current locale's short time.
        std::function<std::string(platform::Value::Date)> shortTime{};
    };

    static std::shared_ptr<HistoryEventHelper> make(platform::Runtime& runtime, Links links);

    // Loads the stored calls, then follows the call-log entries. Once.
    void start();
    bool isReady() const { return isReady_; }
    // Newest first; empty until loaded.
    const std::vector<Row>& mergedEvents();
    std::vector<MergedHistoryCallRecord> records(const MergedHistoryEventCall& row) const;
    // Marks every stored call read and posts the counts.
    void resetMissedUnread();
    // Empties the grouping; the store is not touched.
    void clear();
    // Deletes the row's group on the device and the service; false when it is gone already.
    bool deleteRow(const MergedHistoryEventCall& row);
    // Deletes a group when no row is given or the group's number is the row's.
    bool deleteEvents(const HistoryEventCall::MergeKey& key, const MergedHistoryEventCall* ifPhoneMatches);
    // Asks, then deletes every group of the row's number (after 0.3 s) and completes with true
    // after "mrpasscomplete"; false when not logged in or not confirmed.
    void deleteHistoryWithUIFor(const MergedHistoryEventCall& row, std::function<void(bool)> completion);
    // The keys of the groups held now.
    std::vector<HistoryEventCall::MergeKey> groupKeys() const;

    // Handles one batch of entries (the notification's object).
    void handleEvents(const std::vector<ForwardedSipEvent>& events);

    // "Missed", or the duration as a count and the text it goes into ("%ld minutes"...).
    struct DurationText {
        std::string format;
        int64_t count = 0;
        std::string text() const;
    };
    static DurationText durationText(double seconds, bool isMissed);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    HistoryEventHelper(ConstructionKey, platform::Runtime& runtime, Links links);

private:
    using Group = std::unordered_set<std::shared_ptr<HistoryEventCall>>;

    void add(const std::shared_ptr<HistoryEventCall>& call);
    void removeFromGrouping(const std::shared_ptr<HistoryEventCall>& call, const HistoryEventCall::MergeKey& key);
    std::shared_ptr<HistoryEventCall> storedCall(const std::string& uid) const;
    void update(const std::shared_ptr<HistoryEventCall>& call, const ForwardedSipEvent& event);
    void postCounts(bool reset);
    void postRowsChanged();
    std::shared_ptr<platform::store::ManagedObjectContext> context() const;

    platform::Runtime& runtime_;
    Links links_;
    bool isReady_ = false;
    bool started_ = false;
    std::unordered_map<HistoryEventCall::MergeKey, Group, HistoryEventCall::MergeKey::Hash> eventsByKey_;
    std::optional<std::vector<Row>> cachedMergedEvents_;
    std::vector<Row> none_;
    platform::ObserverToken eventsObserver_;
    platform::ObserverToken deleteObserver_;
    platform::TimerHandle deleteTimer_;
};

}  // namespace qv
