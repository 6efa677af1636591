// Feeds arbitrary pasted text to the keypad's choice of a number: the service-code match, the
// number the data detector finds, and the longer of the two. Whatever is pasted, the keypad
// takes one of the two finders' answers, never an empty one, and nothing longer than the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calls/screens/NameGuess.h"
#include "foundation/CUtilPhoneNumberFormatter.h"

namespace {

qv::CUtilPhoneNumberFormatter& formatter() {
    static qv::CUtilPhoneNumberFormatter instance(
        qv::CUtilPhoneNumberFormatter::Options{.normalizationCacheCapacity = 64, .displayCacheCapacity = 64});
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto special = qv::CUtilPhoneNumberFormatter::firstSpecialPhoneNumberInString(text);
    const auto detected = formatter().firstPhoneNumberInString(text);
    const auto chosen = qv::KeypadRules::pasteChoice(special, detected);
    if (!chosen) {
        // Nothing is taken only when neither finder found a number.
        if ((special && !special->empty()) || (detected && !detected->empty())) __builtin_trap();
        return 0;
    }
    if (chosen->empty() || chosen->size() > size) __builtin_trap();
    if (chosen != special && chosen != detected) __builtin_trap();
    // The longer answer wins; the service code on a tie.
    const std::size_t specialLength = special ? special->size() : 0;
    const std::size_t detectedLength = detected ? detected->size() : 0;
    if (chosen->size() < specialLength || chosen->size() < detectedLength) __builtin_trap();
    if (specialLength == detectedLength && chosen != special) __builtin_trap();
    return 0;
}
