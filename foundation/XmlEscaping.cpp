#include "foundation/XmlEscaping.h"

namespace qv {

namespace {

template <bool kAttribute>
void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Copy runs of plain bytes at once; bytes of multi-byte UTF-8 sequences are all >= 0x80
    // and so are always plain.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const char* entity = nullptr;
        switch (byte) {
            case '"': entity = "&quot;"; break;
            case '&': entity = "&amp;"; break;
            case '\'': entity = "&#x27;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '\t':
            case '\n':
            case '\r':
                if (!kAttribute) continue;
                break;
            default:
                if (byte >= 0x20) continue;
        }
        out.append(text, runStart, i - runStart);
        if (entity) {
            out += entity;
        } else {
            const char reference[] = {'&', '#', 'x', kHex[byte >> 4], kHex[byte & 0xf], ';'};
            out.append(reference, sizeof reference);
        }
        runStart = i + 1;
    }
    out.append(text, runStart, text.size() - runStart);
}

}  // namespace

void appendXmlEscaped(std::string& out, std::string_view text) { appendEscaped<false>(out, text); }

void appendXmlAttribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped<true>(out, value);
    out += '"';
}

std::string xmlEscapedString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    appendXmlEscaped(out, text);
    return out;
}

}  // namespace qv
