#include "tools/LocalAds.h"

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace qv {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t kMaxHeadSize = 16 * 1024;

std::string lowerCased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// One configuration line; a line break in the value is written as the two characters "\n".
std::string configurationLine(std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    for (char c : value) {
        if (c == '\n') {
            line += "\\n";
        } else if (c != '\r') {
            line += c;
        }
    }
    line += '\n';
    return line;
}

}  // namespace

std::string LocalAds::StreamReport::attribute(std::string_view key) const {
    const std::string* value = attributes.find(key);
    return value ? *value : std::string();
}

std::optional<std::string> LocalAds::HttpReport::header(std::string_view name) const {
    const std::string key = lowerCased(name);
    for (const auto& [field, value] : headers) {
        if (field == key) return value;
    }
    return std::nullopt;
}

// One connection to the report endpoint: handshake, the request head (bounded), the body its
// length announces (bounded), one answer, close.
class LocalAds::Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(tcp::socket socket, ssl::context& tls, LocalAds& owner, std::weak_ptr<bool> alive)
        : stream_(std::move(socket), tls), owner_(owner), alive_(std::move(alive)), buffer_(kMaxHeadSize + kMaxBodySize) {}

    void run() {
        auto self = shared_from_this();
        stream_.async_handshake(ssl::stream_base::server, [self](const error_code& error) {
            if (!self->alive_.lock()) return;
            if (error) {
                ++self->owner_.refusedConnections;
                return;
            }
            self->readHead();
        });
    }

private:
    void readHead() {
        auto self = shared_from_this();
        asio::async_read_until(stream_, buffer_, "\r\n\r\n", [self](const error_code& error, std::size_t headSize) {
            if (!self->alive_.lock()) return;
            if (error) {
                if (self->buffer_.size() == 0) ++self->owner_.refusedConnections;
                return;
            }
            if (headSize > kMaxHeadSize) return self->answer("431 Request Header Fields Too Large");
            self->parseHead(headSize);
        });
    }

    void parseHead(std::size_t headSize) {
        std::string head(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + headSize);
        buffer_.consume(headSize);
        std::string_view rest = head;
        const auto lineEnd = rest.find("\r\n");
        std::istringstream requestLine{std::string(rest.substr(0, lineEnd))};
        std::string method;
        requestLine >> method >> report_.target;
        rest.remove_prefix(lineEnd + 2);
        std::size_t length = 0;
        while (!rest.empty()) {
            const auto end = rest.find("\r\n");
            const std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            std::string name = lowerCased(trimmed(line.substr(0, colon)));
            const std::string_view value = trimmed(line.substr(colon + 1));
            if (name == "content-length") {
                const auto parsed = std::from_chars(value.data(), value.data() + value.size(), length);
                if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size())
                    return answer("400 Bad Request");
            }
            report_.headers.emplace_back(std::move(name), std::string(value));
        }
        if (method != "POST") return answer("405 Method Not Allowed");
        if (length > kMaxBodySize) return answer("413 Content Too Large");
        readBody(length);
    }

    void readBody(std::size_t length) {
        const std::size_t buffered = buffer_.size();
        if (buffered >= length) return keep(length);
        auto self = shared_from_this();
        asio::async_read(stream_, buffer_, asio::transfer_exactly(length - buffered),
                         [self, length](const error_code& error, std::size_t) {
                             if (error || !self->alive_.lock()) return;
                             self->keep(length);
                         });
    }

    void keep(std::size_t length) {
        report_.body.assign(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + length);
        owner_.httpReports.push_back(std::move(report_));
        answer("200 OK");
    }

    void answer(std::string_view status) {
        reply_ = "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        auto self = shared_from_this();
        asio::async_write(stream_, asio::buffer(reply_), [self](const error_code&, std::size_t) {
            self->stream_.async_shutdown([self](const error_code&) {});
        });
    }

    ssl::stream<tcp::socket> stream_;
    LocalAds& owner_;
    std::weak_ptr<bool> alive_;
    asio::streambuf buffer_;
    HttpReport report_;
    std::string reply_;
};

std::shared_ptr<LocalAds> LocalAds::start(asio::io_context& context, const std::string& certFile,
                                          const std::string& keyFile, Script script) {
    auto ads = std::make_shared<LocalAds>(ConstructionKey(), std::move(script));
    ads->listener_ = LocalTlsListener::start(
        context, certFile, keyFile,
        [owner = ads.get(), alive = std::weak_ptr<bool>(ads->alive_)](tcp::socket socket, ssl::context& tls) {
            if (alive.lock()) std::make_shared<Exchange>(std::move(socket), tls, *owner, alive)->run();
        });
    if (!ads->listener_) return nullptr;
    return ads;
}

LocalAds::~LocalAds() { alive_.reset(); }

std::string LocalAds::reportURL(const std::string& host) const { return listener_->url(host, "/"); }

void LocalAds::loggedIn(LocalService::Connection& connection) {
    if (script.pushAtLogin) push(connection);
}

void LocalAds::received(LocalService::Connection&, int8_t stream, const ZRStanza& stanza) {
    if (stream != kAdStream || (stanza.name() != "ad" && stanza.name() != "loc")) return;
    streamReports.push_back({stanza.name(), stanza.attributes(), stanza.description()});
}

void LocalAds::push(LocalService::Connection& connection) {
    std::string banners;
    if (!script.bannerDocument.empty()) banners += configurationLine("base-banner_ads-json", script.bannerDocument);
    banners += configurationLine("banner.ad.supported.adapters", script.supportedPartners);
    std::string reports = configurationLine("q15.http", reportURL());
    if (script.batching) reports += configurationLine("adreport.batching.enabled", *script.batching ? "true" : "false");
    ++pushes;
    const std::string tag = "v" + std::to_string(pushes);
    connection.pushConfiguration("ads", tag, reports);
    connection.pushConfiguration("banner_ads", tag, banners);
}

void LocalAds::takeStreamDown(LocalService::Connection& connection) {
    connection.sendStanza(kAdStream, "<connection state=\"reconnecting\"/>");
}

void LocalAds::bringStreamUp(LocalService::Connection& connection) { connection.declareReady(kAdStream); }

std::size_t LocalAds::streamReportsOf(std::string_view action) const {
    return static_cast<std::size_t>(std::count_if(streamReports.begin(), streamReports.end(), [&](const StreamReport& report) {
        return report.name == "ad" && report.attribute("action_type") == action;
    }));
}

}  // namespace qv
