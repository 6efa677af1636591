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
    auto rates = std::make_unique<LocalRates>(ConstructionKey());
    rates->listener_ = LocalTlsListener::start(
        context, certFile, keyFile,
        [owner = rates.get(), alive = std::weak_ptr<bool>(rates->alive_)](tcp::socket socket, ssl::context& tls) {
            if (alive.lock()) std::make_shared<Exchange>(std::move(socket), tls, *owner, alive)->run();
        });
    if (!rates->listener_) return nullptr;
    return rates;
}

LocalRates::~LocalRates() { alive_.reset(); }

std::string LocalRates::ratesURL(const std::string& host) const { return listener_->url(host, "/countries.js"); }

}  // namespace qv
