// The local service as a program: plays the service's end of the app's connection on
// 127.0.0.1 until SIGINT or SIGTERM. Prints the port it listens on, alone on a line, then one
// line on standard error for every login it accepts.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include <boost/asio/signal_set.hpp>

#include "platform/RunLoop.h"
#include "tools/LocalService.h"

int main(int argc, char** argv) {
    std::string certFile;
    std::string keyFile;
    long port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--cert" && i + 1 < argc) {
            certFile = argv[++i];
        } else if (arg == "--key" && i + 1 < argc) {
            keyFile = argv[++i];
        } else if (arg == "--port" && i + 1 < argc) {
            port = std::strtol(argv[++i], nullptr, 10);
        } else {
            certFile.clear();
            break;
        }
    }
    if (certFile.empty() || keyFile.empty() || port < 0 || port > 65535) {
        std::cerr << "usage: qv-local-service --cert FILE --key FILE [--port N]\n";
        return 2;
    }

    qv::platform::RunLoop loop;
    auto service = qv::LocalService::start(loop.context(), certFile, keyFile, static_cast<uint16_t>(port));
    if (!service) {
        std::cerr << "qv-local-service: cannot load the certificate and key or listen on port " << port << "\n";
        return 1;
    }
    service->setHandler(qv::LocalService::kAuthorizationCallType,
                        [](qv::LocalService::Connection& connection, int16_t, const qv::Bytes&) {
                            const auto& login = *connection.login();
                            std::cerr << "qv-local-service: login of " << (login.username.empty() ? "(no account)" : login.username)
                                      << ", " << (login.mainStreamIndex ? 1 : 0) + login.elementalStreams.size()
                                      << " stream(s) declared ready" << std::endl;
                        });
    boost::asio::signal_set signals(loop.context(), SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { loop.stop(); });

    std::cout << service->port() << std::endl;
    loop.run();
    return 0;
}
