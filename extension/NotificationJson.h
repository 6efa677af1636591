#pragma once

#include <optional>
#include <string>
#include <string_view>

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
    // The content, including the communication notification's people, as one JSON document.
    static std::string writeContent(const NotificationContent& content);
};

}  // namespace qv::extension
