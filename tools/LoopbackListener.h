#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace qv {

// What the local service's TLS listeners share: a server TLS context presenting a PEM chain and
// key (none when they cannot be loaded), and an acceptor listening on 127.0.0.1 (the port it got,
// none when it cannot listen; 0 asks the system for one).
std::unique_ptr<boost::asio::ssl::context> makeServerTls(const std::string& certFile, const std::string& keyFile);
std::optional<uint16_t> listenOnLoopback(boost::asio::ip::tcp::acceptor& acceptor, uint16_t port);

}  // namespace qv
