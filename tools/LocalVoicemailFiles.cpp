/*
 * Serves voicemail files from a map that is looked up at each request, so entries added after
 * start are found as well.
 */
#include "tools/LocalVoicemailFiles.h"

namespace qv {

std::unique_ptr<LocalVoicemailFiles> LocalVoicemailFiles::start(boost::asio::io_context& context,
                                                                const std::string& certFile,
                                                                const std::string& keyFile) {
    auto host = std::make_unique<LocalVoicemailFiles>();
    // The handler's raw pointer holds because the host sits on the heap and owns the site, which
    // is declared last and so destroyed before the maps it reads.
    host->site_ = LocalHttpsSite::start(context, certFile, keyFile,
                                        [owner = host.get()](const LocalHttpsSite::Request& request) {
                                            // Recorded before the checks, so requests answered
                                            // with 404 are kept too.
                                            owner->requests.push_back(request);
                                            auto file = owner->files.find(request.target);
                                            if (request.method != "GET" || file == owner->files.end())
                                                return LocalHttpsSite::Reply{404};
                                            return LocalHttpsSite::Reply{200, file->second};
                                        });
    if (!host->site_) return nullptr;
    return host;
}

}  // namespace qv
