/*
 * Relays call signalling between accounts and answers the queries for a media relay. `answerIq`
 * sorts the requests: session requests go to `route`, which keeps a record per session id and
 * delivers, queues or fails them, and relay queries go to `relayReply`. `accountOf` turns a
 * dialled number into the account to deliver to, and `publicAddressOf` turns an account into the
 * address the other side sees. `loggedIn` registers a connection and drains what was queued for
 * it. Keys can be asked for before a call exists, so they wait in `pendingKeys_` until its
 * initiate claims them.
 */
#include "tools/LocalCalls.h"

#include <chrono>

#include "foundation/XmlEscaping.h"
#include "platform/Crypto.h"
#include "session/XmppJid.h"
#include "session/ZRUUID.h"

namespace qv {

namespace {

constexpr std::string_view kJingle = "urn:xmpp:jingle:1";
// The path of the relay query's namespace on the service's web address.
constexpr std::string_view kRelayPath = "/app/relay";

// A missing attribute and an empty one look the same to the callers, which test only for
// emptiness.
std::string attribute(const ZRStanza& element, std::string_view name) {
    const std::string* value = element.attributes().find(name);
    return value ? *value : std::string();
}

// The maps of connections and waiting requests are keyed by this form, so an address must pass
// through here before a lookup.
std::string bare(const std::string& address) { return XmppJid(address).contactJid().raw(); }

std::string nodeOf(const std::string& address) { return XmppJid(address).node().value_or(address); }

// A phone number as the service compares it: the app names a number in its normalised form
// ("15550001111"), a script may write it with its "+".
std::string numberKey(std::string_view number) {
    if (number.starts_with('+')) number.remove_prefix(1);
    return std::string(number);
}

int64_t systemMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A value of the push's lines: no line breaks.
std::string oneLine(const std::string& text) {
    // The push text is split by line breaks into name and value lines, so a break inside a value
    // would start a line of its own.
    std::string out;
    for (char c : text) {
        if (c != '\n' && c != '\r') out += c;
    }
    return out;
}

}  // namespace

LocalCalls::LocalCalls() : LocalCalls(Script{}) {}

// The script can replace the clock, which makes call times predictable. A zero time means "not
// yet" in a call record, so a scripted clock should return non-zero values.
int64_t LocalCalls::now() const { return script_.now ? script_.now() : systemMilliseconds(); }

LocalCalls::LocalCalls(Script script, ServiceNamespaces namespaces) : script_(std::move(script)), namespaces_(std::move(namespaces)) {}

void LocalCalls::loggedIn(LocalService::Connection& connection) {
    const std::string address = bare(connection.mainStreamAddress());
    // The latest login of an account takes over; an earlier connection of that account no longer
    // receives calls.
    accounts_[address] = connection.weak_from_this();
    auto waiting = waiting_.find(address);
    if (waiting == waiting_.end()) return;
    // The queue is taken out and its entry erased before sending, since the entry's presence is
    // what makes `route` queue further requests. The requests go out in the order they came, the
    // initiate first.
    auto requests = std::move(waiting->second);
    waiting_.erase(waiting);
    for (const auto& iq : requests) connection.sendStanza(0, iq);
}

// Unknown accounts, expired pointers and closed connections all give null, which `route` treats as
// not connected. The shared pointer keeps the connection alive while the caller sends on it.
std::shared_ptr<LocalService::Connection> LocalCalls::connectionOf(const std::string& address) const {
    auto found = accounts_.find(bare(address));
    if (found == accounts_.end()) return nullptr;
    auto connection = found->second.lock();
    return connection && connection->isOpen() ? connection : nullptr;
}

// Both sides of the comparison lose a leading plus, so "15550001111@x" finds the owner of
// "+15550001111". An address that matches no number is taken as an account already.
std::string LocalCalls::accountOf(const std::string& address) const {
    const std::string node = numberKey(nodeOf(bare(address)));
    for (const auto& [number, owner] : script_.numbers) {
        if (numberKey(number) == node) return bare(owner);
    }
    return bare(address);
}

// The reverse of `accountOf`. The account must be passed in bare form, as it is compared with the
// bare owner; the number comes back as the script wrote it, with its plus if it has one.
std::string LocalCalls::publicAddressOf(const std::string& account, const std::string& domain) const {
    for (const auto& [number, owner] : script_.numbers) {
        if (bare(owner) == account) return number + "@" + domain;
    }
    return account;
}

LocalCalls::Call* LocalCalls::callFor(const std::string& sid) {
    for (auto& call : calls_) {
        if (call.sid == sid) return &call;
    }
    return nullptr;
}

// Only main stream requests are taken. Two session dialects share `route`, and the flag tells it
// which attribute names to read; anything else is left unanswered here.
std::optional<LocalService::IqReply> LocalCalls::answerIq(LocalService::Connection& connection, int8_t stream,
                                                         const ZRStanza& request) {
    if (stream != 0) return std::nullopt;
    if (request.name() == "jingle" && request.namespaceUri() == std::string(kJingle)) return route(connection, request, true);
    if (request.name() == "session" && request.namespaceUri() == namespaces_.legacySession) return route(connection, request, false);
    if (request.name() == "query" && request.namespaceUri() == namespaces_.webAddress + std::string(kRelayPath)) {
        return relayReply(connection, request);
    }
    return std::nullopt;
}

std::optional<LocalService::IqReply> LocalCalls::route(LocalService::Connection& from, const ZRStanza& request, bool jingle) {
    auto iq = request.parent();
    // The addressee stands on the enclosing iq, not on the session element, so a request without a
    // parent can't be routed and ends in the error below.
    const std::string to = iq ? accountOf(attribute(*iq, "to")) : std::string();
    const std::string account = bare(from.mainStreamAddress());
    // The other side sees the caller's number when it has one, in place of the account address.
    const std::string sender = publicAddressOf(account, XmppJid(account).domain());
    const std::string sid = attribute(request, jingle ? "sid" : "id");
    const std::string kind = attribute(request, jingle ? "action" : "type");
    const bool initiate = kind == "session-initiate" || kind == "initiate";
    if (to.empty()) return LocalService::IqReply{LocalService::IqReply::Kind::error, {}};

    // The request as the other side gets it.
    auto forwarded = ZRStanza::initWithNameNamespaceUri(request.name(), request.namespaceUri());
    forwarded->setAttributes(request.attributes());
    for (const auto& child : request.children()) forwarded->addChild(child);
    if (request.text()) forwarded->setText(request.text());

    Call* call = callFor(sid);
    if (initiate && !sid.empty()) {
        // An initiate repeated with a known session id keeps its record, so the same guid is
        // forwarded and returned again.
        if (!call) {
            calls_.push_back(Call{sid, sender, bare(to), ZRUUID::init().serialize().value_or(""), {}, false, account,
                                  publicAddressOf(bare(to), XmppJid(account).domain()), now()});
            call = &calls_.back();
            // Keys the caller asked for before it initiated are this call's.
            call->srtpKeys = takePendingKeys(pairOf(*call)).value_or("");
        }
        forwarded->addAttributeNamed("initiator", sender);
        forwarded->addAttributeNamed("guid", call->guid);
        if (script_.serverMedia) forwarded->addAttributeNamed("server-media", "true");
    }
    if (call) {
        // Requests of sessions that were never initiated here are still forwarded, but leave no
        // record.
        call->kinds.push_back(kind);
        if ((kind == "session-accept" || kind == "accept") && call->answeredAt == 0) call->answeredAt = now();
        const bool ends = kind == "session-terminate" || kind == "terminate" || kind == "session-reject" || kind == "reject";
        // Only the first ending is stamped and reported, so a reject followed by a terminate runs
        // the `ended` callback once.
        if (ends && call->endedAt == 0) {
            call->endedAt = now();
            if (script_.ended) script_.ended(*call);
        }
    }

    std::string text = "<iq type=\"set\"";
    // The forwarded request gets an id of the service's own from a running counter, which the
    // media start below shares, so ids from different callers can't collide.
    appendXmlAttribute(text, "id", "call" + std::to_string(++nextRequest_));
    appendXmlAttribute(text, "from", sender);
    appendXmlAttribute(text, "to", bare(to));
    text += '>' + forwarded->description() + "</iq>";

    // Delivery is tried in a fixed order: an open connection, then an existing queue, then a push
    // for an initiate. If a caller rings an offline callee and hangs up, the terminate joins the
    // queue behind the initiate, and the callee gets both on login.
    if (auto target = connectionOf(to)) {
        target->sendStanza(0, text);
    } else if (!initiate && waiting_.contains(bare(to))) {
        // A callee told of a call by a push gets the call's later requests after its initiate.
        waiting_[bare(to)].push_back(text);
    } else if (initiate && script_.pushTo) {
        // Not connected: the callee hears of the call by a VoIP push and gets it on login.
        waiting_[bare(to)].push_back(text);
        if (call) call->pushed = true;
        script_.pushTo(nodeOf(to), "t=i\ninit=" + oneLine(nodeOf(sender)) + "\nh=" + oneLine(script_.pushHostCode));
    } else {
        // Nobody to ring: the caller's initiate fails.
        return LocalService::IqReply{LocalService::IqReply::Kind::error,
                                     "<error type=\"cancel\" code=\"404\"><item-not-found "
                                     "xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/></error>"};
    }

    // A callee on the service's media route starts its media when it accepts.
    if (script_.serverMedia && call && (kind == "session-accept" || kind == "accept")) {
        std::string start = "<iq type=\"set\"";
        appendXmlAttribute(start, "id", "call" + std::to_string(++nextRequest_));
        start += '>';
        start += jingle ? "<jingle xmlns=\"urn:xmpp:jingle:1\" action=\"session-media-start\"" : "<session";
        // The older dialect differs in its namespace, type and id attribute; the route element
        // inside is the same for both.
        if (!jingle) {
            appendXmlAttribute(start, "xmlns", namespaces_.legacySession);
            start += " type=\"media-start\"";
        }
        appendXmlAttribute(start, jingle ? "sid" : "id", sid);
        start += "><route has=\"false\" generation=\"0\"/></";
        start += jingle ? "jingle" : "session";
        start += "></iq>";
        from.sendStanza(0, start);
    }
    // Only an initiate with a session id has a guid to return; other requests get an empty result.
    if (initiate && call) return LocalService::IqReply{LocalService::IqReply::Kind::result, "<guid>" + call->guid + "</guid>"};
    return LocalService::IqReply{LocalService::IqReply::Kind::result, {}};
}

// Both parties must end up with the same keys although each asks separately. Sorting the two
// numbers makes the pair the same whoever asks: "2" asking about "1" and "1" asking about "2" both
// look up ("1", "2").
std::string LocalCalls::keysFor(const std::string& first, const std::string& second) {
    const std::string a = numberKey(first), b = numberKey(second);
    const auto pair = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
    auto fresh = [] { return platform::Crypto::base64Encode(platform::Crypto::randomBytes(30).value_or(Bytes())); };
    // The latest call between the two that has not ended.
    for (auto call = calls_.rbegin(); call != calls_.rend(); ++call) {
        if (call->endedAt != 0 || pairOf(*call) != pair) continue;
        if (call->srtpKeys.empty()) call->srtpKeys = takePendingKeys(pair).value_or(fresh());
        return call->srtpKeys;
    }
    // No call exists yet, so the keys are parked under the pair. A second query before the
    // initiate gets the same ones, and `route` moves them into the call.
    auto& pending = pendingKeys_[pair];
    if (pending.empty()) pending = fresh();
    return pending;
}

// Taking the keys also removes them, so they serve one call and the next pair query starts afresh.
std::optional<std::string> LocalCalls::takePendingKeys(const std::pair<std::string, std::string>& pair) {
    auto found = pendingKeys_.find(pair);
    if (found == pendingKeys_.end()) return std::nullopt;
    auto keys = std::move(found->second);
    pendingKeys_.erase(found);
    return keys;
}

std::pair<std::string, std::string> LocalCalls::pairOf(const Call& call) const {
    // The nodes the relay queries name: each side's public address (its number, when it has one).
    const std::string a = numberKey(nodeOf(call.caller));
    const std::string b = numberKey(nodeOf(publicAddressOf(call.callee, XmppJid(call.callee).domain())));
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

std::optional<LocalService::IqReply> LocalCalls::relayReply(LocalService::Connection& from, const ZRStanza& query) {
    const std::string account = bare(from.mainStreamAddress());
    const std::string me = nodeOf(publicAddressOf(account, XmppJid(account).domain()));
    // The query names the other party on its "d" line.
    std::string party;
    const std::string text = query.text().value_or("");
    std::size_t start = 0;
    // Walks the text line by line; a last line without a line break is still read, and if several
    // lines name a party the last one counts.
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Going to the account and back gives the same name whether the query used a number or an
        // account address. The domain "x" is a filler that `nodeOf` drops again.
        if (line.starts_with("d=")) party = nodeOf(publicAddressOf(accountOf(line.substr(2)), "x"));
        start = end + 1;
    }
    auto user = script_.relayUsers.find(me);
    // Credentials are looked up by the asker's public node, so the script must list them under the
    // number as written there, or under the account's node when it has no number.
    if (!script_.relay || user == script_.relayUsers.end()) return LocalService::IqReply{LocalService::IqReply::Kind::error, {}};
    std::string lines = "username=" + user->second.first + "\npassword=" + user->second.second +
                        "\nrelay.ip=" + script_.relay->ip().value_or("") + "\nrelay.udp_port=" + std::to_string(script_.relay->port()) +
                        "\nunsubscribe=true\n";
    if (script_.srtpKeys) lines += "srtp.master_keys=" + keysFor(me, party) + "\n";
    std::string body = "<query";
    appendXmlAttribute(body, "xmlns", namespaces_.webAddress + std::string(kRelayPath));
    body += '>';
    // The lines become element text, so a character such as "&" in a password has to be escaped to
    // keep the reply well formed.
    appendXmlEscaped(body, lines);
    body += "</query>";
    return LocalService::IqReply{LocalService::IqReply::Kind::result, body};
}

}  // namespace qv
