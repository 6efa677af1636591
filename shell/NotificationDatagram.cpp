/*
 * Parses one notification datagram into a remote push or a tap, or refuses it with a reason.
 * `read` splits off the first line, takes words from it with `nextWord` and checks the kind, then
 * the identifier, then what is particular to that kind. A push hands the text after its line to
 * `PushPayload` and the parsed value to `contentOf`; a tap has nothing but its line. No state is
 * kept between calls.
 */
#include "shell/NotificationDatagram.h"

#include "shell/PushPayload.h"

namespace qv {

namespace {

// The next blank-separated word of `text`, which then starts after it.
std::string_view nextWord(std::string_view& text) {
    const auto end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    // Without the check, `npos + 1` would wrap to 0 and leave the same word to be read again. Two
    // blanks in a row yield an empty word, so "push  a" has no valid identifier.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return word;
}

// A null map, a missing key and a value that is not text all give an empty string, so callers
// cannot tell them apart.
std::string textAt(const platform::Value* map, std::string_view key) {
    const platform::Value* value = map ? map->find(key) : nullptr;
    const std::string* text = value ? value->asText() : nullptr;
    return text ? *text : std::string();
}

}  // namespace

bool NotificationDatagram::isIdentifier(std::string_view text) {
    if (text.empty() || text.size() > kMaxIdentifier) return false;
    for (char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '-' || c == '_' || c == ':';
        if (!allowed) return false;
    }
    return true;
}

std::optional<NotificationDatagram::Message> NotificationDatagram::read(std::string_view datagram, std::string* refusal) {
    auto refuse = [refusal](std::string reason) -> std::optional<Message> {
        if (refusal) *refusal = std::move(reason);
        return std::nullopt;
    };
    if (datagram.empty()) return refuse("an empty datagram");
    if (datagram.size() > kMaxBytes) return refuse("a datagram larger than " + std::to_string(kMaxBytes) + " bytes");
    const auto lineEnd = datagram.find('\n');
    std::string_view line = datagram.substr(0, lineEnd);
    // Just the first line break splits, so the JSON may hold more of them. Without one the whole
    // datagram is the line and `rest` is empty.
    const std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : datagram.substr(lineEnd + 1);
    const std::string_view kind = nextWord(line);
    const std::string_view identifier = nextWord(line);
    if (kind != "push" && kind != "tap") return refuse("a datagram that is neither a push nor a tap");
    if (!isIdentifier(identifier)) return refuse("a " + std::string(kind) + " without a valid identifier");
    // Built after both checks, so the refusals below quote no unchecked word.
    const std::string named = std::string(kind) + " \"" + std::string(identifier) + "\"";
    if (kind == "push") {
        if (!line.empty()) return refuse(named + " with more than an identifier on its line");
        std::string why;
        auto payload = PushPayload::read(rest, &why);
        if (!payload) return refuse(named + ": its payload is " + why);
        return RemotePush{std::string(identifier), contentOf(*payload)};
    }
    const std::string_view action = nextWord(line);
    // One line, its line break optional.
    if (!isIdentifier(action)) return refuse(named + " without a valid action");
    // "tap a b\n" passes because `rest` is empty; "tap a b\nmore" and "tap a b c" are refused
    // here.
    if (!line.empty() || !rest.empty()) return refuse(named + " with more than its action");
    return Tap{std::string(identifier), std::string(action)};
}

platform::NotificationContent NotificationDatagram::contentOf(const platform::Value& payload) {
    platform::NotificationContent content;
    const platform::Value* aps = payload.find("aps");
    // An "aps" that is not a map counts as missing, which leaves the fields read from it empty.
    if (aps && !aps->asMap()) aps = nullptr;
    const platform::Value* alert = aps ? aps->find("alert") : nullptr;
    if (const std::string* body = alert ? alert->asText() : nullptr) {
        content.body = *body;
    } else if (alert && alert->asMap()) {
        content.title = textAt(alert, "title");
        content.subtitle = textAt(alert, "subtitle");
        content.body = textAt(alert, "body");
    }
    // An empty sound leaves the optional unset instead of holding an empty text.
    if (std::string sound = textAt(aps, "sound"); !sound.empty()) content.sound = std::move(sound);
    content.categoryIdentifier = textAt(aps, "category");
    content.userInfo = payload;
    return content;
}

}  // namespace qv
