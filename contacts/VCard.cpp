/*
 * Turns contacts into vCard text and back, and edits the text of one card in place. Reading goes
 * from text to unfolded logical lines, then to a property split at its colon, then to the field
 * that property fills. Writing goes the other way through small line builders, which rewriting
 * shares, so a changed line looks like a freshly written one. Rewriting parses the card again and
 * relies on `before` having been read from that same text, because it pairs phones with TEL lines
 * by position. Nothing is kept between calls.
 */
#include "contacts/VCard.h"

#include <algorithm>
#include <cctype>

#include "platform/Crypto.h"

namespace qv {
namespace {

// The lambda takes an unsigned char because std::toupper is undefined for negative values, which
// the bytes of UTF-8 text can be where char is signed.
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
    // Starting with one empty part means the result is never empty, so a caller may take front()
    // even of an empty value. "Lee\; Jr;Ann" gives "Lee; Jr" and "Ann"; a trailing ";" gives a
    // last empty part.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash that ends the value has nothing to escape; it falls through to the last
        // branch and stays as a plain character.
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

// The counterpart of `components` for values that are one text: an unescaped ";" is kept as a
// character instead of splitting.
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

// One logical line: the physical lines of a folded line joined (a line break followed by a
// blank or a tab continues the line before it), and where its physical lines lie in the text
// (`end` after the last line break). CRLF and bare LF both end a line.
struct Line {
    std::string joined;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The ranges of the lines returned tile the text: the first begins at 0 and each later one begins
// where the one before it ends. `rewrite` needs this to copy a card without losing or doubling a
// byte. Empty lines get an entry of their own for the same reason.
std::vector<Line> unfoldedLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // `next` is worked out before `end` is clamped, while npos still tells a last line without
        // a line break from one that has it.
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A blank-led line at the very start has no line to continue and becomes a line of its
        // own. Exactly one blank is dropped when joining, so "555" followed by " 0111" gives
        // "5550111".
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !lines.empty()) {
            lines.back().joined.append(line.substr(1));
            lines.back().end = next;
        } else {
            lines.push_back({std::string(line), at, next});
        }
        at = next;
    }
    return lines;
}

// A content line taken apart: "group.NAME;params:value".
struct Property {
    // `head`, `value` and `group` are views into the line given to `propertyOf`, so that string
    // must outlive the property and stay unchanged; `name` is a copy.
    bool valid = false;
    std::string_view head;   // name with group and parameters
    std::string_view value;
    std::string name;        // upper-cased, without the group
    std::string_view group;  // "item1." or empty
    std::size_t semicolon = std::string_view::npos;  // in `head`, before the parameters
};

// Finds the first colon outside quotes, so `TEL;TYPE="a:b":1` has the value "1". A line without
// such a colon comes back with `valid` false, which `readCards` skips and `rewrite` copies as it
// is.
Property propertyOf(std::string_view line) {
    Property property;
    std::size_t colon = std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string_view::npos) return property;
    property.valid = true;
    property.head = line.substr(0, colon);
    property.value = line.substr(colon + 1);
    property.semicolon = property.head.find(';');
    // Without parameters `semicolon` is npos and the whole head is taken. Cutting the parameters
    // off first keeps a dot inside them from being read as the end of a group.
    std::string_view nameWithGroup = property.head.substr(0, property.semicolon);
    if (auto dot = nameWithGroup.rfind('.'); dot != std::string_view::npos) {
        property.group = nameWithGroup.substr(0, dot + 1);
        nameWithGroup.remove_prefix(dot + 1);
    }
    property.name = upper(nameWithGroup);
    return property;
}

// Looks at the first two bytes; `photoLines` labels whatever fails this test as PNG.
bool isJpeg(const Bytes& data) { return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8; }

// Whether the parameters of a property (the text after its name) name the Base64 encoding.
bool isBase64(std::string_view parameters) {
    const std::string text = upper(parameters);
    return text.find("ENCODING=B") != std::string::npos || text.find("ENCODING=BASE64") != std::string::npos;
}

// Both `readCards` and `rewrite` ask this, so they agree on which PHOTO lines hold a picture. A
// PHOTO line that gives a web address without a Base64 encoding is neither read nor replaced.
bool isBase64Photo(const Property& property) {
    return property.name == "PHOTO" && property.semicolon != std::string_view::npos &&
           isBase64(property.head.substr(property.semicolon));
}

// The first TYPE value of a TEL line's parameters that is not VOICE. Quotes and carriage returns
// cannot stay in a written label, so a value is judged as it will be written: `""VOICE` is VOICE.
std::string phoneLabel(std::string_view head, std::size_t semicolon) {
    std::string label;
    // Leaves `label` empty when the value is refused, and an empty label is what keeps both loops
    // below going to the next candidate.
    const auto take = [&label](std::string_view type) {
        std::string clean(type);
        std::erase(clean, '"');
        std::erase(clean, '\r');
        if (!clean.empty() && upper(clean) != "VOICE") label = std::move(clean);
    };
    while (semicolon != std::string_view::npos && label.empty()) {
        std::size_t next = semicolon + 1;
        bool quoted = false;
        std::size_t end = next;
        for (; end < head.size(); ++end) {
            if (head[end] == '"') quoted = !quoted;
            if (head[end] == ';' && !quoted) break;
        }
        std::string_view param = head.substr(next, end - next);
        // Moved on before the TYPE test, so the `continue` statements below cannot visit the same
        // parameter twice; npos after the last parameter ends the loop.
        semicolon = end < head.size() ? end : std::string_view::npos;
        if (upper(param.substr(0, 5)) != "TYPE=") continue;
        std::string_view types = param.substr(5);
        // A value quoted as a whole is one label, commas included: `"my, own"` gives "my, own".
        // The size test keeps a single quote character from counting as both the opening and the
        // closing one.
        if (types.size() >= 2 && types.front() == '"' && types.back() == '"') {
            take(types.substr(1, types.size() - 2));
            continue;
        }
        std::size_t start = 0;
        // `start` may equal the size after a trailing comma; substr still accepts that and gives
        // an empty piece, which `take` refuses.
        while (start <= types.size() && label.empty()) {
            std::size_t comma = types.find(',', start);
            take(types.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    return label;
}

// The lines `write` gives, without their line ends.
std::string nLine(const VCardContact& contact) {
    // The N order (last, first, middle, prefix, suffix) differs from the order of the `Field`
    // values and must match the assignments in `readCards`. The ";" between parts is written bare,
    // while one inside a part is escaped, which is how the reader tells them apart.
    const auto& f = contact.fields;
    return "N:" + VCard::escape(f[VCardContact::lastName]) + ";" + VCard::escape(f[VCardContact::firstName]) + ";" +
           VCard::escape(f[VCardContact::middleName]) + ";" + VCard::escape(f[VCardContact::prefix]) + ";" +
           VCard::escape(f[VCardContact::suffix]);
}

std::string fnLine(const VCardContact& contact) {
    return "FN:" + VCard::escape(contact.fields[VCardContact::firstName]) + " " +
           VCard::escape(contact.fields[VCardContact::lastName]);
}

std::string nicknameLine(const VCardContact& contact) {
    return "NICKNAME:" + VCard::escape(contact.fields[VCardContact::nickname]);
}

std::string uidLine(const VCardContact& contact) { return "UID:" + VCard::escape(contact.uid); }

// An empty label still writes "TEL;TYPE=;VOICE:", which `phoneLabel` reads back as empty.
std::string telLine(const VCardContact::Phone& phone) {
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
    return "TEL;TYPE=" + label + ";VOICE:" + VCard::escape(phone.number);
}

// The picture's lines, folded at 75 octets (each continuation led by a blank), each ended by `eol`.
std::string photoLines(const Bytes& photo, std::string_view eol) {
    const std::string encoded = platform::Crypto::base64Encode(photo);
    const std::string line = "PHOTO;ENCODING=b;TYPE=" + std::string(isJpeg(photo) ? "JPEG" : "PNG") + ":";
    // The text before the data takes 27 characters for JPEG and 26 for PNG, leaving 48 or 49 on
    // the first line. Later lines hold 74 plus the leading blank. 120 encoded characters of a JPEG
    // are split into 48 and 72.
    const std::size_t first = std::min(encoded.size(), 75 - line.size());
    std::string text = line + encoded.substr(0, first) + std::string(eol);
    for (std::size_t at = first; at < encoded.size(); at += 74) text += " " + encoded.substr(at, 74) + std::string(eol);
    return text;
}

// Compares just the five parts of the N line; nickname and company have lines of their own and are
// compared separately in `rewrite`.
bool sameNames(const VCardContact& a, const VCardContact& b) {
    for (auto field : {VCardContact::prefix, VCardContact::firstName, VCardContact::middleName, VCardContact::lastName,
                       VCardContact::suffix}) {
        if (a.fields[field] != b.fields[field]) return false;
    }
    return true;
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
                // CRLF is taken as one line break, so it gives one "\n" sequence and not two. With
                // no raw line break left, a value cannot start a new line of the card.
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
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    text += nLine(contact) + "\r\n";
    text += fnLine(contact) + "\r\n";
    // The bare ";" closes the name and leaves an empty unit after it; the reader takes the part
    // before it.
    text += "ORG:" + escape(contact.fields[VCardContact::company]) + ";\r\n";
    if (!contact.fields[VCardContact::nickname].empty()) text += nicknameLine(contact) + "\r\n";
    if (!contact.uid.empty()) text += uidLine(contact) + "\r\n";
    for (const auto& phone : contact.phones) text += telLine(phone) + "\r\n";
    if (!contact.photo.empty()) text += photoLines(contact.photo, "\r\n");
    text += "END:VCARD\r\n";
    return text;
}

std::vector<VCardContact> VCard::read(std::string_view text) {
    std::vector<VCardContact> cards;
    for (auto& span : readCards(text)) cards.push_back(std::move(span.contact));
    return cards;
}

std::vector<VCard::Span> VCard::readCards(std::string_view text, Pictures pictures) {
    std::vector<Span> cards;
    // Text over the limit gives no cards at all, not the cards of its first part.
    if (text.size() > kMaxTextBytes) return cards;
    std::optional<Span> card;
    for (const Line& line : unfoldedLines(text)) {
        const Property property = propertyOf(line.joined);
        if (!property.valid) continue;
        const std::string& name = property.name;
        const std::string_view value = property.value;

        if (name == "BEGIN" && upper(value) == "VCARD") {
            // A BEGIN while a card is still open throws the open one away and starts afresh, so a
            // card reaches the result only through its END line.
            card.emplace();
            card->begin = line.begin;
            continue;
        }
        if (!card) continue;
        if (name == "END" && upper(value) == "VCARD") {
            card->end = line.end;
            cards.push_back(std::move(*card));
            card.reset();
            if (cards.size() >= kMaxCards) break;
            continue;
        }
        auto& contact = card->contact;
        auto& f = contact.fields;
        if (name == "N") {
            auto parts = components(value);
            // A short value such as "Lee;Ann" is padded with empty parts so the five indexes below
            // exist; parts beyond the fifth are ignored.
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
            contact.uid = unescaped(value);
        } else if (isBase64Photo(property)) {
            if (pictures == Pictures::decode) {
                std::string encoded(value);
                // Unfolding removes one blank per continuation; any further blanks or tabs are
                // taken out here before decoding. Data that does not decode leaves the picture
                // empty and the rest of the card is still read.
                std::erase_if(encoded, [](char c) { return c == ' ' || c == '\t'; });
                contact.photo = platform::Crypto::base64Decode(encoded).value_or(Bytes());
            }
        } else if (name == "TEL" && contact.phones.size() < kMaxPhonesPerCard) {
            contact.phones.push_back({phoneLabel(property.head, property.semicolon), unescaped(value)});
        }
    }
    return cards;
}

std::string VCard::rewrite(std::string_view cardText, const VCardContact& before, const VCardContact& after) {
    const auto lines = unfoldedLines(cardText);
    // Only an empty text has no lines; returning here makes the front() below valid.
    if (lines.empty()) return std::string(cardText);
    const std::string eol = cardText.substr(0, lines.front().end).ends_with("\r\n") ? "\r\n" : "\n";

    // What becomes of each line: kept (none), replaced by the text given, or dropped (empty text).
    std::vector<std::optional<std::string>> replacement(lines.size());
    std::string inserted;  // new lines, put before END
    // lines.size() stands for "none" in both `endLine` and `lastTel`, as no line has that index.
    std::size_t endLine = lines.size();
    std::size_t lastTel = lines.size();
    std::optional<std::size_t> nAt, fnAt, orgAt, nicknameAt, uidAt;
    std::vector<std::size_t> tels, photos;
    std::vector<Property> properties;
    properties.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        properties.push_back(propertyOf(lines[i].joined));
        const Property& p = properties.back();
        if (!p.valid) continue;
        if (p.name == "END" && upper(p.value) == "VCARD") endLine = std::min(endLine, i);
        if (p.name == "N" && !nAt) nAt = i;
        if (p.name == "FN" && !fnAt) fnAt = i;
        if (p.name == "ORG" && !orgAt) orgAt = i;
        if (p.name == "NICKNAME" && !nicknameAt) nicknameAt = i;
        if (p.name == "UID" && !uidAt) uidAt = i;
        if (p.name == "TEL" && tels.size() < kMaxPhonesPerCard) {
            tels.push_back(i);
            lastTel = i;
        }
        if (isBase64Photo(p)) photos.push_back(i);
    }
    // A replaced line keeps its group ("item1."), so the lines grouped with it still belong to it.
    auto replace = [&](std::size_t i, const std::string& text) {
        // `text` comes without a line end and gets the card's own here. `photoLines` ends its
        // lines itself, so pictures do not go through this.
        replacement[i] = std::string(properties[i].group) + text + eol;
    };
    auto replaceOrInsert = [&](const std::optional<std::size_t>& at, const std::string& text) {
        if (at) replace(*at, text);
        else inserted += text + eol;
    };

    if (!sameNames(before, after)) {
        replaceOrInsert(nAt, nLine(after));
        replaceOrInsert(fnAt, fnLine(after));
    }
    if (before.fields[VCardContact::company] != after.fields[VCardContact::company]) {
        std::string value = escape(after.fields[VCardContact::company]);
        if (orgAt) {
            // The organisation's units after the name stay as they are.
            const std::string_view old = properties[*orgAt].value;
            for (std::size_t i = 0; i < old.size(); ++i) {
                // Skips the escaped character, so a "\;" inside the old name is not taken for the
                // start of the units. From "Acme\; Inc;Sales" the rest kept is ";Sales", copied in
                // its escaped form and so not escaped again.
                if (old[i] == '\\') {
                    ++i;
                } else if (old[i] == ';') {
                    value += old.substr(i);
                    break;
                }
            }
        }
        replaceOrInsert(orgAt, "ORG:" + value);
    }
    if (before.fields[VCardContact::nickname] != after.fields[VCardContact::nickname]) {
        if (after.fields[VCardContact::nickname].empty()) {
            // An empty string drops the line, whereas leaving the optional unset would keep it.
            // When the card has no such line there is nothing to do.
            if (nicknameAt) replacement[*nicknameAt] = std::string();
        } else {
            replaceOrInsert(nicknameAt, nicknameLine(after));
        }
    }
    if (before.uid != after.uid) {
        if (after.uid.empty()) {
            if (uidAt) replacement[*uidAt] = std::string();
        } else {
            replaceOrInsert(uidAt, uidLine(after));
        }
    }
    std::string addedPhones;
    // Phone i of `before` belongs to line tels[i]. Going up to the longer list covers removals
    // (past the end of `after`), additions (no line yet) and changes in one pass.
    for (std::size_t i = 0; i < std::max(before.phones.size(), after.phones.size()); ++i) {
        const bool had = i < before.phones.size() && i < tels.size();
        if (i >= after.phones.size()) {
            if (had) replacement[tels[i]] = std::string();
        } else if (!had) {
            addedPhones += telLine(after.phones[i]) + eol;
        } else if (before.phones[i] != after.phones[i]) {
            replace(tels[i], telLine(after.phones[i]));
        }
    }
    if (before.photo != after.photo) {
        // All picture lines are dropped first, then the first one's place is given to the new
        // picture; the other order would erase what was just put there.
        for (std::size_t i : photos) replacement[i] = std::string();
        if (!after.photo.empty()) {
            if (!photos.empty()) replacement[photos.front()] = photoLines(after.photo, eol);
            else inserted += photoLines(after.photo, eol);
        }
    }

    std::string text;
    text.reserve(cardText.size() + inserted.size() + addedPhones.size());
    // Added phones follow the last phone line; without one they go with the other new lines.
    if (lastTel == lines.size()) inserted = addedPhones + inserted;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == endLine) text += inserted;
        if (replacement[i]) text += *replacement[i];
        else text.append(cardText.substr(lines[i].begin, lines[i].end - lines[i].begin));
        if (i == lastTel) text += addedPhones;
    }
    // Without an END line the loop never reaches the insertion point, so the new lines go last.
    if (endLine == lines.size()) text += inserted;
    return text;
}

}  // namespace qv
