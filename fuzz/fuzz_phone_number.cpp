// Feeds arbitrary text to the phone-number normaliser and display formatter, and to the
// helpers that read numbers out of links and free text. One formatter with small caches serves
// every input, so cache eviction is exercised and memory must stay bounded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
    auto& f = formatter();
    const std::string normalized = f.normalizeNumber(text);
    const std::string shown = f.formatNumber(text, true);
    f.formatNumber(text, false);
    f.formatNumber(normalized, false);
    f.sanitizeURLPhoneString(text);
    qv::CUtilPhoneNumberFormatter::isPhoneNumberAddress(text);
    qv::CUtilPhoneNumberFormatter::firstSpecialPhoneNumberInString(text);
    f.firstPhoneNumberInString(text);
    // Normalising never lengthens the number part: only a trunk prefix becomes "+" and a
    // country code (at most the formatter's own) or area code is put in front.
    if (normalized.size() > size + 8) __builtin_trap();
    // A template adds a few spaces and brackets, the trunk prefix a few digits.
    if (shown.size() > size + 32) __builtin_trap();
    return 0;
}
