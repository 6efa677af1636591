/*
 * Runs one client connection as a chain of asynchronous steps: resolve, TCP connect, TLS handshake
 * when asked, then a read loop and a write loop, with results going to the listener. Pending
 * socket handlers hold the transport by shared_ptr, while timers hold it weakly. closed_ is the
 * common gate: once set, late completions are ignored, except in the write handler, which goes on
 * so that a closing transport can drain its queue. startTls belongs after transportConnected, and
 * each read or write picks the plain socket or the TLS stream by secured_ when it starts.
 */
#include "session/QvrnTlsTransport.h"

#include <algorithm>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace qv {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;

namespace {

bool isAddress(const std::string& name) {
    error_code notAnAddress;
    asio::ip::make_address(name, notAnAddress);
    return !notAnAddress;
}

// Whether the certificate names `name`: a host name among its DNS names (a wildcard matching
// one leftmost label), or an address among its IP addresses.
bool certificateIsValidFor(X509* certificate, const std::string& name) {
    // Both checks return 1 for a match, 0 for none and a negative value on error, so comparing
    // with 1 counts an error as no match.
    if (isAddress(name)) return X509_check_ip_asc(certificate, name.c_str(), 0) == 1;
    return X509_check_host(certificate, name.data(), name.size(), 0, nullptr) == 1;
}

}  // namespace

// The transports of one factory share its TLS context, so the roots are loaded once. `context` and
// `clock` are captured by reference and must outlive the factory and its transports.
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

// stream_ is built from *tls_, so tls_ has to stay declared before it.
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
    // One time-out covers resolving and connecting together: with 10 seconds given and 4 spent
    // resolving, 6 are left to connect. The weak pointer keeps a waiting timer from prolonging the
    // transport's life.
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
                                    // Cancelled before the listener is told, because
                                    // transportConnected may call startTls, which arms the same
                                    // connectTimer_ for the handshake.
                                    self->connectTimer_.cancel();
                                    if (self->listener_) self->listener_->transportConnected();
                                });
        });
    return true;
}

void QvrnTlsTransport::startTls(const std::vector<std::string>& names, platform::Clock::Duration timeout) {
    if (closed_) return;
    std::vector<std::string> accepted;
    for (const auto& name : names) {
        // "example.org." becomes "example.org", and a name made of dots alone is dropped. If no
        // name is left, the callback below matches nothing and the handshake fails.
        std::string bare = name;
        while (!bare.empty() && bare.back() == '.') bare.pop_back();
        if (!bare.empty()) accepted.push_back(std::move(bare));
    }
    // Server names are sent for host names only; an address literal is not a valid one.
    if (!accepted.empty() && !isAddress(accepted.front())) {
        SSL_set_tlsext_host_name(stream_.native_handle(), accepted.front().c_str());
    }
    stream_.set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
    // OpenSSL calls this for the certificates of the chain, the leaf being at depth 0. The names
    // are moved into the callback, so the server name has to be taken from `accepted` before this
    // point.
    stream_.set_verify_callback([accepted = std::move(accepted)](bool preverified, ssl::verify_context& context) {
        if (!preverified) return false;  // the chain does not lead to a trusted root
        X509_STORE_CTX* store = context.native_handle();
        if (X509_STORE_CTX_get_error_depth(store) > 0) return true;  // names are the leaf's alone
        X509* certificate = X509_STORE_CTX_get_current_cert(store);
        return certificate && std::any_of(accepted.begin(), accepted.end(), [certificate](const std::string& name) {
                   return certificateIsValidFor(certificate, name);
               });
    });

    std::weak_ptr<QvrnTlsTransport> weak = weak_from_this();
    connectTimer_ = clock_.schedule(timeout, [weak] {
        if (auto self = weak.lock()) self->fail();
    });
    stream_.async_handshake(ssl::stream_base::client, [self = shared_from_this()](const error_code& error) {
        if (self->closed_) return;
        if (error) return self->fail();
        self->connectTimer_.cancel();
        // Set before the listener is told, so that a write made inside transportSecured already
        // goes through TLS.
        self->secured_ = true;
        if (self->listener_) self->listener_->transportSecured();
    });
}

// reading_ is never reset, so a second call does nothing and at most one read is pending on
// readBuffer_.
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
        // The next read overwrites readBuffer_, so it starts only after the listener has returned.
        // The listener may have closed the transport during that call.
        if (!self->closed_) self->readMore();
    };
    if (secured_) {
        stream_.async_read_some(asio::buffer(readBuffer_), std::move(handler));
    } else {
        stream_.next_layer().async_read_some(asio::buffer(readBuffer_), std::move(handler));
    }
}

// Bytes handed over during a write only join writes_; the write handler's call to writeNext picks
// them up. writeTimeout_ is shared, so the latest value given applies to the next timer armed.
void QvrnTlsTransport::write(Bytes bytes, platform::Clock::Duration timeout) {
    if (closed_) return;
    writes_.push_back(std::move(bytes));
    writeTimeout_ = timeout;
    if (writing_) return;
    writing_ = true;
    if (!secured_) return writeNext();
    // Once secured, what is written in one turn of the loop leaves as one record and one send:
    // the writing starts when the turn is over.
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
        // Tests the socket and not closed_, because close(true) sets closed_ while the queue still
        // has to be sent.
        if (!self->stream_.lowest_layer().is_open()) {
            self->writing_ = false;
            return;
        }
        self->writeNext();
    });
}

// Must run only while no write is outstanding: it replaces sending_, which has to stay untouched
// until the asynchronous write using it ends.
void QvrnTlsTransport::writeNext() {
    if (writes_.empty()) {
        writing_ = false;
        if (closeAfterWriting_) shutdownSocket();
        return;
    }
    writing_ = true;
    // Everything pending goes out together.
    if (writes_.size() == 1) {
        sending_ = std::move(writes_.front());
    } else {
        std::size_t size = 0;
        // Three pending writes of 11 bytes become one buffer of 33, reserved up front and filled
        // in the order of the calls.
        for (const auto& pending : writes_) size += pending.size();
        sending_.clear();
        sending_.reserve(size);
        for (const auto& pending : writes_) sending_.insert(sending_.end(), pending.begin(), pending.end());
    }
    writes_.clear();
    const uint64_t write = ++writesStarted_;
    // Does not look at closed_: after close(true) the loop must go on until writes_ is empty, when
    // writeNext closes the socket.
    auto handler = [self = shared_from_this(), write](const error_code& error, std::size_t) {
        self->writesEnded_ = write;
        self->writeTimer_.cancel();
        if (error) return self->fail();
        self->writeNext();
    };
    if (secured_) {
        asio::async_write(stream_, asio::buffer(sending_), std::move(handler));
    } else {
        asio::async_write(stream_.next_layer(), asio::buffer(sending_), std::move(handler));
    }
    // A write the socket takes at once has its completion queued already, ahead of this: the
    // time-out is armed only for a write still waiting for the peer. (Armed and cancelled for
    // every write, it would leave the loop's kernel timer set to wake it for nothing.)
    asio::post(stream_.get_executor(), [weak = weak_from_this(), write] {
        auto self = weak.lock();
        // Writes are numbered from 1 and run one at a time, so writesEnded_ >= write means that
        // this one has completed and needs no timer.
        if (!self || self->closed_ || self->writesEnded_ >= write) return;
        self->writeTimer_ = self->clock_.schedule(self->writeTimeout_, [weak] {
            if (auto self = weak.lock()) self->fail();
        });
    });
}

void QvrnTlsTransport::close(bool afterWriting) {
    listener_ = nullptr;
    if (closed_) return;
    closed_ = true;
    connectTimer_.cancel();
    // For a secured transport, writing_ is true from the call to write, before anything is sent,
    // so bytes queued in this same turn still go out.
    if (afterWriting && writing_) {
        closeAfterWriting_ = true;
    } else {
        shutdownSocket();
    }
}

// Closing the socket makes pending operations complete with an error; closed_, set first, keeps
// those completions from reporting again. The listener is copied and cleared before it is called,
// so nothing can be reported after the disconnection.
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
