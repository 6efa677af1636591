// Feeds arbitrary text to the onboarding card reader: the placeholders, then the markup. The
// cleaned text never grows, no span is empty, and the styled text (when
// there is one) is the cleaned text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "account/screens/PYXOnboardingCardText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const qv::PYXOnboardingUser user{"011 1 555 0100", "<b>Ann", "</b>Lee", "%USER_NAME%"};
    for (const auto& filled : {qv::replaceOnboardingPlaceholders(text, std::nullopt), qv::replaceOnboardingPlaceholders(text, user)}) {
        const auto markup = qv::styledText(filled);
        if (markup.cleaned.size() > filled.size()) std::abort();
        for (const auto& span : markup.spans)
            if (span.text.empty()) std::abort();  // an empty pair stops its tag, it is no span
        if (markup.styled.has_value() != !markup.spans.empty()) std::abort();
        if (markup.styled && markup.styled->string() != markup.cleaned) std::abort();
    }
    return 0;
}
