#include "session/QvrnTlsTransport.h"

#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>

namespace qv {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;

std::optional<QvrnTransportFactory> QvrnTlsTransport::factory(asio::io_context& context, platform::Clock& clock,
                                                              const std::string& caFile) {
    auto tls = std::make_shared<ssl::context>(ssl::context::tls_client);
    tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    error_code error;
    if (caFile.empty()) {
        tls->set_default_verify_paths(error);
    } else {
        tls->load_verify_file(caFile, error);
    }
    if (error) return std::nullopt;
    return QvrnTransportFactory([&context, &clock, tls] {
        return std::make_shared<QvrnTlsTransport>(context, clock, tls);
    });
}

QvrnTlsTransport::QvrnTlsTransport(asio::io_context& context, platform::Clock& clock,
                                   std::shared_ptr<ssl::context> tls)
    : clock_(clock), tls_(std::move(tls)), resolver_(context), stream_(context, *tls_) {}

QvrnTlsTransport::~QvrnTlsTransport() {
    error_code ignored;
    stream_.lowest_layer().close(ignored);
}

bool QvrnTlsTransport::connect(const std::string& host, uint16_t port, platform::Clock::Duration timeout) {
    if (host.empty() || closed_) return false;
    std::weak_ptr<QvrnTlsTransport> weak = weak_from_this();
    connectTimer_ = clock_.schedule(timeout, [weak] {
        if (auto self = weak.lock()) self->fail();
    });
    resolver_.async_resolve(
        host, std::to_string(port), asio::ip::resolver_base::numeric_service,
        [self = shared_from_this()](const error_code& error, const asio::ip::tcp::resolver::results_type& results) {
            if (self->closed_) return;
            if (error) return self->fail();
            asio::async_connect(self->stream_.lowest_layer(), results,
                                [self](const error_code& error, const asio::ip::tcp::endpoint&) {
                                    if (self->closed_) return;
                                    if (error) return self->fail();
                                    self->connectTimer_.cancel();
                                    if (self->listener_) self->listener_->transportConnected();
                                });
        });
    return true;
}

void QvrnTlsTransport::startTls(const std::string& verifiedName, platform::Clock::Duration timeout) {
    if (closed_) return;
    error_code notAnAddress;
    asio::ip::make_address(verifiedName, notAnAddress);
    // Server names are sent for host names only; an address literal is not a valid one.
    if (notAnAddress) SSL_set_tlsext_host_name(stream_.native_handle(), verifiedName.c_str());
    stream_.set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
    stream_.set_verify_callback(ssl::host_name_verification(verifiedName));

    std::weak_ptr<QvrnTlsTransport> weak = weak_from_this();
    connectTimer_ = clock_.schedule(timeout, [weak] {
        if (auto self = weak.lock()) self->fail();
    });
    stream_.async_handshake(ssl::stream_base::client, [self = shared_from_this()](const error_code& error) {
        if (self->closed_) return;
        if (error) return self->fail();
        self->connectTimer_.cancel();
        self->secured_ = true;
        if (self->listener_) self->listener_->transportSecured();
    });
}

void QvrnTlsTransport::startReading() {
    if (closed_ || reading_) return;
    reading_ = true;
    readMore();
}

void QvrnTlsTransport::readMore() {
    auto handler = [self = shared_from_this()](const error_code& error, std::size_t count) {
        if (self->closed_) return;
        if (error) return self->fail();
        if (self->listener_) self->listener_->transportRead(std::span<const uint8_t>(self->readBuffer_.data(), count));
        if (!self->closed_) self->readMore();
    };
    if (secured_) {
        stream_.async_read_some(asio::buffer(readBuffer_), std::move(handler));
    } else {
        stream_.next_layer().async_read_some(asio::buffer(readBuffer_), std::move(handler));
    }
}

void QvrnTlsTransport::write(Bytes bytes, platform::Clock::Duration timeout) {
    if (closed_) return;
    writes_.push_back(std::move(bytes));
    writeTimeout_ = timeout;
    if (!writing_) writeNext();
}

void QvrnTlsTransport::writeNext() {
    if (writes_.empty()) {
        writing_ = false;
        if (closeAfterWriting_) shutdownSocket();
        return;
    }
    writing_ = true;
    std::weak_ptr<QvrnTlsTransport> weak = weak_from_this();
    writeTimer_ = clock_.schedule(writeTimeout_, [weak] {
        if (auto self = weak.lock()) self->fail();
    });
    auto handler = [self = shared_from_this()](const error_code& error, std::size_t) {
        self->writeTimer_.cancel();
        if (error) return self->fail();
        self->writes_.pop_front();
        self->writeNext();
    };
    if (secured_) {
        asio::async_write(stream_, asio::buffer(writes_.front()), std::move(handler));
    } else {
        asio::async_write(stream_.next_layer(), asio::buffer(writes_.front()), std::move(handler));
    }
}

void QvrnTlsTransport::close(bool afterWriting) {
    listener_ = nullptr;
    if (closed_) return;
    closed_ = true;
    connectTimer_.cancel();
    if (afterWriting && writing_) {
        closeAfterWriting_ = true;
    } else {
        shutdownSocket();
    }
}

void QvrnTlsTransport::fail() {
    bool wasOpen = !closed_;
    closed_ = true;
    shutdownSocket();
    auto* listener = listener_;
    listener_ = nullptr;
    if (wasOpen && listener) listener->transportDisconnected();
}

void QvrnTlsTransport::shutdownSocket() {
    connectTimer_.cancel();
    writeTimer_.cancel();
    resolver_.cancel();
    error_code ignored;
    stream_.lowest_layer().close(ignored);
}

std::optional<asio::ip::tcp::endpoint> QvrnTlsTransport::localAddress() const {
    error_code error;
    auto endpoint = stream_.lowest_layer().local_endpoint(error);
    if (error) return std::nullopt;
    return endpoint;
}

std::optional<asio::ip::tcp::endpoint> QvrnTlsTransport::remoteAddress() const {
    error_code error;
    auto endpoint = stream_.lowest_layer().remote_endpoint(error);
    if (error) return std::nullopt;
    return endpoint;
}

}  // namespace qv
