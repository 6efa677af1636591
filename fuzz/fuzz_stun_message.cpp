// STUN and relay messages of arbitrary datagrams. Every datagram is read as a message, which
// must write back and, when small enough to be accepted again, read back the same; and every
// datagram is handed to a started relay port as coming from its relay (or, as chosen, from a
// stranger), so that the port's packet handling runs: answers to its Allocate request, Data
// indications carrying a peer's datagram, Send responses that lock it, bare datagrams.
// The input is a run of datagrams (FuzzedDataProvider), each with a byte of stamps that make
// it pass the port's first checks where asked: the transaction id of the port's latest
// request, the relay's cookie (in the header and as the leading attribute), a header length
// that fits. Each input gets a fresh port and a loopback socket playing the relay.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "fuzz/FuzzReach.h"
#include "media/ice/IceRelayPort.h"
#include "media/ice/IceVormelianConfig.h"
#include "media/ice/NetworkThreadContext.h"
#include "media/ice/RelayAddress.h"
#include "media/ice/StunMessage.h"
#include "media/ice/testing/FakeRepository.h"
#include "media/ice/testing/UdpPeer.h"
#include "platform/testing/TestRuntime.h"

namespace {

using qv::StunAttribute;
using qv::StunMessage;

constexpr uint32_t kCookie = qv::IceVormelianConfig::kRelayMagicCookie;

qv::fuzzing::FuzzReach reach("the relay port's packet handling");

void checkMessage(std::span<const uint8_t> datagram) {
    const auto message = StunMessage::readFromData(datagram);
    if (!message) return;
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
}

void put32(qv::Bytes& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace qv;
    FuzzedDataProvider input(data, size);
    platform::testing::TestRuntime rt;
    std::shared_ptr<platform::Queue> queue(&rt.loop, [](platform::Queue*) {});
    const NetworkThreadContext context{rt.loop, rt.clock, queue};
    testing::UdpPeer relaySocket(rt.loop);
    auto repository = std::make_shared<testing::FakeRepository>();
    repository->dataReceiver = repository;
    RelayAddress relay(LocalAddress(relaySocket.address()));
    relay.setMagicCookie(kCookie);
    relay.setUsername("user");
    relay.setPassword("pw");
    const LocalAddress loopback(*SocketAddress::addressWithIp("127.0.0.1", 0), "lo");
    auto port = std::make_shared<IceRelayPort>(context, loopback, relay);
    port->setPreference(0.51F);
    port->startWithCandidateReceiver(repository);
    port->setRepositoryDelegate(repository);
    rt.runUntilIdle();
    const SocketAddress relayAddress = relay;
    const SocketAddress stranger = *SocketAddress::addressWithIp("127.0.0.2", 3478);

    bool reached = false;
    for (int count = 0; count < 16 && input.remaining_bytes() > 0; ++count) {
        const auto stamps = input.ConsumeIntegral<uint8_t>();
        Bytes datagram = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 2048));
        if ((stamps & 1) && datagram.size() >= StunMessage::kHeaderLength && !relaySocket.received.empty()) {
            const Bytes& request = relaySocket.received.back().data;
            if (request.size() >= StunMessage::kHeaderLength) std::copy(request.begin() + 8, request.begin() + 20, datagram.begin() + 8);
        }
        if ((stamps & 2) && datagram.size() >= 28) {
            put32(datagram, 4, kCookie);
            put32(datagram, 24, kCookie);
        }
        if ((stamps & 4) && datagram.size() >= StunMessage::kHeaderLength) {
            const std::size_t length = std::min<std::size_t>(datagram.size() - StunMessage::kHeaderLength, 0xFFFF);
            datagram[2] = static_cast<uint8_t>(length >> 8);
            datagram[3] = static_cast<uint8_t>(length);
        }
        checkMessage(datagram);
        const bool fromRelay = (stamps & 8) == 0;
        if (fromRelay && IceRelayPort::isRelayMessage(datagram, kCookie) && StunMessage::readFromData(datagram)) reached = true;
        port->handlePacket(datagram, fromRelay ? relayAddress : stranger);
        rt.runUntilIdle();
        if (stamps & 16) rt.advanceBy(std::chrono::milliseconds(130));  // a retry, a refresh
    }
    reach.count(reached);
    return 0;
}
