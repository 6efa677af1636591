/*
 * Turns the service's voicemail stanzas into notifications and sends the user's voicemail
 * requests. The full and the light list are asked for with the same "vm-get-list" element, so a
 * flag set by the light request decides how the next "vm-list" is read. A list fetch waits for the
 * handler's own full-list notification, while a transcript comes through the file cache. Both race
 * a named timer, and whichever comes first takes the completion out of a shared holder, so it runs
 * once.
 */
#include "history/VoicemailStanzaHandler.h"

#include "foundation/TextConversions.h"
#include "session/GroupMemberInfo.h"

namespace qv {

namespace {

bool bytesAreUtf8(const Bytes& data) {
    return isValidUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace

void VoicemailStanzaHandler::handleStanza(const std::shared_ptr<ZRStanza>& stanza) {
    if (!stanza) return;
    const std::string& name = stanza->name();
    if (name == "vm-list") {
        if (vmListLightProcessing_) {
            // The flag covers one list: the next "vm-list" is read as a full one unless another
            // light request is sent. Flag and counts are both updated before the post, so
            // observers find the new state.
            vmListLightProcessing_ = false;
            lastFetchedVoicemails_ = lightList(*stanza);
            runtime_.notificationCenter.post(kLightListNotification);
        } else {
            runtime_.notificationCenter.post(kVMListNotification, std::make_shared<List>(fullList(*stanza)));
        }
    } else if (name == "vm-unread-count") {
        if (auto count = unreadCount(*stanza))
            runtime_.notificationCenter.post(kNewVMCountNotification, std::make_shared<int64_t>(*count));
    } else if (name == "vm-notification") {
        handleVoicemailNotification(stanza);
    }
}

// A "vm" element that can't be read is left out and the others are kept in the service's order, so
// one malformed entry doesn't cost the whole list.
VoicemailStanzaHandler::List VoicemailStanzaHandler::fullList(const ZRStanza& list) {
    List voicemails;
    for (const auto& child : list.children()) {
        if (child->name() != "vm") continue;
        if (auto voicemail = Voicemail::initWithStanza(*child)) voicemails.push_back(std::move(*voicemail));
    }
    return voicemails;
}

// Counts unread voicemails per caller. Two unread and one read from A plus one read from B give
// {A: 2}; B has no entry at all, so a caller missing from the map means none unread.
std::map<std::string, int64_t> VoicemailStanzaHandler::lightList(const ZRStanza& list) {
    std::map<std::string, int64_t> counts;
    for (const auto& child : list.children()) {
        if (child->name() != "vm") continue;
        const std::string* from = child->attributes().find("from");
        const std::string* unread = child->attributes().find("unread");
        if (from && unread && *unread == "true") ++counts[*from];
    }
    return counts;
}

// Missing or empty text gives none, and handleStanza then posts nothing rather than a count of
// zero.
std::optional<int64_t> VoicemailStanzaHandler::unreadCount(const ZRStanza& count) {
    if (!count.text() || count.text()->empty()) return std::nullopt;
    return parseDecimalInteger(*count.text());
}

// The alert needs "unread" to be exactly "true", a sender and a playAlert link; the caller's name
// is optional. The sync request and the notification follow in either case.
void VoicemailStanzaHandler::handleVoicemailNotification(const std::shared_ptr<ZRStanza>& stanza) {
    const std::string* unread = stanza->attributes().find("unread");
    const std::string* from = stanza->attributes().find("from");
    if (unread && *unread == "true" && from && links_.playAlert) {
        const std::string* name = stanza->attributes().find("remote-name");
        links_.playAlert(*from, name ? std::optional<std::string>(*name) : std::nullopt);
    }
    sendSyncStanza();
    runtime_.notificationCenter.post(kVoicemailNotification, stanza);
}

void VoicemailStanzaHandler::sendSyncStanza() { writeStanza(*ZRStanza::initWithName("vm-sync")); }

void VoicemailStanzaHandler::sendGetList() { writeStanza(*ZRStanza::initWithName("vm-get-list")); }

void VoicemailStanzaHandler::sendGetListLight() {
    // Set before the request is written, so that the reply can't be handled while the flag is
    // still down.
    vmListLightProcessing_ = true;
    writeStanza(*ZRStanza::initWithName("vm-get-list"));
}

void VoicemailStanzaHandler::sendSetUseful(const std::string& messageID, bool useful) {
    auto element = ZRStanza::initWithName("vm-set-useful");
    element->addAttributeNamed("id", messageID);
    element->addAttributeNamed("useful", useful ? "true" : "false");
    writeStanza(*element);
}

void VoicemailStanzaHandler::sendMarkRead(const std::string& messageID) {
    auto element = ZRStanza::initWithName("vm-mark-read");
    element->addAttributeNamed("id", messageID);
    writeStanza(*element);
}

void VoicemailStanzaHandler::sendDelete(const std::string& messageID) {
    auto element = ZRStanza::initWithName("vm-delete");
    element->addAttributeNamed("id", messageID);
    writeStanza(*element);
}

// Lowers the stored count without asking the service again. A count of 2 goes to 1, then 0, and
// the entry stays at 0; a further call, or an unknown caller, changes nothing and posts nothing.
void VoicemailStanzaHandler::decrementLastFetchedCount(const std::string& caller) {
    auto found = lastFetchedVoicemails_.find(caller);
    if (found == lastFetchedVoicemails_.end() || found->second < 1) return;
    --found->second;
    runtime_.notificationCenter.post(kLightListNotification);
}

// Only one list fetch runs at a time. When not logged in, or while another fetch is waiting, the
// completion gets an empty list at once; a time-out gives the same, so callers can't tell these
// from an empty mailbox.
void VoicemailStanzaHandler::fetchVMList(double timeout, ListCompletion completion) {
    if (!isLogged() || pendingListObserver_) return completion({});
    auto shared = std::make_shared<ListCompletion>(std::move(completion));
    // The handler owns the observer token, so a strong pointer in the observer's closure could
    // keep the handler alive through itself.
    std::weak_ptr<VoicemailStanzaHandler> weak = weakSelf<VoicemailStanzaHandler>();
    pendingListObserver_ = runtime_.notificationCenter.addObserver(
        kVMListNotification, nullptr, [weak, shared](const platform::Notification& note) {
            auto self = weak.lock();
            if (!self || !*shared) return;
            self->timers_.watchEnd(kListWatchName);
            auto list = note.objectAs<List>();
            // List and completion are moved into locals first, because resetting the token may
            // destroy this closure along with its captures. The reset comes before the call so
            // that the completion can start a new fetch.
            auto completion = std::exchange(*shared, nullptr);
            self->pendingListObserver_.reset();
            completion(list ? *list : List{});
        });
    // The completion is called even when the handler is gone by then, since the holder and not the
    // handler keeps it.
    timers_.watchBegin(kListWatchName, timeout, [weak, shared] {
        if (auto self = weak.lock()) self->pendingListObserver_.reset();
        if (auto completion = std::exchange(*shared, nullptr)) completion({});
    });
    // Sent last, once observer and timer are in place, so that a quick reply finds both.
    writeStanza(*ZRStanza::initWithName("vm-get-list"));
}

void VoicemailStanzaHandler::downloadTranscription(const Voicemail& voicemail, double timeout,
                                                   TextCompletion completion) {
    const std::string id = voicemail.messageID;
    if (!isLogged() || transcripts_.contains(id) || !links_.files) return completion(std::nullopt);
    if (!voicemail.transcription.textRemoteURL) return completion(std::nullopt);
    // The number tells requests for the same message apart, and finish erases the entry only if it
    // still holds its own number. If request 7 has ended and 8 is running for that id, a finish
    // from 7 leaves 8 registered.
    const uint64_t request = nextTranscriptRequest_++;
    transcripts_[id] = request;
    // Each message has its own timer name, so transcripts of different messages can be fetched
    // side by side.
    const std::string watch = std::string(kTranscriptionWatchName) + "." + id;
    auto shared = std::make_shared<TextCompletion>(std::move(completion));
    std::weak_ptr<VoicemailStanzaHandler> weak = weakSelf<VoicemailStanzaHandler>();
    auto finish = [weak, id, request] {
        auto self = weak.lock();
        if (!self) return;
        auto found = self->transcripts_.find(id);
        if (found != self->transcripts_.end() && found->second == request) self->transcripts_.erase(found);
    };
    timers_.watchBegin(watch, timeout, [shared, finish] {
        // Frees the id before the completion runs, so the caller may ask for the same transcript
        // again from inside it. The download is not cancelled; its later answer is dropped by the
        // check on the holder.
        finish();
        if (auto late = std::exchange(*shared, nullptr)) late(std::nullopt);
    });
    links_.files->fetchCachedRemoteFile(
        voicemail.transcription.textRemoteURL, [weak, shared, finish, watch](std::optional<Bytes> data) {
            // This has to come before watchEnd: a newer request for the same message uses the same
            // timer name, and a late answer would otherwise end that request's timer.
            if (!*shared) return;  // this request already timed out
            finish();
            if (auto self = weak.lock()) self->timers_.watchEnd(watch);
            auto completion = std::exchange(*shared, nullptr);
            // Bytes that aren't valid UTF-8 are reported like a failed download, so the caller
            // never gets broken text.
            if (!data || !bytesAreUtf8(*data)) return completion(std::nullopt);
            completion(std::string(data->begin(), data->end()));
        });
}

}  // namespace qv
