#include "tools/LocalService.h"

#include <boost/asio/write.hpp>

#include "foundation/Gzip.h"

namespace qv {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;

std::unique_ptr<LocalService> LocalService::start(asio::io_context& context, const std::string& certFile,
                                                  const std::string& keyFile, uint16_t port) {
    auto tls = std::make_unique<ssl::context>(ssl::context::tls_server);
    error_code error;
    tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3, error);
    tls->use_certificate_chain_file(certFile, error);
    if (!error) tls->use_private_key_file(keyFile, ssl::context::pem, error);
    if (error) return nullptr;

    std::unique_ptr<LocalService> service(new LocalService(context, std::move(tls)));
    asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    service->acceptor_.open(endpoint.protocol(), error);
    if (!error) service->acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) service->acceptor_.bind(endpoint, error);
    if (!error) service->acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) return nullptr;
    service->port_ = service->acceptor_.local_endpoint(error).port();
    if (error) return nullptr;
    service->accept();
    return service;
}

LocalService::LocalService(asio::io_context& context, std::unique_ptr<ssl::context> tls)
    : tls_(std::move(tls)),
      acceptor_(context),
      handlers_(std::make_shared<std::map<int16_t, InvocationHandler>>()),
      alive_(std::make_shared<bool>(true)) {}

LocalService::~LocalService() {
    error_code ignored;
    acceptor_.close(ignored);
    for (auto& connection : connections_) connection->close();
}

void LocalService::setHandler(int16_t callType, InvocationHandler handler) {
    (*handlers_)[callType] = std::move(handler);
}

void LocalService::accept() {
    acceptor_.async_accept([this, alive = std::weak_ptr<bool>(alive_)](const error_code& error,
                                                                       asio::ip::tcp::socket socket) {
        if (alive.expired() || error == asio::error::operation_aborted) return;
        if (!error) {
            auto connection = std::make_shared<Connection>(std::move(socket), *tls_, handlers_);
            connections_.push_back(connection);
            connection->begin();
        }
        accept();
    });
}

LocalService::Connection::Connection(asio::ip::tcp::socket socket, ssl::context& tls,
                                     std::shared_ptr<std::map<int16_t, InvocationHandler>> handlers)
    : stream_(std::move(socket), tls), handlers_(std::move(handlers)) {}

void LocalService::Connection::begin() {
    stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](const error_code& error) {
        if (!self->open_) return;
        if (error) return self->close();
        self->secured_ = true;
        self->readMore();
        self->writeNext();
    });
}

void LocalService::Connection::readMore() {
    if (!open_ || stalled_) return;
    stream_.async_read_some(asio::buffer(readBuffer_), [self = shared_from_this()](const error_code& error,
                                                                                   std::size_t count) {
        if (!self->open_ || self->stalled_) return;
        if (error) return self->close();
        self->process(std::span<const uint8_t>(self->readBuffer_.data(), count));
        self->readMore();
    });
}

void LocalService::Connection::process(std::span<const uint8_t> bytes) {
    while (!bytes.empty() && open_ && !stalled_) {
        auto step = reader_.consume(bytes);
        bytes = bytes.subspan(step.consumed);
        if (step.status == QvrnFrameReader::Status::malformed) return close();
        if (step.status == QvrnFrameReader::Status::frame) handleFrame(reader_.header(), reader_.takePayload());
    }
}

void LocalService::Connection::handleFrame(const QvrnFrameHeader& header, Bytes payload) {
    bool first = received_.empty();
    received_.push_back({header, payload});
    if (first && !authorize(header, payload)) return close();
    if (header.messageType != QvrnFrame::kInvocation) return;

    auto handler = handlers_->find(header.callType);
    if (handler != handlers_->end() && handler->second) {
        handler->second(*this, header.callType, first ? bytesOf(*loginDocument_) : payload);
    }
    if (!open_) return;
    if (auto ack = QvrnFrame::dataForMessage(QvrnFrame::kAcknowledgement, header.callType, header.invocationId)) {
        sendRaw(std::move(*ack));
    }
}

bool LocalService::Connection::authorize(const QvrnFrameHeader& header, const Bytes& payload) {
    if (header.messageType != QvrnFrame::kInvocation || header.callType != kAuthorizationCallType ||
        header.invocationId != 0) {
        return false;
    }
    auto document = gzipInflate(payload);
    if (!document) return false;
    loginDocument_ = textOf(*document);
    return true;
}

void LocalService::Connection::invoke(int16_t callType, std::span<const uint8_t> payload) {
    if (auto frame = QvrnFrame::dataForMessage(QvrnFrame::kInvocation, callType, nextInvocationId_++, payload)) {
        sendRaw(std::move(*frame));
    }
}

void LocalService::Connection::sendRaw(Bytes bytes) {
    if (!open_) return;
    writes_.push_back(std::move(bytes));
    writeNext();
}

void LocalService::Connection::writeNext() {
    if (!open_ || !secured_ || writing_ || writes_.empty()) return;
    if (stalled_ && writesStarted_ >= writesAllowed_) return;
    writing_ = true;
    ++writesStarted_;
    asio::async_write(stream_, asio::buffer(writes_.front()), [self = shared_from_this()](const error_code& error,
                                                                                          std::size_t) {
        self->writing_ = false;
        if (!self->open_) return;
        if (error) return self->close();
        self->writes_.pop_front();
        self->writeNext();
    });
}

void LocalService::Connection::drop() { close(); }

void LocalService::Connection::stall() {
    if (stalled_) return;
    stalled_ = true;
    writesAllowed_ = writesStarted_ + writes_.size() - (writing_ ? 1 : 0);
}

void LocalService::Connection::sendPartialFrame(int16_t callType, std::span<const uint8_t> payload,
                                                std::size_t count) {
    auto frame = QvrnFrame::dataForMessage(QvrnFrame::kInvocation, callType, nextInvocationId_++, payload);
    if (!frame) return;
    frame->resize(std::min(count, frame->size()));
    sendRaw(std::move(*frame));
    stall();
}

void LocalService::Connection::sendMalformedHeader() {
    QvrnFrameHeader header{QvrnFrame::kInvocation, 2, nextInvocationId_++, 0};
    Bytes bytes(QvrnFrame::kHeaderSize);
    QvrnFrame::writeHeader(header, bytes.data());
    bytes[11] = 0x7F;
    bytes[12] = bytes[13] = bytes[14] = 0xFF;
    sendRaw(std::move(bytes));
}

void LocalService::Connection::close() {
    if (!open_) return;
    open_ = false;
    error_code ignored;
    stream_.lowest_layer().close(ignored);
}

}  // namespace qv
