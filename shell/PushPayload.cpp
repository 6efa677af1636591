/*
 * Turns the text of a push into a platform::Value in three stages: the size is checked first, the
 * nlohmann parser then builds a document, and a recursive conversion copies that document node by
 * node. A failure at any stage ends in an empty optional plus a short fixed reason, so parser
 * exceptions derived from json::exception do not reach the caller.
 */
#include "shell/PushPayload.h"

#include <nlohmann/json.hpp>

namespace qv {

namespace {

using json = nlohmann::json;

// Gives none when this node or one below it lies too deep, and the loops pass that none straight
// up, so no partial value escapes. The root has depth 0: a number inside 32 objects sits at depth
// 32 and passes, inside 33 it is refused.
std::optional<platform::Value> convert(const json& node, int depth) {
    if (depth > PushPayload::kMaxDepth) return std::nullopt;
    switch (node.type()) {
    case json::value_t::null: return platform::Value();
    case json::value_t::boolean: return platform::Value(node.get<bool>());
    case json::value_t::number_integer: return platform::Value(node.get<int64_t>());
    case json::value_t::number_unsigned: {
        const auto number = node.get<uint64_t>();
        // The parser stores non-negative integers as unsigned, so a plain 1 comes through here and
        // leaves as a signed 1. Above INT64_MAX the cast would turn negative, so the number
        // becomes a double and may lose its lowest digits.
        if (number > static_cast<uint64_t>(INT64_MAX)) return platform::Value(static_cast<double>(number));
        return platform::Value(static_cast<int64_t>(number));
    }
    case json::value_t::number_float: return platform::Value(node.get<double>());
    case json::value_t::string: return platform::Value(node.get<std::string>());
    case json::value_t::array: {
        platform::Value::Array items;
        items.reserve(node.size());
        for (const json& item : node) {
            auto value = convert(item, depth + 1);
            if (!value) return std::nullopt;
            items.push_back(std::move(*value));
        }
        return platform::Value(std::move(items));
    }
    case json::value_t::object: {
        platform::Value::Map entries;
        for (const auto& [key, item] : node.items()) {
            auto value = convert(item, depth + 1);
            if (!value) return std::nullopt;
            entries.insert_or_assign(key, std::move(*value));
        }
        return platform::Value(std::move(entries));
    }
    default: return std::nullopt;  // binary and discarded values
    }
}

}  // namespace

std::optional<platform::Value> PushPayload::read(std::string_view text, std::string* refusal) {
    auto refuse = [refusal](std::string reason) -> std::optional<platform::Value> {
        if (refusal) *refusal = std::move(reason);
        return std::nullopt;
    };
    if (text.empty()) return refuse("empty");
    if (text.size() > kMaxBytes) return refuse("larger than " + std::to_string(kMaxBytes) + " bytes");
    // The parser itself keeps an explicit stack, so depth is checked while converting.
    json document;
    try {
        document = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& error) {
        // Tested before the position, because bad UTF-8 arrives as the same exception type. The
        // exception's own text can quote the input, so it is searched but not passed on.
        if (std::string_view(error.what()).find("ill-formed UTF-8") != std::string_view::npos) return refuse("not UTF-8");
        // The byte position counts from 1 and reading the end of input counts as one more: the 5
        // bytes of {"t": fail at byte 6, which means the text stopped early.
        if (error.byte > text.size()) return refuse("not JSON: cut short");
        return refuse("not JSON at byte " + std::to_string(error.byte));
    } catch (const json::exception&) {
        return refuse("not JSON");
    }
    if (!document.is_object()) return refuse("not a JSON object");
    auto value = convert(document, 0);
    // Parsed text holds no binary or discarded nodes, so a none from the conversion can be blamed
    // on depth.
    if (!value) return refuse("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    return value;
}

}  // namespace qv
