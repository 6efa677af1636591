#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "platform/Bytes.h"
#include "tools/LocalHttpsSite.h"

namespace qv {

// The service's voicemail file host over HTTPS on loopback: GET of a stored path answers the
// scripted audio or transcript, anything else 404. Keeps what was asked of it. Runs on the loop
// it is given.
class LocalVoicemailFiles {
public:
    static std::unique_ptr<LocalVoicemailFiles> start(boost::asio::io_context& context, const std::string& certFile,
                                                      const std::string& keyFile);

    uint16_t port() const { return site_->port(); }
    // "https://<host>:<port><path>".
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return site_->url(host, path);
    }

    // Files by path ("/vm/u1/vm1.mp3").
    std::map<std::string, Bytes> files;
    // Every request that reached the site.
    std::vector<LocalHttpsSite::Request> requests;

private:
    std::unique_ptr<LocalHttpsSite> site_;
};

}  // namespace qv
