/*
 * Hands out sticker pictures by URL, from a folder on disk when a good copy is there and otherwise
 * by download. Callers asking for a URL already on its way join a waiting list, and one answer
 * serves them all. Downloaded pictures are stored and the folder is then cut back to its size
 * limit, the longest unused going first; a file's modification time serves as its time of last
 * use.
 */
#include "messaging/attachments/StickerImageCache.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "messaging/attachments/AttachmentItem.h"
#include "platform/AtomicFile.h"
#include "platform/Crypto.h"

namespace qv {

namespace {

// Matches the start of the string only, and in lower case only.
bool fetchable(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

bool isPicture(const Bytes& bytes) {
    auto item = AttachmentItem::itemWithData(bytes, "sticker");
    return item && item->type() != AttachmentItem::Type::none;
}

}  // namespace

std::shared_ptr<StickerImageCache> StickerImageCache::create(Parts parts) { return std::make_shared<StickerImageCache>(std::move(parts)); }

StickerImageCache::StickerImageCache(Parts parts) : parts_(std::move(parts)) {}

// The hash gives a name of fixed length, free of the slashes and question marks a URL may hold.
std::string StickerImageCache::keyFor(const std::string& url) {
    return platform::Crypto::hexString(platform::Crypto::sha256(Bytes(url.begin(), url.end())));
}

std::filesystem::path StickerImageCache::fileFor(const std::string& url) const { return parts_.folder / keyFor(url); }

void StickerImageCache::load(const std::string& url, Completion completion) {
    if (!completion) completion = [](std::optional<Bytes>) {};
    if (!fetchable(url)) return completion(std::nullopt);
    const auto file = fileFor(url);
    // A stored file that no longer reads as a picture counts as missing: it is downloaded again
    // and overwritten.
    if (auto kept = platform::AtomicFile::read(file, parts_.maxPictureBytes); kept && isPicture(*kept)) {
        // Used now: the last to go when the folder is trimmed.
        std::error_code ignored;
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now(), ignored);
        return completion(std::move(kept));
    }
    // Three loads of one URL before the answer give one request and three completions.
    auto& waiting = waiting_[url];
    waiting.push_back(std::move(completion));
    if (waiting.size() > 1 || !parts_.http) {
        // With no way to fetch, an empty result takes the normal path, so the waiting entry is
        // cleared and the completion gets none.
        if (!parts_.http) downloaded(url, platform::HttpResult{});
        return;
    }
    platform::HttpRequest request;
    request.url = url;
    std::weak_ptr<StickerImageCache> weak = weak_from_this();
    parts_.http(std::move(request), [weak, url](platform::HttpResult result) {
        if (auto cache = weak.lock()) cache->downloaded(url, std::move(result));
    });
}

void StickerImageCache::downloaded(const std::string& url, platform::HttpResult result) {
    auto found = waiting_.find(url);
    if (found == waiting_.end()) return;
    // The list is taken out and erased before any completion runs, so a completion may call `load`
    // for the same URL and start afresh.
    auto completions = std::move(found->second);
    waiting_.erase(found);
    std::optional<Bytes> bytes;
    if (result.response && result.response->status == 200 && !result.response->body.empty() &&
        result.response->body.size() <= parts_.maxPictureBytes && isPicture(result.response->body)) {
        bytes = std::move(result.response->body);
        keep(url, *bytes);
    }
    for (auto& completion : completions) completion(bytes);
}

void StickerImageCache::keep(const std::string& url, const Bytes& bytes) {
    std::error_code error;
    std::filesystem::create_directories(parts_.folder, error);
    // A failed write only means the picture is not kept; the waiting callers still get it.
    if (error || !platform::AtomicFile::write(fileFor(url), bytes)) return;
    trim();
}

void StickerImageCache::trim() {
    struct Kept {
        std::filesystem::path path;
        std::filesystem::file_time_type used;
        std::uintmax_t size;
    };
    std::vector<Kept> files;
    std::uintmax_t total = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(parts_.folder, error)) {
        std::error_code ignored;
        if (!entry.is_regular_file(ignored)) continue;
        const auto size = entry.file_size(ignored);
        files.push_back({entry.path(), entry.last_write_time(ignored), size});
        total += size;
    }
    if (total <= parts_.maxBytes) return;
    std::sort(files.begin(), files.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; });
    // With a limit of 100 and files of 40, 50 and 30, oldest first, the total is 120; removing the
    // 40 leaves 80 and the loop stops. A file that cannot be removed stays in the total, so the
    // next one is tried.
    for (const auto& file : files) {
        if (total <= parts_.maxBytes) break;
        std::error_code ignored;
        if (std::filesystem::remove(file.path, ignored)) total -= file.size;
    }
}

}  // namespace qv
