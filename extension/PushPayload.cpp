/*
 * Reads values out of a push payload by walking down the value tree and returning nullopt at the
 * first level that is missing or of the wrong kind. The lower-casing helper is separate and
 * touches no payload.
 */
#include "extension/PushPayload.h"

#include <array>
#include <string_view>
#include <utility>

namespace qv::extension {

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        // The test is on plain byte values, not the locale, so the bytes of multi-byte UTF-8
        // characters pass through unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::optional<PushContentType> PushHelper::contentType(const platform::Value& payload) {
    static constexpr std::array<std::pair<std::string_view, PushContentType>, 4> kCodes = {{
        {"ms", PushContentType::message},
        {"vm2", PushContentType::voicemail},
        {"i", PushContentType::incomingCall},
        {"m", PushContentType::missedCall},
    }};
    const platform::Value* code = payload.find("t");
    if (!code || !code->asText()) return std::nullopt;
    // Whole strings are compared with case kept, so "m" does not match "ms" and "MS" gives none.
    for (const auto& [text, type] : kCodes) {
        if (*code->asText() == text) return type;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> PushHelper::alertLocArgs(const platform::Value& payload) {
    const platform::Value* aps = payload.find("aps");
    if (!aps || !aps->asMap()) return std::nullopt;
    const platform::Value* alert = aps->find("alert");
    if (!alert || !alert->asMap()) return std::nullopt;
    const platform::Value* args = alert->find("loc-args");
    if (!args || !args->asArray()) return std::nullopt;
    std::vector<std::string> result;
    result.reserve(args->asArray()->size());
    for (const auto& element : *args->asArray()) {
        // One bad element rejects the whole list, because skipping it would shift the arguments
        // after it. An empty array still gives an empty vector.
        if (!element.asText()) return std::nullopt;
        result.push_back(*element.asText());
    }
    return result;
}

}  // namespace qv::extension
