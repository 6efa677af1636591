#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/ice/SocketAddress.h"
#include "session/ServiceNamespaces.h"
#include "tools/LocalService.h"

namespace qv {

// Plays the service's call routing between logged-in accounts: it forwards the call requests
// of both forms (initiate, accept, reject, terminate, candidates) from one account's main
// stream to the other's, naming the caller as initiator and the sender as "from"; answers an
// initiate with the call's GUID; answers each account's relay query with the relay, its
// credentials for that account and the call's SRTP keys (the same for both ends, fresh for every
// call, as the service hands them out); sends a
// media-start to a callee whose calls go through the service's media route; and, for a callee
// that is not connected, announces the call with a VoIP push first and delivers the initiate,
// and the call's requests that followed it, once the callee has logged in. Service loop only.
class LocalCalls : public LocalService::Feature {
public:
    struct Call;
    struct Script {
        // The relay handed out, and each account's relay user name and password (by the
        // account's node); an account without credentials gets none (its query fails).
        std::optional<SocketAddress> relay;
        std::map<std::string, std::pair<std::string, std::string>> relayUsers;
        // Whether relay queries carry SRTP keys.
        bool srtpKeys = true;
        // Calls marked "server-media": the callee's media waits for the media-start the service
        // sends when the callee accepts (a route without a relay).
        bool serverMedia = false;
        // Pushes a VoIP payload (lines of key=value) to the account `node`; empty: callees that are not
        // connected cannot be reached (the initiate fails).
        std::function<void(const std::string& node, const std::string& payload)> pushTo{};
        // The host code a push names.
        std::string pushHostCode = "localhost.";
        // Phone numbers of the service's users: a number ("+15550001111") to the account's
        // address; calls to a number ring its account, and calls from it name the number.
        std::map<std::string, std::string> numbers;
        // Told once of each call that ended (either side hung up or declined), e.g. for the
        // accounts' call logs.
        std::function<void(const Call&)> ended{};
        // The service's time in milliseconds since 1970, which stamps every call; the system
        // clock unless given (a test gives its virtual clock, as for the service's messages).
        std::function<int64_t()> now{};
    };

    // One call the service routed.
    struct Call {
        std::string sid;
        std::string caller;  // addresses "node@domain"
        std::string callee;
        std::string guid;
        std::vector<std::string> kinds;  // every request kind it forwarded, in order
        bool pushed = false;
        // The caller's account, and the address the caller's side names the callee by (its number
        // when it has one).
        std::string callerAccount{};
        std::string calleeAddress{};
        // Milliseconds since 1970 on the service's clock: rung, answered (0: never), ended (0: not yet).
        int64_t startedAt = 0;
        int64_t answeredAt = 0;
        int64_t endedAt = 0;
        // The SRTP master key and salt (Base64) both ends got for this call; empty until asked for.
        std::string srtpKeys{};
    };

    LocalCalls();
    explicit LocalCalls(Script script, ServiceNamespaces namespaces = {});

    std::optional<LocalService::IqReply> answerIq(LocalService::Connection& connection, int8_t stream,
                                                 const ZRStanza& request) override;
    void loggedIn(LocalService::Connection& connection) override;

    const std::vector<Call>& calls() const { return calls_; }
    Script& script() { return script_; }

private:
    // Now on the service's clock, in milliseconds since 1970.
    int64_t now() const;
    std::optional<LocalService::IqReply> route(LocalService::Connection& from, const ZRStanza& request, bool jingle);
    std::optional<LocalService::IqReply> relayReply(LocalService::Connection& from, const ZRStanza& query);
    std::shared_ptr<LocalService::Connection> connectionOf(const std::string& address) const;
    // The account a request to `address` goes to, and the address an account's calls name.
    std::string accountOf(const std::string& address) const;
    std::string publicAddressOf(const std::string& account, const std::string& domain) const;
    void deliver(const std::string& address, const std::string& iq);
    Call* callFor(const std::string& sid);
    // The keys of the call going on between the two numbers, made for it when first asked for.
    // A query before the caller's initiate gets keys the call then takes over; a call that ended
    // keeps its own, and the next call between the same numbers gets new ones.
    std::string keysFor(const std::string& a, const std::string& b);
    std::optional<std::string> takePendingKeys(const std::pair<std::string, std::string>& pair);
    // The two numbers (nodes) of a call as relay queries name them, ordered.
    std::pair<std::string, std::string> pairOf(const Call& call) const;

    Script script_;
    ServiceNamespaces namespaces_;
    std::map<std::string, std::weak_ptr<LocalService::Connection>> accounts_;  // by address
    std::map<std::string, std::vector<std::string>> waiting_;                  // by address
    // Keys handed out before their call's initiate came, by node pair (ordered).
    std::map<std::pair<std::string, std::string>, std::string> pendingKeys_;
    std::vector<Call> calls_;
    int nextRequest_ = 0;
};

}  // namespace qv
