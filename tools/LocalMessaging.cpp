/*
 * Keeps a record of the messages between accounts and turns stanzas on stream 0 into XML batches
 * for the connections of those accounts. A login ties a connection to its account, pushes the
 * profile and then catches up from the record; a sent message is stamped, stored once per
 * recipient, echoed and then delivered. The two lookups, newerThan and olderThan, pick pointers
 * into the record, and send writes them out as seen by the account it serves. Addresses are
 * resolved through the accounts' profiles, so an account must exist before it can send or be
 * reached.
 */
#include "tools/LocalMessaging.h"

#include <algorithm>
#include <chrono>

#include "foundation/XmlEscaping.h"
#include "session/XmppBlockSipMessaging.h"

namespace qv {

namespace {

std::optional<std::string> attribute(const ZRStanza& stanza, std::string_view name) {
    const std::string* value = stanza.attributes().find(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// The message cut-off a login carries ("<sms-cutoff>N</sms-cutoff>"), 0 when it has none.
int64_t loginCutoff(const LocalService::Connection& connection) {
    const auto& document = connection.loginDocument();
    if (!document) return 0;
    const auto start = document->find("<sms-cutoff>");
    if (start == std::string::npos) return 0;
    // Skips the 12 characters of the opening tag. The rest of the document goes along with the
    // number, closing tag included, so the parser has to take a leading number and stop there.
    return XmppBlockSipMessaging::attributeInteger(document->substr(start + 12));
}

}  // namespace

int64_t LocalMessaging::stamp() {
    const int64_t now = script.now ? script.now()
                                   : std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
    // Stamps rise strictly, even when two messages share a millisecond or the clock steps back:
    // after 1000, a clock reading of 1000 or 900 gives 1001. A cut-off could not separate two
    // messages with one stamp. The first stamp is at least 1, so a cut-off of 0 takes in
    // everything.
    lastStamp_ = std::max(now, lastStamp_ + 1);
    return lastStamp_;
}

std::optional<LocalMessaging::Profile> LocalMessaging::profileOf(const std::string& username) const {
    auto found = accounts_.find(username);
    if (found == accounts_.end()) return std::nullopt;
    return found->second.profile;
}

std::vector<std::string> LocalMessaging::freeNumbers() const {
    std::vector<std::string> numbers;
    for (const auto& profile : script.profiles) {
        if (usernameAt(profile.phone).empty()) numbers.push_back(profile.phone);
    }
    return numbers;
}

std::optional<LocalMessaging::Profile> LocalMessaging::signUp(LocalService::Connection& connection, const std::string& number) {
    const auto& login = connection.login();
    if (!login || login->username.empty() || accountOf(login->username) || !usernameAt(number).empty()) return std::nullopt;
    const auto profile = std::find_if(script.profiles.begin(), script.profiles.end(),
                                      [&](const Profile& candidate) { return candidate.phone == number; });
    if (profile == script.profiles.end()) return std::nullopt;
    // The entry is created only after every check has passed, because operator[] adds one and a
    // refused sign-up must leave none.
    Account& account = accounts_[login->username];
    account.profile = *profile;
    // Held weakly: the account does not keep its connection alive, and send finds out by locking
    // whether it still exists.
    account.connection = connection.weak_from_this();
    pushProfile(connection, account);
    return account.profile;
}

void LocalMessaging::pushProfile(LocalService::Connection& connection, const Account& account) {
    auto profile = ZRStanza::initWithName("sip-vCard");
    profile->setAttributes({{"did", account.profile.phone},
                            {"qvrnguid", account.profile.guid},
                            {"fn", account.profile.firstName},
                            {"ln", "Local"}});
    connection.sendStanza(0, profile->description());
}

LocalMessaging::Account* LocalMessaging::accountOf(const std::string& username) {
    auto found = accounts_.find(username);
    return found == accounts_.end() ? nullptr : &found->second;
}

std::string LocalMessaging::usernameAt(const std::string& address) const {
    for (const auto& [username, account] : accounts_) {
        if (account.profile.phone == address || account.profile.guid == address) return username;
    }
    return {};
}

LocalMessaging::Account* LocalMessaging::accountAt(const std::string& address) { return accountOf(usernameAt(address)); }

void LocalMessaging::loggedIn(LocalService::Connection& connection) {
    const auto& login = connection.login();
    if (!login || login->username.empty()) return;
    Account* account = accountOf(login->username);
    if (!account) {
        if (!script.profilesAtLogin || accounts_.size() >= script.profiles.size()) return;
        account = &accounts_[login->username];
        // The new entry is already counted here, so the first account takes profile 0 and the
        // second profile 1; the size check above keeps the index in range.
        account->profile = script.profiles[accounts_.size() - 1];
    }
    account->connection = connection.weak_from_this();
    pushProfile(connection, *account);
    // Catch up: what came for this account after the cut-off its login names.
    auto batch = newerThan(login->username, loginCutoff(connection));
    if (!batch.empty()) send(login->username, batch, Batch::catchUp);
}

// The pointers lead into messages and hold only until that vector grows, so a batch is to be sent
// before anything is added. It keeps the order of storing, which for messages stamped here is also
// the order of time.
std::vector<const LocalMessaging::Stored*> LocalMessaging::newerThan(const std::string& username, int64_t cutoff) const {
    std::vector<const Stored*> batch;
    std::set<std::string> sent;  // a group message is kept once per recipient, echoed once
    for (const auto& stored : messages) {
        if (stored.timestamp <= cutoff) continue;
        if (stored.recipient == username || (stored.sender == username && sent.insert(stored.id).second)) {
            batch.push_back(&stored);
        }
    }
    return batch;
}

std::vector<const LocalMessaging::Stored*> LocalMessaging::olderThan(const std::string& username, const std::string& address,
                                                                      int64_t cutoff) const {
    std::vector<const Stored*> batch;
    std::set<std::string> taken;
    // Newest first, so the page is the part of the history right before the cut-off.
    for (auto stored = messages.rbegin(); stored != messages.rend() && batch.size() < script.olderPage; ++stored) {
        if (stored->timestamp >= cutoff) continue;
        const bool sent = stored->sender == username;
        if (!sent && stored->recipient != username) continue;
        // The conversation goes by the group if there is one, otherwise by the other side: a
        // message from +15550001001 to +15550001002 belongs to the latter for its sender and to
        // the former for its recipient.
        const std::string& other = stored->group ? *stored->group : sent ? stored->to : stored->from;
        // A sender has one copy of a group message per recipient; taking each id once keeps the
        // copies from using up the page.
        if (other == address && taken.insert(stored->id).second) batch.push_back(&*stored);
    }
    // Turned back to oldest first, as newerThan gives its batch. With 50 matching messages before
    // the cut-off and a page of 20, the result is the 31st to the 50th.
    std::reverse(batch.begin(), batch.end());
    return batch;
}

void LocalMessaging::send(const std::string& username, const std::vector<const Stored*>& batch, Batch kind) {
    Account* account = accountOf(username);
    auto connection = account ? account->connection.lock() : nullptr;
    // Nothing is sent to an account without an open connection. The message stays in the record,
    // where a later login or sync can pick it up.
    if (!connection || !connection->isOpen()) return;
    std::string xml = kind == Batch::live ? "<sms-messages>" : "<sms-messages initial=\"true\">";
    for (const Stored* stored : batch) {
        const bool outgoing = stored->sender == username;
        xml += "<m";
        appendXmlAttribute(xml, "id", stored->id);
        appendXmlAttribute(xml, "timestamp", std::to_string(stored->timestamp));
        if (outgoing) {
            appendXmlAttribute(xml, "direction", "out");
            appendXmlAttribute(xml, "to", stored->to);
        } else {
            appendXmlAttribute(xml, "from", stored->from);
            if (kind != Batch::older) appendXmlAttribute(xml, "unread", "true");
            appendXmlAttribute(xml, "remote-name", stored->senderName);
        }
        if (stored->group) appendXmlAttribute(xml, "group-id", *stored->group);
        xml += "><body>";
        appendXmlEscaped(xml, stored->body);
        xml += "</body></m>";
    }
    connection->sendStanza(0, xml + "</sms-messages>");
}

void LocalMessaging::received(LocalService::Connection& connection, int8_t stream, const ZRStanza& stanza) {
    if (stream != 0 || !connection.login()) return;
    const std::string& username = connection.login()->username;
    const std::string& name = stanza.name();
    if (name == "send-message") return sendMessage(connection, username, stanza);
    if (name == "sms-sync") {
        // Answered with an empty batch when nothing is newer, unlike the catch-up at login and the
        // older pages, which then send nothing.
        send(username, newerThan(username, XmppBlockSipMessaging::attributeInteger(attribute(stanza, "cutoff"))), Batch::live);
        return;
    }
    // An sms-sync shares the prefix but has returned above, so it is not recorded.
    if (name.rfind("sms-", 0) == 0 || name == "mark-sms-read" || name == "get-older-messages") {
        requests.push_back(stanza.description());
    }
    if (name == "get-older-messages" && !stanza.children().empty()) {
        // The conversation is the one child: its kind ("phone", "guid", "group") holds the address.
        const auto cutoff = XmppBlockSipMessaging::attributeInteger(attribute(stanza, "cutoff"));
        auto older = olderThan(username, stanza.children().front()->text().value_or(""), cutoff);
        if (!older.empty()) send(username, older, Batch::older);
    }
}

void LocalMessaging::sendMessage(LocalService::Connection& connection, const std::string& username,
                                 const ZRStanza& stanza) {
    Account* sender = accountOf(username);
    auto id = attribute(stanza, "id");
    auto to = attribute(stanza, "to");
    if (!sender || !id || id->empty() || !to) return;
    // Refused before it is stamped or stored, so the message does not turn up in a later catch-up.
    if (script.refuseNext > 0) {
        --script.refuseNext;
        auto error = ZRStanza::initWithName("message-send-error");
        error->addAttributeNamed("id", *id);
        connection.sendStanza(0, error->description());
        return;
    }
    std::string finalId = *id;
    if (script.renameNext > 0) {
        --script.renameNext;
        // Names run S-1, S-2 and so on. The app is told of the new id before the echo arrives
        // under it, so it can match the echo to its own message.
        finalId = "S-" + std::to_string(++renamed_);
        auto replace = ZRStanza::initWithName("message-replace-id");
        replace->addAttributeNamed("original-id", *id);
        replace->addAttributeNamed("new-id", finalId);
        connection.sendStanza(0, replace->description());
    }
    auto body = stanza.childByName("body");
    Stored base;
    base.id = finalId;
    base.timestamp = stamp();
    base.from = sender->profile.phone;
    base.to = *to;
    base.group = attribute(stanza, "group-id");
    base.body = body ? body->text().value_or("") : "";
    base.senderName = sender->profile.firstName;
    base.sender = username;

    std::vector<std::string> recipients;
    if (base.group) {
        auto members = script.groups.find(*base.group);
        if (members != script.groups.end()) {
            for (const auto& address : members->second) {
                std::string member = usernameAt(address);
                if (!member.empty() && member != username) recipients.push_back(member);
            }
        }
    } else {
        std::string recipient = usernameAt(*to);
        if (!recipient.empty()) recipients.push_back(recipient);
    }
    // One stored copy per recipient (the echo is the first); a message to nobody known is echoed only.
    if (recipients.empty()) recipients.push_back({});
    for (const auto& recipient : recipients) {
        Stored copy = base;
        copy.recipient = recipient;
        messages.push_back(copy);
    }
    // The pointer is taken only now that all copies are in, since push_back may move the vector.
    // With 10 messages before and 2 recipients, the copies sit at 10 and 11, and the echo uses 10.
    send(username, {&messages[messages.size() - recipients.size()]}, Batch::live);
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        const Stored& copy = messages[messages.size() - recipients.size() + i];
        if (copy.recipient.empty()) continue;
        send(copy.recipient, {&copy}, Batch::live);
        const Account* recipient = accountOf(copy.recipient);
        // Called for a recipient with an account even if its connection is closed. The copies are
        // found by counting back from the end of messages, so the callback must not add to it.
        if (delivered && recipient) delivered(copy, recipient->profile);
    }
}

}  // namespace qv
