#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "platform/Bytes.h"
#include "tools/LocalTlsListener.h"

namespace qv {

// One HTTPS site of the local service on 127.0.0.1 (a port the system picks): every connection
// carries one request, which the site's handler answers on the loop's thread; then the
// connection closes. A head over 16 KiB is answered 431, a body over the site's limit 413, a
// malformed head 400, without the handler. A connection that ends before a request (the client
// refused the certificate) reaches `refused` instead. Nothing is handed on once the site is gone.
class LocalHttpsSite {
public:
    static constexpr std::size_t kMaxHeadBytes = 16 * 1024;
    static constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

    struct Request {
        std::string method;
        std::string target;                         // as sent, query included
        std::map<std::string, std::string> headers;  // names in lower case
        Bytes body;

        // The header's value (any case of the name), or none.
        std::optional<std::string> header(std::string_view name) const;
    };
    struct Reply {
        int status = 200;
        Bytes body{};
        std::string contentType{};
    };
    using Handler = std::function<Reply(const Request& request)>;

    // None when the certificate or key cannot be loaded or no port can be bound.
    static std::unique_ptr<LocalHttpsSite> start(boost::asio::io_context& context, const std::string& certFile,
                                                 const std::string& keyFile, Handler handler,
                                                 std::size_t maxBodyBytes = kMaxBodyBytes,
                                                 std::function<void()> refused = {});
    ~LocalHttpsSite();
    LocalHttpsSite(const LocalHttpsSite&) = delete;
    LocalHttpsSite& operator=(const LocalHttpsSite&) = delete;

    uint16_t port() const { return listener_->port(); }
    // "https://<host>:<port><path>".
    std::string url(const std::string& host, const std::string& path) const { return listener_->url(host, path); }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    LocalHttpsSite(ConstructionKey, Handler handler, std::size_t maxBodyBytes, std::function<void()> refused)
        : handler_(std::move(handler)), maxBodyBytes_(maxBodyBytes), refused_(std::move(refused)) {}

private:
    class Exchange;

    Handler handler_;
    std::size_t maxBodyBytes_;
    std::function<void()> refused_;
    std::unique_ptr<LocalTlsListener> listener_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
