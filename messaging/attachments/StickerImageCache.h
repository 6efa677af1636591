#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/HttpSession.h"

namespace qv {

// The pictures of sticker and tag previews by URL: fetched once over the app's HTTP session and
// kept as files named by the SHA-256 of the URL in a folder of their own, so a picture is
// downloaded once however often the grid shows it. The folder is held under `maxBytes` by
// removing the least recently used files. Only http and https URLs are fetched; a body over
// `maxPictureBytes`, a status other than 200 or bytes that are no picture are refused and not
// kept. Requests for a URL already on its way wait for that one. Main queue only; completions run
// on the main queue (from the session's callback queue) and not at all once the cache is gone.
class StickerImageCache : public std::enable_shared_from_this<StickerImageCache> {
public:
    static constexpr std::size_t kMaxBytes = 32 * 1024 * 1024;
    static constexpr std::size_t kMaxPictureBytes = 2 * 1024 * 1024;

    struct Parts {
        // Starts one request on the session; its completion runs on the main queue.
        std::function<void(platform::HttpRequest, platform::HttpCompletion)> http;
        std::filesystem::path folder;
        std::size_t maxBytes = kMaxBytes;
        std::size_t maxPictureBytes = kMaxPictureBytes;
    };
    // The picture's bytes (a GIF or a still picture), or none when it could not be had.
    using Completion = std::function<void(std::optional<Bytes>)>;

    static std::shared_ptr<StickerImageCache> create(Parts parts);
    explicit StickerImageCache(Parts parts);

    // From the folder at once when kept, else once downloaded.
    void load(const std::string& url, Completion completion);

    // The file a URL's picture is kept in (whether or not it is there).
    std::filesystem::path fileFor(const std::string& url) const;
    static std::string keyFor(const std::string& url);

private:
    void downloaded(const std::string& url, platform::HttpResult result);
    void keep(const std::string& url, const Bytes& bytes);
    void trim();

    Parts parts_;
    std::map<std::string, std::vector<Completion>> waiting_;
};

}  // namespace qv
