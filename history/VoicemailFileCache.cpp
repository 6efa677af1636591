/*
 * Answers requests for remote files from a local folder and downloads what is not there yet. A
 * fetch maps the address to a file name and then either reads that file or downloads it; a failed
 * read falls back to the download, and a download is written to disk before its data is handed on.
 * The map of running downloads belongs to the main queue, while cached reads and downloaded writes
 * run on a serial file queue, so the work hops between the two. Callbacks hold the cache weakly: a
 * pending request does not keep it alive, yet still completes.
 */
#include "history/VoicemailFileCache.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "foundation/TextConversions.h"
#include "platform/AtomicFile.h"
#include "session/CUtilHTTPRequest.h"

namespace qv {

namespace {

std::string lowercase(std::string text) {
    // Taken as unsigned char because tolower is undefined for negative values, which a plain char
    // can have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The host of an absolute address: between "://" and the path, without user and port.
std::string hostOf(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    const auto start = scheme + 3;
    // With no delimiter the length comes out huge, and substr cuts it at the end of the text.
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    // The user part goes first since it may hold a colon of its own, which the port cut below
    // would take for the port's.
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    // A bracketed IPv6 host is full of colons, so it is cut after the bracket: "[::1]:80" gives
    // "[::1]".
    if (!authority.empty() && authority.front() == '[') return lowercase(authority.substr(0, authority.find(']') + 1));
    return lowercase(authority.substr(0, authority.find(':')));
}

// ".mp3" or ".txt" from the address's last path component: a short run of letters and digits
// after the last dot, else nothing.
std::string extensionOf(const std::string& url) {
    const auto scheme = url.find("://");
    auto end = url.find_first_of("?#", scheme == std::string::npos ? 0 : scheme + 3);
    if (end == std::string::npos) end = url.size();
    const auto slash = url.rfind('/', end);
    const auto dot = url.rfind('.', end);
    // A dot before the last slash belongs to a folder or the host: "/v1.2/file" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    const std::string extension = url.substr(dot + 1, end - dot - 1);
    // The result goes into a file name as it is, so only one to five letters or digits get
    // through.
    if (extension.empty() || extension.size() > 5) return {};
    for (unsigned char c : extension)
        if (!std::isalnum(c)) return {};
    return "." + extension;
}

}  // namespace

std::shared_ptr<VoicemailFileCache> VoicemailFileCache::make(Parts parts) {
    // Shared ownership is required, because the callbacks rely on weak_from_this. The key argument
    // steers callers here although the constructor is public.
    return std::make_shared<VoicemailFileCache>(ConstructionKey(), std::move(parts));
}

VoicemailFileCache::VoicemailFileCache(ConstructionKey, Parts parts)
    : parts_(std::move(parts)), fileQueue_(std::make_shared<platform::SerialQueue>("voicemail.files")) {}

VoicemailFileCache::~VoicemailFileCache() = default;

const std::optional<std::filesystem::path>& VoicemailFileCache::voicemailsFolderURL() {
    // The outer optional says whether the folder was looked for, the inner one whether there is
    // any. A missing container is thus remembered too.
    if (!folder_) {
        if (!parts_.appGroupURL) {
            folder_.emplace(std::nullopt);
        } else {
            auto folder = *parts_.appGroupURL / "voicemails";
            std::error_code ignored;
            // A failure is not reported: the path is kept either way and creation is not tried
            // again.
            std::filesystem::create_directories(folder, ignored);
            folder_.emplace(std::move(folder));
        }
    }
    return *folder_;
}

std::optional<std::filesystem::path> VoicemailFileCache::localFileFor(const std::string& remoteURL) {
    const auto& folder = voicemailsFolderURL();
    if (!folder) return std::nullopt;
    return *folder / (sha256HexString(remoteURL) + extensionOf(remoteURL));
}

bool VoicemailFileCache::isServiceHost(const std::string& url) const {
    const std::string host = hostOf(url);
    const std::string domain = lowercase(parts_.serviceDomain);
    // Every host ends with an empty domain, so an empty one must match nothing.
    if (host.empty() || domain.empty()) return false;
    // A subdomain counts only with a dot before the domain: for "d.test", "a.d.test" matches and
    // "bad.test" does not. The size check comes first to keep the index from going below zero.
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

bool VoicemailFileCache::isDownloading(const std::string& remoteURL) const {
    const auto found = downloadsInProgress_.find(remoteURL);
    // Finished downloads stay in the map as false, so finding an entry is not enough.
    return found != downloadsInProgress_.end() && found->second;
}

void VoicemailFileCache::fetchCachedRemoteFile(const std::optional<std::string>& remoteURL, Completion completion) {
    if (!remoteURL) return completion(std::nullopt);
    const auto local = localFileFor(*remoteURL);
    if (!local) return completion(std::nullopt);
    std::error_code error;
    // An error while looking counts as not there and leads to a download.
    if (std::filesystem::exists(*local, error)) {
        readCachedFile(*local, *remoteURL, std::move(completion));
    } else {
        downloadRemoteFile(*remoteURL, *local, std::move(completion));
    }
}

void VoicemailFileCache::readCachedFile(const std::filesystem::path& localURL, const std::string& remoteURL,
                                        Completion completion) {
    std::weak_ptr<VoicemailFileCache> weak = weak_from_this();
    // Taken out of parts_ here because the work may run after the cache is gone; the queue itself
    // must outlive that work.
    platform::Queue& main = parts_.mainQueue;
    fileQueue_->async([weak, &main, localURL, remoteURL, completion = std::move(completion)]() mutable {
        auto data = platform::AtomicFile::read(localURL, kMaxFileBytes);
        if (data) {
            // Success needs nothing from the cache, so the data is delivered even if it has been
            // destroyed meanwhile.
            main.async([completion = std::move(completion), data = std::move(data)]() mutable {
                completion(std::move(data));
            });
            return;
        }
        // Removed before the download is queued, so the bad copy is gone by the time a new one is
        // written in its place.
        removeFileIgnoringErrors(localURL);
        main.async([weak, localURL, remoteURL, completion = std::move(completion)]() mutable {
            if (auto self = weak.lock()) {
                self->downloadRemoteFile(remoteURL, localURL, std::move(completion));
            } else {
                // Without the cache there is no one to download, but the caller still gets its one
                // answer.
                completion(std::nullopt);
            }
        });
    });
}

void VoicemailFileCache::downloadRemoteFile(const std::string& remoteURL, const std::filesystem::path& localURL,
                                            Completion completion) {
    // The second asker does not join the running download and has to ask again later.
    if (isDownloading(remoteURL)) return completion(std::nullopt);
    platform::HttpRequest request;
    request.url = remoteURL;
    request.timeout = std::chrono::seconds(60);
    // A redirect would carry the device header to a host that may not get it (and over plain
    // http), and its answer would be kept under this address: it is a failed download.
    request.followRedirects = false;
    request.headers.emplace_back("Platform", "iOS");
    if (isServiceHost(remoteURL)) request.headers.emplace_back("qvrn-id", "ios-" + parts_.vendorIdentifier);
    // Marked before the request goes out, so a second call for the same address already sees it.
    downloadsInProgress_[remoteURL] = true;

    std::weak_ptr<VoicemailFileCache> weak = weak_from_this();
    platform::Queue& main = parts_.mainQueue;
    // Holding the queue itself lets a body that has arrived be written even when the cache no
    // longer exists.
    auto files = fileQueue_;
    CUtilHTTPRequest::sendRequest(
        parts_.http, request,
        [weak, &main, files, remoteURL, localURL, completion = std::move(completion)](
            std::optional<Bytes> body, std::optional<platform::HttpResponse> response,
            std::optional<platform::HttpError> error) mutable {
            // The map may only be touched on the main queue, so the answer is brought there first,
            // with the outcome already reduced to one flag.
            main.async([weak, files, remoteURL, localURL, completion = std::move(completion), body = std::move(body),
                        ok = !error && response && response->status >= 200 && response->status < 300, &main]() mutable {
                // Cleared on success and failure alike, and before the completion runs, so a
                // caller may retry from inside it.
                if (auto self = weak.lock()) self->downloadsInProgress_[remoteURL] = false;
                // An error page is not a voicemail: only a successful answer with a body is kept.
                if (!ok || !body) return completion(std::nullopt);
                files->async([&main, localURL, completion = std::move(completion), body = std::move(body)]() mutable {
                    const bool written = platform::AtomicFile::write(localURL, *body);
                    main.async([completion = std::move(completion), body = std::move(body), written]() mutable {
                        // If the write failed the caller gets nothing, even though the body
                        // arrived: data from a download means the file was stored.
                        completion(written ? std::move(body) : std::nullopt);
                    });
                });
            });
        });
}

void VoicemailFileCache::removeFileIgnoringErrors(const std::filesystem::path& localURL) {
    // A file that is not there is no error, so removing twice is harmless.
    std::error_code ignored;
    std::filesystem::remove(localURL, ignored);
}

void VoicemailFileCache::removeCachedFile(const VMTranscription& transcription) {
    // A transcript without an address never had a file under this scheme.
    if (!transcription.textRemoteURL) return;
    if (auto local = localFileFor(*transcription.textRemoteURL)) removeFileIgnoringErrors(*local);
}

void VoicemailFileCache::removeCachedFiles(const Voicemail& voicemail) {
    if (!voicemailsFolderURL()) return;
    removeCachedFile(voicemail.transcription);
    // The name is computed from the address again, so the voicemail needs no record of its local
    // file.
    if (auto local = localFileFor(voicemail.audioRemoteURL)) removeFileIgnoringErrors(*local);
}

}  // namespace qv
