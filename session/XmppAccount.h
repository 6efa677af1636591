#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/NotificationObserver.h"
#include "platform/KeyedArchive.h"
#include "platform/Runtime.h"
#include "platform/SerialQueue.h"
#include "platform/Value.h"
#include "session/XmppVCardInfo.h"
#include "session/ZRAccountProtocol.h"
#include "session/ZRUUID.h"

namespace qv {

// Where the account is kept: the "AccountCache" file (known once it has been read) and the
// serial queue "xmpp.account.save" (made on first save) that writes it. The app has one,
// `shared()`; a test makes its own. Any thread.
class XmppAccountArchive {
public:
    static std::shared_ptr<XmppAccountArchive> shared();

    std::optional<std::filesystem::path> fileUrl() const;
    void setFileUrl(std::filesystem::path url);
    // The save queue, made on first use.
    platform::SerialQueue& saveQueue();
    // Returns once every save handed to the queue so far is written (or has failed). Not on the
    // save queue itself.
    void waitForSaves();

    // The classes and keys the archive may hold; both deliverables read with these.
    static const platform::KeyedArchive::ClassTable& classes();
    static constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;

private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> fileUrl_;
    std::unique_ptr<platform::SerialQueue> saveQueue_;
};

// The signed-in account as the session sees it: the service user name, the account's
// identifier, the profile the service last pushed and the two cut-offs (milliseconds since
// 1970) from which the service resends message and call-log history. Used on the main queue;
// saving runs on the archive's save queue, which reads the profile and cut-offs as they are when
// it gets there (both guarded for that). Owns its "vcard updated" registration. A pending save
// keeps the account alive until it is written, so the last release may happen on the save
// queue; that is safe because ending the registration goes through the centre's lock.
class XmppAccount : public ZRAccountProtocol, public std::enable_shared_from_this<XmppAccount> {
public:
    // A missing identifier is replaced by a new one. The account then follows "vcard updated":
    // the user info entry "vcardInfo" (a profile's coded form, `XmppVCardInfo::archive()`)
    // becomes its profile, none when missing, and the account is saved.
    static std::shared_ptr<XmppAccount> initWithUsername(platform::Runtime& runtime, std::string username,
                                                         int64_t callLogCutoff, int64_t smsCutoff,
                                                         std::optional<ZRUUID> zruuid,
                                                         std::shared_ptr<const XmppVCardInfo> vCardInfo,
                                                         std::shared_ptr<XmppAccountArchive> archive = XmppAccountArchive::shared());

    // Remembers `url` in `archive` for later saves (also when there is no file yet), then reads
    // the account from it: the first element of the list under "Contacts" when that is an
    // account. None for a missing file, an unreadable archive or any decoding error.
    static std::shared_ptr<XmppAccount> accountFromUrl(platform::Runtime& runtime, std::optional<std::filesystem::path> url,
                                                       std::shared_ptr<XmppAccountArchive> archive = XmppAccountArchive::shared());

    // Writes the whole archive atomically on the save queue when the file is known; returns at
    // once. A failed write is not reported; the next save tries again.
    void save();

    // Only a value above the current one is taken, and taking it saves the account.
    void setCallLogCutoff(int64_t milliseconds);
    void setSmsCutoff(int64_t milliseconds);
    int64_t callLogCutoff() const { return callLogCutoff_.load(); }
    int64_t smsCutoff() const { return smsCutoff_.load(); }

    const std::string& accountUsername() const override { return username_; }
    const ZRUUID& zruuid() const override { return zruuid_; }
    std::shared_ptr<const XmppVCardInfo> vCardInfo() const;
    // Does not save by itself.
    void setVCardInfo(std::shared_ptr<const XmppVCardInfo> vCardInfo);
    bool hasVCardInfo() const override { return vCardInfo() != nullptr; }
    std::string extraConfig() const override;

    // Coded form: {"$class": "XmppAccount", "username", "zruuid", "vCard" (when held),
    // "callLogCutoff", "smsCutoff"}.
    platform::Value archive() const;
    // None when the value is no coded account, a key holds the wrong kind, or the identifier
    // is missing or holds none.
    static std::shared_ptr<XmppAccount> fromArchive(platform::Runtime& runtime, const platform::Value& coded,
                                                    std::shared_ptr<XmppAccountArchive> archive);

    // Use `initWithUsername`; the key keeps the constructor to it.
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    XmppAccount(ConstructionKey, platform::Runtime& runtime, std::string username, ZRUUID zruuid,
                std::shared_ptr<XmppAccountArchive> archive);

private:
    void onVCardUpdated(const platform::Notification& note);

    const std::string username_;
    const ZRUUID zruuid_;
    const std::shared_ptr<XmppAccountArchive> archive_;
    std::atomic<int64_t> callLogCutoff_{0};
    std::atomic<int64_t> smsCutoff_{0};
    mutable std::mutex vCardMutex_;
    std::shared_ptr<const XmppVCardInfo> vCardInfo_;
    NotificationObserver observer_;
};

}  // namespace qv
