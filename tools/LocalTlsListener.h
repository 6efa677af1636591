#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace qv {

// The listening end of the local service's HTTPS sites: a TLS server context made from a PEM
// certificate chain and key, and an acceptor on 127.0.0.1 (a port the system picks) that hands
// every connection, before its handshake, to the site. Runs on the io_context it is given;
// nothing is handed over once it is gone.
class LocalTlsListener {
public:
    using Accepted = std::function<void(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls)>;

    // None when the certificate or key cannot be loaded or no port can be bound.
    static std::unique_ptr<LocalTlsListener> start(boost::asio::io_context& context, const std::string& certFile,
                                                   const std::string& keyFile, Accepted accepted);
    ~LocalTlsListener();
    LocalTlsListener(const LocalTlsListener&) = delete;
    LocalTlsListener& operator=(const LocalTlsListener&) = delete;

    uint16_t port() const { return port_; }
    // "https://<host>:<port><path>".
    std::string url(const std::string& host, const std::string& path) const;

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    LocalTlsListener(ConstructionKey, boost::asio::io_context& context, std::unique_ptr<boost::asio::ssl::context> tls,
                     Accepted accepted);

private:
    void accept();

    std::unique_ptr<boost::asio::ssl::context> tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    Accepted accepted_;
    uint16_t port_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
