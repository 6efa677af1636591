#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "platform/Bytes.h"
#include "platform/HttpSession.h"
#include "platform/testing/RunLoopWait.h"

namespace qv::platform::testing {

// A small HTTP/1.1 server (or HTTPS, given a certificate) on 127.0.0.1 for tests, on a port the
// system picks. It runs on a thread
// of its own (so a client on the test's thread or on a worker can talk to it), records every
// request it receives, and answers each from a script of replies given in advance; when the
// script is used up it answers 404. One request per connection.
class LoopbackHttpServer {
public:
    struct Reply {
        int status = 200;
        HttpHeaders headers{};
        Bytes body{};
        // Keeps the connection open without answering (for time-out tests).
        bool hang = false;
    };

    struct Request {
        std::string method;
        std::string path;  // the request target as sent, query included
        HttpHeaders headers;
        Bytes body;

        std::optional<std::string> header(std::string_view name) const;
    };

    // A server's certificate chain and private key (PEM files), for HTTPS.
    struct Tls {
        std::string certFile;
        std::string keyFile;
    };

    LoopbackHttpServer();
    // Speaks HTTPS with this certificate (a test authority's, see `TestCertificates`).
    explicit LoopbackHttpServer(Tls tls);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" (https for a TLS server) followed by `path`; another host name
    // (one the certificate names, resolved to this server by the client) may be given.
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

    void enqueue(Reply reply);
    std::vector<Request> requests() const;
    // Waits (at most `limit` of real time) until `count` requests have arrived; gives whether they did.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = kLoopbackWaitLimit) const;

private:
    class Connection;
    void accept();
    Reply nextReply();
    void record(Request request);

    boost::asio::io_context context_;
    std::unique_ptr<boost::asio::ssl::context> tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::deque<Reply> script_;
    std::vector<Request> requests_;
    std::vector<std::shared_ptr<Connection>> hanging_;
    std::thread thread_;
};

}  // namespace qv::platform::testing
