#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Makes text safe as XML character data or as an attribute value between double quotes. Every
// text is escaped exactly once on its way into XML: escaping twice escapes the ampersands again.
// Tab and line feed pass through; carriage return and the other control characters become
// "&#xNN;" (a reader would turn a raw carriage return into a line feed); the noncharacters U+FFFE
// and U+FFFF, which XML refuses however written, become U+FFFD; everything else at U+0020 and
// above other than the five markup characters is copied unchanged.
std::string xmlEscapedString(std::string_view text);
void appendXmlEscaped(std::string& out, std::string_view text);

// Appends ` name="value"`, the value escaped as above except that tab and line feed are written
// as character references too: a reader turns them into spaces when they stand raw in an
// attribute. Names are the writer's own and are not escaped.
void appendXmlAttribute(std::string& out, std::string_view name, std::string_view value);

// The same for an optional text: none gives none.
inline std::optional<std::string> xmlEscapedString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return xmlEscapedString(std::string_view(*text));
}

}  // namespace qv
