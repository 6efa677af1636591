/*
 * Plays the ad service to an app under test and records what the app sends back. A login leads to
 * a push of configuration lines built from the script, and one of those lines points the app at
 * the HTTPS endpoint opened in start. Reports then come in by two routes, stanzas through received
 * and POSTs through the site's handler, and each route appends to its own list for tests to read.
 * The script is read anew at each push and each request, so a change to it takes effect from the
 * next one.
 */
#include "tools/LocalAds.h"

#include <algorithm>
#include <cctype>

namespace qv {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lowerCased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// One configuration line; a line break in the value is written as the two characters "\n".
std::string configurationLine(std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    // A real line break would end the entry early, so the value must stay on one line: "a", CR,
    // LF, "b" becomes a\nb with a literal backslash, and the CR is dropped.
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

// A missing attribute reads the same as an empty one, so asking for vendor "" also finds reports
// that carry no vendor.
std::string LocalAds::StreamReport::attribute(std::string_view key) const {
    const std::string* value = attributes.find(key);
    return value ? *value : std::string();
}

// Only the name asked for is lower-cased here; the match relies on the stored names being
// lower-cased already. If a field repeats, the first one is returned.
std::optional<std::string> LocalAds::HttpReport::header(std::string_view name) const {
    const std::string key = lowerCased(name);
    for (const auto& [field, value] : headers) {
        if (field == key) return value;
    }
    return std::nullopt;
}

std::shared_ptr<LocalAds> LocalAds::start(boost::asio::io_context& context, const std::string& certFile,
                                          const std::string& keyFile, Script script) {
    auto ads = std::make_shared<LocalAds>(ConstructionKey(), std::move(script));
    // The handlers hold a plain pointer because the object owns the site; a shared_ptr in them
    // would form a cycle and keep both alive.
    ads->site_ = LocalHttpsSite::start(
        context, certFile, keyFile,
        [owner = ads.get()](const LocalHttpsSite::Request& request) {
            // Other methods are turned away before anything is recorded, so httpReports holds
            // POSTs only.
            if (request.method != "POST") return LocalHttpsSite::Reply{405};
            HttpReport report{request.target, {request.headers.begin(), request.headers.end()},
                              std::string(request.body.begin(), request.body.end())};
            owner->httpReports.push_back(std::move(report));
            return LocalHttpsSite::Reply{200};
        },
        kMaxBodySize, [owner = ads.get()] { ++owner->refusedConnections; });
    if (!ads->site_) return nullptr;
    return ads;
}

LocalAds::~LocalAds() = default;

std::string LocalAds::reportURL(const std::string& host) const { return site_->url(host, "/"); }

void LocalAds::loggedIn(LocalService::Connection& connection) {
    if (script.pushAtLogin) push(connection);
}

void LocalAds::received(LocalService::Connection& connection, int8_t stream, const ZRStanza& stanza) {
    if (stream != kAdStream || (stanza.name() != "ad" && stanza.name() != "loc")) return;
    streamReports.push_back({stanza.name(), stanza.attributes(), stanza.description()});
    // This refers into the vector, so it is valid only until the next report is appended.
    const auto& request = streamReports.back();
    // The request is already recorded by now, so it can be counted even when no creative is there
    // to answer it.
    if (request.name != "ad" || request.attribute("type") != "request" || !script.creative) return;
    const auto& creative = *script.creative;
    auto reply = ZRStanza::initWithName("ad");
    reply->addAttributeNamed("type", std::string("result"));
    reply->addAttributeNamed("vendor", creative.vendor);
    // Echoes the request's id so that the answer can be matched to its request.
    reply->addAttributeNamed("id", request.attribute("id"));
    reply->addAttributeNamed("expires-in", std::to_string(creative.expiresIn));
    reply->addAttributeNamed("raw-eCPM", std::to_string(creative.rawECPM));
    if (!creative.baseURL.empty()) reply->addAttributeNamed("base-url", creative.baseURL);
    reply->setText(creative.html);
    connection.sendStanza(kAdStream, reply->description());
}

void LocalAds::push(LocalService::Connection& connection) {
    std::string banners;
    if (!script.bannerDocument.empty()) banners += configurationLine("base-banner_ads-json", script.bannerDocument);
    banners += configurationLine("banner.ad.supported.adapters", script.supportedPartners);
    std::string reports = configurationLine("q15.http", reportURL());
    // Tests whether a value is set, not whether it is true: an explicit false is sent as "false",
    // while none sends no line.
    if (script.batching) reports += configurationLine("adreport.batching.enabled", *script.batching ? "true" : "false");
    // Raised before the tag is made, so the first push is "v1" and the next "v2". The modules of
    // one push share a tag, and the count runs across connections, so no later push repeats it.
    ++pushes;
    const std::string tag = "v" + std::to_string(pushes);
    connection.pushConfiguration("ads", tag, reports);
    connection.pushConfiguration("banner_ads", tag, banners);
    if (!script.interstitialDocument.empty()) {
        connection.pushConfiguration("interstitial_ads", tag,
                                     configurationLine("base-interstitial_ads-json", script.interstitialDocument));
    }
}

// Only tells the app that the stream is down; received goes on recording whatever still arrives on
// it.
void LocalAds::takeStreamDown(LocalService::Connection& connection) {
    connection.sendStanza(kAdStream, "<connection state=\"reconnecting\"/>");
}

void LocalAds::bringStreamUp(LocalService::Connection& connection) { connection.declareReady(kAdStream); }

// Locations are left out, and so are banner requests unless their action_type matches.
std::size_t LocalAds::streamReportsOf(std::string_view action) const {
    return static_cast<std::size_t>(std::count_if(streamReports.begin(), streamReports.end(), [&](const StreamReport& report) {
        return report.name == "ad" && report.attribute("action_type") == action;
    }));
}

}  // namespace qv
