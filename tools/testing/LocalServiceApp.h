#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apps/quenvora/HeadlessApp.h"
#include "platform/testing/TestRuntime.h"
#include "session/AppWorld.h"
#include "session/XmppVCardInfo.h"

namespace qv::testing {

// The options of an app that talks to a local service on loopback: the domain "service.test"
// at 127.0.0.1 on `port`, trusting only the roots in `caFile`, with the app-group container at
// `folder` and the private folder inside it.
inline HeadlessApp::Options localServiceOptions(uint16_t port, const std::string& caFile,
                                                const std::filesystem::path& folder) {
    HeadlessApp::Options options;
    options.hub.serviceDomain = "service.test";
    options.hub.serviceHost = "127.0.0.1";
    options.hub.servicePort = port;
    options.caFile = caFile;
    options.appGroupFolder = folder;
    options.privateFolder = folder / "private";
    return options;
}

// What every such app's parts share: the test's own archive, timers and endpoint table, no
// service-settings download and a network that is always reachable.
inline void useLocalServiceParts(HeadlessApp::Parts& parts, std::shared_ptr<XmppAccountArchive> archive,
                                 NamedTimers& timers, EndpointRegistry& endpoints) {
    parts.archive = std::move(archive);
    parts.sendRequest = [](const platform::HttpRequest&, CUtilHTTPRequest::SendCompletion) {};
    parts.isReachable = [] { return true; };
    parts.timers = &timers;
    parts.endpoints = &endpoints;
}

// What each app instance of a test has of its own (they would be processes of their own): its
// app-group folder, a notification centre, timers and an endpoint table; the loop, the clock and
// the randomness are the test's.
struct AppInstance {
    std::filesystem::path folder;
    std::unique_ptr<platform::NotificationCenter> center;
    std::unique_ptr<platform::Runtime> runtime;
    std::unique_ptr<NamedTimers> timers;
    std::unique_ptr<EndpointRegistry> endpoints;

    // Fresh parts, in a new folder at `path` (an old one there is removed).
    void makeParts(platform::testing::TestRuntime& rt, std::filesystem::path path) {
        folder = std::move(path);
        std::filesystem::remove_all(folder);
        center = std::make_unique<platform::NotificationCenter>(rt.loop);
        runtime = std::make_unique<platform::Runtime>(platform::Runtime{rt.loop, rt.clock, *center, rt.random});
        timers = std::make_unique<NamedTimers>(*runtime);
        endpoints = std::make_unique<EndpointRegistry>();
    }
};

// An app instance that keeps every line its app logs, on a network the test can take away.
struct LoggingAppInstance : AppInstance {
    std::vector<std::string> log;
    // What the app's reachability checks answer; a test that changes it posts the change.
    bool reachable = true;

    // Parts on the test's device, state and analytics, with the local service's parts, logging here.
    HeadlessApp::Parts parts(CUtilDeviceProfile& device, ApplicationState& state, platform::AnalyticsSdk& analytics,
                             platform::CrashReportLog& crashLog, std::shared_ptr<XmppAccountArchive> archive) {
        HeadlessApp::Parts made{*runtime, device, state, analytics, crashLog};
        useLocalServiceParts(made, std::move(archive), *timers, *endpoints);
        made.isReachable = [this] { return reachable; };
        made.log = [this](const std::string& line) { log.push_back(line); };
        return made;
    }
    bool logged(const std::string& text) const {
        for (const auto& line : log) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

// The signed-in account's number; empty before the profile came.
inline std::string phoneNumberOf(HeadlessApp& app) {
    auto profile = app.hub()->account() ? app.hub()->account()->vCardInfo() : nullptr;
    return profile ? profile->phoneNumber() : std::string();
}

// Signed in, with the main stream up.
inline bool signedInAndReady(HeadlessApp& app) {
    return !phoneNumberOf(app).empty() && app.hub()->world() && app.hub()->world()->stream()->isReady();
}

}  // namespace qv::testing
