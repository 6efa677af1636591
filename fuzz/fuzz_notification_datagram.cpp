// Reads a datagram of the notification side channel: a remote push (its line, then the payload)
// or a tap on a delivered notification.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "shell/NotificationDatagram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    const auto message = qv::NotificationDatagram::read(datagram);
    if (!message) return 0;
    if (size > qv::NotificationDatagram::kMaxBytes) __builtin_trap();
    if (const auto* push = std::get_if<qv::NotificationDatagram::RemotePush>(&*message)) {
        if (!qv::NotificationDatagram::isIdentifier(push->identifier) || !push->content.userInfo.asMap()) __builtin_trap();
        // The texts shown come from the payload, so none is longer than it.
        if (push->content.title.size() + push->content.body.size() > size) __builtin_trap();
    } else {
        const auto& tap = std::get<qv::NotificationDatagram::Tap>(*message);
        if (!qv::NotificationDatagram::isIdentifier(tap.identifier) || !qv::NotificationDatagram::isIdentifier(tap.action))
            __builtin_trap();
    }
    return 0;
}
