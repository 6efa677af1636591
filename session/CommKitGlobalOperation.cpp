/*
 * Takes apart two kinds of payload from the service: a redirect text and a configuration push. The
 * redirect is split with string views at its first ":" and then at its "/", and bad input is
 * reported through the kind. The push is read front to back with one offset that the helpers move
 * forward, and a field that does not fit ends the reading with no result.
 */
#include "session/CommKitGlobalOperation.h"

#include <algorithm>
#include <string_view>

namespace qv {

namespace {

// The decimal number at the start of `text` (leading blanks allowed), as a TCP port; 0 when
// there is none or it is not a port.
uint16_t leadingPort(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // A plus sign is accepted but a minus is not, so "-5" has no digits and gives 0.
    if (i < text.size() && text[i] == '+') ++i;
    uint32_t value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        any = true;
        // Checked at each digit, so value never exceeds 655359 and cannot overflow however long
        // the number is.
        if (value > 65535) return 0;
    }
    return any ? static_cast<uint16_t>(value) : 0;
}

std::optional<uint16_t> readLength(std::span<const uint8_t> payload, std::size_t& offset) {
    // Needs offset <= payload.size(), or the subtraction would wrap around. The helpers keep this
    // by moving the offset only over bytes they have checked.
    if (payload.size() - offset < 2) return std::nullopt;
    auto length = static_cast<uint16_t>((payload[offset] << 8) | payload[offset + 1]);
    offset += 2;
    return length;
}

std::optional<std::string> readText(std::span<const uint8_t> payload, std::size_t& offset) {
    auto length = readLength(payload, offset);
    if (!length || payload.size() - offset < *length) return std::nullopt;
    std::string text(payload.begin() + static_cast<std::ptrdiff_t>(offset),
                     payload.begin() + static_cast<std::ptrdiff_t>(offset + *length));
    offset += *length;
    return text;
}

}  // namespace

CommKitGlobalOperation::Redirect CommKitGlobalOperation::parseRedirect(std::span<const uint8_t> payload) {
    Redirect redirect;
    if (payload.empty() || std::any_of(payload.begin(), payload.end(), [](uint8_t b) { return b > 0x7F; })) {
        return redirect;
    }
    std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());

    // "host/key:port": the part before the first ":" is kept, the part after it up to a
    // further ":" is the port.
    std::string_view kept = text;
    // In "h/K1:5224:7" this keeps "h/K1" and reads the port from "5224".
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
        kept = text.substr(0, colon);
        std::string_view rest = text.substr(colon + 1);
        redirect.port = leadingPort(rest.substr(0, rest.find(':')));
    }

    auto slash = kept.find('/');
    // Exactly one "/" is required, and not in front, as the host would be empty. An empty key is
    // allowed.
    if (slash == std::string_view::npos || kept.find('/', slash + 1) != std::string_view::npos || slash == 0) {
        redirect.kind = Redirect::Kind::malformed;
        // The port may already have been read, as in "a/b/c:5224".
        redirect.port = 0;
        return redirect;
    }
    redirect.kind = Redirect::Kind::redirect;
    redirect.host = std::string(kept.substr(0, slash));
    redirect.key = std::string(kept.substr(slash + 1));
    return redirect;
}

std::optional<CommKitGlobalOperation::ConfigurationPush> CommKitGlobalOperation::parseConfigurationPush(
    std::span<const uint8_t> payload) {
    std::size_t offset = 0;
    auto module = readText(payload, offset);
    if (!module) return std::nullopt;
    auto tag = readText(payload, offset);
    if (!tag) return std::nullopt;
    // With nothing left after the tag, the body is empty and the push still valid.
    return ConfigurationPush{std::move(*module), std::move(*tag), Bytes(payload.begin() + static_cast<std::ptrdiff_t>(offset), payload.end())};
}

}  // namespace qv
