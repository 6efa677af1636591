/*
 * Turns a datagram on a loopback port into one push, provided its whole text parses; a text that
 * does not is dropped without a reply.
 */
#include "platform/calls/VoipPushSideChannel.h"

namespace qv::platform {

std::optional<Value> parseVoipPushPayload(std::string_view text) {
    if (text.empty() || text.size() > VoipPushSideChannel::kMaxPayload) return std::nullopt;
    std::optional<Value> payload(std::in_place, Value::Map{});
    Value::Map& map = *payload->asMap();
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A newline at the very end adds no line, but an empty line between others refuses the
        // payload.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) return std::nullopt;
        // A repeated key keeps its last value.
        map.insert_or_assign(std::string(line.substr(0, equals)), std::string_view(line.substr(equals + 1)));
    }
    return payload;
}

std::unique_ptr<VoipPushSideChannel> VoipPushSideChannel::open(RunLoop& loop, PushKitSystem& system, uint16_t port) {
    // The handler keeps a reference, so `system` must outlive the channel.
    auto socket = LoopbackDatagramPort::open(loop, port, kMaxPayload, [&system](std::string_view datagram) {
        if (auto payload = parseVoipPushPayload(datagram)) system.deliver(*payload);
    });
    return socket ? std::make_unique<VoipPushSideChannel>(std::move(socket)) : nullptr;
}

}  // namespace qv::platform
