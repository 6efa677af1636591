/*
 * Serves one request per TLS connection through a chain of asynchronous steps: handshake,
 * readHead, parseHead, handle, respond, shutdown. The completion handlers hold a shared pointer to
 * the Exchange, which therefore lives while work is pending and may outlast the site. The site's
 * alive_ flag, watched through weak pointers, tells whether its handler and refused callback may
 * still be called. Errors found in the head go straight to respond and skip the handler.
 */
#include "tools/LocalHttpsSite.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace qv {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r");
    // Text of blanks alone must return here, as substr would throw on npos.
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

std::optional<std::string> LocalHttpsSite::Request::header(std::string_view name) const {
    auto found = headers.find(lowered(name));
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

// One connection: handshake, the request head, the body its length announces, one answer, close.
class LocalHttpsSite::Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(asio::ip::tcp::socket socket, ssl::context& tls, LocalHttpsSite& site, std::weak_ptr<bool> alive)
        : stream_(std::move(socket), tls), site_(site), alive_(std::move(alive)) {}

    void begin() {
        stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](const error_code& error) {
            if (error) return self->refused();
            self->readHead();
        });
    }

private:
    void readHead() {
        asio::async_read_until(stream_, buffer_, "\r\n\r\n",
                               [self = shared_from_this()](const error_code& error, std::size_t length) {
                                   // not_found means the buffer filled up with no blank line in
                                   // it. The buffer also has room for a body, so a head that did
                                   // end is checked against its own limit too.
                                   if (error == asio::error::not_found || (!error && length > kMaxHeadBytes))
                                       return self->respond({431});
                                   if (error) {
                                       // A client can drop the connection just after the
                                       // handshake; with not one byte of a request received, that
                                       // counts as refused. A head cut off midway ends without
                                       // answer or callback.
                                       if (self->buffer_.size() == 0) self->refused();
                                       return;
                                   }
                                   self->parseHead(length);
                               });
    }

    void refused() {
        if (!alive_.expired() && site_.refused_) site_.refused_();
    }

    void parseHead(std::size_t length) {
        const std::string head(asio::buffers_begin(buffer_.data()),
                               asio::buffers_begin(buffer_.data()) + static_cast<std::ptrdiff_t>(length));
        // Reading until the blank line may take in bytes beyond it; once the head is consumed,
        // what stays in the buffer is the start of the body.
        buffer_.consume(length);
        std::string_view rest = head;
        auto nextLine = [&rest] {
            const auto end = rest.find("\r\n");
            const std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
            return line;
        };
        const std::string_view requestLine = nextLine();
        const auto space = requestLine.find(' ');
        if (space == std::string_view::npos) return respond({400});
        request_.method = std::string(requestLine.substr(0, space));
        const std::string_view afterMethod = requestLine.substr(space + 1);
        // For "GET /a?b=1 HTTP/1.1" the method is "GET" and the target "/a?b=1"; the version is
        // not looked at.
        request_.target = std::string(afterMethod.substr(0, afterMethod.find(' ')));
        std::size_t expected = 0;
        while (!rest.empty()) {
            const std::string_view line = nextLine();
            const auto colon = line.find(':');
            // Skips the empty line that ends the head, and likewise a line with no colon.
            if (colon == std::string_view::npos) continue;
            std::string name = lowered(trimmed(line.substr(0, colon)));
            const std::string_view value = trimmed(line.substr(colon + 1));
            if (name == "content-length") {
                const auto parsed = std::from_chars(value.data(), value.data() + value.size(), expected);
                // The whole value must be a number in range: "12x", an empty value or an
                // overflowing number gives 400.
                if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size()) return respond({400});
            }
            // A header sent twice keeps its last value.
            request_.headers[std::move(name)] = std::string(value);
        }
        if (expected > site_.maxBodyBytes_) return respond({413});
        const std::size_t buffered = buffer_.size();
        // With a Content-Length of 100 and 30 bytes already buffered, 70 more are read; without
        // the header, expected is 0 and the request is handled at once. Bytes past the body are
        // ignored.
        if (buffered >= expected) return handle(expected);
        asio::async_read(stream_, buffer_, asio::transfer_exactly(expected - buffered),
                         [self = shared_from_this(), expected](const error_code& error, std::size_t) {
                             if (!error) self->handle(expected);
                         });
    }

    void handle(std::size_t length) {
        // The handler belongs to the site, which may have gone while the body was on its way; the
        // connection then ends without an answer.
        if (alive_.expired()) return;
        request_.body.assign(asio::buffers_begin(buffer_.data()),
                             asio::buffers_begin(buffer_.data()) + static_cast<std::ptrdiff_t>(length));
        respond(site_.handler_(request_));
    }

    void respond(const Reply& reply) {
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
        if (!reply.contentType.empty()) head += "Content-Type: " + reply.contentType + "\r\n";
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        // async_write needs its bytes to stay in place until it completes, while reply may be a
        // temporary, so the answer is copied into a member.
        out_.assign(head.begin(), head.end());
        out_.insert(out_.end(), reply.body.begin(), reply.body.end());
        asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](const error_code&, std::size_t) {
            self->stream_.async_shutdown([self](const error_code&) {});
        });
    }

    ssl::stream<asio::ip::tcp::socket> stream_;
    LocalHttpsSite& site_;
    std::weak_ptr<bool> alive_;
    // Room for the largest head and body together. The size is read through site_, so site_ must
    // stay declared above this member.
    asio::streambuf buffer_{kMaxHeadBytes + site_.maxBodyBytes_};
    Request request_;
    Bytes out_;
};

std::unique_ptr<LocalHttpsSite> LocalHttpsSite::start(asio::io_context& context, const std::string& certFile,
                                                      const std::string& keyFile, Handler handler,
                                                      std::size_t maxBodyBytes, std::function<void()> refused) {
    auto site = std::make_unique<LocalHttpsSite>(ConstructionKey(), std::move(handler), maxBodyBytes, std::move(refused));
    // The site is built before its listener because the callback needs its address and a weak
    // pointer to its flag.
    site->listener_ = LocalTlsListener::start(
        context, certFile, keyFile,
        [owner = site.get(), alive = std::weak_ptr<bool>(site->alive_)](asio::ip::tcp::socket socket, ssl::context& tls) {
            if (!alive.expired()) std::make_shared<Exchange>(std::move(socket), tls, *owner, alive)->begin();
        });
    if (!site->listener_) return nullptr;
    return site;
}

// Expires the weak pointers before the handler and the other members are destroyed.
LocalHttpsSite::~LocalHttpsSite() { alive_.reset(); }

}  // namespace qv
