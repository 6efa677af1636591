#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/LocalService.h"

namespace qv {

// Plays texting between the accounts that log in: gives each new account (by login user name, in
// the order they first log in, or, with `Script::profilesAtLogin` off, when it signs up and takes
// a number: `signUp`) a profile of the script, pushed as "sip-vCard" after every login;
// takes "send-message" from one account, stamps it with the service's time, echoes it to the
// sender (direction "out") and delivers it to the recipient, or to every other member of a
// group; keeps every message so that a login, or an "sms-sync", catches up on those newer than
// the cut-off, and answers "get-older-messages" with a page of one conversation's history before
// its cut-off, as read. On command it refuses a message ("message-send-error") or renames it
// ("message-replace-id") before the echo. Service loop only.
class LocalMessaging : public LocalService::Feature {
public:
    struct Profile {
        std::string phone;
        std::string guid;
        std::string firstName;
    };
    struct Script {
        // Handed out to new accounts in order (or by number, to those that sign up).
        std::vector<Profile> profiles = {
            {"+15550001001", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E101", "Ada"},
            {"+15550001002", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E102", "Bo"},
            {"+15550001003", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E103", "Cy"},
        };
        // Group id → member addresses (numbers or service ids).
        std::map<std::string, std::vector<std::string>> groups;
        // How many of the next messages to refuse, and to rename ("S-" and a count) before the echo.
        std::size_t refuseNext = 0;
        std::size_t renameNext = 0;
        // How many of the newest messages before a cut-off one "get-older-messages" answer carries.
        std::size_t olderPage = 20;
        // Whether a new account gets the next profile at its first login; when not, it has none
        // until it signs up (`signUp`).
        bool profilesAtLogin = true;
        // The service's time in milliseconds since 1970, which stamps every message; the
        // system clock unless given (a test gives its virtual clock, so that the apps and the
        // service agree on what "now" is).
        std::function<int64_t()> now{};
    };
    struct Stored;
    // Told of each message handed to a recipient's session, with the recipient's profile.
    std::function<void(const Stored&, const Profile&)> delivered{};
    // One message as the service keeps it.
    struct Stored {
        std::string id;
        int64_t timestamp = 0;
        std::string from;  // the sender's number
        std::string to;    // the recipient's address, or the group id
        std::optional<std::string> group;
        std::string body;
        std::string senderName;
        std::string sender;     // user names
        std::string recipient;
    };

    LocalMessaging() = default;
    explicit LocalMessaging(Script script) : script(std::move(script)) {}

    void loggedIn(LocalService::Connection& connection) override;
    void received(LocalService::Connection& connection, int8_t stream, const ZRStanza& stanza) override;

    // The profile given to a user name; none before its first login.
    std::optional<Profile> profileOf(const std::string& username) const;
    // The numbers of the script's profiles no account has yet, in order.
    std::vector<std::string> freeNumbers() const;
    // Gives the account logged in on `connection` the free profile of `number` and pushes it;
    // none (nothing changes) when the account has a profile already or the number is not free.
    std::optional<Profile> signUp(LocalService::Connection& connection, const std::string& number);

    Script script;
    std::vector<Stored> messages;
    // Everything else the app asked of texting (read marks, deletes, older pages): each request as
    // written, in order.
    std::vector<std::string> requests;

private:
    struct Account {
        Profile profile;
        std::weak_ptr<LocalService::Connection> connection;
    };
    Account* accountOf(const std::string& username);
    void pushProfile(LocalService::Connection& connection, const Account& account);
    Account* accountAt(const std::string& address);
    std::string usernameAt(const std::string& address) const;
    // How a batch reaches an account: as it happens, as the catch-up of a login, or as a page of
    // history it asked for (quiet, and read).
    enum class Batch { live, catchUp, older };
    std::vector<const Stored*> newerThan(const std::string& username, int64_t cutoff) const;
    std::vector<const Stored*> olderThan(const std::string& username, const std::string& address, int64_t cutoff) const;
    void send(const std::string& username, const std::vector<const Stored*>& batch, Batch kind);
    void sendMessage(LocalService::Connection& connection, const std::string& username, const ZRStanza& stanza);
    int64_t stamp();

    std::map<std::string, Account> accounts_;
    int64_t lastStamp_ = 0;
    std::size_t renamed_ = 0;
};

}  // namespace qv
