#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/LocalService.h"

namespace qv {

// Plays the service's call log and voicemail box on the main stream (bare elements, no IQ):
// "calls-sync" is answered with the calls newer than its cut-off in "call-logs" (whose
// "timestamp" is the newest call's), read marks, deletions and ratings change or record the
// history; "vm-get-list" is answered with "vm-list", "vm-sync" with "vm-unread-count", and read
// marks, verdicts and deletions change the box. Pushes on command: "call-log-notification" and
// "vm-notification". The history is scripted. Service loop only.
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

    LocalCallHistory() = default;
    explicit LocalCallHistory(Script script) : script(std::move(script)) {}

    void received(LocalService::Connection& connection, int8_t stream, const ZRStanza& stanza) override;

    void notifyCallLog(LocalService::Connection& connection);
    // Adds the voicemail to the box and announces it.
    void newVoicemail(LocalService::Connection& connection, Voicemail voicemail);

    Script script;
    std::vector<std::string> deletedCalls;
    std::vector<std::string> ratings;  // each "rate-call" as received
    int markAllReads = 0;
    std::vector<std::string> voicemailReads;

private:
    std::string callLogs(int64_t cutoff) const;
    std::string voicemailList() const;
    int64_t unreadVoicemails() const;
};

}  // namespace qv
