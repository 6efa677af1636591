/*
 * Turns a server's bid stanza into a reply and works out how long it may live. `read` gives
 * nothing as soon as a required field is missing or malformed; a bad `base-url` alone is dropped
 * and the rest kept.
 */
#include "ads/banner/S2SReply.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/Random.h"
#include "session/ZRStanza.h"

namespace qv {
namespace {

// The whole text as a decimal number that is finite and not negative.
std::optional<double> readAmount(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    double value = 0;
    const char* end = text->data() + text->size();
    // The number must fill the text: "1.5e3" reads as 1500, while "12x", "+1" and " 1" are
    // refused. "inf" and "nan" do parse here, hence the finite check below.
    const auto [stop, error] = std::from_chars(text->data(), end, value, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

std::optional<std::string> attribute(const ZRStanza& element, const std::string& name) {
    const auto* value = element.attributes().find(name);
    if (!value) return std::nullopt;
    return *value;
}

bool isWebURL(const std::string& text) {
    const auto colon = text.find("://");
    if (colon == std::string::npos || colon + 3 >= text.size()) return false;
    std::string scheme = text.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "http" && scheme != "https") return false;
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

}  // namespace

std::optional<S2SReply> S2SReply::read(const ZRStanza& element) {
    if (attribute(element, "type") != "result") return std::nullopt;
    S2SReply reply;
    auto vendor = attribute(element, "vendor");
    if (!vendor) return std::nullopt;
    reply.vendor = std::move(*vendor);
    const auto id = attribute(element, "id");
    if (!id) return std::nullopt;
    reply.id = ZRUUID::initWithString(*id);
    // Text that isn't a valid id shows up here, not in the call above.
    if (!reply.id.nsuuid()) return std::nullopt;
    const auto expiresIn = readAmount(attribute(element, "expires-in"));
    if (!expiresIn) return std::nullopt;
    reply.expiresIn = *expiresIn;
    const auto raw = readAmount(attribute(element, "raw-eCPM"));
    // Checked again as a float, because 1e39 fits a double but not a float.
    if (!raw || !std::isfinite(static_cast<float>(*raw))) return std::nullopt;
    reply.rawECPM = static_cast<float>(*raw);
    if (!element.text()) return std::nullopt;
    reply.html = *element.text();
    if (auto base = attribute(element, "base-url"); base && isWebURL(*base)) reply.baseURL = std::move(base);
    return reply;
}

double s2sExpirationInterval(double maximum, double expiresIn, platform::Random& random) {
    // With a lifetime of 100 a draw of 29 leaves 71; with 20 a draw of 19 leaves 1 and a draw of
    // 20 leaves 20, so a positive lifetime stays positive.
    const double lifetime = std::min(maximum, expiresIn);
    const auto drawn = static_cast<double>(random.nextBelow(30));
    return lifetime > drawn ? lifetime - drawn : lifetime;
}

}  // namespace qv
