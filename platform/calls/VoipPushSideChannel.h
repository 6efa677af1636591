#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/LoopbackDatagramPort.h"
#include "platform/RunLoop.h"
#include "platform/Value.h"
#include "platform/calls/PushKit.h"

namespace qv::platform {

// The payload of a VoIP push as the side channel carries it: lines of a key, "=" and a text
// value (split at the first "="); none when a line has no key or the text is empty or too long.
std::optional<Value> parseVoipPushPayload(std::string_view text);

// Where the push service of a machine without one delivers VoIP pushes: a UDP port on
// 127.0.0.1 whose datagrams, each one payload, go to the push system as pushes. The local
// service sends them. Main queue; the socket lives on the main loop.
class VoipPushSideChannel {
public:
    static constexpr std::size_t kMaxPayload = 4096;

    // None when the port cannot be bound.
    static std::unique_ptr<VoipPushSideChannel> open(RunLoop& loop, PushKitSystem& system, uint16_t port);
    explicit VoipPushSideChannel(std::unique_ptr<LoopbackDatagramPort> port) : port_(std::move(port)) {}

    uint16_t port() const { return port_->port(); }

private:
    std::unique_ptr<LoopbackDatagramPort> port_;
};

}  // namespace qv::platform
