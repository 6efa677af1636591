/*
 * Drives the app's tag store over one stream: each scripted tag is set and then asked for after
 * login, and the answers are collected as they come in. Requests and answers are tied together
 * only by the request id, which get returns and received stores.
 */
#include "tools/LocalTags.h"

#include "session/ZRStanza.h"

namespace qv {

void LocalTags::loggedIn(LocalService::Connection& connection) {
    // Each set precedes its get on the same stream, so the read-back follows the write.
    for (const auto& [name, value] : script.setAtLogin) {
        set(connection, name, value);
        get(connection, name);
    }
}

void LocalTags::set(LocalService::Connection& connection, const std::string& name, const std::string& value) {
    auto stanza = ZRStanza::initWithNameStringValue("tag-set", value);
    stanza->addAttributeNamed("name", name);
    connection.sendStanza(kStream, stanza->description());
}

std::string LocalTags::get(LocalService::Connection& connection, const std::string& name) {
    // Incremented first, so ids run "rq-1", "rq-2" and so on; a new login doesn't restart them.
    std::string requestId = "rq-" + std::to_string(++nextRequest_);
    auto stanza = ZRStanza::initWithName("tag-get");
    stanza->addAttributeNamed("name", name);
    stanza->addAttributeNamed("rqid", requestId);
    connection.sendStanza(kStream, stanza->description());
    return requestId;
}

void LocalTags::received(LocalService::Connection&, int8_t stream, const ZRStanza& stanza) {
    if (stream != kStream || stanza.name() != "tag-result") return;
    auto attribute = [&](std::string_view key) {
        const std::string* value = stanza.attributes().find(key);
        return value ? *value : std::string();
    };
    // Missing attributes become "", while the text stays optional.
    results.push_back({attribute("name"), attribute("rqid"), attribute("found"), stanza.text()});
}

}  // namespace qv
