/*
 * Keeps a conversation's unsent text in a map reached through two closures, and its picture in a
 * file named by a hash of the conversation key. Opening the store first moves picture bytes still
 * in the map into files. The map is handled as a copy: it is read, changed and written back whole,
 * so a change counts only once `write` is called, and the write is skipped when nothing changed.
 */
#include "messaging/model/ChatDrafts.h"

#include <system_error>
#include <utility>

#include "foundation/TextConversions.h"
#include "platform/AtomicFile.h"

namespace qv {

ChatDrafts::ChatDrafts(Map map, std::filesystem::path folder) : map_(std::move(map)), folder_(std::move(folder)) {
    moveStoredPicturesIntoFiles();
}

// Hashing gives a name of fixed length without separators, so a key such as "a/b" cannot lead to
// another folder.
std::filesystem::path ChatDrafts::pictureFile(const std::string& key) const {
    return folder_ / (sha256HexString(key) + ".draft");
}

// Returns whether the file now matches `picture`. None and empty bytes both mean removal, and
// removing a file that is not there counts as success.
bool ChatDrafts::writePicture(const std::string& key, const std::optional<Bytes>& picture) {
    std::error_code error;
    if (!picture || picture->empty()) {
        std::filesystem::remove(pictureFile(key), error);
        return !error;
    }
    std::filesystem::create_directories(folder_, error);
    return platform::AtomicFile::write(pictureFile(key), *picture);
}

void ChatDrafts::moveStoredPicturesIntoFiles() {
    if (!map_.read || !map_.write) return;
    auto drafts = map_.read();
    const std::string suffix = kAttachmentSuffix;
    bool changed = false;
    for (auto it = drafts.begin(); it != drafts.end();) {
        const std::string& name = it->first;
        // The `<=` also passes over an entry named just "_attachment", which would leave an empty
        // key.
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            ++it;
            continue;
        }
        // "+15550001_attachment" has 20 characters and the suffix 11, so the first 9, "+15550001",
        // are the key. It is a copy, so it does not depend on the entry erased below.
        const std::string key = name.substr(0, name.size() - suffix.size());
        const auto* bytes = it->second.asBytes();
        // An entry whose file cannot be written stays, so no picture is lost.
        if (bytes && !writePicture(key, *bytes)) {
            ++it;
            continue;
        }
        it = drafts.erase(it);
        changed = true;
    }
    // Written once, after the files are in place: if the app stops before this, the entries are
    // still in the map and are moved again next time.
    if (changed) map_.write(std::move(drafts));
}

void ChatDrafts::save(const std::optional<std::string>& key, const std::optional<std::string>& text,
                      const std::optional<Bytes>& picture) {
    if (!key || key->empty()) return;
    // The picture is handled before the text, because the early returns below concern only the
    // map.
    writePicture(*key, picture);
    if (!map_.read || !map_.write) return;
    auto drafts = map_.read();
    const auto found = drafts.find(*key);
    const bool had = found != drafts.end();
    if (text && !text->empty()) {
        // Typing is saved often with the same text; returning here spares a rewrite of the whole
        // map.
        if (had && found->second.asText() && *found->second.asText() == *text) return;
        drafts[*key] = platform::Value(*text);
    } else {
        if (!had) return;
        drafts.erase(found);
    }
    map_.write(std::move(drafts));
}

std::optional<std::string> ChatDrafts::text(const std::optional<std::string>& key) const {
    if (!key || !map_.read) return std::nullopt;
    const auto drafts = map_.read();
    const auto found = drafts.find(*key);
    // An entry that holds something other than text is treated as no draft.
    if (found == drafts.end() || !found->second.asText()) return std::nullopt;
    return *found->second.asText();
}

std::optional<Bytes> ChatDrafts::picture(const std::optional<std::string>& key) const {
    if (!key || key->empty()) return std::nullopt;
    return platform::AtomicFile::read(pictureFile(*key), kMaxPictureBytes);
}

}  // namespace qv
