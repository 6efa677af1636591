/*
 * Relays UDP datagrams between clients and peers, giving each client address an allocation with a
 * socket of its own. Client datagrams reach the main socket, where relay messages are split from
 * bare data; peer datagrams reach an allocation's socket and go back to the client through the
 * main one. A send request can lock the allocation to one peer, after which data can pass
 * unwrapped both ways. Both receive loops re-arm themselves from their handlers. Nothing here
 * takes a lock, so calls must not overlap with the io_context's handlers.
 */
#include "tools/LocalRelay.h"

#include "media/ice/AsioEndpoints.h"
#include "media/ice/IceRelayPort.h"

namespace qv {

namespace asio = boost::asio;
using asio::ip::udp;

// One client's allocation: a socket of its own on the relay's IP, whose datagrams go to the
// client, and the peer it is locked to.
struct LocalRelay::Allocation {
    Allocation(asio::io_context& context, SocketAddress client) : socket(context), client(std::move(client)) {}
    ~Allocation() {
        *alive = false;
        boost::system::error_code ignored;
        socket.close(ignored);
    }

    udp::socket socket;
    // The pending receive writes to sender and buffer after the call that started it has returned,
    // so they live as long as the socket does.
    udp::endpoint sender;
    std::array<uint8_t, 2048> buffer{};
    SocketAddress client;
    SocketAddress relayed;
    // Empty until a send request asks for the lock; from then on it names the same peer until the
    // allocation is released.
    std::optional<SocketAddress> lockedTo;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

std::unique_ptr<LocalRelay> LocalRelay::start(asio::io_context& context, const SocketAddress& address, uint32_t cookie) {
    auto relay = std::make_unique<LocalRelay>(ConstructionKey(), context, cookie);
    auto bound = openAndBind(relay->socket_, address);
    if (!bound) return nullptr;
    // The bound address is kept rather than the one asked for, since allocate takes the relay's IP
    // from it.
    relay->address_ = *bound;
    relay->receive();
    return relay;
}

LocalRelay::LocalRelay(ConstructionKey, asio::io_context& context, uint32_t cookie)
    : context_(context), cookie_(cookie), socket_(context) {}

// Closing a socket does not run its pending handlers; they come later from the io_context, when
// this object is gone. The flag, which they share by copy, must therefore be cleared here for them
// to leave without touching a member.
LocalRelay::~LocalRelay() {
    *alive_ = false;
    allocations_.clear();
    boost::system::error_code ignored;
    socket_.close(ignored);
}

void LocalRelay::addCredentials(std::string username, std::string password) {
    credentials_[std::move(username)] = std::move(password);
}

// Gives nullopt both for a client without an allocation and for one whose allocation is not
// locked.
std::optional<SocketAddress> LocalRelay::lockedPeerOf(const SocketAddress& client) const {
    auto found = allocations_.find(client.data());
    if (found == allocations_.end()) return std::nullopt;
    return found->second->lockedTo;
}

void LocalRelay::receive() {
    socket_.async_receive_from(asio::buffer(buffer_), sender_,
                               [this, alive = alive_](const boost::system::error_code& error, std::size_t length) {
                                   if (!*alive || error == asio::error::operation_aborted) return;
                                   // The datagram is handled in full before the next receive is
                                   // armed, because that one reuses buffer_ and sender_. A failed
                                   // receive skips the handling but still re-arms, so one error
                                   // does not end the loop.
                                   if (!error) handleClientDatagram({buffer_.data(), length}, addressOfEndpoint(sender_));
                                   receive();
                               });
}

void LocalRelay::sendToClient(std::span<const uint8_t> data, const SocketAddress& client) {
    boost::system::error_code ignored;
    // A failed send is dropped, as UDP promises no delivery in any case.
    socket_.send_to(asio::buffer(data.data(), data.size()), *endpointOf<udp::endpoint>(client), 0, ignored);
}

// Asked for every allocate, release and send request, so holding an allocation does not exempt a
// client. Bare data carries no attributes to check and depends on the lock instead.
bool LocalRelay::authorized(const StunMessage& request) const {
    const auto* cookie = request[StunAttribute::kMagicCookie];
    const auto* username = request[StunAttribute::kUsername];
    if (!cookie || cookie->uInt32() != cookie_ || !username) return false;
    auto known = credentials_.find(username->string().value_or(""));
    if (known == credentials_.end()) return false;
    const auto* password = request[StunAttribute::kPassword];
    return !password || password->string() == known->second;
}

void LocalRelay::handleClientDatagram(std::span<const uint8_t> datagram, const SocketAddress& client) {
    auto found = allocations_.find(client.data());
    if (!IceRelayPort::isRelayMessage(datagram, cookie_)) {
        // Bare data from a client whose allocation is locked goes to that one peer.
        if (found == allocations_.end() || !found->second->lockedTo) return;
        auto& allocation = *found->second;
        boost::system::error_code ignored;
        const auto out = toPeer(datagram);
        allocation.socket.send_to(asio::buffer(out.data(), out.size()), *endpointOf<udp::endpoint>(*allocation.lockedTo), 0, ignored);
        ++counters_.bare;
        return;
    }
    auto request = StunMessage::readFromData(datagram);
    if (!request) return;
    switch (request->type()) {
        case 0x0000:
        case StunMessage::kAllocateRequest:
            allocate(*request, client);
            return;
        case StunMessage::kSendRequest:
            sendToPeer(*request, client);
            return;
        default:
            return;
    }
}

// The request's cookie and transaction id are copied so that the client can match the answer to
// it. fill adds its attributes before the message is serialized.
void LocalRelay::respond(const StunMessage& request, uint16_t type, const SocketAddress& client,
                         const std::function<void(StunMessage&)>& fill) {
    StunMessage response(type, request.stunCookie(), request.transactionid());
    response.setUInt32(StunAttribute::kMagicCookie, cookie_);
    if (fill) fill(response);
    if (auto bytes = response.serializedData()) sendToClient(*bytes, client);
}

// One request type opens, refreshes and releases. A client that already has an allocation gets the
// same relayed address again, so a repeated request opens no second socket.
void LocalRelay::allocate(const StunMessage& request, const SocketAddress& client) {
    if (!authorized(request)) {
        ++counters_.refused;
        // The last two bytes hold the hundreds and the remainder of the code: 4 * 100 + 1 is 401,
        // and 4 and 86 below make 486.
        respond(request, StunMessage::kAllocateErrorResponse, client,
                [](StunMessage& m) { m.setData(StunAttribute::kErrCode, Bytes{0, 0, 4, 1}); });  // 401
        return;
    }
    auto found = allocations_.find(client.data());
    const auto* lifetime = request[StunAttribute::kLifeTime];
    // A lifetime of zero asks for release. It is answered alike when there is nothing to release,
    // so a client that repeats the request still gets its confirmation.
    if (lifetime && lifetime->uInt32() == 0) {
        if (found != allocations_.end()) {
            allocations_.erase(found);
            ++counters_.releases;
        }
        respond(request, StunMessage::kAllocateResponse, client,
                [](StunMessage& m) { m.setUInt32(StunAttribute::kLifeTime, 0); });
        return;
    }
    if (found == allocations_.end()) {
        // The limit is tested for new clients alone; those with an allocation can still refresh
        // when the relay is full.
        if (allocations_.size() >= kMaxAllocations) {
            ++counters_.refused;
            respond(request, StunMessage::kAllocateErrorResponse, client,
                    [](StunMessage& m) { m.setData(StunAttribute::kErrCode, Bytes{0, 0, 4, 86}); });  // 486
            return;
        }
        auto allocation = std::make_shared<Allocation>(context_, client);
        SocketAddress relayedAddress = address_;
        // Port 0 lets the system pick a free port on the relay's own IP.
        relayedAddress.setPort(0);
        auto bound = openAndBind(allocation->socket, relayedAddress);
        if (!bound) return;
        allocation->relayed = *bound;
        // Stored after the bind has succeeded, so a failed one leaves no entry behind.
        found = allocations_.emplace(client.data(), allocation).first;
        ++counters_.allocations;
        receiveForClient(allocation);
    }
    const SocketAddress relayed = found->second->relayed;
    respond(request, StunMessage::kAllocateResponse, client, [&](StunMessage& m) {
        // The mapped address is the relayed one, where peers reach this client, and not the
        // client's own.
        m.setAddress(StunAttribute::kMappedAddr, relayed);
        m.setUInt32(StunAttribute::kLifeTime, kLifetime);
    });
}

// Datagrams reaching the relayed address go to the client: wrapped before the lock, bare from
// the locked peer after it, and not at all from anyone else then.
void LocalRelay::receiveForClient(const std::shared_ptr<Allocation>& allocation) {
    // A weak pointer keeps the pending receive from holding a released allocation alive. Once
    // locked in the handler, it keeps the buffer valid until the handler ends.
    std::weak_ptr<Allocation> weak = allocation;
    allocation->socket.async_receive_from(
        asio::buffer(allocation->buffer), allocation->sender,
        [this, weak, alive = alive_](const boost::system::error_code& error, std::size_t length) {
            auto strong = weak.lock();
            if (!strong || !*alive || error == asio::error::operation_aborted) return;
            if (!error) {
                const auto peer = addressOfEndpoint(strong->sender);
                std::span<const uint8_t> data(strong->buffer.data(), length);
                if (!strong->lockedTo) {
                    // An indication answers no request, so its transaction id is taken from a
                    // newly made message.
                    StunMessage indication(StunMessage::kDataIndication, cookie_, StunMessage().transactionid());
                    indication.setUInt32(StunAttribute::kMagicCookie, cookie_);
                    indication.setAddress(StunAttribute::kSrcAddr, peer);
                    indication.setData(StunAttribute::kData, Bytes(data.begin(), data.end()));
                    if (auto bytes = indication.serializedData()) {
                        sendToClient(*bytes, strong->client);
                        ++counters_.wrapped;
                    }
                } else if (*strong->lockedTo == peer) {
                    sendToClient(data, strong->client);
                    ++counters_.bare;
                }
            }
            receiveForClient(strong);
        });
}

void LocalRelay::sendToPeer(const StunMessage& request, const SocketAddress& client) {
    auto found = allocations_.find(client.data());
    const auto* destination = request[StunAttribute::kDstAddr];
    const auto* data = request[StunAttribute::kData];
    auto peer = destination ? destination->addr() : std::nullopt;
    // A locked allocation refuses a wrapped send to any other peer. All these refusals get the
    // same error response, without a code.
    if (!authorized(request) || found == allocations_.end() || !peer || !data ||
        (found->second->lockedTo && *found->second->lockedTo != *peer)) {
        ++counters_.refused;
        respond(request, StunMessage::kSendErrorResponse, client);
        return;
    }
    auto& allocation = *found->second;
    const auto* options = request[StunAttribute::kOptions];
    // Bit 0 asks for the lock: options of 1 or 3 set it, 2 does not. A send without the bit leaves
    // an existing lock in place.
    if (options && (options->uInt32() & 1) != 0) allocation.lockedTo = *peer;
    // Reports the state after this request, so a locked allocation answers 1 even when the bit was
    // not sent again.
    const uint32_t locked = allocation.lockedTo ? 1 : 0;
    // The answer goes first, so the client knows of the lock before the peer's bare reply.
    respond(request, StunMessage::kSendResponse, client,
            [locked](StunMessage& m) { m.setUInt32(StunAttribute::kOptions, locked); });
    boost::system::error_code ignored;
    const auto out = toPeer(data->data());
    allocation.socket.send_to(asio::buffer(out.data(), out.size()), *endpointOf<udp::endpoint>(*peer), 0, ignored);
}

// When stripping is on, the 4 bytes before the 10-byte tag are cut out: a 172-byte packet leaves
// as its first 158 bytes and its last 10, 168 in all. The result views either the input or
// scratch_, so it must be sent before the next call overwrites it.
std::span<const uint8_t> LocalRelay::toPeer(std::span<const uint8_t> data) {
    // RTP (version 2) with room for a header, the field and a tag; checks and other data pass.
    constexpr std::size_t kField = 4, kTag = 10, kHeader = 12;
    // The shortest packet changed has 12 + 4 + 10 = 26 bytes. The mask keeps the top two bits, so
    // first bytes from 0x80 to 0xBF count as RTP, while STUN messages, which start with two zero
    // bits, pass unchanged.
    if (!stripsRollOverCounter_ || data.size() < kHeader + kField + kTag || (data[0] & 0xC0) != 0x80) return data;
    scratch_.assign(data.begin(), data.end() - kField - kTag);
    scratch_.insert(scratch_.end(), data.end() - kTag, data.end());
    return scratch_;
}

}  // namespace qv
