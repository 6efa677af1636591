#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messaging/attachments/AttachmentItem.h"
#include "platform/HttpSession.h"
#include "platform/Runtime.h"
#include "platform/SerialQueue.h"
#include "session/AttachmentSignatureResponse.h"

namespace qv {

namespace platform {
class PhotoLibrary;
class Progress;
}

class ServerSettings;
class StringTable;
class XmppBlockSuppQueryHandler;

// The picture transfer: the folder of local picture files (one per message, named after its
// id), the size gate, the signed upload and the coalesced download. The app has one; a test
// makes its own. Temporary files of writes cut short are removed when the folder is first used. Main queue only; file writes run on the serial queue "attachments.write" and
// touch only their file.
class AttachmentHelper : public std::enable_shared_from_this<AttachmentHelper> {
public:
    static constexpr const char* kFolderName = "MessageAttachments";
    // How many just-uploaded pictures are kept for the sender's own first download.
    static constexpr std::size_t kKeptUploads = 8;
    static constexpr std::chrono::seconds kDownloadTimeout{15};

    enum class UploadState : int { failed = 0, started = 1, uploading = 2, done = 3 };
    // State; for `done` the stored file name, for `uploading` the PUT's progress (bytes sent of
    // the picture's size, updated on the HTTP session's callback queue).
    using UploadReceiver = std::function<void(UploadState state, const std::optional<std::string>& fileName,
                                              const std::shared_ptr<platform::Progress>& progress)>;
    // The picture and its local file path; none and none on failure.
    using DownloadReceiver =
        std::function<void(std::shared_ptr<AttachmentItem> item, const std::optional<std::string>& path)>;

    struct Parts {
        platform::Runtime& runtime;
        platform::HttpSession& http;
        // The caches folder the attachments folder is made in; none: no local files.
        std::optional<std::filesystem::path> cachesFolder;
        // The service configuration; none: the built-in values.
        const ServerSettings* settings = nullptr;
        // The supplemental world's handler, which asks the service to sign an upload.
        std::function<std::shared_ptr<XmppBlockSuppQueryHandler>()> signer{};
        // The signed-in account's own number; empty when unknown.
        std::function<std::string()> ownPhoneNumber{};
        // An alert with no title; its completion runs once dismissed.
        std::function<void(const std::string& message, std::function<void()> dismissed)> showAlert{};
        std::function<void(const std::string& subCategory, const std::string& action)> trackAction{};
        const StringTable* strings = nullptr;
        // "User-Agent" of downloads.
        std::string userAgent = "Quenvora";
        // Where downloaded pictures go while the user's preference to keep them there is on.
        platform::PhotoLibrary* photoLibrary = nullptr;
        std::function<bool()> mmsSaveToCameraRoll{};
    };

    static std::shared_ptr<AttachmentHelper> create(Parts parts);
    explicit AttachmentHelper(Parts parts);
    ~AttachmentHelper();
    AttachmentHelper(const AttachmentHelper&) = delete;
    AttachmentHelper& operator=(const AttachmentHelper&) = delete;

    // The folder, made once; none when it cannot be made.
    const std::optional<std::filesystem::path>& attachmentsFolder();
    // The file of a message id. An id made of letters, digits, "-", "_" and "." (not only dots,
    // at most 128) names the file as it is; any other is replaced by its SHA-256 in hex, so no
    // id from outside can leave the folder. None without a folder or an id.
    std::optional<std::string> localURLForFile(const std::string& name);
    // The path of a written file; none when the write failed (a full disk).
    using SaveReceiver = std::function<void(const std::optional<std::string>& path)>;
    // Schedules the atomic write of the item's bytes under the id; `saved` gets the path on the
    // main queue once the file is whole on disk, or none when the write failed. False, and
    // nothing scheduled, without an id, bytes or a folder.
    bool saveAttachment(const AttachmentItem& item, const std::optional<std::string>& guid, SaveReceiver saved);
    // Moves a message's file to its new id; false when there is nothing to move.
    bool moveAttachment(const std::string& oldGuid, const std::string& newGuid);
    // The size gate: below `maxAttachmentFilesize`, else the alert (and for a sticker the
    // "stickers"/"toobig" event) and false.
    bool canSendAttachment(const AttachmentItem& item);

    // Uploads the bytes: the service signs, then a PUT stores them. States arrive 1, 2, then one
    // of 3 or 0. Only a 2xx answer to the PUT counts as stored.
    void putImageData(Bytes data, const std::string& mimeType, const std::string& to, bool isSticker,
                      UploadReceiver receiver);
    // Fetches the picture at `url` for message `guid`, once however many ask meanwhile, and
    // hands it over once its file is written (without a path when the write failed). The
    // sender's own just-uploaded picture is served from memory, once (its path too once
    // written). Only a 2xx answer is a
    // picture; anything else fails every waiter and stores nothing. With `mmsSaveToCameraRoll`
    // on, a fetched picture's still image (an animated one's first frame) is also saved to the
    // photo library, without waiting; a refusal is ignored.
    void expandAttachmentFromURL(const std::string& url, const std::string& guid, DownloadReceiver receiver);

    // Waits until every scheduled file write is done (tests and shutdown).
    void flushWrites();
    std::size_t pendingUploads() const { return putRequests_.size(); }
    std::size_t keptUploads() const { return putImages_.size(); }

    // The PUT of a signed upload: the configured scheme and host with the reply's path, query
    // and port, and the five fixed headers before the extra ones.
    static std::optional<platform::HttpRequest> signedPut(const AttachmentSignatureResponse& response,
                                                          const std::string& scheme, const std::string& host,
                                                          const Bytes& data, const std::string& md5,
                                                          const std::string& mimeType);
    // A URL without a scheme or host gets the configured ones; none when it cannot be read.
    static std::optional<std::string> downloadURL(const std::string& url, const std::string& scheme,
                                                  const std::string& host);

private:
    struct PutRequest;
    struct PutImageItem {
        std::string mime;
        Bytes data;
    };
    struct ExpandRequest {
        std::vector<DownloadReceiver> receivers;
        std::string msgGuid;
    };

    void failUpload(const std::shared_ptr<PutRequest>& request, const std::string& message);
    void doUpload(const std::shared_ptr<PutRequest>& request);
    void finishUpload(const std::shared_ptr<PutRequest>& request, const platform::HttpResult& result);
    void finishExpand(const std::string& url, const platform::HttpResult& result);
    void deliver(const std::string& url, std::shared_ptr<AttachmentItem> item, const std::optional<std::string>& path);
    // `done` runs on the main queue once the write ended, with whether the file is there.
    void writeFile(const std::string& path, Bytes bytes, std::function<void(bool written)> done = {});
    static void removeLeftoverTemporaries(const std::filesystem::path& folder);
    void keepUpload(const std::string& url, PutImageItem item);
    std::string scheme() const;
    std::string host() const;
    std::string localized(std::string_view text) const;

    Parts parts_;
    bool folderChecked_ = false;
    std::optional<std::filesystem::path> folder_;
    std::map<std::string, ExpandRequest> requests_;
    std::set<std::shared_ptr<PutRequest>> putRequests_;
    // Bounded: the oldest entry goes first.
    std::map<std::string, PutImageItem> putImages_;
    std::deque<std::string> putImagesOrder_;
    std::vector<std::shared_ptr<platform::HttpTask>> openRequests_;
    std::unique_ptr<platform::SerialQueue> writes_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
