/*
 * Serves HTTP for tests from one background thread that runs an io_context, so the connection
 * handlers run one after another there. Each accepted socket gets a connection that reads the
 * head, then the body, records the request, takes the next scripted reply and writes it. The
 * test's thread adds replies and reads the record meanwhile, so both are shared under one mutex.
 * Replies are handed out in the order in which requests finish arriving, whichever connection they
 * came on.
 */
#include "platform/testing/LoopbackHttpServer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <boost/asio/read.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace qv::platform::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;

// The result points into `text`, so it must be copied before that text goes. The casts matter
// because std::isspace is undefined for negative char values.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from `b` as `a`
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

const char* reasonFor(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

std::optional<std::string> LoopbackHttpServer::Request::header(std::string_view name) const {
    // When a field is repeated, the first one sent wins.
    for (const auto& [field, value] : headers) {
        if (equalsIgnoringCase(field, name)) return value;
    }
    return std::nullopt;
}

// Kept alive by the `self` captured in its pending handler. A step that returns without starting
// another operation drops the last reference, which closes the socket; a hanging reply is held by
// the server instead.
class LoopbackHttpServer::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(LoopbackHttpServer& server, tcp::socket socket)
        : server_(server), socket_(std::move(socket)), buffer_(kMaxHead + kMaxBody) {
        if (server_.tls_) tls_ = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket_, *server_.tls_);
    }

    void start() {
        auto self = shared_from_this();
        if (!tls_) return readRequest();
        // A client that refuses the certificate ends the handshake: nothing is recorded.
        tls_->async_handshake(asio::ssl::stream_base::server, [self](boost::system::error_code error) {
            if (!error) self->readRequest();
        });
    }

private:
    // Runs `use` with the stream the request travels on: the socket, or TLS over it.
    template <typename Use>
    void withStream(Use use) {
        if (tls_) {
            use(*tls_);
        } else {
            use(socket_);
        }
    }

    void readRequest() {
        auto self = shared_from_this();
        // The outer lambda runs at once and may capture by reference; the completion handler runs
        // later and must own `self`.
        withStream([&](auto& stream) {
            asio::async_read_until(stream, buffer_, "\r\n\r\n", [self](boost::system::error_code error, std::size_t headLength) {
                if (!error) self->readHead(headLength);
            });
        });
    }

    void readHead(std::size_t headLength) {
        // The read may have gone past the blank line. Only the head is consumed, so body bytes
        // that came with it stay in the buffer.
        std::string head(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + static_cast<std::ptrdiff_t>(headLength));
        buffer_.consume(headLength);
        std::size_t lineEnd = head.find("\r\n");
        std::string_view requestLine(head.data(), lineEnd);
        // For "POST /a?x=1 HTTP/1.1" the spaces are at 4 and 11, so the path is the 6 characters
        // from 5. A line without two spaces drops the connection unrecorded.
        auto firstSpace = requestLine.find(' ');
        auto secondSpace = requestLine.find(' ', firstSpace + 1);
        if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return;
        request_.method = std::string(requestLine.substr(0, firstSpace));
        request_.path = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));

        std::size_t contentLength = 0;
        for (std::size_t start = lineEnd + 2; start < head.size();) {
            std::size_t end = head.find("\r\n", start);
            // An empty line, where `end` equals `start`, closes the head.
            if (end == std::string::npos || end == start) break;
            std::string_view line(head.data() + start, end - start);
            auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string name(trimmed(line.substr(0, colon)));
                std::string value(trimmed(line.substr(colon + 1)));
                // Without this field, or with text that is not a number, the length is 0 and the
                // body is empty. Capping at kMaxBody keeps the body within what the buffer may
                // hold.
                if (equalsIgnoringCase(name, "Content-Length")) contentLength = std::min<std::size_t>(std::strtoull(value.c_str(), nullptr, 10), kMaxBody);
                request_.headers.emplace_back(std::move(name), std::move(value));
            }
            start = end + 2;
        }

        std::size_t buffered = buffer_.size();
        if (buffered >= contentLength) {
            takeBody(contentLength);
            return;
        }
        auto self = shared_from_this();
        withStream([&](auto& stream) {
            // Only the missing part is awaited: with a length of 10 and 4 bytes buffered, it reads
            // 6. Asking for all 10 would wait for bytes the client never sends.
            asio::async_read(stream, buffer_, asio::transfer_exactly(contentLength - buffered),
                             [self, contentLength](boost::system::error_code error, std::size_t) {
                                 if (!error) self->takeBody(contentLength);
                             });
        });
    }

    void takeBody(std::size_t length) {
        auto begin = asio::buffers_begin(buffer_.data());
        request_.body.assign(begin, begin + static_cast<std::ptrdiff_t>(length));
        buffer_.consume(length);
        // Recorded before any reply goes out, so a client that has its answer can count on finding
        // the request in `requests()`. Hanging requests are recorded too.
        server_.record(request_);
        Reply reply = server_.nextReply();
        if (reply.hang) {
            // `nextReply` has released the mutex by now; it is not recursive, so the two locks
            // must not overlap.
            std::lock_guard lock(server_.mutex_);
            server_.hanging_.push_back(shared_from_this());
            return;
        }
        // Built in a member because async_write does not copy the buffer: the text must stay
        // unchanged until the handler runs.
        response_ = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonFor(reply.status) + "\r\n";
        response_ += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : reply.headers) response_ += name + ": " + value + "\r\n";
        response_ += "\r\n";
        response_.append(reply.body.begin(), reply.body.end());
        auto self = shared_from_this();
        withStream([&](auto& stream) {
            asio::async_write(stream, asio::buffer(response_), [self](boost::system::error_code, std::size_t) {
                boost::system::error_code ignored;
                self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
            });
        });
    }

    LoopbackHttpServer& server_;
    tcp::socket socket_;
    // Wraps a reference to `socket_`, so it is declared after it and destroyed first. Null for
    // plain HTTP.
    std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls_;
    asio::streambuf buffer_;
    Request request_;
    std::string response_;
};

LoopbackHttpServer::LoopbackHttpServer() : acceptor_(context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    // An accept must be pending before the thread starts, or `run` would find no work and return
    // at once.
    accept();
    thread_ = std::thread([this] { context_.run(); });
}

LoopbackHttpServer::LoopbackHttpServer(Tls tls)
    : tls_(std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server)),
      acceptor_(context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    // A file that cannot be loaded throws here, before the thread exists, so no running thread is
    // left behind.
    tls_->use_certificate_chain_file(tls.certFile);
    tls_->use_private_key_file(tls.keyFile, asio::ssl::context::pem);
    port_ = acceptor_.local_endpoint().port();
    accept();
    thread_ = std::thread([this] { context_.run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // `stop` abandons pending operations, including the accept that otherwise keeps `run` going.
    // The join must come before the members are destroyed, since handlers use them.
    context_.stop();
    thread_.join();
}

std::string LoopbackHttpServer::url(std::string_view path, std::string_view host) const {
    return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

void LoopbackHttpServer::enqueue(Reply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    // Copied under the lock, so the caller can read it while more requests arrive.
    return requests_;
}

void LoopbackHttpServer::accept() {
    acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        if (error) return;
        std::make_shared<Connection>(*this, std::move(socket))->start();
        // Starts the next accept, so one is pending at a time; after an error no more connections
        // are taken.
        accept();
    });
}

LoopbackHttpServer::Reply LoopbackHttpServer::nextReply() {
    std::lock_guard lock(mutex_);
    if (script_.empty()) return Reply{.status = 404, .headers = {}, .body = bytesOf("no reply scripted")};
    Reply reply = std::move(script_.front());
    script_.pop_front();
    return reply;
}

void LoopbackHttpServer::record(Request request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    arrived_.notify_all();
}

bool LoopbackHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so requests that have already arrived count and no
    // notification is missed.
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

}  // namespace qv::platform::testing
