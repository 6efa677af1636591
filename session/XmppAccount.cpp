/*
 * Keeps one account's state in memory and mirrors it to a keyed archive file. Loading runs from a
 * path through the file's bytes to a decoded tree, whose first entry under "Contacts" becomes the
 * account. Saving goes the other way: the account encodes itself on the calling thread, and a
 * serial queue owned by the archive object writes the result. That archive object also holds the
 * path, so saves do nothing until one has been set. A raised cutoff or a vCard notification
 * triggers a save.
 */
#include "session/XmppAccount.h"

#include <future>

#include "foundation/AccountArchiveClasses.h"
#include "platform/AtomicFile.h"

namespace qv {

using platform::KeyedArchive;
using platform::Value;

// The function-local static is built once, on the first call, even when several threads arrive
// together.
std::shared_ptr<XmppAccountArchive> XmppAccountArchive::shared() {
    static auto archive = std::make_shared<XmppAccountArchive>();
    return archive;
}

std::optional<std::filesystem::path> XmppAccountArchive::fileUrl() const {
    std::lock_guard lock(mutex_);
    return fileUrl_;
}

void XmppAccountArchive::setFileUrl(std::filesystem::path url) {
    std::lock_guard lock(mutex_);
    fileUrl_ = std::move(url);
}

// Created on first use; the lock keeps two first callers from each making a queue, which would
// lose the order of writes.
platform::SerialQueue& XmppAccountArchive::saveQueue() {
    std::lock_guard lock(mutex_);
    if (!saveQueue_) saveQueue_ = std::make_unique<platform::SerialQueue>("xmpp.account.save");
    return *saveQueue_;
}

// Queues a marker behind the saves already submitted and blocks until it runs. Calling this from a
// task on the save queue would deadlock, as the marker could not start before that task returned.
void XmppAccountArchive::waitForSaves() {
    std::promise<void> written;
    auto done = written.get_future();
    saveQueue().async([&written] { written.set_value(); });
    done.wait();
}

const KeyedArchive::ClassTable& XmppAccountArchive::classes() { return accountArchiveClasses(); }

XmppAccount::XmppAccount(ConstructionKey, platform::Runtime& runtime, std::string username, ZRUUID zruuid,
                         std::shared_ptr<XmppAccountArchive> archive)
    : username_(std::move(username)),
      zruuid_(std::move(zruuid)),
      archive_(std::move(archive)),
      observer_(runtime) {}

std::shared_ptr<XmppAccount> XmppAccount::initWithUsername(platform::Runtime& runtime, std::string username,
                                                           int64_t callLogCutoff, int64_t smsCutoff,
                                                           std::optional<ZRUUID> zruuid,
                                                           std::shared_ptr<const XmppVCardInfo> vCardInfo,
                                                           std::shared_ptr<XmppAccountArchive> archive) {
    // Without a given id the account gets a fresh one, so a caller restoring an account must pass
    // the stored id.
    ZRUUID id = zruuid ? *zruuid : ZRUUID::init();
    auto account = std::make_shared<XmppAccount>(ConstructionKey(), runtime, std::move(username), std::move(id),
                                                 std::move(archive));
    // Set directly because the setters would start a save and ignore values not above the current
    // one.
    account->callLogCutoff_ = callLogCutoff;
    account->smsCutoff_ = smsCutoff;
    account->vCardInfo_ = std::move(vCardInfo);
    // The account owns the observer, so a strong pointer in the callback would form a cycle and
    // keep the account alive.
    std::weak_ptr<XmppAccount> weak = account;
    account->observer_.addObservers({"vcard updated"}, [weak](const platform::Notification& note) {
        if (auto self = weak.lock()) self->onVCardUpdated(note);
    });
    return account;
}

// A notification without "vcardInfo" clears the profile, and the cleared state is saved too.
void XmppAccount::onVCardUpdated(const platform::Notification& note) {
    const Value* coded = note.userInfo.find("vcardInfo");
    setVCardInfo(coded ? XmppVCardInfo::fromArchive(*coded) : nullptr);
    save();
}

std::shared_ptr<XmppAccount> XmppAccount::accountFromUrl(platform::Runtime& runtime,
                                                         std::optional<std::filesystem::path> url,
                                                         std::shared_ptr<XmppAccountArchive> archive) {
    if (!url) return nullptr;
    // Set before the read, so the path stays in place for later saves even if no account can be
    // loaded from it.
    archive->setFileUrl(*url);
    auto data = platform::AtomicFile::read(*url, XmppAccountArchive::kMaxFileSize);
    if (!data) return nullptr;
    auto root = KeyedArchive::unarchive(*data, XmppAccountArchive::classes());
    if (!root) return nullptr;
    const Value* contacts = root->find("Contacts");
    const Value::Array* list = contacts ? contacts->asArray() : nullptr;
    if (!list || list->empty()) return nullptr;
    return fromArchive(runtime, list->front(), std::move(archive));
}

void XmppAccount::save() {
    auto url = archive_->fileUrl();
    if (!url) return;
    // The queue gets a snapshot, not the account: holding the account there could make the save
    // queue release the last reference to it and to its archive, which owns that very queue.
    Value::Map root;
    root["Contacts"] = Value(Value::Array{archive()});
    // Tasks run in the order queued, so the newest snapshot is written last. Mode 0600 limits the
    // file to its owner.
    archive_->saveQueue().async([root = Value(std::move(root)), path = std::move(*url)] {
        platform::AtomicFile::write(path, KeyedArchive::archive(root), 0600);
    });
}

// The cutoff only moves forward: with 1000 stored, 900 or 1000 returns without a save, while 1500
// is stored and saved.
void XmppAccount::setCallLogCutoff(int64_t milliseconds) {
    if (milliseconds <= callLogCutoff_.load()) return;
    callLogCutoff_ = milliseconds;
    save();
}

void XmppAccount::setSmsCutoff(int64_t milliseconds) {
    if (milliseconds <= smsCutoff_.load()) return;
    smsCutoff_ = milliseconds;
    save();
}

// The returned pointer shares ownership, so a caller's profile stays valid after a later update
// replaces it.
std::shared_ptr<const XmppVCardInfo> XmppAccount::vCardInfo() const {
    std::lock_guard lock(vCardMutex_);
    return vCardInfo_;
}

// Changes memory only; `onVCardUpdated` calls `save` afterwards, once this lock is released,
// because encoding takes the same lock.
void XmppAccount::setVCardInfo(std::shared_ptr<const XmppVCardInfo> vCardInfo) {
    std::lock_guard lock(vCardMutex_);
    vCardInfo_ = std::move(vCardInfo);
}

std::string XmppAccount::extraConfig() const {
    return "<sms-cutoff>" + std::to_string(smsCutoff()) + "</sms-cutoff><server-call-log cutoff=\"" +
           std::to_string(callLogCutoff()) + "\">true</server-call-log><new-features>3</new-features>";
}

Value XmppAccount::archive() const {
    Value::Map fields;
    fields["username"] = Value(username_);
    fields["zruuid"] = zruuid_.archive();
    // The key is left out when there is no profile, which `fromArchive` reads back as none.
    if (auto profile = vCardInfo()) fields["vCard"] = profile->archive();
    fields["callLogCutoff"] = Value(callLogCutoff());
    fields["smsCutoff"] = Value(smsCutoff());
    return KeyedArchive::object("XmppAccount", std::move(fields));
}

std::shared_ptr<XmppAccount> XmppAccount::fromArchive(platform::Runtime& runtime, const Value& coded,
                                                      std::shared_ptr<XmppAccountArchive> archive) {
    const std::string* className = KeyedArchive::classOf(coded);
    if (!className || *className != "XmppAccount") return nullptr;

    const Value* username = coded.find("username");
    if (!username || !username->asText()) return nullptr;

    const Value* codedId = coded.find("zruuid");
    std::optional<ZRUUID> zruuid = codedId ? ZRUUID::fromArchive(*codedId) : std::nullopt;
    // Rejected here because passing an empty id on would make `initWithUsername` generate a new
    // one and silently change the account's identity.
    if (!zruuid || !zruuid->nsuuid()) return nullptr;

    std::shared_ptr<const XmppVCardInfo> profile;
    // Absent or null means no profile, but one that is present and fails to decode rejects the
    // whole account.
    if (const Value* codedProfile = coded.find("vCard"); codedProfile && !codedProfile->isNull()) {
        profile = XmppVCardInfo::fromArchive(*codedProfile);
        if (!profile) return nullptr;
    }

    // Both arrays share an index: 0 is the call log, 1 is SMS. A missing key leaves 0, while a
    // stored value that is not an integer rejects the account.
    int64_t cutoffs[2] = {0, 0};
    const char* cutoffKeys[2] = {"callLogCutoff", "smsCutoff"};
    for (int i = 0; i < 2; ++i) {
        if (const Value* stored = coded.find(cutoffKeys[i])) {
            if (!stored->asInteger()) return nullptr;
            cutoffs[i] = *stored->asInteger();
        }
    }
    return initWithUsername(runtime, *username->asText(), cutoffs[0], cutoffs[1], zruuid, std::move(profile),
                            std::move(archive));
}

}  // namespace qv
