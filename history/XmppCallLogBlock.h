#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "media/rtp/RTPQoSSnapshot.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "session/QVRNStanzaHandler.h"
#include "history/ForwardedSipEvent.h"

namespace qv {

class XmppAccount;

// What the call-log handler reads of a call (the calls subsystem's `RTPCall`).
struct CallLogCallFacts {
    std::string guid;
    // The other party: the node of the remote address.
    std::string fromString;
    std::optional<std::string> remoteName;
    // The caller's location; none when empty.
    std::optional<std::string> remoteInfo;
    // Seconds from the call's start to its end (or now); 0 when it never started.
    double duration = 0;
};

// The main world's call-log handler: keeps the device in step with the service's log of calls.
// It asks for the entries newer than the account's cut-off ("calls-sync"), reads each answer
// ("call-logs") into `ForwardedSipEvent`s after raising the cut-off, and posts them as
// "xmpp-sip-call-log-events-received" (object: the list). It sends the user's read marks,
// deletions and call ratings, and posts a provisional entry for an outgoing call as soon as the
// service answers its initiate request ("rtp.call.generated"). Main queue only; no state of its
// own (the cut-off lives in the account).
class XmppCallLogBlock : public QVRNStanzaHandler {
public:
    static constexpr const char* kEventsReceivedNotification = "xmpp-sip-call-log-events-received";
    static constexpr const char* kCallGeneratedNotification = "rtp.call.generated";
    // Ratings of shorter calls are not sent.
    static constexpr double kMinimumRatedSeconds = 6.0;

    using Events = std::vector<ForwardedSipEvent>;

    // What the handler needs of the calls and the media engine.
    struct Links {
        // The call a "rtp.call.generated" notification carries; none: not a call.
        std::function<std::optional<CallLogCallFacts>(const platform::Notification&)> generatedCall{};
        // The media engine's packet-loss summary of the last call; none without one.
        std::function<std::optional<RTPQoSSnapshot>()> qosSnapshot{};
        std::function<void(const std::string&)> log{};
    };

    XmppCallLogBlock(std::shared_ptr<CommKitElementalStream> stream, platform::Runtime& runtime, Links links)
        : QVRNStanzaHandler(std::move(stream)), runtime_(runtime), links_(std::move(links)) {}

    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;

    void handleCallLogNotification(const ZRStanza& stanza);
    void handleCallLogs(const ZRStanza& stanza);
    // Offers the answer's "timestamp" to the account's cut-off, which only rises.
    void handleCutoffForStanza(const ZRStanza& stanza);
    // Reads the entries and posts them (also none).
    void handleCallLogsStanza(const ZRStanza& stanza);
    // The entries of a "call-logs" answer, in document order.
    static Events eventsFromCallLogs(const ZRStanza& stanza, const std::optional<ZRUUID>& account);

    void serverCheckCallLogs(int64_t cutoff);
    void serverMarkAllCallLogsRead();
    void deleteCall(const std::string& uid);
    void deleteAllCallLogs();
    // Sends "rate-call" for a call of at least 6 s; the handler's own entries replace the
    // caller's of the same name.
    void submitCallRating(const CallLogCallFacts& call, const std::map<std::string, std::string>& extra);
    void generateProvisionalCallEntryFor(const CallLogCallFacts& call);

protected:
    void didBind() override;

private:
    std::shared_ptr<XmppAccount> account() const;
    void post(Events events);

    platform::Runtime& runtime_;
    Links links_;
    platform::ObserverToken generatedObserver_;
};

}  // namespace qv
