/*
 * `received` is the entry point for the app's elements: it finds the sender's box, then reads or
 * edits it and answers on the main stream. Addresses are reduced to the bare account before any
 * lookup, so the devices of one account share a box and its request counts. Finished calls enter
 * through `logRoutedCall`, which fills both parties' boxes and then notifies the connections that
 * `loggedIn` remembered. That notification carries no call data; a "calls-sync" is what returns
 * it.
 */
#include "tools/LocalCallHistory.h"

#include <algorithm>

#include "session/ServerSettings.h"
#include "session/XmppJid.h"

namespace qv {

namespace {

std::string attributeOf(const ZRStanza& element, std::string_view name) {
    const std::string* value = element.attributes().find(name);
    return value ? *value : std::string();
}

const char* word(bool flag) { return flag ? "true" : "false"; }

// Dropping the resource makes "a@x/phone" and "a@x" the same key. An empty address, as from a
// connection without a main stream login, is passed through unparsed.
std::string accountKey(const std::string& address) {
    return address.empty() ? address : XmppJid(address).contactJid().raw();
}

std::string nodeOf(const std::string& address) { return XmppJid(address).node().value_or(address); }

}  // namespace

// The first use of an account creates an empty box. References stay valid while other accounts are
// added, because map nodes don't move.
LocalCallHistory::Script& LocalCallHistory::boxOf(const std::string& account) { return boxes_[accountKey(account)]; }

LocalCallHistory::Script& LocalCallHistory::boxOf(const LocalService::Connection& connection) {
    return boxOf(connection.mainStreamAddress());
}

// The scan covers the whole box: each call counts towards the newest timestamp, even one that the
// cut-off keeps out of the answer.
std::string LocalCallHistory::callLogs(const Script& box, int64_t cutoff) {
    auto logs = ZRStanza::initWithName("call-logs");
    int64_t newest = 0;
    for (const auto& call : box.calls) {
        newest = std::max(newest, call.timestamp);
        // The comparison includes equality, so a call stamped exactly at the cut-off counts as
        // already delivered and isn't sent twice.
        if (call.timestamp <= cutoff) continue;
        auto entry = ZRStanza::initWithName("call");
        entry->addAttributeNamed("id", call.id);
        entry->addAttributeNamed("direction", std::string(call.outgoing ? "out" : "in"));
        entry->addAttributeNamed(call.outgoing ? "to" : "from", call.other);
        entry->addAttributeNamed("missed", std::string(word(call.missed)));
        entry->addAttributeNamed("established", std::string(word(call.established)));
        entry->addAttributeNamed("unread", std::string(word(call.unread)));
        entry->addAttributeNamed("duration", std::to_string(call.duration));
        entry->addAttributeNamed("timestamp", std::to_string(call.timestamp));
        entry->addAttributeNamed("version", std::string("1"));
        if (call.remoteName) entry->addAttributeNamed("remote-name", *call.remoteName);
        logs->addChild(std::move(entry));
    }
    // The stamp never falls behind the app's cut-off. With calls at 100 and 200, a cut-off of 150
    // lists the second and answers 200; a cut-off of 300 lists none and answers 300.
    logs->addAttributeNamed("timestamp", std::to_string(std::max(newest, cutoff)));
    return logs->description();
}

std::string LocalCallHistory::voicemailList(const Script& box) {
    auto list = ZRStanza::initWithName("vm-list");
    for (const auto& voicemail : box.voicemails) {
        auto entry = ZRStanza::initWithName("vm");
        entry->addAttributeNamed("id", voicemail.id);
        entry->addAttributeNamed("from", voicemail.from);
        if (voicemail.remoteName) entry->addAttributeNamed("remote-name", *voicemail.remoteName);
        entry->addAttributeNamed("length", std::to_string(voicemail.length));
        entry->addAttributeNamed("timestamp", std::to_string(voicemail.timestamp));
        entry->addAttributeNamed("resource-url", voicemail.resourceURL);
        entry->addAttributeNamed("unread", std::string(word(voicemail.unread)));
        entry->addAttributeNamed("transcriptionType", std::to_string(voicemail.transcriptionType));
        // The attribute is left out until a verdict exists, which keeps "not judged" apart from
        // "false".
        if (voicemail.useful) entry->addAttributeNamed("useful", std::string(word(*voicemail.useful)));
        list->addChild(std::move(entry));
    }
    return list->description();
}

int64_t LocalCallHistory::unreadVoicemails(const Script& box) {
    return std::count_if(box.voicemails.begin(), box.voicemails.end(), [](const auto& v) { return v.unread; });
}

void LocalCallHistory::loggedIn(LocalService::Connection& connection) {
    const std::string account = accountKey(connection.mainStreamAddress());
    // The weak pointer doesn't keep a closed connection alive. A later login of the same account
    // replaces the earlier one, so only the latest connection is told of routed calls.
    if (!account.empty()) online_[account] = connection.weak_from_this();
}

// An answer time of zero means the call was never answered; the missed, established and unread
// flags all follow from that.
void LocalCallHistory::logRoutedCall(const LocalCalls::Call& call) {
    const bool answered = call.answeredAt != 0;
    // The times are in milliseconds and the duration in seconds: answered at 1000 and ended at
    // 61500 gives 60.5. An unanswered call, or an end not after the answer, gives 0.
    const double duration = answered && call.endedAt > call.answeredAt ? (call.endedAt - call.answeredAt) / 1000.0 : 0;
    const std::string callerAccount = accountKey(call.callerAccount);
    const std::string calleeAccount = accountKey(call.callee);
    // The caller's entry is never missed or unread, even when nobody answered; only its
    // established flag shows that. Both entries carry the same guid, so each account can delete
    // its own copy by it.
    boxOf(callerAccount).calls.push_back({call.guid, nodeOf(call.calleeAddress), true, false, answered, false, duration, call.startedAt,
                                          std::nullopt});
    boxOf(calleeAccount).calls.push_back({call.guid, nodeOf(call.caller), false, !answered, answered, !answered, duration,
                                          call.startedAt, std::nullopt});
    // Both boxes are filled before anyone is notified, so a sync sent in reply to the notice finds
    // the call. Accounts that never logged in, or whose connection is gone or closed, are skipped.
    for (const std::string& account : {callerAccount, calleeAccount}) {
        auto found = online_.find(account);
        auto connection = found == online_.end() ? nullptr : found->second.lock();
        if (connection && connection->isOpen()) notifyCallLog(*connection);
    }
}

void LocalCallHistory::received(LocalService::Connection& connection, int8_t stream, const ZRStanza& stanza) {
    if (stream != 0) return;
    const std::string& name = stanza.name();
    // Counting comes before the dispatch, so elements that no branch below handles are counted
    // too.
    ++requests_[accountKey(connection.mainStreamAddress())][name];
    Script& script = boxOf(connection);
    if (name == "calls-sync") {
        connection.sendStanza(0, callLogs(script, server_settings_values::integerValue(attributeOf(stanza, "cutoff"))));
    } else if (name == "mark-calls-read") {
        ++markAllReads;
        for (auto& call : script.calls) call.unread = false;
    } else if (name == "call-delete") {
        auto guid = stanza.childByName("guid");
        const std::string id = guid && guid->text() ? *guid->text() : std::string();
        deletedCalls.push_back(id);
        std::erase_if(script.calls, [&](const Call& call) { return call.id == id; });
    } else if (name == "call-delete-all") {
        // The asterisk marks a deletion of the whole log among the single ids recorded here.
        deletedCalls.push_back("*");
        script.calls.clear();
    } else if (name == "rate-call") {
        ratings.push_back(stanza.description());
    } else if (name == "vm-get-list") {
        ++voicemailListRequests;
        connection.sendStanza(0, voicemailList(script));
    } else if (name == "vm-sync") {
        ++voicemailSyncs;
        connection.sendStanza(0, "<vm-unread-count>" + std::to_string(unreadVoicemails(script)) + "</vm-unread-count>");
    } else if (name == "vm-mark-read" || name == "vm-delete" || name == "vm-set-useful") {
        const std::string id = attributeOf(stanza, "id");
        // The change is recorded before the box is searched, so it appears even when no voicemail
        // has that id.
        voicemailReads.push_back(name + " " + id);
        if (name == "vm-delete") {
            std::erase_if(script.voicemails, [&](const Voicemail& v) { return v.id == id; });
            return;
        }
        for (auto& voicemail : script.voicemails) {
            if (voicemail.id != id) continue;
            if (name == "vm-mark-read") voicemail.unread = false;
            if (name == "vm-set-useful") voicemail.useful = attributeOf(stanza, "useful") == "true";
        }
    }
}

// Looks up with `find` so that asking about an unknown account or element gives 0 without adding
// an entry.
int LocalCallHistory::requestsFrom(const LocalService::Connection& connection, const std::string& name) const {
    const auto account = requests_.find(accountKey(connection.mainStreamAddress()));
    if (account == requests_.end()) return 0;
    const auto count = account->second.find(name);
    return count == account->second.end() ? 0 : count->second;
}

void LocalCallHistory::notifyCallLog(LocalService::Connection& connection) {
    connection.sendStanza(0, "<call-log-notification/>");
}

// The notice is built first because the voicemail is then moved into the box. The box is filled
// before the notice goes out, so a list request that follows already includes the new voicemail.
void LocalCallHistory::newVoicemail(LocalService::Connection& connection, Voicemail voicemail) {
    auto notice = ZRStanza::initWithName("vm-notification");
    notice->addAttributeNamed("id", voicemail.id);
    notice->addAttributeNamed("from", voicemail.from);
    if (voicemail.remoteName) notice->addAttributeNamed("remote-name", *voicemail.remoteName);
    notice->addAttributeNamed("unread", std::string(word(voicemail.unread)));
    boxOf(connection).voicemails.push_back(std::move(voicemail));
    connection.sendStanza(0, notice->description());
}

}  // namespace qv
