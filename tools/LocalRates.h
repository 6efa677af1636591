#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "tools/LocalHttpsSite.h"

namespace qv {

// Plays the service's web site for the calling rates: HTTPS on 127.0.0.1 (a port the system
// picks) with the given certificate, answering GET "/countries.js" with the scripted rates
// file and anything else with 404. One request per connection. Runs on the io_context it is
// given, on that loop's thread.
class LocalRates {
public:
    // None when the certificate or key cannot be loaded or no port can be bound.
    static std::unique_ptr<LocalRates> start(boost::asio::io_context& context, const std::string& certFile,
                                             const std::string& keyFile);
    ~LocalRates();
    LocalRates(const LocalRates&) = delete;
    LocalRates& operator=(const LocalRates&) = delete;

    uint16_t port() const { return site_->port(); }
    // "https://<host>:<port>/countries.js".
    std::string ratesURL(const std::string& host = "127.0.0.1") const;

    // The file served.
    std::string ratesFile = "var countries = [];";
    int requests = 0;

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    explicit LocalRates(ConstructionKey) {}

private:
    std::unique_ptr<LocalHttpsSite> site_;
};

}  // namespace qv
