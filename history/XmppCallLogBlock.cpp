/*
 * Turns call-log stanzas into lists of events on the notification center, and turns sync, read,
 * delete and rating requests into outgoing XML. A notice leads to a sync request that carries the
 * account's cut-off; the answer first updates that cut-off, then is parsed and posted. Provisional
 * entries leave through the same post(), so observers receive both kinds alike. The account is
 * looked up at each use, and entries are still posted, without an account id, when there is none.
 */
#include "history/XmppCallLogBlock.h"

#include <cstdio>

#include "foundation/DateExtensions.h"
#include "foundation/XmlEscaping.h"
#include "session/ServerSettings.h"
#include "session/XmppAccount.h"

namespace qv {

namespace {

using server_settings_values::boolValue;
using server_settings_values::doubleValue;
using server_settings_values::integerValue;

// Keeps an absent attribute (nullopt) apart from one that is present but empty (an empty string).
std::optional<std::string> attribute(const ZRStanza& stanza, std::string_view name) {
    const std::string* value = stanza.attributes().find(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// Compares case-sensitively, and an absent attribute never matches. So a flag that defaults to
// true has to be tested against "false", as "notify" is below.
bool isExactly(const ZRStanza& stanza, std::string_view name, std::string_view word) {
    const std::string* value = stanza.attributes().find(name);
    return value && *value == word;
}

// Gives up to six significant digits without trailing zeros: 0 becomes "0", 0.25 stays "0.25". The
// longest such text, with sign and exponent, fits well within 32 characters.
std::string formatG(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

void XmppCallLogBlock::didBind() {
    addStanzaHandlerForNames({"call-log-notification", "call-logs"});
    // The observer holds the handler weakly, so the registration does not prolong its life and a
    // late notification finds nothing to act on.
    std::weak_ptr<XmppCallLogBlock> weak = weakSelf<XmppCallLogBlock>();
    generatedObserver_ = runtime_.notificationCenter.addObserver(
        kCallGeneratedNotification, nullptr, [weak](const platform::Notification& note) {
            auto self = weak.lock();
            // The link is optional, and calling an empty std::function would throw.
            if (!self || !self->links_.generatedCall) return;
            if (auto call = self->links_.generatedCall(note)) self->generateProvisionalCallEntryFor(*call);
        });
}

void XmppCallLogBlock::handleStanza(const std::shared_ptr<ZRStanza>& stanza) {
    if (!stanza) return;
    if (stanza->name() == "call-log-notification") {
        handleCallLogNotification(*stanza);
    } else if (stanza->name() == "call-logs") {
        handleCallLogs(*stanza);
    }
}

// Null without a stream, without an account, or when the account is of another type; callers must
// check.
std::shared_ptr<XmppAccount> XmppCallLogBlock::account() const {
    return stream() ? std::dynamic_pointer_cast<XmppAccount>(stream()->account()) : nullptr;
}

// The notice is only a trigger: its attributes are not read. Without an account there is no
// cut-off to ask from, so nothing is sent.
void XmppCallLogBlock::handleCallLogNotification(const ZRStanza&) {
    if (auto owner = account()) serverCheckCallLogs(owner->callLogCutoff());
}

void XmppCallLogBlock::handleCallLogs(const ZRStanza& stanza) {
    // The cut-off goes first, so an observer of the posted events that asks for another sync
    // already uses the new value.
    handleCutoffForStanza(stanza);
    handleCallLogsStanza(stanza);
}

void XmppCallLogBlock::handleCutoffForStanza(const ZRStanza& stanza) {
    auto owner = account();
    if (!owner) return;
    const std::string* timestamp = stanza.attributes().find("timestamp");
    // An answer without a timestamp offers 0, which cannot lower a cut-off that only rises.
    owner->setCallLogCutoff(timestamp ? integerValue(*timestamp) : 0);
}

// Makes one event of each child, whatever its element name. "initial" and "notify" stand on the
// enclosing stanza and are copied into every event.
XmppCallLogBlock::Events XmppCallLogBlock::eventsFromCallLogs(const ZRStanza& stanza,
                                                              const std::optional<ZRUUID>& account) {
    const bool fromInitialLog = isExactly(stanza, "initial", "true");
    const bool notify = !isExactly(stanza, "notify", "false");
    Events events;
    events.reserve(stanza.children().size());
    for (const auto& child : stanza.children()) {
        ForwardedSipEvent event;
        event.isOutgoing = isExactly(*child, "direction", "out");
        // The phone is the other party's: "to" for an outgoing call, else "from". A missing
        // direction counts as incoming.
        event.phone = attribute(*child, event.isOutgoing ? "to" : "from");
        event.accountZRUUID = account;
        event.isMissed = isExactly(*child, "missed", "true");
        event.isEstablished = isExactly(*child, "established", "true");
        const std::string* unread = child->attributes().find("unread");
        // Read more loosely than the flags above: "1" and "yes" count here, while "missed" and
        // "established" need the exact word "true".
        event.isUnread = unread && boolValue(*unread);
        const std::string* duration = child->attributes().find("duration");
        event.duration = duration ? doubleValue(*duration) : 0;
        const std::string* timestamp = child->attributes().find("timestamp");
        event.timestamp = timestamp ? integerValue(*timestamp) : 0;
        event.uid = attribute(*child, "id");
        event.remoteName = attribute(*child, "remote-name");
        event.callerLocation = attribute(*child, "caller-location");
        event.fromInitialLog = fromInitialLog;
        event.notify = notify;
        const std::string* version = child->attributes().find("version");
        // -1 marks an entry without a version, so it stays distinct from a real version 0.
        event.version = version ? integerValue(*version) : -1;
        events.push_back(std::move(event));
    }
    return events;
}

void XmppCallLogBlock::handleCallLogsStanza(const ZRStanza& stanza) {
    auto owner = account();
    post(eventsFromCallLogs(stanza, owner ? std::optional<ZRUUID>(owner->zruuid()) : std::nullopt));
}

void XmppCallLogBlock::post(Events events) {
    // The list travels as a shared Events object; observers have to ask for exactly that type to
    // read it.
    runtime_.notificationCenter.post(kEventsReceivedNotification, std::make_shared<Events>(std::move(events)));
}

// Without a stream the request is dropped, not kept for later; the other writers do the same.
void XmppCallLogBlock::serverCheckCallLogs(int64_t cutoff) {
    if (stream())
        stream()->writeXML("<calls-sync cutoff=\"" + std::to_string(cutoff) + "\" />",
                           CommKitElementalStream::kOperationStanzaWrite);
}

void XmppCallLogBlock::serverMarkAllCallLogsRead() {
    if (stream()) stream()->writeXML("<mark-calls-read all=\"true\" />", CommKitElementalStream::kOperationStanzaWrite);
}

void XmppCallLogBlock::deleteCall(const std::string& uid) {
    // The uid is escaped because it becomes element text: "a&b<c" goes out as "a&amp;b&lt;c" and
    // cannot break the XML.
    if (stream())
        stream()->writeXML("<call-delete><guid>" + xmlEscapedString(std::string_view(uid)) + "</guid></call-delete>",
                           CommKitElementalStream::kOperationStanzaWrite);
}

void XmppCallLogBlock::deleteAllCallLogs() {
    if (stream()) stream()->writeXML("<call-delete-all/>", CommKitElementalStream::kOperationStanzaWrite);
}

// Collects the fields in a map, so the children go out sorted by name, whatever the order in which
// they are set here.
void XmppCallLogBlock::submitCallRating(const CallLogCallFacts& call, const std::map<std::string, std::string>& extra) {
    const double duration = call.duration;
    // Written as a negated comparison so that NaN is refused too: 5.9 is dropped, 6.0 is sent.
    if (!(duration >= kMinimumRatedSeconds)) return;
    std::map<std::string, std::string> entries = extra;
    // With an empty GUID, a "call-guid" given by the caller stays in place.
    if (!call.guid.empty()) entries["call-guid"] = call.guid;
    // A missing link and a link without a summary come to the same: no quality fields are added.
    if (auto snapshot = links_.qosSnapshot ? links_.qosSnapshot() : std::nullopt) {
        // Only the raw text is left out when empty; the three averages are sent even when they are
        // 0.
        if (!snapshot->rawString().empty()) entries["qos-raw"] = snapshot->rawString();
        entries["qos-average"] = formatG(snapshot->averagePacketLoss());
        entries["qos-median"] = formatG(snapshot->medianPacketLoss());
        entries["qos-latest"] = formatG(snapshot->latestPacketLoss());
    }
    entries["timestamp"] = std::to_string(static_cast<uint64_t>(javaTime(runtime_.clock.wallNow())));
    // Cut toward zero to a signed 32-bit count, saturating where the cast would overflow.
    const double milliseconds = duration * 1000.0;
    // 6.0 s gives 6000; from about 2147483.6 s upwards the result is INT32_MAX. NaN was refused
    // above, so the cast gets a value it can represent.
    const int32_t whole = milliseconds >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(milliseconds);
    entries["duration"] = std::to_string(whole);
    auto rating = ZRStanza::initWithName("rate-call");
    for (const auto& [name, value] : entries) rating->addChild(ZRStanza::initWithNameStringValue(name, value));
    writeStanza(*rating);
}

// Posts a list of one entry with the call's GUID as uid. Fields not set here, such as the
// timestamp and the unread and notify flags, keep the event's defaults.
void XmppCallLogBlock::generateProvisionalCallEntryFor(const CallLogCallFacts& call) {
    if (call.guid.empty()) {
        if (links_.log) links_.log("Call has no GUID, skip record");
        return;
    }
    ForwardedSipEvent event;
    if (auto owner = account()) event.accountZRUUID = owner->zruuid();
    // Although the call is outgoing, this is the right number: fromString holds the other party.
    event.phone = call.fromString;
    event.isOutgoing = true;
    event.uid = call.guid;
    event.remoteName = call.remoteName;
    event.callerLocation = call.remoteInfo;
    event.version = -1;
    post(Events{std::move(event)});
}

}  // namespace qv
