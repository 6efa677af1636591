/*
 * Accepts loopback connections one after another and hands each raw socket, with the shared TLS
 * context, to the owner's callback. Construction binds the port, but only start begins accepting,
 * once both certificate and port are good. The callback gets the context by reference; this object
 * owns it.
 */
#include "tools/LocalTlsListener.h"

#include "tools/LoopbackListener.h"

namespace qv {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;

std::unique_ptr<LocalTlsListener> LocalTlsListener::start(asio::io_context& context, const std::string& certFile,
                                                          const std::string& keyFile, Accepted accepted) {
    auto tls = makeServerTls(certFile, keyFile);
    if (!tls) return nullptr;
    auto listener = std::make_unique<LocalTlsListener>(ConstructionKey(), context, std::move(tls), std::move(accepted));
    // Port 0 marks a failed bind, since a bound socket has a real port.
    if (listener->port_ == 0) return nullptr;
    listener->accept();
    return listener;
}

LocalTlsListener::LocalTlsListener(ConstructionKey, asio::io_context& context, std::unique_ptr<ssl::context> tls,
                                   Accepted accepted)
    : tls_(std::move(tls)), acceptor_(context), accepted_(std::move(accepted)) {
    port_ = listenOnLoopback(acceptor_, 0).value_or(0);
}

LocalTlsListener::~LocalTlsListener() {
    // Drops the only lasting reference, so an accept completing after the close finds the flag
    // expired.
    alive_.reset();
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

std::string LocalTlsListener::url(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(port_) + path;
}

void LocalTlsListener::accept() {
    // Weak on purpose: a strong copy in the handler would keep the flag alive past the destructor.
    std::weak_ptr<bool> alive = alive_;
    acceptor_.async_accept([this, alive](const boost::system::error_code& error, tcp::socket socket) {
        if (!alive.lock()) return;
        if (!error) accepted_(std::move(socket), *tls_);
        // A failed accept is skipped and the loop goes on until the acceptor is closed.
        if (acceptor_.is_open()) accept();
    });
}

}  // namespace qv
