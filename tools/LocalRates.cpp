/*
 * Serves the rates through a site whose handler reads ratesFile at each request, so the file can
 * be changed while the site runs. Requests answered with 404 are counted too.
 */
#include "tools/LocalRates.h"

namespace qv {

std::unique_ptr<LocalRates> LocalRates::start(boost::asio::io_context& context, const std::string& certFile,
                                              const std::string& keyFile) {
    auto rates = std::make_unique<LocalRates>(ConstructionKey());
    // The handler keeps a plain pointer to the object, whose address stays the same when the
    // returned unique_ptr is moved.
    rates->site_ = LocalHttpsSite::start(context, certFile, keyFile, [owner = rates.get()](const LocalHttpsSite::Request& request) {
        ++owner->requests;
        const bool found = request.method == "GET" && request.target == "/countries.js";
        const std::string body = found ? owner->ratesFile : std::string("not found");
        return LocalHttpsSite::Reply{found ? 200 : 404, Bytes(body.begin(), body.end()), "application/javascript"};
    });
    if (!rates->site_) return nullptr;
    return rates;
}

LocalRates::~LocalRates() = default;

std::string LocalRates::ratesURL(const std::string& host) const { return site_->url(host, "/countries.js"); }

}  // namespace qv
