/*
 * Mirrors a block list held by the service and spreads each accepted change to the other
 * instances. Construction reads the stored copy, then start() subscribes to updates and fetches.
 * Each request goes out through the stanza handler and changes the set only in its success
 * callback. The forms without a completion end in commit(), which stores and announces the whole
 * new set; those with one alter the set in memory and report to their caller. An update posted by
 * another instance replaces the set in memory without storing it again.
 */
#include "settings/Blacklist.h"

#include <algorithm>
#include <tuple>

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "session/BlacklistStanzaHandler.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/ZREndpointProtocol.h"

namespace qv {
namespace {

platform::Value valueOf(const std::set<std::string>& entries) {
    platform::Value::Array array;
    for (const auto& entry : entries) array.emplace_back(entry);
    return array;
}

// Null or a value that is not an array gives an empty set; items that are not text are skipped.
std::set<std::string> entriesOf(const platform::Value* value) {
    std::set<std::string> entries;
    const auto* array = value ? value->asArray() : nullptr;
    if (!array) return entries;
    for (const auto& item : *array) {
        if (const auto* text = item.asText()) entries.insert(*text);
    }
    return entries;
}

}  // namespace

std::shared_ptr<Blacklist> Blacklist::make(Parts parts) {
    // start() is kept out of the constructor because shared_from_this() works only once a
    // shared_ptr owns the object.
    auto list = std::make_shared<Blacklist>(std::move(parts));
    list->start();
    return list;
}

Blacklist::Blacklist(Parts parts) : parts_(std::move(parts)) {
    auto stored = parts_.preferences.objectForKey(kListKey);
    blacklistedStrings_ = entriesOf(stored ? &*stored : nullptr);
}

void Blacklist::start() {
    // Held weakly, since a strong capture would let the list's own registration keep it alive.
    std::weak_ptr<Blacklist> weak = shared_from_this();
    updates_ = parts_.runtime.notificationCenter.addObserver(
        kUpdateNotification, nullptr, [weak](const platform::Notification& note) {
            auto self = weak.lock();
            if (!self || note.object.identity() == self.get()) return;
            const auto* info = note.userInfo.asMap();
            if (!info) return;
            auto found = info->find(kListKey);
            // A note without an array is dropped here because entriesOf would read it as an empty
            // set and wipe the list. A posted empty array does empty it.
            if (found == info->end() || !found->second.asArray()) return;
            self->blacklistedStrings_ = entriesOf(&found->second);
        });
    fetch();
}

void Blacklist::fetch() {
    auto handler = this->handler();
    if (!handler) return postError();
    // The strong capture keeps the list alive while the request is pending, so the answer can
    // still be committed.
    handler->fetchBlacklist([self = shared_from_this()](std::set<std::string> entries, bool success) {
        if (success) {
            self->commit(std::move(entries));
        } else {
            self->postError();
        }
    });
}

void Blacklist::commit(std::set<std::string> entries) {
    blacklistedStrings_ = std::move(entries);
    // Memory and preferences change before the post, so an observer that reads either one sees the
    // new list.
    parts_.preferences.setObject(valueOf(blacklistedStrings_), kListKey);
    parts_.preferences.synchronize();
    auto& center = parts_.runtime.notificationCenter;
    center.post(kUpdateNotification, shared_from_this(), platform::Value::Map{{kListKey, valueOf(blacklistedStrings_)}});
    // Queued so that it runs after the current task. It captures the centre and not the list,
    // which may be gone by then.
    parts_.runtime.mainQueue.async([&center] { center.post(kContactsUpdatedNotification); });
}

void Blacklist::postError() { parts_.runtime.notificationCenter.post(kErrorNotification, shared_from_this()); }

bool Blacklist::isBlockable(const ZREndpointProtocol& endpoint) {
    if (dynamic_cast<const XmppQvrnGuidEndpoint*>(&endpoint)) return false;
    return CUtilPhoneNumberFormatter::isNumberStringConvertible(endpoint.normalizedString());
}

void Blacklist::addWithEndpoints(const Endpoints& endpoints) {
    std::vector<std::string> entries;
    for (const auto& endpoint : endpoints) {
        if (endpoint && isBlockable(*endpoint)) entries.push_back(endpoint->normalizedString());
    }
    auto handler = this->handler();
    if (!handler) return postError();
    handler->addToBlacklist(entries, [self = shared_from_this(), entries](bool success) {
        if (!success) return self->postError();
        // Starts from the set as it is when the answer arrives, not when the request left, so
        // changes made in between survive. With {A} held and {A, B} sent, the result is {A, B}.
        auto updated = self->blacklistedStrings_;
        updated.insert(entries.begin(), entries.end());
        self->commit(std::move(updated));
    });
}

void Blacklist::addWithEndpoints(const Endpoints& endpoints, std::function<void(bool)> completion) {
    std::vector<std::string> entries;
    for (const auto& endpoint : endpoints) {
        if (endpoint && isBlockable(*endpoint) && !blacklistedStrings_.count(endpoint->normalizedString())) {
            entries.push_back(endpoint->normalizedString());
        }
    }
    auto handler = this->handler();
    if (entries.empty() || !handler) {
        if (completion) completion(false);
        return;
    }
    std::weak_ptr<Blacklist> weak = shared_from_this();
    handler->addToBlacklist(entries, [weak, entries, completion](bool success) {
        if (success) {
            // Not stored or posted here, but a later commit that builds on this set carries these
            // entries along.
            if (auto self = weak.lock()) self->blacklistedStrings_.insert(entries.begin(), entries.end());
        }
        if (completion) completion(success);
    });
}

// No isBlockable check, unlike adding: an entry that could not be added can still be taken off.
void Blacklist::removeWithEndpoints(const Endpoints& endpoints) {
    std::vector<std::string> entries;
    for (const auto& endpoint : endpoints) {
        if (endpoint) entries.push_back(endpoint->normalizedString());
    }
    auto handler = this->handler();
    if (!handler) return postError();
    handler->removeFromBlacklist(entries, [self = shared_from_this(), entries](bool success) {
        if (!success) return self->postError();
        auto updated = self->blacklistedStrings_;
        for (const auto& entry : entries) updated.erase(entry);
        self->commit(std::move(updated));
    });
}

void Blacklist::removeWithEndpoints(const Endpoints& endpoints, std::function<void(bool)> completion) {
    std::vector<std::string> entries;
    for (const auto& endpoint : endpoints) {
        if (endpoint) entries.push_back(endpoint->normalizedString());
    }
    auto handler = this->handler();
    if (entries.empty() || !handler) {
        if (completion) completion(false);
        return;
    }
    std::weak_ptr<Blacklist> weak = shared_from_this();
    handler->removeFromBlacklist(entries, [weak, entries, completion](bool success) {
        if (success) {
            if (auto self = weak.lock()) {
                for (const auto& entry : entries) self->blacklistedStrings_.erase(entry);
            }
        }
        if (completion) completion(success);
    });
}

void Blacklist::clear() {
    auto handler = this->handler();
    if (!handler) return postError();
    handler->clearBlacklist([self = shared_from_this()](bool success) {
        if (success) {
            self->commit({});
        } else {
            self->postError();
        }
    });
}

bool Blacklist::isBlacklisted(const ZREndpointProtocol& endpoint) const {
    return blacklistedStrings_.count(endpoint.normalizedString()) > 0;
}

bool Blacklist::full() const {
    // Without a configured limit 100 applies. The size is widened to a signed type so the
    // comparison stays signed; with a limit of 3, two entries are not full and three are.
    const int32_t limit = parts_.maxCount ? parts_.maxCount() : 100;
    return static_cast<int64_t>(blacklistedStrings_.size()) >= limit;
}

std::vector<std::string> Blacklist::sortedEntries(const std::set<std::string>& entries,
                                                  CUtilPhoneNumberFormatter& formatter) {
    // (not a phone number, sort text, entry): numbers first by their normalised form.
    std::vector<std::tuple<bool, std::string, std::string>> keyed;
    keyed.reserve(entries.size());
    for (const auto& entry : entries) {
        const bool isNumber = CUtilPhoneNumberFormatter::isPhoneNumberAddress(entry);
        // False sorts before true, so the negated flag puts numbers first. The entry itself comes
        // last in the key and settles ties between entries with the same normalised form.
        keyed.emplace_back(!isNumber, isNumber ? formatter.normalizeNumber(entry) : entry, entry);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> sorted;
    sorted.reserve(keyed.size());
    for (auto& key : keyed) sorted.push_back(std::move(std::get<2>(key)));
    return sorted;
}

}  // namespace qv
