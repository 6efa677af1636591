#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "foundation/XmlEscaping.h"

namespace qv::fuzzing {

// `text` with every byte that does not begin a whole UTF-8 character (overlong forms, surrogates
// and code points past U+10FFFF included) replaced by U+FFFD, so that it can stand in XML.
inline std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        bool whole = length != 0 && i + length <= text.size();
        uint32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (whole && (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))) whole = false;
        if (whole) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Elements built around fuzzed values, so that inputs reach the reader behind the XML parser
// instead of stopping at broken markup. The input is records cut at 0x1E, each of fields cut at
// 0x1F: the first field names the element, every later "name=value" field gives an attribute
// (the first of a name counts), and a field "#text=..." or "#cdata=..." its text, as character
// data or, where it can be, a CDATA section. Values may hold any bytes: they are made valid UTF-8
// and escaped by the app's own writer. Names that are no plain XML names are skipped.
inline bool isPlainName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return false;
    }
    return true;
}

// Appends the elements of `input`, at most `maxElements`, to `xml`; gives how many were written.
inline std::size_t appendFuzzedElements(std::string& xml, std::string_view input, std::size_t maxElements) {
    std::size_t written = 0;
    while (!input.empty() && written < maxElements) {
        const std::size_t end = input.find('\x1e');
        std::string_view record = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        auto nextField = [&record] {
            const std::size_t cut = record.find('\x1f');
            const std::string_view field = record.substr(0, cut);
            record = cut == std::string_view::npos ? std::string_view() : record.substr(cut + 1);
            return field;
        };
        const std::string_view name = nextField();
        if (!isPlainName(name)) continue;
        xml += '<';
        xml += name;
        std::unordered_set<std::string_view> seen;
        std::string text;
        bool cdata = false;
        while (!record.empty()) {
            const std::string_view field = nextField();
            const std::size_t equals = field.find('=');
            if (equals == std::string_view::npos) continue;
            const std::string_view key = field.substr(0, equals);
            const std::string value = validUtf8(field.substr(equals + 1));
            if (key == "#text" || key == "#cdata") {
                text += value;
                cdata = cdata || key == "#cdata";
            } else if (isPlainName(key) && seen.insert(key).second) {
                appendXmlAttribute(xml, key, value);
            }
        }
        xml += '>';
        // A CDATA section holds no "]]>" and, unlike character data, no control character either.
        bool plain = text.find("]]>") == std::string::npos;
        for (char c : text) plain = plain && (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n');
        if (cdata && plain) {
            xml += "<![CDATA[" + text + "]]>";
        } else {
            appendXmlEscaped(xml, text);
        }
        xml += "</";
        xml += name;
        xml += '>';
        ++written;
    }
    return written;
}

}  // namespace qv::fuzzing
