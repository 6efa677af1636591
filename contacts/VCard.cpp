#include "contacts/VCard.h"

#include <algorithm>
#include <cctype>

#include "platform/Crypto.h"

namespace qv {
namespace {

std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

// The character an escape sequence stands for; a carriage return reads as a line break, as a
// stray one does, since a written value can only hold line breaks.
char unescapedCharacter(char next) { return (next == 'n' || next == 'N' || next == '\r') ? '\n' : next; }

// Splits a structured value at unescaped ";" and unescapes each part.
std::vector<std::string> components(std::string_view value) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            parts.back() += unescapedCharacter(next);
        } else if (c == ';') {
            parts.emplace_back();
        } else {
            parts.back() += c == '\r' ? '\n' : c;  // a stray carriage return reads as a line break
        }
    }
    return parts;
}

std::string unescaped(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            result += unescapedCharacter(next);
        } else {
            result += value[i] == '\r' ? '\n' : value[i];
        }
    }
    return result;
}

// The lines of the text with folded lines joined (a line break followed by a blank or a tab
// continues the line before it); CRLF and bare LF both end a line.
std::vector<std::string_view> unfoldedLines(std::string_view text, std::vector<std::string>& storage) {
    std::vector<std::string> joined;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !joined.empty()) {
            joined.back().append(line.substr(1));
        } else {
            joined.emplace_back(line);
        }
        at = end + 1;
    }
    storage = std::move(joined);
    return {storage.begin(), storage.end()};
}

bool isJpeg(const Bytes& data) { return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8; }

// Whether the parameters of a property (the text after its name) name the Base64 encoding.
bool isBase64(std::string_view parameters) {
    const std::string text = upper(parameters);
    return text.find("ENCODING=B") != std::string::npos || text.find("ENCODING=BASE64") != std::string::npos;
}

}  // namespace

std::string VCard::escape(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\': result += "\\\\"; break;
            case ';': result += "\\;"; break;
            case ',': result += "\\,"; break;
            case '\r':
                if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
                result += "\\n";
                break;
            case '\n': result += "\\n"; break;
            default: result += c;
        }
    }
    return result;
}

std::string VCard::write(const VCardContact& contact) {
    const auto& f = contact.fields;
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    text += "N:" + escape(f[VCardContact::lastName]) + ";" + escape(f[VCardContact::firstName]) + ";" +
            escape(f[VCardContact::middleName]) + ";" + escape(f[VCardContact::prefix]) + ";" +
            escape(f[VCardContact::suffix]) + "\r\n";
    text += "FN:" + escape(f[VCardContact::firstName]) + " " + escape(f[VCardContact::lastName]) + "\r\n";
    text += "ORG:" + escape(f[VCardContact::company]) + ";\r\n";
    if (!f[VCardContact::nickname].empty()) text += "NICKNAME:" + escape(f[VCardContact::nickname]) + "\r\n";
    if (!contact.uid.empty()) text += "UID:" + escape(contact.uid) + "\r\n";
    for (const auto& phone : contact.phones) {
        // A label is a parameter value: quoted when it holds ";", ":" or ",", so they stay in it
        // (a quote or a line break cannot be in a parameter and is dropped).
        std::string label;
        bool quote = false;
        for (char c : phone.label) {
            if (c == '"' || c == '\r' || c == '\n') continue;
            quote = quote || c == ';' || c == ':' || c == ',';
            label += c;
        }
        if (quote) label = "\"" + label + "\"";
        text += "TEL;TYPE=" + label + ";VOICE:" + escape(phone.number) + "\r\n";
    }
    if (!contact.photo.empty()) {
        const std::string encoded = platform::Crypto::base64Encode(contact.photo);
        std::string line = "PHOTO;ENCODING=b;TYPE=" + std::string(isJpeg(contact.photo) ? "JPEG" : "PNG") + ":";
        std::size_t at = 0;
        // Folded: 75 octets a line, each continuation led by a blank.
        const std::size_t first = std::min(encoded.size(), 75 - line.size());
        text += line + encoded.substr(0, first) + "\r\n";
        for (at = first; at < encoded.size(); at += 74) text += " " + encoded.substr(at, 74) + "\r\n";
    }
    text += "END:VCARD\r\n";
    return text;
}

std::vector<VCardContact> VCard::read(std::string_view text) {
    std::vector<VCardContact> cards;
    if (text.size() > kMaxTextBytes) return cards;
    std::vector<std::string> storage;
    std::optional<VCardContact> card;
    for (std::string_view line : unfoldedLines(text, storage)) {
        const std::size_t colon = [&] {
            bool quoted = false;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '"') quoted = !quoted;
                if (line[i] == ':' && !quoted) return i;
            }
            return std::string_view::npos;
        }();
        if (colon == std::string_view::npos) continue;
        std::string_view head = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 1);
        std::size_t semicolon = head.find(';');
        std::string_view nameWithGroup = head.substr(0, semicolon);
        if (auto dot = nameWithGroup.rfind('.'); dot != std::string_view::npos) nameWithGroup.remove_prefix(dot + 1);
        const std::string name = upper(nameWithGroup);

        if (name == "BEGIN" && upper(value) == "VCARD") {
            card.emplace();
            continue;
        }
        if (!card) continue;
        if (name == "END" && upper(value) == "VCARD") {
            cards.push_back(std::move(*card));
            card.reset();
            if (cards.size() >= kMaxCards) break;
            continue;
        }
        auto& f = card->fields;
        if (name == "N") {
            auto parts = components(value);
            parts.resize(std::max<std::size_t>(parts.size(), 5));
            f[VCardContact::lastName] = parts[0];
            f[VCardContact::firstName] = parts[1];
            f[VCardContact::middleName] = parts[2];
            f[VCardContact::prefix] = parts[3];
            f[VCardContact::suffix] = parts[4];
        } else if (name == "ORG") {
            f[VCardContact::company] = components(value).front();
        } else if (name == "NICKNAME") {
            f[VCardContact::nickname] = unescaped(value);
        } else if (name == "UID") {
            card->uid = unescaped(value);
        } else if (name == "PHOTO" && semicolon != std::string_view::npos && isBase64(head.substr(semicolon))) {
            std::string encoded(value);
            std::erase_if(encoded, [](char c) { return c == ' ' || c == '\t'; });
            card->photo = platform::Crypto::base64Decode(encoded).value_or(Bytes());
        } else if (name == "TEL" && card->phones.size() < kMaxPhonesPerCard) {
            // The first TYPE value that is not VOICE is the label.
            std::string label;
            while (semicolon != std::string_view::npos && label.empty()) {
                std::size_t next = semicolon + 1;
                bool quoted = false;
                std::size_t end = next;
                for (; end < head.size(); ++end) {
                    if (head[end] == '"') quoted = !quoted;
                    if (head[end] == ';' && !quoted) break;
                }
                std::string_view param = head.substr(next, end - next);
                semicolon = end < head.size() ? end : std::string_view::npos;
                if (upper(param.substr(0, 5)) != "TYPE=") continue;
                std::string_view types = param.substr(5);
                if (types.size() >= 2 && types.front() == '"' && types.back() == '"') {
                    types = types.substr(1, types.size() - 2);
                    if (upper(types) != "VOICE") label = std::string(types);
                    continue;
                }
                std::size_t start = 0;
                while (start <= types.size() && label.empty()) {
                    std::size_t comma = types.find(',', start);
                    std::string_view type = types.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
                    if (!type.empty() && upper(type) != "VOICE") label = std::string(type);
                    if (comma == std::string_view::npos) break;
                    start = comma + 1;
                }
            }
            std::erase(label, '"');
            std::erase(label, '\r');
            card->phones.push_back({label, unescaped(value)});
        }
    }
    return cards;
}

}  // namespace qv
