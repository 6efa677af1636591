/*
 * Both helpers pass an error code through their load and socket steps, so a failure there gives an
 * empty result, not an exception.
 */
#include "tools/LoopbackListener.h"

#include <optional>

namespace qv {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;

std::unique_ptr<ssl::context> makeServerTls(const std::string& certFile, const std::string& keyFile) {
    auto tls = std::make_unique<ssl::context>(ssl::context::tls_server);
    boost::system::error_code error;
    tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3, error);
    tls->use_certificate_chain_file(certFile, error);
    // Each call overwrites the error, so loading the key after a failed chain could hide that
    // failure.
    if (!error) tls->use_private_key_file(keyFile, ssl::context::pem, error);
    if (error) return nullptr;
    return tls;
}

std::optional<uint16_t> listenOnLoopback(asio::ip::tcp::acceptor& acceptor, uint16_t port) {
    boost::system::error_code error;
    asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    acceptor.open(endpoint.protocol(), error);
    // Needs the open socket, and must come before bind to affect it.
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) return std::nullopt;
    // Read back from the socket, since for port 0 the number is known only once bound.
    const uint16_t bound = acceptor.local_endpoint(error).port();
    if (error) return std::nullopt;
    return bound;
}

}  // namespace qv
