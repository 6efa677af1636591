/*
 * Answers sticker searches from the script and logs what was asked. Once servePictures has started
 * a site, later answers have the fixture's host swapped for that site's address, so it has to run
 * before the queries whose pictures will be fetched. The site's handler and this object share one
 * atomic counter.
 */
#include "tools/LocalStickers.h"

namespace qv {

std::optional<LocalService::IqReply> LocalStickers::answerIq(LocalService::Connection&, int8_t, const ZRStanza& request) {
    if (request.name() != "get-stickers") return std::nullopt;
    const std::string* search = request.attributes().find("search");
    // Logged before the lookup, so unknown texts count too; a missing attribute and an empty one
    // both become "".
    searches.push_back(search ? *search : std::string());
    std::string body = "<stickers>";
    if (!search || search->empty()) {
        for (const auto& tag : script.tags) body += tag;
    } else if (auto found = script.stickers.find(*search); found != script.stickers.end()) {
        for (const auto& sticker : found->second) body += sticker;
    }
    body += "</stickers>";
    if (pictures_) {
        const std::string site = pictures_->url("127.0.0.1", "");
        const std::string fixture = kFixtureHost;
        for (auto at = body.find(fixture); at != std::string::npos; at = body.find(fixture, at + site.size())) {
            body.replace(at, fixture.size(), site);
        }
    }
    return LocalService::IqReply{LocalService::IqReply::Kind::result, body};
}

bool LocalStickers::servePictures(boost::asio::io_context& context, const std::string& certFile, const std::string& keyFile,
                                  Bytes picture) {
    pictures_ = LocalHttpsSite::start(context, certFile, keyFile,
                                      [picture = std::move(picture), served = served_](const LocalHttpsSite::Request& request) {
                                          const auto& path = request.target;
                                          // The length test comes first because size() - 4 would
                                          // wrap on a shorter path and make compare throw.
                                          const bool gif = path.size() > 4 && path.compare(path.size() - 4, 4, ".gif") == 0;
                                          if (request.method != "GET" || !gif) return LocalHttpsSite::Reply{404};
                                          ++*served;
                                          return LocalHttpsSite::Reply{200, picture, "image/gif"};
                                      });
    return pictures_ != nullptr;
}

}  // namespace qv
