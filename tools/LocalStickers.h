#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/LocalHttpsSite.h"
#include "tools/LocalService.h"

namespace qv {

// Plays the sticker search ("get-stickers"): no search text gets the suggested tags; a text gets
// the stickers filed under it (none for an unknown one). Answers from a small fixture of
// elements written as the service writes them. Once `servePictures` ran, the pictures the
// answers name are served over HTTPS on loopback and the answers name that site in place of the
// fixture's host. Service loop only.
class LocalStickers : public LocalService::Feature {
public:
    struct Script {
        // The suggested tags, as "tag" elements.
        std::vector<std::string> tags = {
            "<tag name=\"cat\" image=\"https://stickers.service.test/tags/cat.gif\"/>",
            "<tag name=\"dog\" image=\"https://stickers.service.test/tags/dog.gif\"/>",
        };
        // Search text → "sticker" elements.
        std::map<std::string, std::vector<std::string>> stickers = {
            {"cat",
             {"<sticker id=\"c1\" tinygif=\"https://stickers.service.test/c1/tiny.gif\" "
              "nanogif=\"https://stickers.service.test/c1/nano.gif\" title=\"Cat &amp; hat\"/>",
              "<sticker id=\"c2\" tinygif=\"https://stickers.service.test/c2/tiny.gif\" "
              "nanogif=\"https://stickers.service.test/c2/nano.gif\"/>"}},
        };
    };

    // The host the fixture's picture URLs name.
    static constexpr const char* kFixtureHost = "https://stickers.service.test";

    LocalStickers() = default;
    explicit LocalStickers(Script script) : script(std::move(script)) {}

    std::optional<LocalService::IqReply> answerIq(LocalService::Connection& connection, int8_t stream,
                                                  const ZRStanza& request) override;

    // Serves `picture` for every ".gif" path (404 otherwise) on a site of its own. False when the
    // site cannot start.
    bool servePictures(boost::asio::io_context& context, const std::string& certFile, const std::string& keyFile,
                       Bytes picture);
    // Pictures served so far (any thread).
    int picturesServed() const { return served_->load(); }

    Script script;
    // The search texts asked, in order ("" for the tags).
    std::vector<std::string> searches;

private:
    std::unique_ptr<LocalHttpsSite> pictures_;
    std::shared_ptr<std::atomic<int>> served_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace qv
