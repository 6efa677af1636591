/*
 * Cuts an address into its parts by searching the stored text for separators, and builds, lowers,
 * unescapes and checks such texts. The part readers return copies and leave the text unchanged. An
 * absent part is none, whereas a separator with nothing beside it gives an empty text.
 */
#include "session/XmppJid.h"

#include <array>
#include <utility>

namespace qv {

std::optional<std::string> XmppJid::node() const {
    const auto at = text_.find('@');
    if (at == std::string::npos) return std::nullopt;
    return text_.substr(0, at);
}

std::string XmppJid::domain() const {
    const auto at = text_.find('@');
    const std::size_t start = at == std::string::npos ? 0 : at + 1;
    const auto slash = text_.find('/', start);
    // The slash is sought from the start of the domain. For "a@b@c/r" the start is 2 and the slash
    // 5, so three characters, "b@c", are taken.
    return text_.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
}

std::optional<std::string> XmppJid::resource() const {
    const auto slash = text_.find('/');
    if (slash == std::string::npos) return std::nullopt;
    return text_.substr(slash + 1);
}

XmppJid XmppJid::contactJid() const {
    // Without a slash the search gives npos, and substr then takes the whole text.
    std::string bare = text_.substr(0, text_.find('/'));
    for (char& c : bare) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return XmppJid(std::move(bare));
}

std::string XmppJid::unescape() const {
    // One pass per escape over the whole text, in this order, so that "\5c" (the backslash)
    // comes last.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kEscapes{{
        {"\\27", "'"},
        {"\\20", " "},
        {"\\22", "\""},
        {"\\26", "&"},
        {"\\2f", "/"},
        {"\\3a", ":"},
        {"\\3c", "<"},
        {"\\3e", ">"},
        {"\\40", "@"},
        {"\\5c", "\\"},
    }};
    std::string text = text_;
    if (text.find('\\') == std::string::npos) return text;
    for (const auto& [escape, replacement] : kEscapes) {
        std::size_t position = 0;
        while ((position = text.find(escape, position)) != std::string::npos) {
            text.replace(position, escape.size(), replacement);
            // Stepping past the replacement keeps its output from being matched again: "\5c5c"
            // becomes "\5c" and stays so.
            position += replacement.size();
        }
    }
    return text;
}

XmppJid XmppJid::jidByNode(std::string_view node, std::string_view domain, const std::optional<std::string>& resource) {
    std::string text;
    // The 2 is room for "@" and "/".
    text.reserve(node.size() + domain.size() + 2 + (resource ? resource->size() : 0));
    text.append(node).append(1, '@').append(domain);
    if (resource) text.append(1, '/').append(*resource);
    return XmppJid(std::move(text));
}

bool XmppJid::isStringValidJid(std::string_view text) { return text.find('@') != std::string_view::npos; }

bool XmppJid::isStringValidUUID(std::string_view text) {
    // 32 digits and four dashes; the fixed length also fixes the dash positions tested below.
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace qv
