// Reads STUN and relay messages out of arbitrary datagrams; a message read must write back and,
// when small enough to be accepted again, read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "media/ice/IceRelayPort.h"
#include "media/ice/StunMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using qv::StunAttribute;
    using qv::StunMessage;
    const std::span<const uint8_t> datagram(data, size);
    (void)qv::IceRelayPort::isRelayMessage(datagram, 0x72C64BC5);
    const auto message = StunMessage::readFromData(datagram);
    if (!message) return 0;
    if (message->attrCount() == 0 || message->transactionid().size() != StunMessage::kTransactionIdLength) std::abort();
    for (const auto& attribute : message->attrs()) {
        if (attribute.data().empty() || attribute.data().size() > StunAttribute::kMaxValueLength) std::abort();
        (void)attribute.addr();
        (void)attribute.string();
        (void)attribute.uInt32();
        (void)attribute.description();
    }
    (void)message->debugDescription();
    const auto written = message->serializedData();
    if (!written) std::abort();
    if (written->size() <= StunMessage::kHeaderLength + StunMessage::kMaxAnnouncedLength) {
        const auto again = StunMessage::readFromData(*written);
        if (!again || again->type() != message->type() || !again->isEqualToMessage(*message) ||
            again->attrs() != message->attrs()) {
            std::abort();
        }
    }
    (void)message->responseMessageFor(qv::SocketAddress::ipv4address()).serializedData();
    return 0;
}
