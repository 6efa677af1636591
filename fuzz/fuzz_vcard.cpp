// Feeds vCard text to the reader. Whatever it reads stays within its limits, and every card it
// gives writes out and reads back as the same card.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "contacts/VCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto cards = qv::VCard::read(text);
    if (cards.size() > qv::VCard::kMaxCards) std::abort();
    for (const auto& card : cards) {
        if (card.phones.size() > qv::VCard::kMaxPhonesPerCard) std::abort();
        const auto again = qv::VCard::read(qv::VCard::write(card));
        if (again.size() != 1 || !(again[0] == card)) std::abort();
    }
    return 0;
}
