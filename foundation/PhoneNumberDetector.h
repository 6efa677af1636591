#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Finds phone numbers written in free text ("call me at 555-1234"), the way the phone's own text
// detector underlines them: any number-like run that could be a phone number of the given
// region, without checking that it is assigned. Immutable once built; usable from any thread.
class PhoneNumberDetector {
public:
    // `region` is the two-letter region of the device ("US"); it decides how numbers written
    // without a country code are read.
    explicit PhoneNumberDetector(std::string region);

    // The text of the first phone number in `text`, exactly as written there, or none.
    // Text that is not valid UTF-8 holds no number.
    std::optional<std::string> firstMatch(std::string_view text) const;

    const std::string& region() const { return region_; }

private:
    std::string region_;
};

}  // namespace qv
