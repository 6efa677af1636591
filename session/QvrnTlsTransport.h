#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "platform/Clock.h"
#include "session/QvrnTransport.h"

namespace qv {

// The socket client's transport on a real network: TCP through Boost.Asio, secured with
// OpenSSL. The peer's certificate chain must lead to one of the trusted roots and its
// certificate must be valid for one of the names the client gives; there is no way to skip
// either check.
// Lives on the main loop (the io_context it is given); its timers come from the given clock.
// Pending socket operations keep it alive until they complete, so the owner may release it
// at any time after `close`.
class QvrnTlsTransport : public QvrnTransport, public std::enable_shared_from_this<QvrnTlsTransport> {
public:
    // Makes transports that trust the roots of the PEM file `caFile`, or the system's trusted
    // roots when `caFile` is empty. None when the roots cannot be loaded.
    static std::optional<QvrnTransportFactory> factory(boost::asio::io_context& context, platform::Clock& clock,
                                                       const std::string& caFile);

    QvrnTlsTransport(boost::asio::io_context& context, platform::Clock& clock,
                     std::shared_ptr<boost::asio::ssl::context> tls);
    ~QvrnTlsTransport() override;

    bool connect(const std::string& host, uint16_t port, platform::Clock::Duration timeout) override;
    void startTls(const std::vector<std::string>& names, platform::Clock::Duration timeout) override;
    void startReading() override;
    void write(Bytes bytes, platform::Clock::Duration timeout) override;
    void close(bool afterWriting) override;

    std::optional<boost::asio::ip::tcp::endpoint> localAddress() const override;
    std::optional<boost::asio::ip::tcp::endpoint> remoteAddress() const override;

private:
    void readMore();
    void writeNext();
    // Ends the connection because of an error and tells the listener once.
    void fail();
    void shutdownSocket();

    platform::Clock& clock_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream_;
    bool secured_ = false;
    bool reading_ = false;
    bool closed_ = false;
    bool closeAfterWriting_ = false;
    bool writing_ = false;
    // Written and not yet sent; what is being sent (all that was pending when it began).
    std::deque<Bytes> writes_;
    Bytes sending_;
    platform::Clock::Duration writeTimeout_{};
    // Writes begun and ended (each begun write counts up; the time-out of a write waits only
    // while it has not ended).
    uint64_t writesStarted_ = 0;
    uint64_t writesEnded_ = 0;
    platform::TimerHandle connectTimer_;
    platform::TimerHandle writeTimer_;
    std::array<uint8_t, 16 * 1024> readBuffer_{};
};

}  // namespace qv
