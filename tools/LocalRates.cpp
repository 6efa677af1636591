#include "tools/LocalRates.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <istream>

namespace qv {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;

// One connection: handshake, the request head (bounded), one answer, close.
class LocalRates::Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(tcp::socket socket, ssl::context& tls, LocalRates& owner, std::weak_ptr<bool> alive)
        : stream_(std::move(socket), tls), owner_(owner), alive_(std::move(alive)), head_(16 * 1024) {}

    void run() {
        auto self = shared_from_this();
        stream_.async_handshake(ssl::stream_base::server, [self](const boost::system::error_code& error) {
            if (!error) self->readHead();
        });
    }

private:
    void readHead() {
        auto self = shared_from_this();
        asio::async_read_until(stream_, head_, "\r\n\r\n", [self](const boost::system::error_code& error, std::size_t) {
            if (error || !self->alive_.lock()) return;
            std::istream lines(&self->head_);
            std::string method, target;
            lines >> method >> target;
            ++self->owner_.requests;
            const bool found = method == "GET" && target == "/countries.js";
            const std::string body = found ? self->owner_.ratesFile : std::string("not found");
            self->reply_ = std::string(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                           "Content-Type: application/javascript\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body;
            asio::async_write(self->stream_, asio::buffer(self->reply_),
                              [self](const boost::system::error_code&, std::size_t) {
                                  self->stream_.async_shutdown([self](const boost::system::error_code&) {});
                              });
        });
    }

    ssl::stream<tcp::socket> stream_;
    LocalRates& owner_;
    std::weak_ptr<bool> alive_;
    asio::streambuf head_;
    std::string reply_;
};

std::unique_ptr<LocalRates> LocalRates::start(asio::io_context& context, const std::string& certFile,
                                              const std::string& keyFile) {
    auto tls = std::make_unique<ssl::context>(ssl::context::tls_server);
    boost::system::error_code error;
    tls->use_certificate_chain_file(certFile, error);
    if (!error) tls->use_private_key_file(keyFile, ssl::context::pem, error);
    if (error) return nullptr;
    auto rates = std::make_unique<LocalRates>(ConstructionKey(), context, std::move(tls));
    if (rates->port_ == 0) return nullptr;
    rates->accept();
    return rates;
}

LocalRates::LocalRates(ConstructionKey, asio::io_context& context, std::unique_ptr<ssl::context> tls)
    : tls_(std::move(tls)), acceptor_(context) {
    boost::system::error_code error;
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (!error) port_ = acceptor_.local_endpoint(error).port();
}

LocalRates::~LocalRates() {
    alive_.reset();
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

std::string LocalRates::ratesURL(const std::string& host) const {
    return "https://" + host + ":" + std::to_string(port_) + "/countries.js";
}

void LocalRates::accept() {
    std::weak_ptr<bool> alive = alive_;
    acceptor_.async_accept([this, alive](const boost::system::error_code& error, tcp::socket socket) {
        if (!alive.lock()) return;
        if (!error) std::make_shared<Exchange>(std::move(socket), *tls_, *this, alive)->run();
        if (acceptor_.is_open()) accept();
    });
}

}  // namespace qv
