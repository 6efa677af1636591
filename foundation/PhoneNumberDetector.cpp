#include "foundation/PhoneNumberDetector.h"

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

namespace qv {

namespace {
// Candidates the matcher may reject before it gives up on a text: keeps the work on long texts
// full of digits bounded.
constexpr int kMaxTries = 256;
}  // namespace

PhoneNumberDetector::PhoneNumberDetector(std::string region) : region_(std::move(region)) {}

std::optional<std::string> PhoneNumberDetector::firstMatch(std::string_view text) const {
    using i18n::phonenumbers::PhoneNumberMatch;
    using i18n::phonenumbers::PhoneNumberMatcher;
    using i18n::phonenumbers::PhoneNumberUtil;
    PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), std::string(text), region_,
                               PhoneNumberMatcher::POSSIBLE, kMaxTries);
    PhoneNumberMatch match;
    if (!matcher.HasNext() || !matcher.Next(&match)) return std::nullopt;
    return match.raw_string();
}

}  // namespace qv
