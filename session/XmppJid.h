#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// An XMPP address: node "@" domain "/" resource, each part optional. Only the whole text is kept;
// the parts are read from it on each request. A plain value, copyable, with no thread of its own.
class XmppJid {
public:
    explicit XmppJid(std::string text) : text_(std::move(text)) {}

    // The text as stored.
    const std::string& raw() const { return text_; }
    // The text before the first "@"; none without "@".
    std::optional<std::string> node() const;
    // The text after the first "@" (the whole text without one), cut before the next "/".
    std::string domain() const;
    // The text after the first "/" of the whole text; none without "/".
    std::optional<std::string> resource() const;
    // The bare address of a contact: the text before the first "/", in lower case. Only ASCII
    // letters are lowered; service addresses are ASCII.
    XmppJid contactJid() const;
    // The text with the escapes of XEP-0106 ("\20", "\40", ...) replaced; lower-case forms only.
    std::string unescape() const;
    std::string description() const { return unescape(); }
    // Exact comparison of the texts; case counts.
    bool isEqualToJid(const XmppJid& other) const { return text_ == other.text_; }

    // node "@" domain, then "/" resource when a resource is given.
    static XmppJid jidByNode(std::string_view node, std::string_view domain,
                             const std::optional<std::string>& resource = std::nullopt);
    // True when the text holds an "@".
    static bool isStringValidJid(std::string_view text);
    // True for exactly 8-4-4-4-12 hexadecimal digits (either case) joined by "-".
    static bool isStringValidUUID(std::string_view text);

private:
    std::string text_;
};

}  // namespace qv
