#include "messaging/model/Message.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "messaging/attachments/AttachmentHelper.h"
#include "platform/Progress.h"
#include "messaging/model/MessagingContext.h"
#include "messaging/model/RecentDisplay.h"
#include "messaging/model/UnreadCounters.h"
#include "platform/Crypto.h"
#include "session/XmppBlockSipMessaging.h"
#include "session/ZRUUID.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

using platform::Value;
using platform::store::AttributeType;
using platform::store::FetchRequest;
using platform::store::Predicate;

const std::shared_ptr<const platform::store::EntityDescription>& Message::entityDescription() {
    static const auto entity = platform::store::EntityDescription::make<Message>(
        kEntityName,
        {
            {"guid", AttributeType::String},
            {"channelGuid", AttributeType::String},
            {"groupGUID", AttributeType::String},
            {"fromto", AttributeType::String},
            {"text", AttributeType::String},
            {"timestamp", AttributeType::Date},
            {"type", AttributeType::Integer16, false, Value(0)},
            {"unread", AttributeType::Boolean, false, Value(false)},
            {"remoteName", AttributeType::String},
            {"attachmentRemoteURL", AttributeType::String},
            {"multipart", AttributeType::Boolean},
            {"sectioner", AttributeType::Integer64, false, Value(0)},
        },
        // A conversation's unread count and its pages (by section, then time) read only that
        // conversation's part of these indexes, whatever the size of the table. A store written
        // without them gains them when it is opened.
        {{{"guid"}},
         {{"channelGuid", "timestamp"}},
         {{"unread"}},
         {{"channelGuid", "unread"}},
         {{"channelGuid", "sectioner", "timestamp"}}});
    return entity;
}

uint64_t Message::sectionerFor(Value::Date time) {
    // 2001-01-01 00:00 UTC, in seconds since 1970.
    constexpr int64_t kReferenceDate = 978307200;
    const double seconds = std::chrono::duration<double>(time.time_since_epoch()).count() - kReferenceDate;
    return seconds <= 0 ? 0 : static_cast<uint64_t>(seconds / 900.0);
}

std::optional<std::string> Message::channelFor(const XmppMessage& message) {
    if (message.isServiceMessage()) return std::string(MessagingContext::kSystemChannelGuid);
    if (message.groupGUID) return *message.groupGUID;
    if (!message.fromto.empty()) return message.fromto;
    return std::nullopt;
}

void Message::setAttachmentRemoteURL(const std::optional<std::string>& url) {
    setValue(kAttachmentRemoteURL, url ? Value(*url) : Value());
}

namespace {

// How many ids a message whose own id is taken by another message may be filed under.
constexpr int kDerivedIds = 4;

std::shared_ptr<Message> fetchFirst(platform::store::ManagedObjectContext& context, Predicate predicate,
                                    bool includesPropertyValues = true) {
    FetchRequest request(Message::kEntityName);
    request.predicate = std::move(predicate);
    request.fetchLimit = 1;
    request.includesPropertyValues = includesPropertyValues;
    auto rows = context.fetch<Message>(request);
    if (!rows || rows.value().empty()) return nullptr;
    return rows.value().front();
}

// The user's own messages: sent, being sent or failed.
bool isOwnType(MessageType type) {
    return type == MessageType::OUT || type == MessageType::SENDING || type == MessageType::ERR ||
           type == MessageType::SENDERR;
}

// Who wrote a message: the user for the own ones, else the other party (the member in a group).
std::string authorOf(MessageType type, const std::string& fromto) { return isOwnType(type) ? "self" : "from:" + fromto; }

// The ids a message is filed under when its own id is taken by another message, derived from the
// id and the author, so that the same message delivered again finds the same copy.
std::vector<std::string> derivedIds(const std::string& uid, const std::string& author) {
    std::vector<std::string> ids;
    for (int k = 1; k <= kDerivedIds; ++k) {
        const std::string seed = author + '\n' + uid + '\n' + std::to_string(k);
        const auto digest = platform::Crypto::hexString(platform::Crypto::sha256(Bytes(seed.begin(), seed.end())));
        ids.push_back(uid + "#" + digest.substr(0, 12));
    }
    return ids;
}

// The ids the user's own message the service names `guid` may be filed under.
std::vector<std::string> ownIds(const std::string& guid) {
    std::vector<std::string> ids{guid};
    for (auto& id : derivedIds(guid, authorOf(MessageType::OUT, {}))) ids.push_back(std::move(id));
    return ids;
}

// The rows holding any of `ids`, in the order of `ids` (an id no row holds is left out).
std::vector<std::shared_ptr<Message>> rowsWithIds(platform::store::ManagedObjectContext& context,
                                                  const std::vector<std::string>& ids) {
    FetchRequest request(Message::kEntityName);
    request.predicate = Predicate::in("guid", std::vector<Value>(ids.begin(), ids.end()));
    auto rows = context.fetch<Message>(request);
    std::vector<std::shared_ptr<Message>> ordered;
    if (!rows) return ordered;
    for (const auto& id : ids) {
        for (const auto& row : rows.value()) {
            if (row->guid() == id) ordered.push_back(row);
        }
    }
    return ordered;
}

// The first of `ids` no row holds; a fresh one when every one is taken.
std::string freeIdAmong(const std::vector<std::string>& ids, const std::vector<std::shared_ptr<Message>>& taken) {
    for (const auto& id : ids) {
        const bool used = std::any_of(taken.begin(), taken.end(), [&](const auto& row) { return row->guid() == id; });
        if (!used) return id;
    }
    return ZRUUID::init().serialize().value_or(ids.front());
}

}  // namespace

std::shared_ptr<Message> Message::messageForGUID(MessagingContext& context, std::optional<std::string_view> guid) {
    auto main = context.store().managedObjectContext();
    if (!guid || !main) return nullptr;
    // Messages come in bursts: their look-ups share one read of the file. Most received ones
    // are new: the look-up reads a row's values only when it finds one.
    context.store().holdReadsForThisTurn();
    return fetchFirst(*main, Predicate::equal("guid", Value(*guid)), false);
}

std::optional<std::vector<std::shared_ptr<Message>>> Message::messages(MessagingContext& context) {
    auto main = context.store().managedObjectContext();
    if (!main) return std::nullopt;
    auto rows = main->fetch<Message>(FetchRequest(kEntityName));
    if (!rows) return std::nullopt;
    return std::move(rows.value());
}

bool Message::isSameMessage(const XmppMessage& message, const std::string& channel) const {
    if (channelGuid() != channel || isOwnType(type()) != isOwnType(message.type)) return false;
    return isOwnType(message.type) || fromto() == message.fromto;
}

std::shared_ptr<Message> Message::storedCopyOf(MessagingContext& context, const XmppMessage& message,
                                               const std::string& channel, std::string& freeId) {
    // Most messages are new: their own id is free, and that one look-up answers.
    auto owner = messageForGUID(context, message.uid);
    if (!owner) {
        freeId = message.uid;
        return nullptr;
    }
    if (owner->isSameMessage(message, channel)) return owner;
    auto main = context.store().managedObjectContext();
    const auto ids = derivedIds(message.uid, authorOf(message.type, message.fromto));
    const auto rows = rowsWithIds(*main, ids);
    for (const auto& row : rows) {
        if (row->isSameMessage(message, channel)) return row;
    }
    freeId = freeIdAmong(ids, rows);
    return nullptr;
}

std::shared_ptr<Message> Message::ownMessageForGUID(MessagingContext& context, const std::string& guid) {
    auto main = context.store().managedObjectContext();
    if (guid.empty() || !main) return nullptr;
    for (const auto& row : rowsWithIds(*main, ownIds(guid))) {
        if (isOwnType(row->type())) return row;
    }
    return nullptr;
}

std::shared_ptr<Message> Message::messageFor(MessagingContext& context, const XmppMessage& message) {
    auto channel = channelFor(message);
    auto main = context.store().managedObjectContext();
    if (!channel || !main) return nullptr;
    std::string freeId;
    std::shared_ptr<Message> stored = storedCopyOf(context, message, *channel, freeId);
    if (stored) {
        // The same message again (its conversation, and so its group, matched): it may have a new
        // time, and the service's echo makes the user's own message sent.
        if (stored->timestamp() != message.timestamp) stored->setValue(kTimestamp, Value(message.timestamp));
        if (stored->type() != message.type) stored->setType(message.type);
        stored->isNewlyCreated_ = false;
    } else {
        stored = main->insertNewObject<Message>([&](Message& fresh) {
            fresh.setValue(kGuid, Value(freeId));
            if (message.groupGUID) fresh.setValue(kGroupGUID, Value(*message.groupGUID));
            fresh.setValue(kText, Value(message.text));
            fresh.setValue(kTimestamp, Value(message.timestamp));
            if (message.remoteName) fresh.setValue(kRemoteName, Value(*message.remoteName));
            fresh.setValue(kUnread, Value(message.isUnread));
            fresh.setValue(kFromto, Value(message.fromto));
            fresh.setValue(kChannelGuid, Value(*channel));
            if (message.attachmentRemoteURL) fresh.setAttachmentRemoteURL(message.attachmentRemoteURL);
            fresh.setType(message.type);
            fresh.setValue(kSectioner, Value(static_cast<int64_t>(sectionerFor(message.timestamp))));
        });
        if (!stored) return nullptr;  // a model without the entity
        stored->isNewlyCreated_ = true;
        if (message.isUnread) UnreadCounters::updateTotalUnreadCount(context);
    }
    // While the rows are being built, a message stored after the build read its channels still
    // gets its row: the rebuild runs after the build on the same queue.
    if ((context.rowsBuilt || context.rowsBuilding) && main->hasChanges()) {
        RecentDisplay::buildFor(context, *channel);
    }
    context.store().requestSave();
    return stored;
}

void Message::markAsSendErrorForGUID(MessagingContext& context, const std::string& guid) {
    context.awaitingEcho.erase(guid);
    auto message = ownMessageForGUID(context, guid);
    if (!message || message->type() == MessageType::SENDERR) return;
    message->setType(MessageType::SENDERR);
    if (context.rowsBuilt || context.rowsBuilding) RecentDisplay::buildFor(context, message->channelGuid());
    context.store().requestSave();
}

bool Message::replaceGUIDString(MessagingContext& context, const std::string& oldGuid, const std::string& newGuid) {
    if (oldGuid.empty() || newGuid.empty() || oldGuid == newGuid) return false;
    auto message = ownMessageForGUID(context, oldGuid);
    auto main = context.store().managedObjectContext();
    if (!message || !main) return false;
    // The service's id may be another message's already: the user's message then takes the id
    // its echo will look for next, and the other message keeps its id and its picture's file.
    const auto ids = ownIds(newGuid);
    const std::string renamed = freeIdAmong(ids, rowsWithIds(*main, ids));
    const std::string previous = message->guid();
    message->setValue(kGuid, Value(renamed));
    if (context.awaitingEcho.erase(oldGuid)) context.awaitingEcho.insert(newGuid);
    if (message->hasAttachment() && context.attachments()) {
        if (context.attachments()->moveAttachment(previous, renamed)) {
            message->setAttachmentRemoteURL(context.attachments()->localURLForFile(renamed));
        }
    }
    context.store().requestSave();
    return true;
}

bool Message::markAsRead(MessagingContext& context) {
    if (!unread()) return false;
    setValue(kUnread, Value(false));
    const std::string channel = channelGuid();
    if (!channel.empty()) UnreadCounters::updateThreadUnreadCountFor(context, channel, -1);
    context.store().requestSave();
    return true;
}

void Message::markAsRead(MessagingContext& context, const std::vector<std::shared_ptr<Message>>& messages) {
    int64_t changed = 0;
    std::string channel;
    for (const auto& message : messages) {
        if (!message || !message->unread()) continue;
        message->setValue(kUnread, Value(false));
        channel = message->channelGuid();
        ++changed;
    }
    if (changed == 0) return;
    if (!channel.empty()) UnreadCounters::updateThreadUnreadCountFor(context, channel, -changed);
    UnreadCounters::updateTotalUnreadCount(context);
    context.store().requestSave();
}

void Message::unreadCountExcludingEndpoint(MessagingContext& context, const ZREndpointProtocol& endpoint,
                                           std::function<void(int64_t)> completion) {
    platform::Runtime* runtime = &context.runtime();
    context.store().performInBackground([runtime, channel = endpoint.normalizedString(),
                                         completion = std::move(completion)](platform::store::ManagedObjectContext& background) {
        FetchRequest request(kEntityName);
        request.predicate = Predicate::notEqual("channelGuid", Value(channel)) && Predicate::equal("unread", Value(true));
        auto count = background.count(request);
        runtime->mainQueue.async([completion, total = count.ok() ? count.value() : 0] { completion(total); });
    });
}

void Message::deleteAll(MessagingContext& context) {
    context.store().deleteAllEntitiesOfType(std::string(kEntityName));
    RecentDisplay::deleteAll(context);
    context.runtime().notificationCenter.post(UnreadCounters::kTotalUnreadNotification, std::make_shared<int64_t>(0));
}

void Message::deleteForEndpoint(MessagingContext& context, const ZREndpointProtocol& endpoint) {
    FetchRequest request(kEntityName);
    request.predicate = Predicate::equal("channelGuid", Value(endpoint.normalizedString()));
    context.store().doBatchDeleteForFetchRequest(request);
    RecentDisplay::buildFor(context, endpoint.normalizedString());
}

void Message::deleteForGUID(MessagingContext& context, const std::string& guid) {
    auto message = messageForGUID(context, guid);
    auto main = context.store().managedObjectContext();
    if (!message || !main) return;
    const std::string channel = message->channelGuid();
    main->deleteObject(message);
    RecentDisplay::buildFor(context, channel);
    context.store().requestSave();
}

void Message::clearUnreadForEndpoint(MessagingContext& context, const ZREndpointProtocol& endpoint) {
    const std::string channel = endpoint.normalizedString();
    auto main = context.store().managedObjectContext();
    if (channel.empty() || !main) return;
    FetchRequest request(kEntityName);
    request.predicate = Predicate::equal("channelGuid", Value(channel)) && Predicate::equal("unread", Value(true));
    auto rows = main->fetch<Message>(request);
    if (!rows) return;
    const bool system = channel == MessagingContext::kSystemChannelGuid;
    std::vector<std::string> senders;
    std::set<std::string> seen;
    for (const auto& message : rows.value()) {
        message->setValue(kUnread, Value(false));
        const std::string sender = message->fromto();
        if (system && message->type() == MessageType::IN && sender.size() == 36 && seen.insert(sender).second) {
            senders.push_back(sender);
        }
    }
    UnreadCounters::resetThreadUnreadCountFor(context, channel);
    // The service is told "read" only once the store file holds the cleared flags. Killed in
    // between, the service still counts them unread (harmless: the device shows them read); the
    // other order could leave the service taking as read what the device still shows unread.
    std::vector<std::shared_ptr<ZREndpointProtocol>> marked;
    if (system) {
        for (const auto& sender : senders) {
            if (auto senderEndpoint = context.endpointFor(sender)) marked.push_back(std::move(senderEndpoint));
        }
    } else if (auto held = XmppBlockSipMessaging::sTypeForEndpoint(endpoint) == "group" ? context.groupEndpointFor(channel)
                                                                                           : context.endpointFor(channel)) {
        // The caller's endpoint may be gone by the save: the registry's own is held instead.
        marked.push_back(std::move(held));
    }
    UnreadCounters::updateTotalUnreadCount(context);
    if (!marked.empty()) {
        std::weak_ptr<MessagingContext> weakContext = context.weak_from_this();
        context.store().whenSaved([weakContext, marked = std::move(marked)] {
            auto self = weakContext.lock();
            auto handler = self ? self->messagingHandler() : nullptr;
            if (!handler) return;
            for (const auto& each : marked) handler->markMessageAsReadForEndpont(*each);
        });
    }
    context.store().requestSave();
}

std::unique_ptr<platform::store::FetchedResultsController> Message::controllerForChannel(
    MessagingContext& context, const std::optional<std::string>& channel, bool ascending) {
    auto main = context.store().managedObjectContext();
    if (!channel || !main) return nullptr;
    FetchRequest request(kEntityName);
    request.predicate = Predicate::equal("channelGuid", Value(*channel));
    request.sortDescriptors = {{"sectioner", ascending}, {"timestamp", ascending}};
    return std::make_unique<platform::store::FetchedResultsController>(main, request, std::string("sectioner"));
}

std::shared_ptr<ZREndpointProtocol> Message::endpoint(MessagingContext& context) const {
    auto group = groupGUID();
    if (group && !group->empty()) return context.groupEndpointFor(*group);
    const std::string channel = channelGuid();
    if (!channel.empty()) return context.endpointFor(channel);
    return nullptr;
}

std::string Message::tokenizedSystemMessageText() const {
    std::string body = bodyText();
    if (type() != MessageType::GROUPSYSTEM) return body;
    auto at = body.find("%@");
    if (at == std::string::npos) return body;
    return body.replace(at, 2, remoteName().value_or(""));
}

std::string Message::recentBodyText() const {
    std::string preview = tokenizedSystemMessageText();
    if (hasAttachment()) preview = std::string(kPicturePreviewPrefix) + " " + preview;
    std::size_t begin = 0, end = preview.size();
    auto lineBreak = [](char c) { return c == '\n' || c == '\r'; };
    while (begin < end && lineBreak(preview[begin])) ++begin;
    while (end > begin && lineBreak(preview[end - 1])) --end;
    return preview.substr(begin, end - begin);
}

std::shared_ptr<AttachmentItem> Message::attachmentItem(MessagingContext& context) {
    auto url = attachmentRemoteURL();
    if (!url || url->empty()) return nullptr;
    if (attachmentItem_) return attachmentItem_;
    auto attachments = context.attachments();
    if (!attachments) return AttachmentItem::placeholder();
    const std::string id = guid();
    if (auto path = attachments->localURLForFile(id); path && std::filesystem::exists(*path)) {
        std::ifstream file(*path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!file.bad()) {
            attachmentItem_ = AttachmentItem::itemWithData(bytes, *path);
            return attachmentItem_;
        }
        return AttachmentItem::placeholder();
    }
    // A picture sent from here names its local file; only a download URL is fetched.
    if (url->rfind("http://", 0) != 0 && url->rfind("https://", 0) != 0) return AttachmentItem::placeholder();
    if (!fetching_) {
        fetching_ = true;
        // The download keeps the message: whoever asked may have let go of it meanwhile (a list
        // row does after each refresh) and still waits to hear that the picture is there.
        auto self = std::static_pointer_cast<Message>(shared_from_this());
        platform::Runtime* runtime = &context.runtime();
        attachments->expandAttachmentFromURL(
            *url, id, [self, runtime](std::shared_ptr<AttachmentItem> item, const std::optional<std::string>&) {
                self->fetching_ = false;
                if (!item || !self->managedObjectContext()) return;  // failed, or deleted meanwhile
                self->attachmentItem_ = std::move(item);
                self->touch();
                runtime->notificationCenter.post(kDidLoadAttachmentNotification, self);
            });
    }
    return AttachmentItem::placeholder();
}

void Message::setAttachmentItem(MessagingContext& context, std::shared_ptr<AttachmentItem> item,
                                std::function<void(bool written)> saved) {
    attachmentItem_ = std::move(item);
    if (!attachmentItem_ || !attachmentItem_->haveSome() || !context.attachments()) return;
    std::weak_ptr<Message> weak = std::static_pointer_cast<Message>(shared_from_this());
    std::weak_ptr<MessagingContext> weakContext = context.weak_from_this();
    context.attachments()->saveAttachment(
        *attachmentItem_, guid(), [weak, weakContext, saved = std::move(saved)](const std::optional<std::string>& path) {
            auto self = weak.lock();
            auto owner = MessagingContext::alive(weakContext);
            if (self && owner && path && self->managedObjectContext() && !self->hasAttachment()) {
                self->setAttachmentRemoteURL(*path);
                owner->store().requestSave();
            }
            if (saved) saved(path.has_value());
        });
}

void Message::setAttachmentUploadProgress(MessagingContext& context, const std::shared_ptr<platform::Progress>& progress) {
    if (progress && progress == uploadProgress_.lock()) return;
    uploadProgressObservation_.reset();
    uploadProgress_ = progress;
    if (!progress) return;
    std::weak_ptr<Message> weak = std::static_pointer_cast<Message>(shared_from_this());
    platform::Queue* main = &context.runtime().mainQueue;
    uploadProgressObservation_ = progress->addPropertyObserver(
        platform::Progress::kFractionCompletedKey, false, [weak, main](const platform::PropertyChange& change) {
            const double fraction = change.newValue.realOr(0.0);
            main->async([weak, fraction] {
                auto self = weak.lock();
                auto delegate = self ? self->delegate_.lock() : nullptr;
                if (delegate) delegate->attachmentUploadProgressDidUpdate(fraction);
            });
        });
    touch();
}

void Message::touch() {
    const Value fromtoValue = value(kFromto);
    setValue(kFromto, Value());
    setValue(kFromto, fromtoValue);
}

}  // namespace qv
