/*
 * Moves chat pictures between memory, disk and the service, keeping one local file per message id.
 * An upload passes from putImageData through the signer to doUpload and finishUpload, and a shared
 * PutRequest carries its bytes and state along that way. A download goes from
 * expandAttachmentFromURL through finishExpand to deliver, which answers the callers waiting on
 * that URL together. Bytes just uploaded stay in a small map keyed by the signed post URL, so a
 * first request for the same URL needs no network. Network completions and write results hop back
 * to the main queue, where the maps are changed, and hold the helper only weakly.
 */
#include "messaging/attachments/AttachmentHelper.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "foundation/StringTable.h"
#include "platform/AtomicFile.h"
#include "platform/Crypto.h"
#include "platform/PhotoLibrary.h"
#include "platform/Progress.h"
#include "session/ServerSettings.h"
#include "session/XmppBlockSuppQueryHandler.h"

namespace qv {

namespace {

// The parts of a URL text the transfer rewrites: scheme, authority (host and port) and the rest
// (path, query). A text without "://" has neither scheme nor authority.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;  // with its ":"
    std::string rest;
};

// Cuts the text at "://", then at the first "/", "?" or "#", then at the authority's last colon.
// With scheme https, "h:8443/a?x=1" gives host "h", port ":8443" and rest "/a?x=1". Text without a
// scheme, such as "a/b.jpg", becomes rest "/a/b.jpg", and an empty text gives four empty parts
// rather than none.
std::optional<UrlParts> splitUrl(const std::string& url) {
    for (char c : url) {
        // Spaces, line breaks and other control characters would break the request built from this
        // text. The cast matters: where char is signed, bytes from 0x80 up would be negative and
        // be refused as well.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    }
    UrlParts parts;
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) {
        parts.rest = url;
        // The callers glue the rest directly behind host and port, so it has to begin with a
        // slash.
        if (!parts.rest.empty() && parts.rest.front() != '/') parts.rest.insert(parts.rest.begin(), '/');
        return parts;
    }
    parts.scheme = url.substr(0, schemeEnd);
    if (parts.scheme.empty()) return std::nullopt;
    const auto authorityStart = schemeEnd + 3;
    // A query may follow the host with no path between: "h?x=1" has authority "h" and, after the
    // slash is put in below, rest "/?x=1".
    auto authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos) authorityEnd = url.size();
    std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
    if (authority.find('@') != std::string::npos) return std::nullopt;  // no credentials in a picture URL
    // A bracketed IPv6 authority is full of colons, so it is not split: "[::1]:80" stays whole in
    // the host and the port stays empty.
    const auto colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        parts.port = authority.substr(colon);
        authority.resize(colon);
    }
    parts.host = authority;
    parts.rest = url.substr(authorityEnd);
    if (parts.rest.empty() || parts.rest.front() != '/') parts.rest.insert(parts.rest.begin(), '/');
    return parts;
}

// A write's temporary file: the file's name, ".tmp." and six letters or digits (the atomic
// writer's); earlier versions wrote ".tmp" and the writer's process id.
bool isTemporaryName(std::string_view name) {
    // Looks at what follows the last ".tmp". "a.tmp.x7Kq2Z" (a dot and six alphanumerics) and
    // "a.tmp4711" (digits only) match; "a.tmp" has an empty tail and "a.tmp.jpg" has letters after
    // a short one, so neither does.
    const auto at = name.rfind(".tmp");
    if (at == std::string_view::npos || at + 4 == name.size()) return false;
    const std::string_view tail = name.substr(at + 4);
    auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (tail.size() == 7 && tail.front() == '.') return std::all_of(tail.begin() + 1, tail.end(), alnum);
    return std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A name that could be a write's temporary file is no message's name: the folder's clean-up
// removes those.
bool isSafeFileName(const std::string& name) {
    // Refusing a name loses nothing: localURLForFile then uses the name's hash instead.
    if (name.empty() || name.size() > 128 || isTemporaryName(name)) return false;
    bool onlyDots = true;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
        if (c != '.') onlyDots = false;
    }
    // "." and ".." pass the character test but mean the folder itself and its parent.
    return !onlyDots;
}

// A transport error outweighs a response that may have come with it, and a result without a
// response fails too. The range is 200 to 299, so a 304 is a failure.
bool isSuccess(const platform::HttpResult& result) {
    return !result.error && result.response && result.response->status >= 200 && result.response->status < 300;
}

}  // namespace

// State of one upload, shared by the callbacks of its steps. It sits in putRequests_ from
// putImageData until the upload ends, which is what pendingUploads counts.
struct AttachmentHelper::PutRequest {
    UploadReceiver receiver;
    Bytes imgData;
    // Base64 of the raw digest, the form the Content-Md5 header takes; the signer is given the
    // same text.
    std::string md5;
    std::string mimeType;
    std::string from;
    std::string to;
    // Empty until the signer has answered; doUpload and finishUpload dereference it unchecked, so
    // they may run only after that.
    std::optional<AttachmentSignatureResponse> sigResp;
    std::shared_ptr<platform::Progress> progress;
};

// The helper must be owned by a shared_ptr. On an object made any other way weak_from_this() is
// empty, and the callbacks that lock it would drop their results.
std::shared_ptr<AttachmentHelper> AttachmentHelper::create(Parts parts) {
    return std::make_shared<AttachmentHelper>(std::move(parts));
}

AttachmentHelper::AttachmentHelper(Parts parts)
    : parts_(std::move(parts)), writes_(std::make_unique<platform::SerialQueue>("attachments.write")) {}

AttachmentHelper::~AttachmentHelper() {
    *alive_ = false;
    // Cancelling comes first, then the wait for queued writes, so destruction can block on the
    // disk. Callbacks that reach the main queue afterwards find the weak pointer expired. The
    // runtime and its main queue must outlive the helper, because queued jobs keep a plain pointer
    // to that queue.
    for (const auto& task : openRequests_) task->cancel();
    flushWrites();
}

std::string AttachmentHelper::scheme() const {
    return parts_.settings ? parts_.settings->s3StorageSchemeString() : "https";
}

std::string AttachmentHelper::host() const {
    return parts_.settings ? parts_.settings->s3AttachmentHostString() : ServerSettings::Deployment{}.attachmentHost;
}

std::string AttachmentHelper::localized(std::string_view text) const {
    return (parts_.strings ? *parts_.strings : StringTable::main()).localizedString(text);
}

// The flag is set before the attempt, so a failure is remembered too: the folder stays none for
// this helper's lifetime and is not tried again.
const std::optional<std::filesystem::path>& AttachmentHelper::attachmentsFolder() {
    if (folderChecked_) return folder_;
    folderChecked_ = true;
    if (!parts_.cachesFolder) return folder_;
    auto folder = *parts_.cachesFolder / kFolderName;
    std::error_code error;
    // The return value is of no use here, being false also when the folder already exists. The
    // error code and the is_directory test decide instead.
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error)) folder_ = folder;
    // Runs before this helper's first write, since each write gets its path through
    // localURLForFile, which comes through here. Run later, it could delete the temporary file of
    // a write under way.
    if (folder_) removeLeftoverTemporaries(*folder_);
    return folder_;
}

// The same id gives the same path, whether or not a file exists there yet. "../x" is hashed
// because of its slash, and "a1.tmp42" because the clean-up would otherwise take the message's
// file for a leftover.
std::optional<std::string> AttachmentHelper::localURLForFile(const std::string& name) {
    const auto& folder = attachmentsFolder();
    if (!folder || name.empty()) return std::nullopt;
    const std::string file =
        isSafeFileName(name) ? name : platform::Crypto::hexString(platform::Crypto::sha256(Bytes(name.begin(), name.end())));
    return (*folder / file).string();
}

// A write cut short (the app killed, the machine off) leaves its temporary file; nothing else
// would ever remove it.
void AttachmentHelper::removeLeftoverTemporaries(const std::filesystem::path& folder) {
    std::error_code error;
    // Opening and stepping report through `error`, which ends the scan without throwing. Removal
    // uses its own code, so one file that cannot be deleted does not stop the rest from being
    // looked at.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) && isTemporaryName(it->path().filename().string())) {
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

// The job captures the path, the bytes and the main queue but not the helper, so it needs none of
// the helper's state on the other thread. Writes run in the order they were scheduled, so of two
// for one path the later one's bytes remain.
void AttachmentHelper::writeFile(const std::string& path, Bytes bytes, std::function<void(bool written)> done) {
    platform::Queue* main = &parts_.runtime.mainQueue;
    writes_->async([path, bytes = std::move(bytes), done = std::move(done), main]() mutable {
        // Synced before the rename and the folder after it: once `done` says written, a kill or a
        // power cut leaves the whole file, never a partial one under the message's name.
        const bool written = platform::AtomicFile::write(path, bytes);
        if (done) main->async([done = std::move(done), written] { done(written); });
    });
}

// An empty job run synchronously on the serial queue returns only after the jobs ahead of it.
// Their `done` callbacks may still be waiting on the main queue at that point.
void AttachmentHelper::flushWrites() { writes_->sync([] {}); }

// True means scheduled, not written; the outcome comes through `saved`. If the helper is destroyed
// first, `saved` is not called even though the file may have been written.
bool AttachmentHelper::saveAttachment(const AttachmentItem& item, const std::optional<std::string>& guid,
                                      SaveReceiver saved) {
    if (!guid) return false;
    auto data = item.data();
    if (!data) return false;
    auto path = localURLForFile(*guid);
    if (!path) return false;
    std::weak_ptr<AttachmentHelper> weak = weak_from_this();
    writeFile(*path, std::move(*data), [weak, path, saved = std::move(saved)](bool written) {
        if (!weak.lock()) return;
        if (saved) saved(written ? path : std::nullopt);
    });
    return true;
}

bool AttachmentHelper::moveAttachment(const std::string& oldGuid, const std::string& newGuid) {
    auto from = localURLForFile(oldGuid);
    auto to = localURLForFile(newGuid);
    if (!from || !to) return false;
    // Without this wait the exists test below could miss a file still being written, and the late
    // write would then create it under the old name. The calling thread blocks for all queued
    // writes, not just this one.
    flushWrites();  // a write of the old name may still be under way
    std::error_code error;
    if (!std::filesystem::exists(*from, error)) return false;
    // A file already under the new name is replaced.
    std::filesystem::rename(*from, *to, error);
    return !error;
}

// An item without bytes counts as length 0. Without settings the limit is 2 * 1024 * 1024 =
// 2097152 bytes, and the limit itself is refused: 2097151 passes, 2097152 does not. putImageData
// does not apply this gate, so callers have to ask first.
bool AttachmentHelper::canSendAttachment(const AttachmentItem& item) {
    auto data = item.data();
    const double length = data ? static_cast<double>(data->size()) : 0.0;
    const double limit = parts_.settings ? parts_.settings->maxAttachmentFilesize() : 2.0 * 1024 * 1024;
    if (length < limit) return true;
    if (parts_.showAlert) parts_.showAlert(localized("The image file size is too large to send."), {});
    if (item.metaType() == AttachmentItem::kStickerMetaType && parts_.trackAction) parts_.trackAction("stickers", "toobig");
    return false;
}

void AttachmentHelper::putImageData(Bytes data, const std::string& mimeType, const std::string& to, bool isSticker,
                                   UploadReceiver receiver) {
    auto request = std::make_shared<PutRequest>();
    request->receiver = std::move(receiver);
    request->from = parts_.ownPhoneNumber ? parts_.ownPhoneNumber() : std::string();
    request->mimeType = mimeType;
    request->to = to;
    // Must come before the next line, which moves the bytes away.
    request->md5 = platform::Crypto::base64Encode(platform::Crypto::md5(data));
    request->imgData = std::move(data);
    putRequests_.insert(request);
    // Reported before the signer is looked up, so an upload that cannot even be signed still shows
    // 1 and then 0.
    if (request->receiver) request->receiver(UploadState::started, std::nullopt, nullptr);

    auto signer = parts_.signer ? parts_.signer() : nullptr;
    if (!signer) return failUpload(request, localized("Failed to send picture"));
    std::weak_ptr<AttachmentHelper> weak = weak_from_this();
    // An unknown number goes to the signer as absent rather than as empty text.
    auto orNone = [](const std::string& text) { return text.empty() ? std::nullopt : std::optional<std::string>(text); };
    signer->signAttachmentUpload(
        request->md5, request->imgData.size(), request->mimeType,
        isSticker ? std::optional<std::string>("stk") : std::nullopt, orNone(request->from), orNone(request->to),
        [weak, request](const AttachmentSignatureResponse& response) {
            auto self = weak.lock();
            if (!self) return;
            if (!response.success) {
                // The service's own error text is shown when there is one; a missing or empty text
                // falls back to the localized message.
                const std::string text = response.errorText.value_or("");
                return self->failUpload(request, text.empty() ? self->localized("Failed to start sending picture") : text);
            }
            request->sigResp = response;
            self->doUpload(request);
        },
        [weak, request](const std::shared_ptr<ZRStanza>&) {
            if (auto self = weak.lock()) self->failUpload(request, self->localized("Failed to send picture"));
        });
}

// Ends an upload that failed before its PUT was built. With an alert, the receiver hears `failed`
// only once the alert is dismissed, and the request counts as pending until then. The receiver is
// called even if the helper has gone meanwhile.
void AttachmentHelper::failUpload(const std::shared_ptr<PutRequest>& request, const std::string& message) {
    std::weak_ptr<AttachmentHelper> weak = weak_from_this();
    auto finish = [weak, request] {
        if (auto self = weak.lock()) self->putRequests_.erase(request);
        if (request->receiver) request->receiver(UploadState::failed, std::nullopt, nullptr);
    };
    if (parts_.showAlert) return parts_.showAlert(message, finish);
    finish();
}

std::optional<platform::HttpRequest> AttachmentHelper::signedPut(const AttachmentSignatureResponse& response,
                                                                 const std::string& scheme, const std::string& host,
                                                                 const Bytes& data, const std::string& md5,
                                                                 const std::string& mimeType) {
    auto parts = splitUrl(response.postURL.value_or(""));
    // An empty text splits without complaint, so a missing post URL needs its own test.
    if (!parts || response.postURL.value_or("").empty()) return std::nullopt;
    platform::HttpRequest request;
    request.method = "PUT";
    // Scheme and host of the reply are dropped. A reply for "a:8443/p?q=1" with configured host
    // "h" is sent to "h:8443/p?q=1".
    request.url = scheme + "://" + host + parts->port + parts->rest;
    request.headers = {
        {"Authorization", response.signature.value_or("")},
        {"Content-Md5", md5},
        {"Content-Length", std::to_string(data.size())},
        {"Content-Type", mimeType},
        {"Date", response.date.value_or("")},
    };
    // Appended, not merged: an extra header with the name of a fixed one is sent beside it.
    for (const auto& [name, value] : response.extraHeaders) request.headers.emplace_back(name, value);
    // A copy, because finishUpload still needs the request's bytes for keepUpload.
    request.body = data;
    return request;
}

std::optional<std::string> AttachmentHelper::downloadURL(const std::string& url, const std::string& scheme,
                                                         const std::string& host) {
    auto parts = splitUrl(url);
    if (!parts) return std::nullopt;
    if (parts->scheme.empty() || parts->host.empty()) return scheme + "://" + host + parts->port + parts->rest;
    if (parts->scheme != "http" && parts->scheme != "https") return std::nullopt;
    return url;
}

void AttachmentHelper::doUpload(const std::shared_ptr<PutRequest>& request) {
    auto put = signedPut(*request->sigResp, scheme(), host(), request->imgData, request->md5, request->mimeType);
    // An unusable post URL fails at once and without an alert, unlike the failures that go through
    // failUpload.
    if (!put) {
        putRequests_.erase(request);
        if (request->receiver) request->receiver(UploadState::failed, std::nullopt, nullptr);
        return;
    }
    std::weak_ptr<AttachmentHelper> weak = weak_from_this();
    platform::Queue* main = &parts_.runtime.mainQueue;
    request->progress = std::make_shared<platform::Progress>(static_cast<int64_t>(request->imgData.size()));
    // Runs off the main queue, so it captures the progress object alone and touches neither the
    // request nor the helper.
    platform::HttpProgressReporting reporting{&parts_.http.callbackQueue(),
                                              [progress = request->progress](const platform::HttpProgress& counts) {
                                                  progress->setCompletedUnitCount(counts.bytesSent);
                                              }};
    auto task = parts_.http.start(
        std::move(*put),
        [weak, request, main](platform::HttpResult result) {
            // The completion is posted to the main queue even when the answer is quick, so
            // finishUpload cannot run before `uploading` has been reported below.
            main->async([weak, request, result = std::move(result)] {
                if (auto self = weak.lock()) self->finishUpload(request, result);
            });
        },
        std::move(reporting));
    openRequests_.push_back(task);
    if (request->receiver) request->receiver(UploadState::uploading, std::nullopt, request->progress);
}

void AttachmentHelper::keepUpload(const std::string& url, PutImageItem item) {
    // Only a new URL joins the order. Uploading to a kept URL again replaces its bytes but not its
    // place, so each URL stands in the deque once. With eight kept, a ninth pushes out the first.
    if (putImages_.insert_or_assign(url, std::move(item)).second) putImagesOrder_.push_back(url);
    while (putImages_.size() > kKeptUploads && !putImagesOrder_.empty()) {
        putImages_.erase(putImagesOrder_.front());
        putImagesOrder_.pop_front();
    }
}

void AttachmentHelper::finishUpload(const std::shared_ptr<PutRequest>& request, const platform::HttpResult& result) {
    // Drops whichever tasks have stopped, not just this one, so the list does not grow with
    // finished transfers.
    std::erase_if(openRequests_, [](const auto& task) { return !task->isRunning(); });
    putRequests_.erase(request);
    if (!isSuccess(result)) {
        if (request->receiver) request->receiver(UploadState::failed, std::nullopt, nullptr);
        return;
    }
    // Keyed by the reply's post URL exactly as received; expandAttachmentFromURL finds the picture
    // only when asked with the same text.
    keepUpload(request->sigResp->postURL.value_or(""), PutImageItem{request->mimeType, request->imgData});
    if (request->receiver) request->receiver(UploadState::done, request->sigResp->fileName, nullptr);
}

// Tries three ways in turn: the kept upload, a fetch already under way, a new fetch. With an empty
// URL or no receiver nothing happens, and no callback tells of it.
void AttachmentHelper::expandAttachmentFromURL(const std::string& url, const std::string& guid, DownloadReceiver receiver) {
    if (url.empty() || !receiver) return;
    if (auto kept = putImages_.find(url); kept != putImages_.end()) {
        PutImageItem item = std::move(kept->second);
        // Taken out of both containers, which must stay in step: a stale URL left in the order
        // would make keepUpload evict wrongly. The next request for this URL goes to the network.
        putImages_.erase(kept);
        std::erase(putImagesOrder_, url);
        auto path = localURLForFile(guid);
        // Built before the bytes are moved into the write below.
        std::shared_ptr<AttachmentItem> picture = item.mime == "image/gif" ? AttachmentItem::withGif(item.data)
                                                                           : AttachmentItem::itemWithData(item.data, url);
        if (!path) return receiver(std::move(picture), std::nullopt);
        // As for a download: the path only once its file is there.
        std::weak_ptr<AttachmentHelper> weak = weak_from_this();
        writeFile(*path, std::move(item.data),
                  [weak, path, picture = std::move(picture), receiver = std::move(receiver)](bool written) mutable {
                      if (weak.lock()) receiver(std::move(picture), written ? path : std::nullopt);
                  });
        return;
    }
    // A later caller only adds its receiver. Its `guid` is not used: the file is named after the
    // first caller's, and all of them get that path.
    if (auto pending = requests_.find(url); pending != requests_.end()) {
        pending->second.receivers.push_back(std::move(receiver));
        return;
    }
    // Registered before the URL is checked, because deliver finds the receivers here. For an
    // unreadable URL the receiver is therefore called before this method returns.
    requests_[url] = ExpandRequest{{std::move(receiver)}, guid};
    auto target = downloadURL(url, scheme(), host());
    if (!target) return deliver(url, nullptr, std::nullopt);
    platform::HttpRequest request;
    request.url = *target;
    request.timeout = kDownloadTimeout;
    request.headers = {{"User-Agent", parts_.userAgent}, {"Accept-Encoding", "gzip"}};
    std::weak_ptr<AttachmentHelper> weak = weak_from_this();
    platform::Queue* main = &parts_.runtime.mainQueue;
    // The callback carries the URL as asked for, not the completed target, since that is the key
    // in requests_.
    openRequests_.push_back(parts_.http.start(std::move(request), [weak, url, main](platform::HttpResult result) {
        main->async([weak, url, result = std::move(result)] {
            if (auto self = weak.lock()) self->finishExpand(url, result);
        });
    }));
}

void AttachmentHelper::finishExpand(const std::string& url, const platform::HttpResult& result) {
    std::erase_if(openRequests_, [](const auto& task) { return !task->isRunning(); });
    auto pending = requests_.find(url);
    if (pending == requests_.end()) return;
    if (!isSuccess(result)) return deliver(url, nullptr, std::nullopt);
    auto item = AttachmentItem::itemWithData(result.response->body, url);
    if (parts_.photoLibrary && parts_.mmsSaveToCameraRoll && parts_.mmsSaveToCameraRoll()) {
        // Saved before the local write is scheduled and independent of it, so a failed write does
        // not affect the library copy.
        if (auto still = item->stillImage()) parts_.photoLibrary->saveImage(std::move(*still));
    }
    auto path = localURLForFile(pending->second.msgGuid);
    if (!path) return deliver(url, std::move(item), std::nullopt);
    // The waiters get the path once the file is there; a write that failed (a full disk) gives
    // them the picture without a path, never the path of a file that does not exist.
    std::weak_ptr<AttachmentHelper> weak = weak_from_this();
    // The entry stays in requests_ while the file is written, so callers arriving in that time
    // still join and are answered together with the others.
    writeFile(*path, result.response->body, [weak, url, item = std::move(item), path](bool written) mutable {
        if (auto self = weak.lock()) self->deliver(url, std::move(item), written ? path : std::nullopt);
    });
}

void AttachmentHelper::deliver(const std::string& url, std::shared_ptr<AttachmentItem> item,
                               const std::optional<std::string>& path) {
    auto pending = requests_.find(url);
    if (pending == requests_.end()) return;
    // The receivers are moved out and the entry erased before any is called. A receiver may ask
    // for the same URL again; it then starts afresh instead of changing the list being walked.
    auto receivers = std::move(pending->second.receivers);
    requests_.erase(pending);
    // The receivers share one item object. Without an item the path is withheld as well.
    for (const auto& receiver : receivers) receiver(item, item ? path : std::nullopt);
}

}  // namespace qv
