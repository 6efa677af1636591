#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ads/AdContext.h"
#include "ads/reporting/AdStanzaHandlers.h"
#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

namespace qv::testing {

// The ad subsystem's world for one test: a virtual-time runtime, its own preferences and
// service configuration in a temporary folder, a phone's device facts, the ad stream on a fake
// connection with the ad handlers on it, and an HTTP sender that records every request and
// answers it at once. Settings are changed with `configure("key=value")`.
struct AdTestContext {
    struct Request {
        platform::HttpRequest request;
        platform::Clock::TimePoint sentAt;
        std::string body() const { return std::string(request.body.begin(), request.body.end()); }
        std::optional<std::string> header(std::string_view name) const {
            for (const auto& [key, value] : request.headers) {
                if (key == name) return value;
            }
            return std::nullopt;
        }
    };

    explicit AdTestContext(DeviceInfo info = phone())
        : folder(makeFolder()),
          suite(folder, "group.com.vormelian.main"),
          standard(folder, "standard"),
          state(VormelianState::Parts{rt.runtime, suite, standard, folder, std::string(kVendor), "1.0"}),
          settings(ServerSettings::create(
              ServerSettings::Parts{rt.runtime, standard, [](const auto&, auto) {}, "1.0", "iphone"})),
          device(std::move(info), rt.clock),
          timers(rt.runtime),
          context(AdContext::Parts{rt.runtime, *settings, state, applicationState, device, timers,
                                   [this] { return profile; }, {}, [this] { return trackingAllowed; },
                                   [this] { return reachable; }, [this] { return userAgent; }, &standard}),
          stream(rt.runtime, AdWorld::kStreamIndex),
          world(std::make_shared<AdWorld>(stream.stream)) {}

    ~AdTestContext() { std::filesystem::remove_all(folder); }

    // Installs the ad handlers on the world (the location source is optional).
    void installHandlers(std::shared_ptr<AdLocationSource> locations = nullptr) {
        handlers = AdStanzaHandlers::install(*world, context, sender(), std::move(locations));
    }
    HttpAdReporter::Sender sender() {
        return [this](platform::HttpRequest request, platform::HttpCompletion completion) {
            requests.push_back({std::move(request), rt.clock.now()});
            completion(platform::HttpResult{platform::HttpResponse{200}, std::nullopt});
        };
    }
    void configure(std::string_view lines) { settings->parse(lines); }

    // The value of `attribute` in each banner report written on the stream so far, in order.
    std::vector<std::string> reported(std::string_view attribute = "action_type") const {
        std::vector<std::string> values;
        const std::string key = " " + std::string(attribute) + "=\"";
        for (const auto& text : stream.sent()) {
            if (!text.starts_with("<ad ")) continue;
            const auto start = text.find(key);
            if (start == std::string::npos) continue;
            const auto from = start + key.size();
            values.push_back(text.substr(from, text.find('"', from) - from));
        }
        return values;
    }
    // The actions reported since the last call.
    std::vector<std::string> newReports() {
        auto all = reported();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
        seen = all.size();
        return fresh;
    }
    std::size_t seen = 0;
    void setProfile(std::string_view attributes) {
        auto element = ZRStanza::initWithName("sip-vCard");
        std::string_view rest = attributes;
        // "name=value;name=value"
        while (!rest.empty()) {
            const auto end = rest.find(';');
            const auto pair = rest.substr(0, end);
            const auto equals = pair.find('=');
            element->addAttributeNamed(pair.substr(0, equals), std::string(pair.substr(equals + 1)));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        profile = XmppVCardInfo::initWithStanza(element);
    }

    static DeviceInfo phone() {
        DeviceInfo info;
        info.identifierForVendor = kVendor;
        info.advertisingIdentifier = "AD000000-0000-4000-8000-000000000001";
        info.advertisingTrackingEnabled = true;
        info.carrierNames = {"Carrier"};
        return info;
    }
    static std::filesystem::path makeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-ads-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }

    static constexpr const char* kVendor = "6B1D0C9E-0000-4000-8000-00000000AB01";

    platform::testing::TestRuntime rt;
    std::filesystem::path folder;
    platform::UserDefaults suite;
    platform::UserDefaults standard;
    VormelianState state;
    std::shared_ptr<ServerSettings> settings;
    CUtilDeviceProfile device;
    ApplicationState applicationState;
    NamedTimers timers;
    std::shared_ptr<const XmppVCardInfo> profile;
    bool trackingAllowed = true;
    bool reachable = true;
    // The web view's user agent; none unless a test sets it.
    std::optional<std::string> userAgent;
    AdContext context;
    StreamUnderTest stream;
    std::shared_ptr<AdWorld> world;
    std::shared_ptr<AdStanzaHandlers> handlers;
    std::vector<Request> requests;
};

}  // namespace qv::testing
