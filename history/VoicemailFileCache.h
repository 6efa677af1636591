#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "history/Voicemail.h"
#include "platform/Bytes.h"
#include "platform/HttpSession.h"
#include "platform/Queue.h"
#include "platform/SerialQueue.h"

namespace qv {

// The local copies of voicemail audio and transcripts: the folder "voicemails" of the app-group
// container, one file per remote file, filled by one HTTP download per address and read back
// afterwards. Only a 2xx answer is stored; redirects are not followed. A file is named by the SHA-256 of its whole address
// (plus the address's own extension), so two voicemails never share a file and no address can
// name a path outside the folder. The device header "qvrn-id" goes only to the service's own
// hosts. Called on the main queue; files are read and written on the serial queue
// "voicemail.files"; every completion runs once, on the main queue (at once for the immediate
// failures).
class VoicemailFileCache : public std::enable_shared_from_this<VoicemailFileCache> {
public:
    using Completion = std::function<void(std::optional<Bytes> data)>;

    // Voicemail files are a few hundred kilobytes; nothing larger is read back.
    static constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

    struct Parts {
        platform::Queue& mainQueue;
        platform::HttpSession& http;
        // The app-group container; none: nothing is cached and every fetch answers nothing.
        std::optional<std::filesystem::path> appGroupURL;
        // The device's vendor identifier, sent as "ios-" + it in "qvrn-id".
        std::string vendorIdentifier;
        // The service's domain: this host and its subdomains get "qvrn-id".
        std::string serviceDomain = "vormelian.com";
    };

    static std::shared_ptr<VoicemailFileCache> make(Parts parts);

    // "voicemails" in the container, made on first use; none without a container.
    const std::optional<std::filesystem::path>& voicemailsFolderURL();
    // Where the file of a remote address lies (none without a folder).
    std::optional<std::filesystem::path> localFileFor(const std::string& remoteURL);

    // The file's content, from the folder when it is there, else downloaded into it.
    void fetchCachedRemoteFile(const std::optional<std::string>& remoteURL, Completion completion);
    // One download of an address at a time; a second asker gets nothing at once.
    void downloadRemoteFile(const std::string& remoteURL, const std::filesystem::path& localURL, Completion completion);
    // Reads the file; an unreadable one is removed and downloaded again.
    void readCachedFile(const std::filesystem::path& localURL, const std::string& remoteURL, Completion completion);
    static void removeFileIgnoringErrors(const std::filesystem::path& localURL);

    // The transcript's file (when it has an address), then the audio's.
    void removeCachedFiles(const Voicemail& voicemail);
    void removeCachedFile(const VMTranscription& transcription);

    // Whether `url` names the service's own host (the device header goes only there).
    bool isServiceHost(const std::string& url) const;
    bool isDownloading(const std::string& remoteURL) const;

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    VoicemailFileCache(ConstructionKey, Parts parts);
    ~VoicemailFileCache();

private:
    Parts parts_;
    std::optional<std::optional<std::filesystem::path>> folder_;
    std::map<std::string, bool> downloadsInProgress_;
    std::shared_ptr<platform::SerialQueue> fileQueue_;
};

}  // namespace qv
