#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.h"

namespace qv {

// One contact as a vCard 3.0 card holds it: the seven name fields (prefix, first, middle, last,
// suffix, nickname, company: the order of `ZRContactFieldIndex`), the phone numbers with their
// type labels, the address book's own identifier ("UID") and the picture (PNG or JPEG bytes,
// "PHOTO" in Base64). A plain value.
struct VCardContact {
    enum Field : std::size_t { prefix, firstName, middleName, lastName, suffix, nickname, company };
    std::array<std::string, 7> fields{};
    struct Phone {
        std::string label;  // the TYPE text other than VOICE; may be empty
        std::string number;
        bool operator==(const Phone&) const = default;
    };
    std::vector<Phone> phones;
    std::string uid;
    Bytes photo;
    bool operator==(const VCardContact&) const = default;
};

// Writing and reading vCard 3.0 text (RFC 2426). Pure functions; any thread.
struct VCard {
    // Limits of the reader, which reads files from outside the app.
    static constexpr std::size_t kMaxTextBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxCards = 20000;
    static constexpr std::size_t kMaxPhonesPerCard = 512;

    // BEGIN, VERSION:3.0, N, FN, ORG, NICKNAME (when set), UID (when set), one TEL per phone,
    // PHOTO (when set, folded at 75 octets), END; values escaped ("\\", ";", ",", line breaks),
    // lines ended by CRLF.
    static std::string write(const VCardContact& contact);
    // Every card of the text, lines unfolded and values unescaped; a card without END, or a text
    // over the limits, ends the reading (the cards read before it are kept). Properties the
    // contact does not hold are skipped; a line may carry a group prefix ("item1.TEL").
    static std::vector<VCardContact> read(std::string_view text);

    // A card as `readCards` gives it: the contact and where its text lies in the text read, from
    // the start of its BEGIN line to the end of its END line (line break included).
    struct Span {
        VCardContact contact;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    // Whether pictures are decoded; a search by number that shows one card needs none of them.
    enum class Pictures { decode, skip };
    // What `read` gives, with where each card lies.
    static std::vector<Span> readCards(std::string_view text, Pictures pictures = Pictures::decode);

    // The text of one card (`cardText`, as read into `before`) changed only where `after`
    // differs from `before`: the name lines (N and FN) when a name field changed, ORG (its other
    // units kept), NICKNAME, UID, each TEL line whose phone changed (added ones after the last,
    // removed ones dropped) and PHOTO. Every other line (e-mail, address, birthday, note, URL,
    // X- properties, and properties this reader does not know) stays byte for byte, in its place.
    // A replaced line keeps its group prefix; new lines end as the card's own lines do.
    static std::string rewrite(std::string_view cardText, const VCardContact& before, const VCardContact& after);

    // A value escaped for a text property.
    static std::string escape(std::string_view value);
};

}  // namespace qv
