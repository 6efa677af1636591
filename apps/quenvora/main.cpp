// The app as a headless program: starts the main run loop, does its start-up work and stops
// cleanly on SIGINT or SIGTERM, or by itself after --run-for seconds.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include <boost/asio/signal_set.hpp>

#include "platform/Runtime.h"

int main(int argc, char** argv) {
    using namespace qv::platform;
    double runFor = 0;  // seconds; 0 runs until a signal
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--run-for" && i + 1 < argc) {
            runFor = std::atof(argv[++i]);
        } else {
            std::cerr << "usage: quenvora [--run-for SECONDS]\n";
            return 2;
        }
    }

    Runtime& runtime = Runtime::shared();
    boost::asio::signal_set signals(runtime.mainQueue.context(), SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { runtime.mainQueue.stop(); });
    TimerHandle stopTimer;
    if (runFor > 0) stopTimer = runtime.clock.schedule(seconds(runFor), [&] { runtime.mainQueue.stop(); });

    std::cout << "quenvora: started" << std::endl;
    runtime.mainQueue.run();
    std::cout << "quenvora: stopped" << std::endl;
    return 0;
}
