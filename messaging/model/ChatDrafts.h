#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Bytes.h"
#include "platform/Value.h"

namespace qv {

// The unsent drafts of the conversations. A draft's text lives in the preferences' drafts map
// ("cht_dt") under the conversation's key (its endpoint's normalised string); its waiting
// picture or sticker lives as a file of its own in the drafts folder of the app's container,
// named by a hash of that key, and goes with the draft. Pictures never go into the map: the
// preferences suite is rewritten whole on every write and read by the notification extension
// for every push. Picture bytes an earlier version left in the map ("<key>_attachment") are
// moved into files once, when the drafts are first opened. Main queue only.
class ChatDrafts {
public:
    static constexpr const char* kAttachmentSuffix = "_attachment";
    static constexpr std::size_t kMaxPictureBytes = 32 * 1024 * 1024;

    // How the drafts map is read and written (`VormelianState` `cachedChatData`).
    struct Map {
        std::function<platform::Value::Map()> read;
        std::function<void(platform::Value::Map)> write;
    };

    ChatDrafts(Map map, std::filesystem::path folder);

    // Saves the draft of `key`: a missing text or picture removes that part. Nothing without a key.
    void save(const std::optional<std::string>& key, const std::optional<std::string>& text,
              const std::optional<Bytes>& picture);
    std::optional<std::string> text(const std::optional<std::string>& key) const;
    std::optional<Bytes> picture(const std::optional<std::string>& key) const;
    // The file a key's picture is kept in.
    std::filesystem::path pictureFile(const std::string& key) const;

private:
    void moveStoredPicturesIntoFiles();
    bool writePicture(const std::string& key, const std::optional<Bytes>& picture);

    Map map_;
    std::filesystem::path folder_;
};

}  // namespace qv
