/*
 * Probes a remote address by starting a TCP connection and reading which local address the socket
 * was given. The connection attempt and a timer race on the loop, and both end in report(), where
 * the first one takes the completion and the other finds it gone. The probe owns itself through
 * the shared pointers in those two callbacks, so the caller keeps no handle and cannot cancel it.
 */
#include "media/ice/ReachabilitySocketHelper.h"

#include <boost/asio/ip/tcp.hpp>

#include "media/ice/AsioEndpoints.h"
#include "media/ice/LocalNetworkInterfaceHelper.h"

namespace qv {

namespace asio = boost::asio;
using asio::ip::tcp;

// Defined here so that the header needs no Asio types.
struct ReachabilitySocketHelper::Socket {
    explicit Socket(asio::io_context& context) : socket(context) {}
    tcp::socket socket;
};

void ReachabilitySocketHelper::detecReachabilityFor(const NetworkThreadContext& context,
                                                    const std::optional<SocketAddress>& address, double timeout,
                                                    Completion completion, InterfaceLookup lookup) {
    if (!lookup) {
        lookup = [](const SocketAddress& local) { return LocalNetworkInterfaceHelper::localAddressByIP(local); };
    }
    auto helper = std::make_shared<ReachabilitySocketHelper>(ConstructionKey(), context, std::move(completion),
                                                             std::move(lookup));
    helper->start(address, timeout);
}

ReachabilitySocketHelper::ReachabilitySocketHelper(ConstructionKey, const NetworkThreadContext& context,
                                                   Completion completion, InterfaceLookup lookup)
    : context_(context), completion_(std::move(completion)), lookup_(std::move(lookup)) {}

// Must stand after the definition of Socket, since destroying the unique_ptr needs the complete
// type.
ReachabilitySocketHelper::~ReachabilitySocketHelper() = default;

void ReachabilitySocketHelper::start(const std::optional<SocketAddress>& address, double timeout) {
    auto socket = std::make_unique<Socket>(context_.loop.context());
    boost::system::error_code error;
    socket->socket.open(tcp::v4(), error);
    if (error) {
        // No callback is pending yet, so the completion runs right here, before
        // detecReachabilityFor returns. Callers must be ready for that.
        auto completion = std::move(completion_);
        if (completion) completion(std::nullopt, false);
        return;
    }
    socket_ = std::move(socket);
    addr_ = address;
    bool started = false;
    // The socket was opened for IPv4, so only an IPv4 address is tried; anything else leaves
    // started false and fails through the short timer.
    if (auto endpoint = address && address->isIPv4() ? endpointOf<tcp::endpoint>(*address) : std::nullopt) {
        started = true;
        // The pending attempt and the timer keep the probe alive until it reports.
        socket_->socket.async_connect(*endpoint, [self = shared_from_this()](const boost::system::error_code& result) {
            // Closing the socket in report() aborts a pending attempt; that is the probe's own
            // ending, not an answer from the network.
            if (result == asio::error::operation_aborted) return;
            self->report(true);
        });
    }
    // A started attempt with a time-out of 0 waits 0.533 s, while one that was not started keeps
    // 0.0001 s, which is above 0 and so passes the next test unchanged. Failing by timer keeps
    // this completion out of the caller's stack.
    double wait = started ? timeout : kFailedAtOnceTimeout;
    if (wait <= 0) wait = kDefaultTimeout;
    timeoutTimer_ = context_.clock.schedule(platform::seconds(wait), [self = shared_from_this()] { self->report(false); });
}

void ReachabilitySocketHelper::report(bool reached) {
    // Taking the completion out is what makes the report one-shot. It is also set to null because
    // a moved-from std::function has no specified state.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (!completion) return;
    std::optional<LocalAddress> local;
    if (reached && socket_) {
        // The local address has to be read before the socket is closed below, as getsockname needs
        // an open descriptor.
        if (auto bound = SocketAddress::addressFromSocket(socket_->socket.native_handle())) local = lookup_(*bound);
    }
    // Release the timer and the socket first: the probe ends with this report.
    auto keepAlive = shared_from_this();
    // Cancelling may release the timer's reference to this object, so keepAlive holds it until the
    // method ends.
    timeoutTimer_.cancel();
    if (socket_) {
        boost::system::error_code ignored;
        socket_->socket.close(ignored);
    }
    completion(local, reached);
}

}  // namespace qv
