#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "session/ZRStanza.h"
#include "tools/LocalHttpsSite.h"
#include "tools/LocalService.h"

namespace qv {

// Plays the service's ad side. After every login it pushes the banner configuration (module
// "banner_ads": the banner document and the partners the service supports) and the report
// settings (module "ads": where HTTP reports go and whether they are batched); it keeps every
// ad report and location the app writes on the ad stream, and can take that stream down and
// bring it back as the service does when its ad back end goes away; with a creative in its script
// it answers the app's server-to-server banner requests. HTTP reports arrive at an
// HTTPS endpoint of its own on 127.0.0.1 (a port the system picks, the certificate given):
// every POST is kept with its headers and body and answered with an empty 200. Runs on the
// io_context it is given; everything on that loop's thread.
class LocalAds : public LocalService::Feature {
public:
    static constexpr int8_t kAdStream = -3;
    // The largest request body taken; a longer one is answered 413 and not kept.
    static constexpr std::size_t kMaxBodySize = 256 * 1024;

    // The creative the service answers a server-to-server request with: the vendor, the
    // lifetime in seconds, the raw price, the page address it is rendered against and its HTML.
    struct Creative {
        std::string vendor;
        int64_t expiresIn = 600;
        int64_t rawECPM = 1;
        std::string baseURL;
        std::string html;
    };

    struct Script {
        // "base-banner_ads-json"; empty: the module carries no document.
        std::string bannerDocument;
        // "banner.ad.supported.adapters".
        std::string supportedPartners = "internal_vormelian_house_banners";
        // "adreport.batching.enabled"; none: left to the app's default.
        std::optional<bool> batching;
        bool pushAtLogin = true;
        // "base-interstitial_ads-json", pushed as the module "interstitial_ads"; empty: no module.
        std::string interstitialDocument{};
        // Answers every server-to-server request ("ad" of type "request") on the ad stream;
        // none: requests go unanswered.
        std::optional<Creative> creative{};
    };

    // A report stanza or location the app wrote on the ad stream.
    struct StreamReport {
        std::string name;  // "ad" or "loc"
        ZRStanza::Attributes attributes;
        std::string xml;
        std::string attribute(std::string_view key) const;
    };

    // One POST to the report endpoint.
    struct HttpReport {
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
        std::string body;
        std::optional<std::string> header(std::string_view name) const;
    };

    // None when the certificate or key cannot be loaded or no port can be bound.
    static std::shared_ptr<LocalAds> start(boost::asio::io_context& context, const std::string& certFile,
                                           const std::string& keyFile, Script script);
    ~LocalAds() override;
    LocalAds(const LocalAds&) = delete;
    LocalAds& operator=(const LocalAds&) = delete;

    uint16_t port() const { return site_->port(); }
    // "https://<host>:<port>/", what "q15.http" is set to.
    std::string reportURL(const std::string& host = "127.0.0.1") const;

    void loggedIn(LocalService::Connection& connection) override;
    void received(LocalService::Connection& connection, int8_t stream, const ZRStanza& stanza) override;

    // Pushes both modules as the script says now.
    void push(LocalService::Connection& connection);
    // The ad stream goes down ("reconnecting") and comes back ("ready").
    void takeStreamDown(LocalService::Connection& connection);
    void bringStreamUp(LocalService::Connection& connection);

    // How many "ad" reports on the stream had the action `action` ("action_type").
    std::size_t streamReportsOf(std::string_view action) const;

    Script script;
    int pushes = 0;
    std::vector<StreamReport> streamReports;
    std::vector<HttpReport> httpReports;
    // Connections to the endpoint that ended before a request came: the client refused the
    // certificate in the handshake, or after it (a name it does not match).
    int refusedConnections = 0;

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    LocalAds(ConstructionKey, Script script) : script(std::move(script)) {}

private:
    std::unique_ptr<LocalHttpsSite> site_;
};

}  // namespace qv
