#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.h"

#include "extension/NotificationContent.h"

namespace qv::extension {

// The extension program's input and output: one request (the push payload and the content the
// platform built from it) read from JSON, and the rewritten content written as JSON. The input
// is outside input: bounded in size and nesting, and every field is checked for its kind.
struct NotificationJson {
    static constexpr std::size_t kMaxInputBytes = 64 * 1024;
    static constexpr int kMaxDepth = 32;

    // {"payload": {...}, "content": {"title", "subtitle", "body", "categoryIdentifier",
    // "threadIdentifier", "sound", "badge"}, "trigger": "push" | "timer" | "none"}. "content"
    // and "trigger" may be left out (an empty content, a push). None for anything else.
    static std::optional<NotificationRequest> readRequest(std::string_view json);
    // Saves a person's picture where the app can read it; gives the file, or none.
    using SavePicture = std::function<std::optional<std::filesystem::path>(const Bytes& png)>;
    // The content, including the communication notification's people, as one JSON document.
    // People's pictures travel as files ("imageFile", null without one), never inline, so the
    // answer stays small whatever the pictures weigh.
    static std::string writeContent(const NotificationContent& content, const SavePicture& savePicture = {});
};

// The folder of the app-group container where the extension leaves the pictures it hands to the
// app (downloaded message pictures, people's pictures), each under an unguessable name; the app
// removes them once it is done with them. Thread-safe.
class SharedPictureFolder {
public:
    static constexpr const char* kFolderName = "NotificationAttachments";
    explicit SharedPictureFolder(std::filesystem::path container) : folder_(std::move(container) / kFolderName) {}

    const std::filesystem::path& folder() const { return folder_; }
    // Writes `data` atomically as a new file with that extension ("png"); none on failure.
    std::optional<std::filesystem::path> save(const Bytes& data, std::string_view extension) const;

private:
    std::filesystem::path folder_;
};

}  // namespace qv::extension
