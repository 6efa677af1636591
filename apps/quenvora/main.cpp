// The app as a headless program: starts the main run loop, connects to the service, logs in and
// keeps the link alive, and stops cleanly on SIGINT or SIGTERM, or by itself after --run-for
// seconds.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/signal_set.hpp>

#include "apps/quenvora/AppSession.h"
#include "platform/Runtime.h"
#include "session/CUtilHTTPRequest.h"
#include "session/QBTracker.h"
#include "session/SKReachability.h"

namespace {

constexpr const char* kUsage =
    "usage: quenvora [--service-host HOST --service-port PORT | --fallback-host HOST] [--service-domain DOMAIN]\n"
    "                [--ca-file FILE] [--app-group FOLDER] [--username NAME] [--run-for SECONDS]\n";

std::optional<long> number(const char* text, long low, long high) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qv;
    using namespace qv::platform;

    AppSession::Options options;
    double runFor = 0;  // seconds; 0 runs until a signal
    // Every option takes a value: read them in pairs.
    for (int i = 1; i < argc; i += 2) {
        std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = value != nullptr;
        if (!ok) {
        } else if (arg == "--run-for") {
            runFor = std::atof(value);
        } else if (arg == "--service-host") {
            options.serviceHost = value;
        } else if (arg == "--service-port") {
            auto port = number(value, 1, 65535);
            ok = port.has_value();
            if (ok) options.servicePort = static_cast<uint16_t>(*port);
        } else if (arg == "--service-domain") {
            options.serviceDomain = value;
        } else if (arg == "--fallback-host") {
            options.fallbackHost = value;
        } else if (arg == "--ca-file") {
            options.caFile = value;
        } else if (arg == "--app-group") {
            options.appGroupFolder = value;
        } else if (arg == "--username") {
            options.username = value;
        } else {
            ok = false;
        }
        if (!ok) {
            std::cerr << kUsage;
            return 2;
        }
    }

    // The container folder must be named before anything reaches the shared one.
    AppGroupContainer::setSharedFolder(options.appGroupFolder);
    Runtime& runtime = Runtime::shared();
    auto log = [](const std::string& line) { std::cout << "quenvora: " << line << std::endl; };
    AresSrvResolver dns(runtime.mainQueue);
    // Reachability starts before the connection, which reads it.
    SKReachability::shared();
    auto made = AppSession::create(
        AppSession::Parts{runtime, CUtilDeviceProfile::shared(), ApplicationState::shared(), &dns,
                          XmppAccountArchive::shared(),
                          [](const HttpRequest& request, CUtilHTTPRequest::SendCompletion completion) {
                              CUtilHTTPRequest::sendRequest(request, std::move(completion));
                          },
                          log},
        options);
    if (!made.session) {
        std::cerr << "quenvora: " << made.error << "\n";
        return 1;
    }
    QBTracker::setSharedSettings(made.session->trackerSettings());

    boost::asio::signal_set signals(runtime.mainQueue.context(), SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { runtime.mainQueue.stop(); });
    TimerHandle stopTimer;
    if (runFor > 0) stopTimer = runtime.clock.schedule(seconds(runFor), [&] { runtime.mainQueue.stop(); });

    log("started");
    made.session->start();
    runtime.mainQueue.run();
    made.session->stop();
    made.session.reset();
    log("stopped");
    return 0;
}
