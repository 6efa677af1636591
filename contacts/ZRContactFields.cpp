/*
 * Stores seven trimmed name parts and derives display names, initials and debugging text from
 * them. Typed text is cut into pieces, shared out between first and last name, and stored through
 * setObject, the one method that writes the array. The readers rely on that trimming: a field with
 * nothing but white space is already empty when they test it. The name order is one process-wide
 * value, used as the default wherever a caller passes none.
 */
#include "contacts/ZRContactFields.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "foundation/TextConversions.h"
#include "foundation/TextExtensions.h"

namespace qv {
namespace {

// These positions must stay in step with ZRContactFieldIndex in the header and with the order of
// kLabels below.
constexpr std::size_t kPrefix = 0, kFirst = 1, kMiddle = 2, kLast = 3, kSuffix = 4, kNickname = 5, kCompany = 6;

// A static string, because objectAtIndexedSubscript returns a reference that has to outlive the
// call.
const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

// `text` cut at every white space or line break; neighbouring separators leave empty pieces.
std::vector<std::string> piecesOf(std::string_view text) {
    // Starting with one piece means n separators give n + 1 pieces, and the empty text gives one
    // empty piece rather than none.
    std::vector<std::string> pieces(1);
    int32_t at = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (at < length) {
        const int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(text.data(), at, length, c);
        // U8_NEXT gives a negative value for malformed UTF-8; such bytes are not tested as white
        // space but copied unchanged into the piece.
        if (c >= 0 && u_isUWhiteSpace(c)) {
            pieces.emplace_back();
        } else {
            pieces.back().append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
        }
    }
    return pieces;
}

// Pieces [from, to) each followed by a blank, then trimmed.
std::string joinedPieces(const std::vector<std::string>& pieces, std::size_t from, std::size_t to) {
    std::string joined;
    for (std::size_t i = from; i < to; ++i) joined += pieces[i] + " ";
    return whiteSpaceTrimmed(joined);
}

// Puts the blank in front even when `text` is still empty; fullName trims that leading blank away
// at the end.
void appendWithBlank(std::string& text, const std::string& value) {
    if (!value.empty()) text += " " + value;
}

}  // namespace

namespace {
// Atomic so that it can be read and set from different threads; relaxed order is enough because no
// other data is published along with it.
std::atomic<NameOrder> gDeviceNameOrder{NameOrder::givenNameFirst};
}  // namespace

NameOrder ZRContactFields::deviceNameOrder() { return gDeviceNameOrder.load(std::memory_order_relaxed); }

void ZRContactFields::setDeviceNameOrder(NameOrder order) { gDeviceNameOrder.store(order, std::memory_order_relaxed); }

ZRContactFields ZRContactFields::initWithFirstName(const std::optional<std::string_view>& firstName) {
    ZRContactFields fields;
    fields.setObject(firstName, kFirst);
    return fields;
}

ZRContactFields ZRContactFields::initWithString(std::string_view text, NameOrder order) {
    const auto pieces = piecesOf(text);
    std::string firstPart;
    std::string secondPart;
    if (pieces.size() == 1) {
        firstPart = pieces[0];
    } else if (pieces.size() == 2) {
        firstPart = pieces[0];
        secondPart = pieces[1];
    } else {
        // Rounds down, so an odd count gives the extra piece to the second part: five pieces split
        // into two and three.
        const std::size_t half = pieces.size() / 2;
        firstPart = joinedPieces(pieces, 0, half);
        secondPart = joinedPieces(pieces, half, pieces.size());
    }
    const bool familyFirst = order == NameOrder::familyNameFirst;
    ZRContactFields fields;
    // A part that is empty does not move the other one: " Lee" gives an empty first part, and
    // "Lee" still goes where a second part belongs, the last name when given names come first.
    if (!firstPart.empty() && !secondPart.empty()) {
        fields.setObject(firstPart, familyFirst ? kLast : kFirst);
        fields.setObject(secondPart, familyFirst ? kFirst : kLast);
    } else if (!firstPart.empty()) {
        fields.setObject(firstPart, familyFirst ? kLast : kFirst);
    } else if (!secondPart.empty()) {
        fields.setObject(secondPart, familyFirst ? kFirst : kLast);
    }
    return fields;
}

const std::string& ZRContactFields::objectAtIndexedSubscript(std::size_t index) const {
    return index < kFieldCount ? fields_[index] : emptyText();
}

void ZRContactFields::setObject(const std::optional<std::string_view>& value, std::size_t index) {
    if (index >= kFieldCount) return;
    // An absent value clears the field instead of leaving the old text.
    fields_[index] = value ? whiteSpaceTrimmed(*value) : std::string();
}

bool ZRContactFields::containsValidName() const {
    for (const auto& field : fields_) {
        if (!field.empty()) return true;
    }
    return false;
}

std::string ZRContactFields::fullName(NameOrder order) const {
    // Without a prefix, "Ann" and "Lee" build up as " Ann Lee", and the trim below makes that "Ann
    // Lee".
    std::string name = fields_[kPrefix];
    if (order == NameOrder::familyNameFirst) {
        appendWithBlank(name, fields_[kLast]);
        appendWithBlank(name, fields_[kFirst]);
        appendWithBlank(name, fields_[kMiddle]);
    } else {
        appendWithBlank(name, fields_[kFirst]);
        appendWithBlank(name, fields_[kMiddle]);
        appendWithBlank(name, fields_[kLast]);
    }
    appendWithBlank(name, fields_[kSuffix]);
    name = whiteSpaceTrimmed(name);
    // Nickname and company count only when all five name parts are empty; a suffix alone is enough
    // to keep them out.
    if (!name.empty()) return name;
    if (!fields_[kNickname].empty()) return "\"" + fields_[kNickname] + "\"";
    return fields_[kCompany];
}

std::string ZRContactFields::initials(NameOrder order) const {
    // Stored fields are trimmed already.
    const auto first = upperCaseFirstCharacterInString(fields_[kFirst]);
    const auto last = upperCaseFirstCharacterInString(fields_[kLast]);
    if (first && last) return order == NameOrder::familyNameFirst ? *last + *first : *first + *last;
    // This order is fixed whatever the name order. Prefix, middle name and suffix are not
    // consulted, so a contact with only a suffix has a full name but no initials.
    for (std::size_t index : {kFirst, kLast, kNickname, kCompany}) {
        if (auto letter = upperCaseFirstCharacterInString(fields_[index])) return *letter;
    }
    return {};
}

std::optional<std::string> ZRContactFields::upperCaseFirstCharacterInString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // A whole character: a character outside the basic plane is two UTF-16 units, and half of
    // one is no text at all.
    int32_t at = 0;
    UChar32 c = 0;
    U8_NEXT(text.data(), at, static_cast<int32_t>(text.size()), c);
    // Upper-cases the character as a string because the result can be longer than the input: "ß"
    // becomes "SS".
    return uppercasedString(text.substr(0, static_cast<std::size_t>(at)));
}

std::string ZRContactFields::labelForIndex(std::size_t index) {
    static constexpr const char* kLabels[kFieldCount] = {"Prefix", "First Name", "Middle Name", "Last Name",
                                                         "Suffix", "Nickname",   "Company"};
    return index < kFieldCount ? kLabels[index] : std::string();
}

std::string ZRContactFields::description() const {
    // Room for "0x", sixteen hexadecimal digits and the closing zero of a 64-bit pointer; snprintf
    // would cut anything longer.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string text = "fields " + std::string(address) + ",";
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (!fields_[i].empty()) text += " " + labelForIndex(i) + "=" + fields_[i];
    }
    return text;
}

}  // namespace qv
