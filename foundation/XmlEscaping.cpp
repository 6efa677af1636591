#include "foundation/XmlEscaping.h"

namespace qv {

namespace {

// U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8; XML has no place for them, raw or as
// references, so they are written as U+FFFD (EF BF BD), the replacement character.
constexpr unsigned char kNoncharacterLead = 0xEF;
constexpr unsigned char kNoncharacterSecond = 0xBF;
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

bool isNoncharacterAt(std::string_view text, std::size_t i) {
    return i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == kNoncharacterSecond &&
           (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF);
}

template <bool kAttribute>
void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Copy runs of plain bytes at once; bytes of multi-byte UTF-8 sequences are all >= 0x80
    // and so are plain, except the lead of the two noncharacters.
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
                if (!kAttribute) continue;
                break;
            // A reader turns a raw carriage return into a line feed, in text as in attributes.
            case '\r': break;
            case kNoncharacterLead:
                if (!isNoncharacterAt(text, i)) continue;
                out.append(text, runStart, i - runStart);
                out += kReplacementCharacter;
                i += 2;
                runStart = i + 1;
                continue;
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
