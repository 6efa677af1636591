/*
 * Keeps the stored calls grouped in memory by their merge key and serves the recents rows from
 * those groups. After the load, each call-log batch is written to the context and the groups, and
 * then counts, an optional alert, a save request and the rows-changed notification follow. Rows
 * are built on demand and kept until a change to the groups drops them. A call's key comes from
 * its own time, number and missed flag, so whoever changes one of these must also move the call to
 * its new group.
 */
#include "history/HistoryEventHelper.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "foundation/DateExtensions.h"
#include "foundation/LocalizedCalendar.h"
#include "history/XmppCallLogBlock.h"

namespace qv {

using platform::store::FetchRequest;
using platform::store::Predicate;

// The helper must be owned by a shared_ptr, since start and deleteHistoryWithUIFor rely on
// weak_from_this.
std::shared_ptr<HistoryEventHelper> HistoryEventHelper::make(platform::Runtime& runtime, Links links) {
    return std::make_shared<HistoryEventHelper>(ConstructionKey(), runtime, std::move(links));
}

HistoryEventHelper::HistoryEventHelper(ConstructionKey, platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {}

std::shared_ptr<platform::store::ManagedObjectContext> HistoryEventHelper::context() const {
    return links_.context ? links_.context() : nullptr;
}

// Without a context nothing is queued, isReady_ stays false and mergedEvents keeps returning the
// empty list.
void HistoryEventHelper::start() {
    if (started_) return;
    started_ = true;
    if (!context()) return;
    std::weak_ptr<HistoryEventHelper> weak = weak_from_this();
    // The load runs later on the main queue and holds only a weak pointer, so a helper released in
    // the meantime is not kept alive for it.
    runtime_.mainQueue.async([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto context = self->context()) {
            auto calls = context->fetch<HistoryEventCall>(FetchRequest(HistoryEventCall::entityDescription()->name()));
            if (calls) {
                for (const auto& call : calls.value()) self->add(call);
            }
        }
        // Set even when the fetch fails, and before the post below, so that an observer asking for
        // the rows at once gets them.
        self->isReady_ = true;
        self->eventsObserver_ = self->runtime_.notificationCenter.addObserver(
            XmppCallLogBlock::kEventsReceivedNotification, nullptr, [weak](const platform::Notification& note) {
                auto helper = weak.lock();
                auto events = note.objectAs<XmppCallLogBlock::Events>();
                if (helper && events) helper->handleEvents(*events);
            });
        self->postRowsChanged();
    });
}

// Groups are sets of pointers, so adding the same call object twice under one key still counts it
// once.
void HistoryEventHelper::add(const std::shared_ptr<HistoryEventCall>& call) {
    eventsByKey_[call->mergeKey()].insert(call);
    cachedMergedEvents_.reset();
}

// The key is passed in because the call's own fields may have changed already and would lead to
// another group. An emptied group is erased, so that it leaves no key behind.
void HistoryEventHelper::removeFromGrouping(const std::shared_ptr<HistoryEventCall>& call,
                                            const HistoryEventCall::MergeKey& key) {
    auto found = eventsByKey_.find(key);
    if (found == eventsByKey_.end()) return;
    found->second.erase(call);
    if (found->second.empty()) eventsByKey_.erase(found);
    cachedMergedEvents_.reset();
}

// Asks the context, not the groups. Null stands for no context, a failed fetch and no match alike.
std::shared_ptr<HistoryEventCall> HistoryEventHelper::storedCall(const std::string& uid) const {
    auto context = this->context();
    if (!context) return nullptr;
    FetchRequest request(HistoryEventCall::entityDescription()->name());
    request.predicate = Predicate::equal("uid", platform::Value(uid));
    request.fetchLimit = 1;
    auto calls = context->fetch<HistoryEventCall>(request);
    if (!calls || calls.value().empty()) return nullptr;
    return calls.value().front();
}

void HistoryEventHelper::update(const std::shared_ptr<HistoryEventCall>& call, const ForwardedSipEvent& event) {
    // Every field the entry carries replaces the stored one, so a provisional call takes the
    // service's time, direction and flags; the call moves to the group of its new key.
    const auto before = call->mergeKey();
    if (event.phone) call->setValue(HistoryEventCall::kPhone, platform::Value(*event.phone));
    if (event.remoteName) call->setValue(HistoryEventCall::kRemoteName, platform::Value(*event.remoteName));
    // A timestamp of 0 means not known and leaves the stored time alone, as a missing number or
    // name does. Duration and flags have no such mark and are overwritten each time.
    if (event.timestamp != 0) call->setValue(HistoryEventCall::kTimestamp, platform::Value(dateWithJavaTime(event.timestamp)));
    call->setValue(HistoryEventCall::kDuration, platform::Value(event.duration));
    call->setValue(HistoryEventCall::kIsOutgoing, platform::Value(event.isOutgoing));
    call->setValue(HistoryEventCall::kIsUnread, platform::Value(event.isUnread));
    call->setValue(HistoryEventCall::kIsMissed, platform::Value(event.isMissed));
    call->setValue(HistoryEventCall::kIsEstablished, platform::Value(event.isEstablished));
    // The cached day belongs to the old time; without this the next mergeKey would repeat it.
    call->forgetDay();
    // A call stored as not missed that now comes as missed changes its key even on the same day,
    // so it leaves one row and joins another.
    if (call->mergeKey() != before) {
        removeFromGrouping(call, before);
        add(call);
    } else {
        // The group is the same, but the row may show a new name, time or direction.
        cachedMergedEvents_.reset();
    }
}

// Stores a batch in order and alerts at most once, for the newest missed and unread entry. The
// alert also requires that the batch's last entry was inserted as a new call, so a batch that ends
// with an already stored call stays silent.
void HistoryEventHelper::handleEvents(const std::vector<ForwardedSipEvent>& events) {
    if (events.empty()) return;
    ForwardedSipEvent candidate;
    bool alert = false;
    bool lastCreated = false;
    auto context = this->context();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& event = events[i];
        const bool last = i + 1 == events.size();
        // The candidate starts at timestamp 0, so an undated entry never becomes one. With missed,
        // unread entries at 100, 300 and 200, the one at 300 is kept.
        if (event.isMissed && event.isUnread && event.timestamp > candidate.timestamp) {
            candidate = event;
            alert = true;
        }
        // An entry without an id or a number cannot be stored (both are required).
        if (!event.uid || event.uid->empty() || !event.phone || event.phone->empty()) continue;
        if (auto stored = storedCall(*event.uid)) {
            update(stored, event);
            // A stored call before the end of the batch withdraws an alert raised so far; only a
            // missed, unread entry newer than the candidate raises it again.
            if (!last) alert = false;
            continue;
        }
        if (!context) continue;
        auto call = context->insertNewObject<HistoryEventCall>();
        if (!call) continue;
        call->setValue(HistoryEventCall::kUid, platform::Value(*event.uid));
        call->setValue(HistoryEventCall::kPhone, platform::Value(*event.phone));
        if (event.remoteName) call->setValue(HistoryEventCall::kRemoteName, platform::Value(*event.remoteName));
        call->setValue(HistoryEventCall::kDuration, platform::Value(event.duration));
        call->setValue(HistoryEventCall::kIsOutgoing, platform::Value(event.isOutgoing));
        call->setValue(HistoryEventCall::kIsUnread, platform::Value(event.isUnread));
        call->setValue(HistoryEventCall::kIsMissed, platform::Value(event.isMissed));
        call->setValue(HistoryEventCall::kIsEstablished, platform::Value(event.isEstablished));
        // An undated entry takes the present time, which gives it a day to be grouped under.
        call->setValue(HistoryEventCall::kTimestamp,
                       platform::Value(event.timestamp != 0 ? dateWithJavaTime(event.timestamp) : runtime_.clock.wallNow()));
        // Comes after all the setters, because add works out the key and caches the day.
        add(call);
        lastCreated = last;
    }
    postCounts(false);
    if (lastCreated && alert) {
        // Either the toast or the notification is used, not both. An unset isAppActive counts as
        // not active, and an unset authorization link as not authorized.
        if (links_.isAppActive && links_.isAppActive()) {
            if (links_.showMissedCallToast) links_.showMissedCallToast(candidate);
        } else if (links_.notificationsAuthorized && links_.notificationsAuthorized()) {
            if (links_.showMissedCallNotification) links_.showMissedCallNotification(candidate);
        }
    }
    if (links_.requestSave) links_.requestSave();
    postRowsChanged();
}

// The missed count takes in read calls too. With three calls, two of them missed and one of these
// unread, it posts 2 and 1; with reset it clears the unread flag and posts 2 and 0. The cached
// rows may stay, since they carry no unread flag.
void HistoryEventHelper::postCounts(bool reset) {
    int64_t missed = 0;
    int64_t unread = 0;
    for (auto& [key, group] : eventsByKey_) {
        for (const auto& call : group) {
            if (call->isMissed()) ++missed;
            if (reset) {
                if (call->isUnread()) call->setValue(HistoryEventCall::kIsUnread, platform::Value(false));
            } else if (call->isUnread()) {
                ++unread;
            }
        }
    }
    if (reset && links_.requestSave) links_.requestSave();
    platform::Value::Map info;
    info[kMissedCallsKey] = platform::Value(missed);
    info[kMissedUnreadCallsKey] = platform::Value(unread);
    runtime_.notificationCenter.post(kMissedCountNotification, nullptr, platform::Value(std::move(info)));
}

void HistoryEventHelper::postRowsChanged() { runtime_.notificationCenter.post(kRowsChangedNotification); }

void HistoryEventHelper::resetMissedUnread() { postCounts(true); }

void HistoryEventHelper::clear() {
    eventsByKey_.clear();
    cachedMergedEvents_.reset();
}

// The reference points into the cache, so it must not be held across a call that adds, updates,
// deletes or clears. The rows themselves are shared and may be kept longer.
const std::vector<HistoryEventHelper::Row>& HistoryEventHelper::mergedEvents() {
    if (!isReady_) return none_;
    if (cachedMergedEvents_) return *cachedMergedEvents_;
    std::vector<Row> rows;
    rows.reserve(eventsByKey_.size());
    for (const auto& [key, group] : eventsByKey_) {
        if (group.empty()) continue;
        // The newest call gives the row its time, direction and name. An outgoing call at 9:00 and
        // an incoming one at 17:00, both answered and with the same number, make one incoming row
        // with count 2.
        const auto newest = *std::max_element(group.begin(), group.end(), [](const auto& a, const auto& b) {
            return a->timestamp() < b->timestamp();
        });
        auto row = std::make_shared<MergedHistoryEventCall>();
        row->timestamp_ = newest->timestamp();
        row->isMissed_ = newest->isMissed();
        row->isOutgoing_ = newest->isOutgoing();
        row->count_ = static_cast<int64_t>(group.size());
        row->phone_ = newest->phone();
        row->remoteName_ = newest->remoteName();
        row->mergeKey_ = key;
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a->timestamp() > b->timestamp(); });
    cachedMergedEvents_ = std::move(rows);
    return *cachedMergedEvents_;
}

// The number is put in by search and replace, so format is never used as a printf format. A text
// without the mark, such as "Missed", comes back unchanged.
std::string HistoryEventHelper::DurationText::text() const {
    if (format.find("%ld") == std::string::npos) return format;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(count));
    std::string result = format;
    result.replace(result.find("%ld"), 3, buffer);
    return result;
}

// Picks the largest unit the duration exceeds and rounds up only past the half. So 90 seconds give
// 1 minute and 91 give 2; 5400 give 1 hour and 5401 give 2. The limits are strict: 60 stays "60
// seconds" and 3600 becomes "60 minutes". Seconds are cut, not rounded.
HistoryEventHelper::DurationText HistoryEventHelper::durationText(double seconds, bool isMissed) {
    if (isMissed) return {"Missed", 0};
    const auto whole = static_cast<int64_t>(seconds);
    if (seconds > 3600) {
        const int64_t hours = whole / 3600 + (seconds - static_cast<double>(whole / 3600 * 3600) > 1800 ? 1 : 0);
        return {hours > 1 ? "%ld hours" : "%ld hour", hours};
    }
    if (seconds > 60) {
        const int64_t minutes = whole / 60 + (seconds - static_cast<double>(whole / 60 * 60) > 30 ? 1 : 0);
        return {minutes >= 2 ? "%ld minutes" : "%ld minute", minutes};
    }
    return {whole > 1 ? "%ld seconds" : "%ld second", whole};
}

// Looks the group up by the row's key at the time of the call, so an older row shows the calls
// held now, or none once its group is gone.
std::vector<MergedHistoryCallRecord> HistoryEventHelper::records(const MergedHistoryEventCall& row) const {
    auto found = eventsByKey_.find(row.mergeKey());
    if (found == eventsByKey_.end()) return {};
    // Copied out because the set has no order to sort.
    std::vector<std::shared_ptr<HistoryEventCall>> calls(found->second.begin(), found->second.end());
    std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a->timestamp() > b->timestamp(); });
    std::vector<MergedHistoryCallRecord> records;
    records.reserve(calls.size());
    for (const auto& call : calls) {
        std::string time;
        if (links_.shortTime) {
            time = links_.shortTime(call->timestamp());
        } else {
            // Made once, on the first call without a shortTime link, and reused from then on.
            static const LocalizedCalendar current(DateLocale{"", "", true});
            time = current.format(call->timestamp(), LocalizedCalendar::Style::none, LocalizedCalendar::Style::shortStyle);
        }
        records.push_back({call->isOutgoing() ? "Outgoing Call" : "Incoming Call",
                           durationText(call->duration(), call->isMissed()).text(), std::move(time)});
    }
    return records;
}

// Posts neither counts nor rows-changed, so that several groups can be deleted before one post;
// that is left to the caller.
bool HistoryEventHelper::deleteEvents(const HistoryEventCall::MergeKey& key, const MergedHistoryEventCall* ifPhoneMatches) {
    if (ifPhoneMatches && key.phone != ifPhoneMatches->phone()) return false;
    auto found = eventsByKey_.find(key);
    if (found == eventsByKey_.end()) return false;
    // The group is taken out before any link runs, so a link that calls back finds it gone
    // already. The key may lie in a row that only the cache owns, so it must not be read after the
    // reset below.
    Group group = std::move(found->second);
    eventsByKey_.erase(found);
    cachedMergedEvents_.reset();
    auto context = this->context();
    for (const auto& call : group) {
        // The service is told first, because the id is read from the object that is deleted next.
        if (links_.deleteCallOnService) links_.deleteCallOnService(call->uid());
        if (context) context->deleteObject(call);
    }
    if (links_.requestSave) links_.requestSave();
    return true;
}

bool HistoryEventHelper::deleteRow(const MergedHistoryEventCall& row) { return deleteEvents(row.mergeKey(), nullptr); }

// Returns copies, so the caller can delete groups while walking the keys.
std::vector<HistoryEventCall::MergeKey> HistoryEventHelper::groupKeys() const {
    std::vector<HistoryEventCall::MergeKey> keys;
    keys.reserve(eventsByKey_.size());
    for (const auto& [key, group] : eventsByKey_) keys.push_back(key);
    return keys;
}

void HistoryEventHelper::deleteHistoryWithUIFor(const MergedHistoryEventCall& row, std::function<void(bool)> completion) {
    // All copies of finish share this one function and the first call empties it, so completion
    // runs at most once, whichever path gets there.
    auto done = std::make_shared<std::function<void(bool)>>(std::move(completion));
    auto finish = [done](bool deleted) {
        if (auto completion = std::exchange(*done, nullptr)) completion(deleted);
    };
    // An unset isLogged counts as logged in. When the connecting alert is shown, completion waits
    // for its dismissal.
    if (links_.isLogged && !links_.isLogged()) {
        if (links_.showConnectingAlert) {
            links_.showConnectingAlert([finish] { finish(false); });
        } else {
            finish(false);
        }
        return;
    }
    if (!links_.askToDelete) return finish(false);
    // Copied, because the row is only a reference and may be gone when the answer comes.
    const std::string phone = row.phone();
    const bool contact = links_.isContact && links_.isContact(phone);
    std::weak_ptr<HistoryEventHelper> weak = weak_from_this();
    links_.askToDelete(contact ? kContactQuestion : kCallerQuestion, [weak, phone, finish](bool confirmed) {
        auto self = weak.lock();
        if (!self || !confirmed) return finish(false);
        // The observer is in place before the timer is scheduled, since the timer's step ends with
        // the rows-changed post that reports completion.
        self->deleteObserver_ = self->runtime_.notificationCenter.addObserver(
            kRowsChangedNotification, nullptr, [weak, finish](const platform::Notification&) {
                if (auto helper = weak.lock()) helper->deleteObserver_.reset();
                finish(true);
            });
        self->deleteTimer_ = self->runtime_.clock.schedule(std::chrono::milliseconds(300), [weak, phone] {
            auto helper = weak.lock();
            if (!helper) return;
            // Goes by number alone, over all days and both missed flags. A caller with missed and
            // answered calls on Monday and one call on Tuesday has three groups; all three go,
            // followed by a single post.
            for (const auto& key : helper->groupKeys())
                if (key.phone == phone) helper->deleteEvents(key, nullptr);
            helper->postRowsChanged();
        });
    });
}

}  // namespace qv
