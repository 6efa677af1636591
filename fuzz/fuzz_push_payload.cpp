// Feeds a remote push payload (JSON) to the payload reader and then to the readers that take its
// values: the notification's content, the app's push readers (kind, sender, the alert's
// arguments, the host to connect to) and the extension's. An input that starts with "{" is read
// as it is (the JSON itself fuzzed); any other input builds the payload from records cut at
// 0x1E, each a key path and a value cut at 0x1F (see `build`), so that nearly every input is a
// payload the readers see.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "extension/PushPayload.h"
#include "fuzz/FuzzReach.h"
#include "fuzz/FuzzedElements.h"
#include "platform/Value.h"
#include "shell/NotificationDatagram.h"
#include "shell/PushHelper.h"
#include "shell/PushPayload.h"

namespace {

using json = nlohmann::json;

qv::fuzzing::FuzzReach reach("the push payload readers");

// Touches every node, as the readers may.
std::size_t walk(const qv::platform::Value& value) {
    std::size_t nodes = 1;
    if (const auto* array = value.asArray()) {
        for (const auto& item : *array) nodes += walk(item);
    } else if (const auto* map = value.asMap()) {
        for (const auto& [key, item] : *map) nodes += key.size() + walk(item);
    }
    return nodes;
}

// The value of a record: its first byte gives the kind ('"' a text, '#' a number written as
// the rest, 't' and 'f' the Booleans, '0' null, '{' and '[' an empty object and array); any
// other first byte makes the whole field a text.
json valueOf(std::string_view field) {
    const char kind = field.empty() ? '"' : field.front();
    const std::string_view rest = field.empty() ? field : field.substr(1);
    switch (kind) {
    case '"': return qv::fuzzing::validUtf8(rest);
    case '#': {
        json number = json::parse(rest.begin(), rest.end(), nullptr, false);
        return number.is_number() ? number : json(qv::fuzzing::validUtf8(rest));
    }
    case 't': return true;
    case 'f': return false;
    case '0': return nullptr;
    case '{': return json::object();
    case '[': return json::array();
    default: return qv::fuzzing::validUtf8(field);
    }
}

// The payload of the records: each puts its value at its path, keys cut at "." ("aps.alert.
// loc-args"); a key "[]" below the top appends to an array there. A level that is of another
// kind is replaced.
json build(std::string_view input) {
    json payload = json::object();
    for (int records = 0; !input.empty() && records < 64; ++records) {
        const std::size_t end = input.find('\x1e');
        const std::string_view record = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        const std::size_t cut = record.find('\x1f');
        std::string_view path = record.substr(0, cut);
        const std::string_view field = cut == std::string_view::npos ? std::string_view() : record.substr(cut + 1);
        json* node = &payload;
        for (int depth = 0; depth < 30; ++depth) {  // within the reader's depth
            const std::size_t dot = path.find('.');
            const std::string key = qv::fuzzing::validUtf8(path.substr(0, dot));
            if (key == "[]" && node != &payload) {  // the payload itself stays an object
                if (!node->is_array()) *node = json::array();
                node->push_back(json());
                node = &node->back();
            } else {
                if (!node->is_object()) *node = json::object();
                node = &(*node)[key];
            }
            if (dot == std::string_view::npos) break;
            path = path.substr(dot + 1);
        }
        *node = valueOf(field);
    }
    return payload;
}

void readPayload(const qv::platform::Value& payload) {
    if (!payload.asMap()) std::abort();  // only objects are read
    if (walk(payload) > 2 * qv::PushPayload::kMaxBytes) std::abort();
    const auto content = qv::NotificationDatagram::contentOf(payload);
    (void)qv::pushContentTypeFromPayload(payload);
    (void)qv::PushHelper::senderAddressFromPayload(payload);
    if (auto host = qv::PushHelper::proxyHostFromPayload(payload, "vormelian.com"); host && host->empty()) std::abort();
    (void)qv::extension::PushHelper::contentType(payload);
    // The app and the extension read the alert's arguments alike.
    if (qv::PushHelper::alertLocArgs(payload) != qv::extension::PushHelper::alertLocArgs(payload)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.starts_with('{')) {
        const auto payload = qv::PushPayload::read(text);
        reach.count(payload.has_value());
        if (payload) readPayload(*payload);
        return 0;
    }
    const std::string written = build(text).dump();
    const auto payload = qv::PushPayload::read(written);
    // Any object of valid UTF-8 within the size and depth the reader takes reads.
    if (!payload && written.size() <= qv::PushPayload::kMaxBytes) std::abort();
    reach.count(payload.has_value());
    if (payload) readPayload(*payload);
    return 0;
}
