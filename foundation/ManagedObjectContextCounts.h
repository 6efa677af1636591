#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreError.h"

namespace qv {

// Read helpers over the stored messages (entity "Message") of any context, counted by the store
// without loading objects. Each fails with the error of its fetch. On the context's queue.

// The unread messages of one conversation: "channelGuid == channel and unread == true".
platform::store::StoreResult<int64_t> unreadCount(platform::store::ManagedObjectContext& context,
                                                  const std::string& channelGuid);
// The unread messages that belong to a conversation: "channelGuid != nil and unread == true".
platform::store::StoreResult<int64_t> totalUnreadCount(platform::store::ManagedObjectContext& context);
// One map per distinct "channelGuid" of the stored messages, keyed "channelGuid"; none, without
// fetching, when the model has no "Message" with a "channelGuid".
platform::store::StoreResult<std::optional<std::vector<platform::Value::Map>>> distinctChannelGuids(
    platform::store::ManagedObjectContext& context);

}  // namespace qv
