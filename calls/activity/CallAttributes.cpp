/*
 * Converts a live activity's attributes and content state to JSON text and back, and hashes the
 * content state. Both decoders go through parseObject and then the typed readers, which report
 * failure by returning false, so bad input ends as an empty optional and not as an exception. A
 * key added to an encoder must be added to its decoder as well, or the value is lost on the way
 * back.
 */
#include "calls/activity/CallAttributes.h"

#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

namespace qv {

namespace {

// Keys are written in declaration order.
using Json = nlohmann::ordered_json;

std::optional<Json> parseObject(std::string_view text) {
    // The last argument turns exceptions off: malformed text, the empty text included, comes back
    // as a discarded value. The object check then turns away valid JSON of another shape, such as
    // an array.
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

bool readBool(const Json& json, const char* key, bool& out) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_boolean()) return false;
    out = found->get<bool>();
    return true;
}

bool readString(const Json& json, const char* key, std::string& out) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

bool readDouble(const Json& json, const char* key, double& out) {
    const auto found = json.find(key);
    // Whole numbers pass as well, so "tmStart":0 reads as 0.0, while the text "0" is refused.
    if (found == json.end() || !found->is_number()) return false;
    // A number too large for a double reads as infinite, which JSON cannot write back.
    out = found->get<double>();
    return std::isfinite(out);
}

}  // namespace

std::size_t CallAttributes::ContentState::hash() const {
    std::size_t seed = 0;
    // Each step mixes in the seed so far, so the position of a field counts and not just its
    // value. Equal states must give equal hashes, so a new field belongs here only in a form that
    // agrees with operator==.
    auto combine = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    combine(std::hash<bool>{}(isOnHold));
    combine(std::hash<bool>{}(isEstablished));
    combine(std::hash<double>{}(tmStart == 0 ? 0.0 : tmStart));  // -0.0 hashes as 0.0
    combine(std::hash<bool>{}(isOffered));
    return seed;
}

std::string CallAttributes::ContentState::encode() const {
    Json json = Json::object();
    json["isOnHold"] = isOnHold;
    json["isEstablished"] = isEstablished;
    json["tmStart"] = tmStart;
    json["isOffered"] = isOffered;
    return json.dump();
}

std::optional<CallAttributes::ContentState> CallAttributes::ContentState::decode(std::string_view text) {
    auto json = parseObject(text);
    ContentState state;
    // The checks run left to right and stop at the first failure, so json is not dereferenced when
    // parsing failed. A half-filled state is dropped with the function, and keys not named here
    // are ignored.
    if (!json || !readBool(*json, "isOnHold", state.isOnHold) || !readBool(*json, "isEstablished", state.isEstablished) ||
        !readDouble(*json, "tmStart", state.tmStart) || !readBool(*json, "isOffered", state.isOffered)) {
        return std::nullopt;
    }
    return state;
}

std::string CallAttributes::encode() const {
    Json json = Json::object();
    json["caller"] = caller;
    json["label"] = label;
    json["isVormelianuser"] = isVormelianuser;
    json["isIncoming"] = isIncoming;
    return json.dump();
}

std::optional<CallAttributes> CallAttributes::decode(std::string_view text) {
    auto json = parseObject(text);
    CallAttributes attributes;
    // An empty string is accepted for caller and label; null or a number is not.
    if (!json || !readString(*json, "caller", attributes.caller) || !readString(*json, "label", attributes.label) ||
        !readBool(*json, "isVormelianuser", attributes.isVormelianuser) || !readBool(*json, "isIncoming", attributes.isIncoming)) {
        return std::nullopt;
    }
    return attributes;
}

}  // namespace qv
