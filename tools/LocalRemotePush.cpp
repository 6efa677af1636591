/*
 * Builds the JSON payloads of message and missed-call pushes as strings, and sends such a string
 * with its identifier to a loopback port as one datagram.
 */
#include "tools/LocalRemotePush.h"

#include <nlohmann/json.hpp>

#include "tools/LoopbackDatagram.h"

namespace qv {

bool sendLocalRemotePush(uint16_t port, std::string_view identifier, std::string_view payload) {
    // Identifier "a1" with payload {} gives "push a1", a line break, then {}. Neither part is
    // escaped.
    std::string datagram = "push ";
    datagram.append(identifier);
    datagram += '\n';
    datagram.append(payload);
    return sendLoopbackDatagram(port, datagram);
}

std::string messagePushPayload(std::string_view from, std::string_view text, std::optional<std::string_view> group) {
    nlohmann::json payload = {
        {"aps", {{"alert", {{"loc-key", "MSG_FROM"}, {"loc-args", {from, text}}, {"body", text}}}, {"badge", 1}, {"sound", "default"},
                 {"mutable-content", 1}}},
        {"t", "ms"},
        {"f", from}};
    // Without a group the key is absent, not null.
    if (group) payload["g_id"] = *group;
    // dump() throws when a text is not valid UTF-8.
    return payload.dump();
}

std::string missedCallPushPayload(std::string_view from) {
    const nlohmann::json payload = {
        {"aps",
         {{"alert", {{"loc-key", "MISSED_CALL_FROM"}, {"loc-args", {from}}, {"body", "You have missed a call from " + std::string(from)}}},
          {"badge", 1},
          {"sound", "default"}}},
        {"t", "m"},
        {"f", from}};
    return payload.dump();
}

}  // namespace qv
