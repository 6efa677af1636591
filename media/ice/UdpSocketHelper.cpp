#include "media/ice/UdpSocketHelper.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <map>

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include "foundation/ThreadHelpers.h"
#include "media/ice/AsioEndpoints.h"

namespace qv {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

constexpr std::size_t kReceiveBufferSize = 65536;

SocketAddress addressOf(const udp::endpoint& endpoint) {
    if (endpoint.address().is_v6() && endpoint.address().to_v6().is_v4_mapped()) {
        // An IPv4 peer seen through a dual-stack socket is the IPv4 peer.
        const udp::endpoint v4(asio::ip::make_address_v4(asio::ip::v4_mapped, endpoint.address().to_v6()),
                               endpoint.port());
        return addressOfEndpoint(v4);
    }
    return addressOfEndpoint(endpoint);
}

}  // namespace

struct UdpSocketHelper::Socket {
    explicit Socket(asio::io_context& context) : socket(context) {}
    udp::socket socket;
    udp::endpoint sender;
    // The sender `lastSource_` was made for.
    udp::endpoint lastSender;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kReceiveBufferSize);
    // IPv4 destination (structure bytes) -> its IPv6 form, for an IPv6 socket.
    std::map<Bytes, SocketAddress> converted;
};

std::shared_ptr<UdpSocketHelper> UdpSocketHelper::helperWithLocalAddress(const NetworkThreadContext& context,
                                                                          const SocketAddress& local,
                                                                          DataHandler handler) {
    auto helper = std::make_shared<UdpSocketHelper>(ConstructionKey(), context);
    if (!helper->open(local)) return nullptr;
    helper->dataHandler_ = std::move(handler);
    helper->receiveNext();
    return helper;
}

std::shared_ptr<UdpSocketHelper> UdpSocketHelper::closedHelper(const NetworkThreadContext& context) {
    return std::make_shared<UdpSocketHelper>(ConstructionKey(), context);
}

UdpSocketHelper::UdpSocketHelper(ConstructionKey, const NetworkThreadContext& context) : context_(context) {}

UdpSocketHelper::~UdpSocketHelper() {
    dataHandler_ = nullptr;
    // The socket belongs to this thread's loop; closing it cancels a pending read, whose
    // handler finds this helper gone.
    if (socket_) {
        boost::system::error_code ignored;
        socket_->socket.close(ignored);
    }
}

bool UdpSocketHelper::open(const SocketAddress& local) {
    if (!local.isIPv4() && !local.isIPv6()) return false;
    auto socket = std::make_unique<Socket>(context_.loop.context());
    boost::system::error_code error;
    socket->socket.open(local.isIPv4() ? udp::v4() : udp::v6(), error);
    if (error) return false;
    socket->socket.non_blocking(true, error);
    if (error) return false;
    if (local.isIPv6()) {
        // An IPv6 socket also reaches IPv4 peers through their mapped or synthesised address.
        socket->socket.set_option(asio::ip::v6_only(false), error);
    }
    // Linux raises no broken-pipe signal for datagram sockets, so nothing to suppress here.
    // A refused bind is not an error: the first send binds the socket to a port of the
    // system's choice, and `localAddr` shows what the socket has.
    socket->socket.bind(*endpointOf<udp::endpoint>(local), error);
    auto bound = SocketAddress::addressFromSocket(socket->socket.native_handle());
    localAddr_ = bound ? *bound : local;
    socket_ = std::move(socket);
    return true;
}

void UdpSocketHelper::receiveNext() {
    if (!socket_ || reading_) return;
    reading_ = true;
    auto& socket = *socket_;
    socket.socket.async_receive_from(
        asio::buffer(socket.buffer), socket.sender,
        [weak = weak_from_this()](const boost::system::error_code& error, std::size_t length) {
            auto self = weak.lock();
            if (!self || !self->socket_) return;
            self->reading_ = false;
            if (error == asio::error::operation_aborted) return;
            if (!error) {
                auto handler = self->dataHandler_;  // the handler may replace or clear itself
                if (handler) handler(std::span<const uint8_t>(self->socket_->buffer.data(), length),
                                     self->lastSourceOf(self->socket_->sender));
            } else if (error != asio::error::connection_refused && error != asio::error::host_unreachable &&
                       error != asio::error::network_unreachable) {
                return;  // the socket is broken: stop reading rather than spin
            }
            if (self->socket_ && self->dataHandler_) self->receiveNext();
        });
}

bool UdpSocketHelper::isClosed() const { return !socket_; }

int UdpSocketHelper::nativeHandle() const { return socket_ ? socket_->socket.native_handle() : -1; }

SocketAddress UdpSocketHelper::sourceOf(const udp::endpoint& sender) const {
    auto source = addressOf(sender);
    if (!socket_) return source;
    // A peer reached through its synthesised IPv6 address answers from it: it is the IPv4
    // address it was sent to.
    for (const auto& [original, converted] : socket_->converted) {
        if (converted == source) return SocketAddress::initWithData(original);
    }
    return source;
}

const SocketAddress& UdpSocketHelper::lastSourceOf(const udp::endpoint& sender) {
    if (!lastSourceValid_ || !socket_ || socket_->lastSender != sender) {
        // Assigned in place: a handler still holding the previous source is done with it by now.
        lastSource_ = sourceOf(sender);
        lastSourceValid_ = socket_ != nullptr;
        if (socket_) socket_->lastSender = sender;
    }
    return lastSource_;
}

std::optional<SocketAddress> UdpSocketHelper::destinationFor(const SocketAddress& to) {
    if (localAddr_.isIPv4()) return to;
    if (!localAddr_.isIPv6()) return std::nullopt;
    if (to.isIPv6()) return to;
    auto& cache = socket_->converted;
    if (auto found = cache.find(to.data()); found != cache.end()) return found->second;
    ++addressConversions_;
    auto converted = to.convertedIPv6Address();
    if (!converted) return std::nullopt;
    if (cache.size() >= kMaxConvertedAddresses) cache.clear();
    cache.emplace(to.data(), *converted);
    lastSourceValid_ = false;  // a source may now name its IPv4 address
    return converted;
}

bool UdpSocketHelper::sendPacket(std::span<const uint8_t> data, const SocketAddress& to) {
    if (!socket_ || data.empty()) return false;
    auto destination = destinationFor(to);
    if (!destination) return false;
    auto endpoint = endpointOf<udp::endpoint>(*destination);
    if (!endpoint) return false;
    remoteAddr_ = *destination;
    boost::system::error_code error;
    socket_->socket.send_to(asio::buffer(data.data(), data.size()), *endpoint, 0, error);
    return !error;
}

void UdpSocketHelper::setToS(int32_t value) {
    if (!socket_) return;
    tos_ = value;
    int option = value;
    const int handle = socket_->socket.native_handle();
    ::setsockopt(handle, IPPROTO_IP, IP_TOS, &option, sizeof option);
    if (localAddr_.isIPv6()) ::setsockopt(handle, IPPROTO_IPV6, IPV6_TCLASS, &option, sizeof option);
}

void UdpSocketHelper::detach() {
    if (!socket_) return;
    boost::system::error_code ignored;
    socket_->socket.cancel(ignored);
}

void UdpSocketHelper::disable() {
    if (context_.loop.isCurrent()) {
        dataHandler_ = nullptr;
        detach();
        return;
    }
    invokeBlock(context_.queue, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->disable();
    });
}

bool UdpSocketHelper::close() {
    disable();
    if (socket_) {
        boost::system::error_code ignored;
        socket_->socket.close(ignored);
        socket_.reset();
        lastSourceValid_ = false;
    }
    return true;
}

}  // namespace qv
