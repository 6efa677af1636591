#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "messaging/model/XmppMessage.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreError.h"

namespace qv {

class MessagingContext;
class ZREndpointProtocol;

// One conversation's row for the conversation list: entity "RecentDisplay", one per channel,
// holding its latest message's preview, time, sender and state and the channel's unread count.
// All rows are built once per process off the main queue; afterwards each channel's row is
// rebuilt when its messages change. Built on the background context; the class operations are
// called on the main queue.
class RecentDisplay : public platform::store::ManagedObject {
public:
    using ManagedObject::ManagedObject;
    enum Attribute : std::size_t { kChannelGuid, kGroupGUID, kFromto, kText, kTimestamp, kUnreadCount, kLastfromtoname, kItemtype };
    static constexpr const char* kEntityName = "RecentDisplay";

    static const std::shared_ptr<const platform::store::EntityDescription>& entityDescription();

    std::string channelGuid() const { return text(kChannelGuid); }
    std::optional<std::string> groupGUID() const { return optionalText(kGroupGUID); }
    std::string previewText() const { return text(kText); }
    platform::Value::Date timestamp() const { return date(kTimestamp).value_or(platform::Value::Date{}); }
    std::optional<int64_t> unreadCount() const { return optionalInteger(kUnreadCount); }
    void setUnreadCount(std::optional<int64_t> count);
    std::string lastfromtoname() const { return text(kLastfromtoname); }
    MessageType itemtype() const { return static_cast<MessageType>(integer(kItemtype)); }

    // The row of a channel in `context`, none when it has none.
    static platform::store::StoreResult<std::shared_ptr<RecentDisplay>> rowFor(platform::store::ManagedObjectContext& context,
                                                                               const std::string& channel);
    enum class RebuildOutcome { built, emptied, failed };
    // Rebuilds one channel's row in `context` from its latest message; a channel without
    // messages loses its row (`emptied`).
    static RebuildOutcome rebuild(platform::store::ManagedObjectContext& context, const std::string& channel,
                        const std::string& you);

    // Builds every row, once per process; `completion` gets the outcome on the main queue (false
    // at once while a build runs). A channel emptied meanwhile is skipped; a store error fails it.
    static void build(MessagingContext& context, std::function<void(bool)> completion);
    // Rebuilds one channel's row on the background context, at the end of this turn of the main
    // queue (once for all the channels touched in it).
    static void buildFor(MessagingContext& context, const std::string& channel);
    static void deleteAll(MessagingContext& context);
    // The rows, newest first, on the main context.
    static std::unique_ptr<platform::store::FetchedResultsController> controller(MessagingContext& context);
    // The system channel's migration: every service message outside it moves in. Gives how many moved.
    static platform::store::StoreResult<int64_t> fixSystemMessageChannels(platform::store::ManagedObjectContext& context);

    std::shared_ptr<ZREndpointProtocol> endpoint(MessagingContext& context) const;
    // Removes the conversation here and at the service.
    void remove(MessagingContext& context);

private:
    // Rebuilds the rows of `channels`, their rows looked up in a few reads rather than one each.
    static void rebuildEach(platform::store::ManagedObjectContext& context, const std::set<std::string>& channels,
                            const std::string& you);
    // `rebuild` with the channel's row already looked up (none when it has none). With
    // `latestIsStored` the channel's latest message is expected in the store (a build, which
    // saves first), not among the unsaved messages of a burst.
    static RebuildOutcome rebuildRow(platform::store::ManagedObjectContext& context, const std::string& channel,
                                     const std::string& you, std::shared_ptr<RecentDisplay> row,
                                     bool latestIsStored = false);
};

}  // namespace qv
