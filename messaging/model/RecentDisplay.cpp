#include "messaging/model/RecentDisplay.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/ManagedObjectContextCounts.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessagingContext.h"
#include "messaging/model/UnreadCounters.h"
#include "session/XmppBlockSipMessaging.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

using platform::Value;
using platform::store::AttributeType;
using platform::store::FetchRequest;
using platform::store::ManagedObjectContext;
using platform::store::Predicate;
using platform::store::StoreResult;

const std::shared_ptr<const platform::store::EntityDescription>& RecentDisplay::entityDescription() {
    static const auto entity = platform::store::EntityDescription::make<RecentDisplay>(
        kEntityName,
        {
            {"channelGuid", AttributeType::String},
            {"groupGUID", AttributeType::String},
            {"fromto", AttributeType::String},
            {"text", AttributeType::String},
            {"timestamp", AttributeType::Date},
            {"unreadCount", AttributeType::Integer32},
            {"lastfromtoname", AttributeType::String},
            {"itemtype", AttributeType::Integer16, false, Value(0)},
        },
        {{{"channelGuid"}}, {{"timestamp"}}});
    return entity;
}

void RecentDisplay::setUnreadCount(std::optional<int64_t> count) {
    setValue(kUnreadCount, count ? Value(std::min<int64_t>(*count, INT32_MAX)) : Value());
}

StoreResult<std::shared_ptr<RecentDisplay>> RecentDisplay::rowFor(ManagedObjectContext& context, const std::string& channel) {
    FetchRequest request(kEntityName);
    request.predicate = Predicate::equal("channelGuid", Value(channel));
    request.fetchLimit = 1;
    auto rows = context.fetch<RecentDisplay>(request);
    if (!rows) return rows.error();
    return rows.value().empty() ? nullptr : rows.value().front();
}

RecentDisplay::RebuildOutcome RecentDisplay::rebuild(ManagedObjectContext& context, const std::string& channel, const std::string& you) {
    auto row = rowFor(context, channel);
    if (!row) return RebuildOutcome::failed;
    return rebuildRow(context, channel, you, row.value());
}

void RecentDisplay::rebuildEach(ManagedObjectContext& context, const std::set<std::string>& channels, const std::string& you) {
    // A few channels' rows are read in one go (a busy turn touches many channels), by channel:
    // the first row each channel has, as a look-up of its own would take.
    constexpr std::size_t kChannelsPerRead = 64;
    auto next = channels.begin();
    while (next != channels.end()) {
        const auto first = next;
        std::vector<Value> batch;
        for (; next != channels.end() && batch.size() < kChannelsPerRead; ++next) batch.emplace_back(*next);
        FetchRequest request(kEntityName);
        request.predicate = Predicate::in("channelGuid", std::move(batch));
        auto rows = context.fetch<RecentDisplay>(request);
        if (!rows) {
            // Each channel on its own, as then each fails or not by itself.
            for (auto each = first; each != next; ++each) rebuild(context, *each, you);
            continue;
        }
        // By channel, then in the read's order: a channel's first row comes first.
        struct Found {
            std::string channel;
            std::size_t at;
            std::shared_ptr<RecentDisplay> row;
            bool operator<(const Found& other) const {
                return std::tie(channel, at) < std::tie(other.channel, other.at);
            }
        };
        std::vector<Found> found;
        found.reserve(rows.value().size());
        for (auto& row : rows.value()) found.push_back(Found{row->channelGuid(), found.size(), std::move(row)});
        std::sort(found.begin(), found.end());
        for (auto each = first; each != next; ++each) {
            const auto known = std::lower_bound(found.begin(), found.end(), *each,
                                                [](const Found& row, const std::string& channel) { return row.channel < channel; });
            const bool has = known != found.end() && known->channel == *each;
            rebuildRow(context, *each, you, has ? std::move(known->row) : nullptr);
        }
    }
}

RecentDisplay::RebuildOutcome RecentDisplay::rebuildRow(ManagedObjectContext& context, const std::string& channel,
                                                        const std::string& you, std::shared_ptr<RecentDisplay> row,
                                                        bool latestIsStored) {
    FetchRequest latestRequest(Message::kEntityName);
    latestRequest.predicate = Predicate::equal("channelGuid", Value(channel));
    latestRequest.sortDescriptors = {{"timestamp", false}};
    latestRequest.fetchLimit = 1;
    // The stored latest message is read in full only when it stays the latest: a rebuild mostly
    // follows a message of this turn, not yet saved, that takes its place. When the latest is
    // mostly stored, it is read whole in one go rather than by its key and then again.
    latestRequest.includesPropertyValues = latestIsStored;
    auto latest = context.fetch<Message>(latestRequest);
    if (!latest) return RebuildOutcome::failed;
    if (latest.value().empty()) {
        if (row) context.deleteObject(row);
        return RebuildOutcome::emptied;
    }
    const auto& message = latest.value().front();
    auto target = std::move(row);
    if (!target) target = context.insertNewObject<RecentDisplay>();
    if (!target) return RebuildOutcome::failed;
    target->setValue(kTimestamp, Value(message->timestamp()));
    target->setValue(kText, Value(message->recentBodyText()));
    auto group = message->groupGUID();
    target->setValue(kGroupGUID, group ? Value(*group) : Value());
    // A row found for the channel keeps it: setting it again would rewrite the row's index entry.
    if (const auto* current = target->value(kChannelGuid).asText(); !current || *current != channel) {
        target->setValue(kChannelGuid, Value(channel));
    }
    auto unread = qv::unreadCount(context, channel);
    if (!unread) return RebuildOutcome::failed;
    target->setUnreadCount(unread.value());
    target->setValue(kItemtype, Value(static_cast<int64_t>(message->type())));
    std::string name;
    if (message->type() == MessageType::IN) name = message->fromto();
    if (message->type() == MessageType::OUT) name = you;
    target->setValue(kLastfromtoname, Value(name));
    return RebuildOutcome::built;
}

StoreResult<int64_t> RecentDisplay::fixSystemMessageChannels(ManagedObjectContext& context) {
    FetchRequest request(Message::kEntityName);
    request.predicate = Predicate::isNil("groupGUID") && Predicate::hasLength("fromto", 36) &&
                        Predicate::notEqual("channelGuid", Value(MessagingContext::kSystemChannelGuid));
    auto rows = context.fetch<Message>(request);
    if (!rows) return rows.error();
    for (const auto& message : rows.value()) {
        message->setValue(Message::kChannelGuid, Value(MessagingContext::kSystemChannelGuid));
    }
    return static_cast<int64_t>(rows.value().size());
}

void RecentDisplay::build(MessagingContext& context, std::function<void(bool)> completion) {
    if (context.rowsBuilt) return completion(true);
    if (context.rowsBuilding) return completion(false);
    context.rowsBuilding = true;
    if (!context.store().backgroundObjectContext()) {
        context.rowsBuilt = false;
        context.rowsBuilding = false;
        return completion(false);
    }
    // The distinct channels are read from the file: what the main context holds goes there first.
    context.store().save();
    std::weak_ptr<MessagingContext> weak = context.weak_from_this();
    CoreDataHelper* store = &context.store();
    platform::Runtime* runtime = &context.runtime();
    const bool fixed = context.isSystemMessagesFixed();
    const std::string you = context.localized("You");
    store->performInBackground([=](ManagedObjectContext& background) {
        bool ok = true;
        bool fixedNow = false;
        int64_t moved = 0;
        if (!fixed) {
            auto fixing = fixSystemMessageChannels(background);
            ok = fixing.ok();
            fixedNow = ok;
            if (ok) moved = fixing.value();
            else store->postDbFatalErrorNotificationWithError(fixing.error());
        }
        if (ok) {
            auto channels = distinctChannelGuids(background);
            ok = channels.ok() && channels.value().has_value();
            if (!channels.ok()) store->postDbFatalErrorNotificationWithError(channels.error());
            if (ok && moved > 0) {
                // The file still files the moved messages under their old channels (those rows
                // go as their channels turn out empty); the system channel gets its row.
                channels.value()->push_back(Value::Map{{"channelGuid", Value(MessagingContext::kSystemChannelGuid)}});
            }
            // Every row is read once, up front: looking each up in turn would read again, for
            // every channel, the rows this build has made so far (a cost that grows with the
            // square of the channels).
            std::unordered_map<std::string, std::shared_ptr<RecentDisplay>> rows;
            if (ok) {
                auto stored = background.fetch<RecentDisplay>(FetchRequest(kEntityName));
                ok = stored.ok();
                if (!ok) store->postDbFatalErrorNotificationWithError(stored.error());
                if (ok) {
                    for (auto& row : stored.value()) rows.try_emplace(row->channelGuid(), std::move(row));
                }
            }
            if (ok) {
                // The channels read are distinct; only the system channel may come twice (read
                // from the file and added above).
                bool systemRebuilt = false;
                for (const auto& entry : *channels.value()) {
                    auto found = entry.find("channelGuid");
                    const std::string* channel = found == entry.end() ? nullptr : found->second.asText();
                    if (!channel) continue;
                    if (*channel == MessagingContext::kSystemChannelGuid && std::exchange(systemRebuilt, true)) continue;
                    auto known = rows.find(*channel);
                    auto row = known == rows.end() ? nullptr : std::move(known->second);
                    if (rebuildRow(background, *channel, you, std::move(row), true) == RebuildOutcome::failed) {
                        ok = false;
                        break;
                    }
                }
            }
            if (ok) {
                auto error = background.save();
                if (error) {
                    store->postDbFatalErrorNotificationWithError(*error);
                    ok = false;
                }
            }
        }
        runtime->mainQueue.async([weak, ok, fixedNow, completion] {
            auto self = MessagingContext::alive(weak);
            if (!self) return completion(false);
            if (fixedNow) self->setIsSystemMessagesFixed(true);
            self->store().requestSave();
            self->rowsBuilt = ok;
            self->rowsBuilding = false;
            completion(ok);
        });
    });
}

void RecentDisplay::buildFor(MessagingContext& context, const std::string& channel) {
    // The rows wait for the end of this turn of the main queue, so that a burst of messages (a
    // catch-up batch, a busy stream) rebuilds each touched row once, in one background pass with
    // one save; a message stored before that pass starts is seen by it.
    if (!context.markRowPending(channel)) return;
    std::weak_ptr<MessagingContext> weak = context.weak_from_this();
    context.runtime().mainQueue.async([weak] {
        auto self = MessagingContext::alive(weak);
        if (!self) return;
        auto channels = self->takePendingRows();
        if (channels.empty()) return;
        CoreDataHelper* store = &self->store();
        store->performInBackground([store, channels = std::move(channels),
                                    you = self->localized("You")](ManagedObjectContext& background) {
            rebuildEach(background, channels, you);
            store->saveContext(background);
        });
    });
}

void RecentDisplay::deleteAll(MessagingContext& context) {
    context.store().deleteAllEntitiesOfType(std::string(kEntityName));
}

std::unique_ptr<platform::store::FetchedResultsController> RecentDisplay::controller(MessagingContext& context) {
    auto main = context.store().managedObjectContext();
    if (!main) return nullptr;
    FetchRequest request(kEntityName);
    request.sortDescriptors = {{"timestamp", false}};
    return std::make_unique<platform::store::FetchedResultsController>(main, request);
}

std::shared_ptr<ZREndpointProtocol> RecentDisplay::endpoint(MessagingContext& context) const {
    auto group = groupGUID();
    if (group && !group->empty()) return context.groupEndpointFor(*group);
    const std::string channel = channelGuid();
    if (!channel.empty()) return context.endpointFor(channel);
    return nullptr;
}

void RecentDisplay::remove(MessagingContext& context) {
    auto conversation = endpoint(context);
    if (!conversation) return;
    if (conversation->normalizedString() != MessagingContext::kSystemChannelGuid) {
        Message::deleteForEndpoint(context, *conversation);
        if (auto handler = context.messagingHandler()) handler->deleteMessageForEndpoint(*conversation);
        UnreadCounters::updateTotalUnreadCount(context);
        return;
    }
    std::weak_ptr<MessagingContext> weak = context.weak_from_this();
    CoreDataHelper* store = &context.store();
    platform::Runtime* runtime = &context.runtime();
    store->performInBackground([weak, store, runtime, conversation](ManagedObjectContext& background) {
        FetchRequest request(Message::kEntityName);
        request.predicate = Predicate::isNil("groupGUID") && Predicate::hasLength("fromto", 36);
        auto rows = background.fetch<Message>(request);
        if (!rows) return store->postDbFatalErrorNotificationWithError(rows.error());
        std::vector<std::string> ids;
        for (const auto& message : rows.value()) {
            if (!message->guid().empty()) ids.push_back(message->guid());
        }
        runtime->mainQueue.async([weak, conversation, ids] {
            auto self = MessagingContext::alive(weak);
            if (!self) return;
            Message::deleteForEndpoint(*self, *conversation);
            UnreadCounters::updateTotalUnreadCount(*self);
            if (auto handler = self->messagingHandler()) {
                for (const auto& id : ids) handler->deleteMessageByGuid(id);
            }
        });
    });
}

}  // namespace qv
