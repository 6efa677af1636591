#include "tools/LocalAttachmentStore.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <sstream>

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "platform/Crypto.h"
#include "session/ZRStanza.h"

namespace qv {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;

namespace {

constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

std::string childText(const ZRStanza& request, std::string_view name) {
    auto child = request.childByName(name);
    return child ? child->text().value_or("") : std::string();
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    default: return "Error";
    }
}

}  // namespace

// One HTTP exchange on one TLS connection: the request, the answer, then the connection closes.
class LocalAttachmentStore::Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(asio::ip::tcp::socket socket, ssl::context& tls, LocalAttachmentStore& store, std::weak_ptr<bool> alive)
        : stream_(std::move(socket), tls), store_(store), alive_(std::move(alive)) {}

    void begin() {
        stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](const error_code& error) {
            if (!error) self->readHeader();
        });
    }

private:
    void readHeader() {
        asio::async_read_until(stream_, buffer_, "\r\n\r\n",
                               [self = shared_from_this()](const error_code& error, std::size_t length) {
                                   if (error || length > kMaxHeaderBytes) return;
                                   self->parseHeader(length);
                               });
    }

    void parseHeader(std::size_t length) {
        std::string head(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + static_cast<std::ptrdiff_t>(length));
        buffer_.consume(length);
        std::istringstream lines(head);
        std::string line;
        std::getline(lines, line);
        std::istringstream requestLine(line);
        requestLine >> method_ >> path_;
        while (std::getline(lines, line)) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            headers_[lowered(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
        }
        std::size_t expected = 0;
        if (auto found = headers_.find("content-length"); found != headers_.end()) {
            expected = static_cast<std::size_t>(std::strtoull(found->second.c_str(), nullptr, 10));
        }
        if (expected > kMaxBodyBytes) return respond({413, {}});
        const std::size_t have = std::min(buffer_.size(), expected);
        const std::size_t missing = expected - have;
        asio::async_read(stream_, buffer_, asio::transfer_exactly(missing),
                         [self = shared_from_this(), expected](const error_code& error, std::size_t) {
                             if (error) return;
                             Bytes body(asio::buffers_begin(self->buffer_.data()),
                                        asio::buffers_begin(self->buffer_.data()) + static_cast<std::ptrdiff_t>(expected));
                             if (self->alive_.expired()) return;
                             self->respond(self->store_.answer(self->method_, self->path_, self->headers_, body));
                         });
    }

    void respond(Reply reply) {
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        out_.assign(head.begin(), head.end());
        out_.insert(out_.end(), reply.body.begin(), reply.body.end());
        asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](const error_code&, std::size_t) {
            self->stream_.async_shutdown([self](const error_code&) {});
        });
    }

    ssl::stream<asio::ip::tcp::socket> stream_;
    LocalAttachmentStore& store_;
    std::weak_ptr<bool> alive_;
    asio::streambuf buffer_{kMaxHeaderBytes + kMaxBodyBytes};
    std::string method_, path_;
    std::map<std::string, std::string> headers_;
    Bytes out_;
};

std::unique_ptr<LocalAttachmentStore> LocalAttachmentStore::start(asio::io_context& context, const std::string& certFile,
                                                                  const std::string& keyFile) {
    auto store = std::make_unique<LocalAttachmentStore>(ConstructionKey());
    store->listener_ = LocalTlsListener::start(
        context, certFile, keyFile,
        [owner = store.get(), alive = std::weak_ptr<bool>(store->alive_)](asio::ip::tcp::socket socket, ssl::context& tls) {
            if (alive.lock()) std::make_shared<Exchange>(std::move(socket), tls, *owner, alive)->begin();
        });
    if (!store->listener_) return nullptr;
    return store;
}

LocalAttachmentStore::~LocalAttachmentStore() { alive_.reset(); }

LocalSupplemental::Signature LocalAttachmentStore::sign(const ZRStanza& request) {
    LocalSupplemental::Signature signature;
    const std::string mime = childText(request, "mime");
    auto token = platform::Crypto::randomBytes(16).value_or(Bytes(16, 0));
    signature.fileName = "p" + std::to_string(++issued_) + (mime == "image/gif" ? ".gif" : ".jpg");
    signature.signature = "QV " + platform::Crypto::hexString(token);
    signature.postURL = "https://storage.service.test/" + signature.fileName;
    grants_[signature.fileName] = Grant{signature.signature, childText(request, "m"), childText(request, "l"), mime};
    return signature;
}

LocalAttachmentStore::Reply LocalAttachmentStore::answer(const std::string& method, const std::string& path,
                                                         const std::map<std::string, std::string>& headers,
                                                         const Bytes& body) {
    if (path.size() < 2 || path.front() != '/') return {400, {}};
    const std::string name = path.substr(1);
    auto header = [&](const char* key) {
        auto found = headers.find(key);
        return found == headers.end() ? std::string() : found->second;
    };
    if (method == "GET") {
        ++gets;
        auto file = files.find(name);
        if (file == files.end()) return {404, {}};
        return {200, file->second};
    }
    if (method != "PUT") return {400, {}};
    ++puts;
    auto grant = grants_.find(name);
    const bool signedRight = grant != grants_.end() && header("authorization") == grant->second.signature &&
                             header("content-md5") == grant->second.md5 &&
                             header("content-length") == grant->second.length &&
                             header("content-type") == grant->second.mime &&
                             platform::Crypto::base64Encode(platform::Crypto::md5(body)) == grant->second.md5;
    if (refuseUploads || !signedRight) {
        ++refusedPuts;
        return {403, {}};
    }
    grants_.erase(grant);  // a signature serves once
    files[name] = body;
    return {200, {}};
}

}  // namespace qv
