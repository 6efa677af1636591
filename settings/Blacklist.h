#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"

namespace qv {

class BlacklistStanzaHandler;
class CUtilPhoneNumberFormatter;
class ZREndpointProtocol;

// The numbers the user has blocked, in normalised form. The service keeps the list; this keeps
// a copy in memory and in the preferences ("blacklist"), changes it only through requests to
// the service, and tells the app with "BlacklistUpdated" (user info "blacklist": the entries)
// and "BlacklistError". Every instance fetches the list when made and follows the commits of
// the others. Main queue only.
class Blacklist : public std::enable_shared_from_this<Blacklist> {
public:
    static constexpr const char* kUpdateNotification = "BlacklistUpdated";
    static constexpr const char* kErrorNotification = "BlacklistError";
    static constexpr const char* kContactsUpdatedNotification = "ContactsUpdated";
    static constexpr const char* kListKey = "blacklist";

    struct Parts {
        platform::Runtime& runtime;
        // The preferences suite that keeps the stored copy.
        platform::UserDefaults& preferences;
        // The main world's block-list handler; none before the world exists (requests then fail).
        std::function<std::shared_ptr<BlacklistStanzaHandler>()> handler;
        // The configuration's limit.
        std::function<int32_t()> maxCount;
    };

    // Loads the stored copy, follows other instances and sends a fetch.
    static std::shared_ptr<Blacklist> make(Parts parts);
    explicit Blacklist(Parts parts);

    const std::set<std::string>& blacklistedStrings() const { return blacklistedStrings_; }
    // Replaces the set only: nothing stored, nothing posted.
    void setBlacklistedStrings(std::set<std::string> entries) { blacklistedStrings_ = std::move(entries); }

    using Endpoints = std::vector<std::shared_ptr<ZREndpointProtocol>>;
    // Blocks the blockable endpoints; commits on success, "BlacklistError" on failure.
    void addWithEndpoints(const Endpoints& endpoints);
    // Blocks those not listed yet; the set in memory only; NO at once when none is left.
    void addWithEndpoints(const Endpoints& endpoints, std::function<void(bool)> completion);
    void removeWithEndpoints(const Endpoints& endpoints);
    void removeWithEndpoints(const Endpoints& endpoints, std::function<void(bool)> completion);
    void clear();

    bool isBlacklisted(const ZREndpointProtocol& endpoint) const;
    bool full() const;

    // Service users and groups, and the caller ids "restricted" and "anonymous", cannot be blocked.
    static bool isBlockable(const ZREndpointProtocol& endpoint);
    // The entries in the order the list shows them: phone numbers by their normalised form,
    // then the other entries by their text. (A total order: every entry has its place.)
    static std::vector<std::string> sortedEntries(const std::set<std::string>& entries,
                                                  CUtilPhoneNumberFormatter& formatter);

private:
    void start();
    void fetch();
    void commit(std::set<std::string> entries);
    void postError();
    std::shared_ptr<BlacklistStanzaHandler> handler() const { return parts_.handler ? parts_.handler() : nullptr; }

    Parts parts_;
    std::set<std::string> blacklistedStrings_;
    platform::ObserverToken updates_;
};

}  // namespace qv
