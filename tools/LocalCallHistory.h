#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/LocalCalls.h"
#include "tools/LocalService.h"

namespace qv {

// Plays the service's call log and voicemail box on the main stream (bare elements, no IQ), one
// of each per account (the bare address of the connection's main stream): "calls-sync" is
// answered with the account's calls newer than its cut-off in "call-logs" (whose "timestamp" is
// the newest call's), read marks, deletions and ratings change or record the account's history;
// "vm-get-list" is answered with "vm-list", "vm-sync" with "vm-unread-count", and read marks,
// verdicts and deletions change the account's box. Pushes on command: "call-log-notification"
// and "vm-notification". The history is scripted, and the calls the service routed are logged
// for both accounts (`logRoutedCall`), which are told. Service loop only.
class LocalCallHistory : public LocalService::Feature {
public:
    struct Call {
        std::string id;
        std::string other;  // the other party's number or id
        bool outgoing = false;
        bool missed = false;
        bool established = true;
        bool unread = false;
        double duration = 0;
        int64_t timestamp = 0;  // milliseconds since 1970
        std::optional<std::string> remoteName;
    };
    struct Voicemail {
        std::string id;
        std::string from;
        std::optional<std::string> remoteName;
        int64_t length = 0;
        int64_t timestamp = 0;
        std::string resourceURL;
        bool unread = true;
        int transcriptionType = 0;
        std::optional<bool> useful;
    };
    struct Script {
        std::vector<Call> calls;
        std::vector<Voicemail> voicemails;
    };

    void received(LocalService::Connection& connection, int8_t stream, const ZRStanza& stanza) override;
    void loggedIn(LocalService::Connection& connection) override;

    // The call log and voicemail box of the account `account` ("node@domain", a resource is
    // ignored), or of the account logged in on `connection`; empty until scripted or logged.
    Script& boxOf(const std::string& account);
    Script& boxOf(const LocalService::Connection& connection);

    // How many elements named `name` the account logged in on `connection` has sent so far (on
    // any of its connections).
    int requestsFrom(const LocalService::Connection& connection, const std::string& name) const;

    void notifyCallLog(LocalService::Connection& connection);
    // Adds the voicemail to the connection's account's box and announces it.
    void newVoicemail(LocalService::Connection& connection, Voicemail voicemail);
    // Logs a call the service routed and that ended: outgoing for the caller, incoming for the
    // callee (missed and unread when never answered), and tells each account that is connected.
    void logRoutedCall(const LocalCalls::Call& call);

    std::vector<std::string> deletedCalls;
    std::vector<std::string> ratings;  // each "rate-call" as received
    int markAllReads = 0;
    int voicemailListRequests = 0;  // "vm-get-list" received
    int voicemailSyncs = 0;         // "vm-sync" received
    std::vector<std::string> voicemailReads;  // each voicemail change, as "<name> <id>"

private:
    static std::string callLogs(const Script& box, int64_t cutoff);
    static std::string voicemailList(const Script& box);
    static int64_t unreadVoicemails(const Script& box);

    std::map<std::string, Script> boxes_;                                     // by account
    std::map<std::string, std::map<std::string, int>> requests_;              // by account, then element name
    std::map<std::string, std::weak_ptr<LocalService::Connection>> online_;  // by account
};

}  // namespace qv
