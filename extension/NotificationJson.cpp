/*
 * Reads one push request from JSON text and writes the rewritten content back as JSON, with
 * people's pictures saved as files through a callback. Reading is all or nothing: toValue and
 * readText check the parts, and the first one of the wrong kind makes readRequest give none.
 * Writing has no such refusal: writeContent puts null for an absent sound or badge, and personJson
 * turns a picture that was not saved into null. SharedPictureFolder::save gives the kind of result
 * that callback needs and keeps no state beyond its folder path.
 */
#include "extension/NotificationJson.h"

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/Crypto.h"

namespace qv::extension {
namespace {

using nlohmann::json;
using platform::Value;

// Converts depth first; a refusal anywhere below gives up the whole tree instead of leaving a gap.
// readRequest passes the payload as depth 1, so a value at depth 32 is still taken and one at
// depth 33 is refused, scalars included.
std::optional<Value> toValue(const json& node, int depth) {
    if (depth > NotificationJson::kMaxDepth) return std::nullopt;
    switch (node.type()) {
        case json::value_t::null: return Value();
        case json::value_t::boolean: return Value(node.get<bool>());
        case json::value_t::number_integer: return Value(node.get<int64_t>());
        // The JSON parser stores non-negative integers as unsigned, so an ordinary 5 comes through
        // here and becomes a signed 5. 9223372036854775808, one above INT64_MAX, becomes a double
        // instead of wrapping to a negative number.
        case json::value_t::number_unsigned: {
            const auto number = node.get<uint64_t>();
            if (number > static_cast<uint64_t>(INT64_MAX)) return Value(static_cast<double>(number));
            return Value(static_cast<int64_t>(number));
        }
        case json::value_t::number_float: return Value(node.get<double>());
        case json::value_t::string: return Value(node.get<std::string>());
        case json::value_t::array: {
            Value::Array array;
            array.reserve(node.size());
            for (const auto& element : node) {
                auto value = toValue(element, depth + 1);
                if (!value) return std::nullopt;
                array.push_back(std::move(*value));
            }
            return Value(std::move(array));
        }
        case json::value_t::object: {
            Value::Map map;
            for (const auto& [key, element] : node.items()) {
                auto value = toValue(element, depth + 1);
                if (!value) return std::nullopt;
                map.insert_or_assign(key, std::move(*value));
            }
            return Value(std::move(map));
        }
        default: return std::nullopt;
    }
}

// A missing key counts as success and leaves `out` untouched, so the field keeps its default.
// False means the key is there but holds another kind, null included.
bool readText(const json& object, const char* key, std::string& out) {
    auto found = object.find(key);
    if (found == object.end()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

json personJson(const NotificationPerson& person, const NotificationJson::SavePicture& savePicture) {
    json out = json::object();
    out["displayName"] = person.displayName;
    out["handle"] = person.handle ? json(*person.handle) : json(nullptr);
    out["contactIdentifier"] = person.contactIdentifier ? json(*person.contactIdentifier) : json(nullptr);
    std::optional<std::filesystem::path> file;
    // Calling an empty std::function throws, so the callback is tested first. No picture, no
    // callback and a failed save all end as a null "imageFile".
    if (!person.imagePng.empty() && savePicture) file = savePicture(person.imagePng);
    out["imageFile"] = file ? json(file->string()) : json(nullptr);
    return out;
}

}  // namespace

std::optional<NotificationRequest> NotificationJson::readRequest(std::string_view text) {
    // Checked before parsing, so oversized text is never parsed; exactly 65536 bytes still pass.
    if (text.size() > kMaxInputBytes) return std::nullopt;
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // line refuses.
    json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;

    NotificationRequest request;
    auto payload = document.find("payload");
    if (payload == document.end() || !payload->is_object()) return std::nullopt;
    auto userInfo = toValue(*payload, 1);
    if (!userInfo) return std::nullopt;
    request.content.userInfo = std::move(*userInfo);

    if (auto content = document.find("content"); content != document.end()) {
        if (!content->is_object()) return std::nullopt;
        NotificationContent& c = request.content;
        if (!readText(*content, "title", c.title) || !readText(*content, "subtitle", c.subtitle) ||
            !readText(*content, "body", c.body) || !readText(*content, "categoryIdentifier", c.categoryIdentifier) ||
            !readText(*content, "threadIdentifier", c.threadIdentifier)) {
            return std::nullopt;
        }
        if (auto sound = content->find("sound"); sound != content->end()) {
            if (!sound->is_string()) return std::nullopt;
            // "default" becomes the empty name, and writeContent turns that back into "default". A
            // missing key leaves the sound unset, which is written as null.
            c.sound = NotificationSound{sound->get<std::string>() == "default" ? "" : sound->get<std::string>()};
        }
        if (auto badge = content->find("badge"); badge != content->end()) {
            // True for signed and unsigned integers alike; 1.0 is a float to the parser and is
            // refused.
            if (!badge->is_number_integer()) return std::nullopt;
            c.badge = badge->get<int64_t>();
        }
    }
    if (auto trigger = document.find("trigger"); trigger != document.end()) {
        if (!trigger->is_string()) return std::nullopt;
        const auto name = trigger->get<std::string>();
        // An unknown word is not an error: "timer" and the like become `other`. Without the key
        // the request keeps its default, remotePush.
        if (name == "push") request.trigger = NotificationRequest::Trigger::remotePush;
        else if (name == "none") request.trigger = NotificationRequest::Trigger::none;
        else request.trigger = NotificationRequest::Trigger::other;
    }
    return request;
}

std::optional<std::filesystem::path> SharedPictureFolder::save(const Bytes& data, std::string_view extension) const {
    // Sixteen bytes give 32 hex digits, so a "png" is named by 32 digits and ".png". If no random
    // bytes can be had, nothing is written, rather than falling back to a guessable name.
    auto name = platform::Crypto::randomBytes(16);
    if (!name) return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    // create_directories also returns false when the folder already exists, so the error code
    // decides, not the result.
    if (error) return std::nullopt;
    auto file = folder_ / (platform::Crypto::hexString(*name) + "." + std::string(extension));
    if (!platform::AtomicFile::write(file, data, 0600)) return std::nullopt;
    return file;
}

std::string NotificationJson::writeContent(const NotificationContent& content, const SavePicture& savePicture) {
    json out = json::object();
    out["title"] = content.title;
    out["subtitle"] = content.subtitle;
    out["body"] = content.body;
    out["threadIdentifier"] = content.threadIdentifier;
    out["categoryIdentifier"] = content.categoryIdentifier;
    out["sound"] = content.sound ? json(content.sound->named.empty() ? "default" : content.sound->named) : json(nullptr);
    out["badge"] = content.badge ? json(*content.badge) : json(nullptr);
    json attachments = json::array();
    for (const auto& attachment : content.attachments) {
        attachments.push_back({{"identifier", attachment.identifier},
                               {"url", attachment.url.string()},
                               {"type", attachment.typeHint ? json(*attachment.typeHint) : json(nullptr)}});
    }
    out["attachments"] = std::move(attachments);
    if (content.communication) {
        const auto& info = *content.communication;
        json communication = json::object();
        communication["intent"] = info.kind == CommunicationInfo::Kind::message ? "incomingMessage" : "startCall";
        communication["sender"] = personJson(info.sender, savePicture);
        // Unset recipients leave the key out, while a set but empty list is written as an empty
        // array, so a reader can tell the two apart.
        if (info.recipients) {
            json recipients = json::array();
            for (const auto& person : *info.recipients) recipients.push_back(personJson(person, savePicture));
            communication["recipients"] = std::move(recipients);
        }
        communication["speakableGroupName"] = info.speakableGroupName ? json(*info.speakableGroupName) : json(nullptr);
        communication["content"] = info.content;
        out["communication"] = std::move(communication);
    }
    // Text that is not valid UTF-8 gets replacement characters; the default handler would throw
    // and lose the whole answer. With an indent of 2, only the outermost closing brace stands at
    // the start of a line, so it and the final newline let a reader split several documents
    // written in a row.
    return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace qv::extension
